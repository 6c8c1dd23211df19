// PLACEHOLDER (owned by the Group 4 work).
#include "decoders/row_decoders.h"
namespace tifsrc {
int32_t setUpG4State(TIFSrc *) { return 0; }
void releaseG4State(TIFSrc *) {}
int32_t TIFSRC_CALL decodeG4Row(void *, uint8_t *) { return -1; }
} // namespace tifsrc
