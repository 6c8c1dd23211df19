// The bit reader of the CCITT decoders: the strip window's bytes one bit at
// a time, most significant first, with the run of 0 bits that ends at the
// current bit (the end-of-line search counts it).
#pragma once

#include <cstdint>

#include "strip/strip_window.h"

namespace tifsrc {

struct BitReader {
    StripWindow *window = nullptr;
    int32_t bitPos = 0;        // next bit of the byte at window->read, 0 = most significant; 8: used up
    int32_t zeroRun = 0;       // consecutive 0 bits delivered
    int32_t dataEnd = 0;       // the current row met the end of the data (decoders also set it on bad codes)
    int32_t dataExhausted = 0; // the segment's data is spent: every later row of it is fill

    // A segment begins at the window's read position.
    void startSegment(StripWindow &w) {
        window = &w;
        bitPos = 0;
        dataEnd = 0;
        dataExhausted = 0;
    }

    // The window's read position, as a pointer to the byte under bitPos.
    const uint8_t *at() const { return window->read; }
};

// readBit's path when the byte under the read position is used up or
// missing: moves on, refills, and on an empty window reports a 0 bit with
// dataEnd and dataExhausted.
int32_t readBitAcrossByte(BitReader *b);

inline int32_t readBit(BitReader *b) {
    if (b->bitPos < 8 && b->window->read < b->window->end) [[likely]] {
        const int32_t bit = (*b->window->read >> (7 - b->bitPos)) & 1;
        ++b->bitPos;
        b->zeroRun = bit ? 0 : b->zeroRun + 1;
        return bit;
    }
    return readBitAcrossByte(b);
}

} // namespace tifsrc
