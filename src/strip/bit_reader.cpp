#include "strip/bit_reader.h"

namespace tifsrc {

int32_t readBitAcrossByte(BitReader *b) {
    StripWindow &w = *b->window;
    if (b->bitPos >= 8 && w.read < w.end) ++w.read;
    if (w.end - w.read < 1 && w.refill() < 1) {
        b->dataEnd = 1;
        b->dataExhausted = 1;
        ++b->zeroRun;
        b->bitPos = 8;
        return 0;
    }
    b->bitPos = 1;
    const int32_t bit = *w.read >> 7;
    b->zeroRun = bit ? 0 : b->zeroRun + 1;
    return bit;
}

} // namespace tifsrc
