// PLACEHOLDER (owned by the PackBits work).
#include "decoders/row_decoders.h"
namespace tifsrc {
int32_t setUpPackBits(TIFSrc *) { return 0; }
int32_t TIFSRC_CALL decodePackBitsRow(void *, uint8_t *) { return -1; }
} // namespace tifsrc
