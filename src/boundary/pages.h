// Page selection, shared by the open, the object stream and the gotoPage slot.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

int32_t TIFSRC_CALL gotoTIFpage(TIFSrc *src, int32_t pageNumber);

} // namespace tifsrc
