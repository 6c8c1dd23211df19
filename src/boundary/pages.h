// Page selection, shared by the open, the object stream and the gotoPage slot.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

int32_t TIFSRC_CALL gotoTIFpage(TIFSrc *src, int32_t pageNumber);

// Releases the entries block of every slot below dirCount that has one, then
// the directory table itself; dirs is cleared.
void releaseDirectoryTable(TIFSrc *src);

} // namespace tifsrc
