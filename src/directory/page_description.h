// Page description: a loaded directory becomes the selected page's fields,
// palette and strip table, or a refusal recorded in dirError.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

// dirError for a failed check of the whole page.
inline constexpr int32_t kPageRefused = 65535;

// Bounds that keep every later size and index of a page in int32 range: the
// Group 4 change arrays take (width + 256) * 4 bytes each, the PackBits row
// buffer twice the stored row size.
inline constexpr int32_t kMaxPageWidth = 1 << 24;     // pixels
inline constexpr int32_t kMaxPageHeight = 1 << 30;    // rows
inline constexpr int32_t kMaxStoredRowBytes = 1 << 26; // bytes of one stored row

// Interprets one directory into the page fields of src (dirError 0 on success).
void parseTIFdirectory(TIFSrc *src, const TIFDirectory *directory);

// Releases the strip arrays, the palette and the Group 4 state of the page,
// in that order, clearing each pointer.
void releasePageStructures(TIFSrc *src);

// Fetches n bytes at a file offset into the start of the window; 1 when all
// n bytes came, 0 on a refused seek, a short read or n beyond the window.
int32_t stageTIFvalues(TIFSrc *src, uint32_t offset, uint32_t n);

// The two steps of the description that build what the entries only imply.
// Palette: the ColorMap (colourMapEntries > 0, its SHORTs at colourMapOffset)
// or a grey ramp, for pages of 1 to 8 bits that are not RGB; 0 when the
// palette cannot be made or its colours cannot be read.
int32_t buildPagePalette(TIFSrc *src, uint32_t colourMapEntries, uint32_t colourMapOffset);
// Strip table: derives missing byte counts, repairs mismatched ones and
// merges contiguous strips (never for Group 4); 0 when a block is not made.
int32_t completeStripTable(TIFSrc *src);

} // namespace tifsrc
