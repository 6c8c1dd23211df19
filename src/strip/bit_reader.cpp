#include "strip/bit_reader.h"

namespace tifsrc {

// Byte by byte from what the window holds, refilling it when it is empty;
// each turn adds a byte or ends with the segment, so at most nine turns.
BitReader BitReader::toppedUp(BitReader r) {
    if (r.have < 0) return r; // past the data: nothing follows
    while (r.have < kMaxEnsuredBits) {
        if (r.end - r.next >= 8) {
            r.topFromEight();
            return r;
        }
        if (r.next < r.end) {
            r.bits |= uint64_t(*r.next++) << (56 - r.have);
            r.have += 8;
            continue;
        }
        StripWindow &w = *r.window;
        w.read = r.next; // every byte before it is in the buffer
        const int32_t held = w.refill();
        r.next = w.read;
        r.end = w.end;
        if (held <= 0) return r;
    }
    return r;
}

} // namespace tifsrc
