// PLACEHOLDER (owned by the raw-rows work).
#include "decoders/row_decoders.h"
namespace tifsrc {
int32_t TIFSRC_CALL decodeRawRow(void *, uint8_t *) { return -1; }
int32_t TIFSRC_CALL decodeG3TwoDRow(void *, uint8_t *) { return -1; }
} // namespace tifsrc
