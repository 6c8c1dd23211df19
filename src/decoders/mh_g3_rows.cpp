// PLACEHOLDER (owned by the one-dimensional fax work).
#include "decoders/row_decoders.h"
namespace tifsrc {
int32_t TIFSRC_CALL decodeMHRow(void *, uint8_t *) { return -1; }
int32_t TIFSRC_CALL decodeG3Row(void *, uint8_t *) { return -1; }
} // namespace tifsrc
