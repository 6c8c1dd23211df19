// Page selection, shared by the open, the object stream and the gotoPage slot.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

// Selects page `pageNumber` (1-based): reads and describes its directory,
// builds its palette and strip table and primes the window on its first
// strip.  False, with the phase NoPage and the reason reported, when the
// number is out of range (nothing else changes then) or the page cannot be
// read.
bool selectPage(TIFSrc *src, int32_t pageNumber);

// The gotoPage slot: 1 when the page is selected, 0 otherwise.
int32_t TIFSRC_CALL gotoTIFpage(TIFSrc *src, int32_t pageNumber);

// What page selection made: the page image's decoding, then the page.
void releaseSelection(TIFSrc *src);

} // namespace tifsrc
