// Page description: a loaded directory becomes the selected page's fields,
// palette and strip table, or a refusal recorded in dirError.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

// dirError for a failed check of the whole page.
inline constexpr int32_t kPageRefused = 65535;

// Interprets one directory into the page fields of src (dirError 0 on success).
void parseTIFdirectory(TIFSrc *src, const TIFDirectory *directory);

// Releases the strip arrays, the palette and the Group 4 state of the page,
// in that order, clearing each pointer.
void releasePageStructures(TIFSrc *src);

// Fetches n bytes at a file offset into the start of the window; 1 when all
// n bytes came, 0 on a refused seek, a short read or n beyond the window.
int32_t stageTIFvalues(TIFSrc *src, uint32_t offset, uint32_t n);

} // namespace tifsrc
