// The bit reader of the CCITT decoders: a segment's bytes as one stream of
// bits, most significant first.  Bits wait in a 64-bit buffer that tops
// itself up from the strip window, and the window is refilled from the
// stream when it runs low, so a decoder never meets the window's edge.  Past
// the end of the segment's data the reader gives 0 bits and counts them.
//
// Bytes leave the window as they enter the buffer.  The reader keeps its
// own read position and hands it to the window when it refills it; nothing
// else reads the window while a segment is decoded bit by bit.
#pragma once

#include <cstdint>
#include <cstring>

#include "strip/strip_window.h"
#include "strip/words.h"

// The hot helpers of the row loops are inlined into them; the rare paths are
// kept out of line, and so is a row loop that must stay a function of its own.
#if defined(__GNUC__)
#define TIFSRC_HOT_INLINE inline __attribute__((always_inline))
#define TIFSRC_COLD __attribute__((noinline))
#define TIFSRC_NOINLINE __attribute__((noinline))
#else
#define TIFSRC_HOT_INLINE inline
#define TIFSRC_COLD
#define TIFSRC_NOINLINE
#endif

namespace tifsrc {

// The most bits ensure() can promise.
inline constexpr int32_t kMaxEnsuredBits = 56;

struct BitReader {
    StripWindow *window = nullptr;
    const uint8_t *next = nullptr; // the next window byte to enter the buffer
    const uint8_t *end = nullptr;  // one past the window's last byte
    uint64_t bits = 0;             // the next bits from bit 63 down; below them 0 bits or the bits that follow
    int32_t have = 0;              // data bits in the buffer; below 0: bits taken past the end of the data
    uint32_t origin = 0;           // file offset of the segment's first byte

    // A segment begins at the window's read position.
    void start(StripWindow &w) {
        window = &w;
        next = w.read;
        end = w.end;
        bits = 0;
        have = 0;
        origin = w.next - uint32_t(w.held());
    }

    // Takes over where `moved` (a copy of this reader that went on) stands.
    // Field by field: a copy of the whole reader would go through the stack
    // in pieces of other sizes, and the loads would wait for the stores.
    TIFSRC_HOT_INLINE void takeOver(const BitReader &moved) {
        next = moved.next;
        end = moved.end;
        bits = moved.bits;
        have = moved.have;
    }

    // At least n (<= kMaxEnsuredBits) bits stand in the buffer, or the data
    // ends first and 0 bits stand for the rest.
    TIFSRC_HOT_INLINE void ensure(int32_t n) {
        if (have < n) top();
    }

    // ensure(n) for the hot loops: tops up with one 8-byte load whenever the
    // window holds eight bytes, which costs less than a test of `have` that
    // the branch predictor cannot foresee.
    TIFSRC_HOT_INLINE void refresh(int32_t n) {
        if (end - next >= 8) [[likely]]
            topFromEight();
        else if (have < n)
            topNearWindowEnd();
    }

    // The next n bits (1 to 32) as a number, first bit highest; not consumed.
    TIFSRC_HOT_INLINE uint32_t peek(int32_t n) const { return uint32_t(bits >> (64 - n)); }

    // n bits (0 to 63) that ensure() made stand in the buffer (0 bits past
    // the end of the data count too).
    TIFSRC_HOT_INLINE void consume(int32_t n) {
        bits <<= n;
        have -= n;
    }

    // The 0 bits that begin the next `span` bits (1 to 32), not consumed.
    int32_t leadingZeros(int32_t span) const {
        const uint32_t ahead = peek(span);
        return ahead == 0 ? span : __builtin_clz(ahead) - (32 - span);
    }

    // One bit, consumed.
    int32_t bit() {
        ensure(1);
        const int32_t b = int32_t(bits >> 63);
        consume(1);
        return b;
    }

    // A bit past the end of the data has been taken.
    bool pastEnd() const { return have < 0; }

    // No data bit is left: the buffer is empty and the segment spent.
    bool drained() {
        ensure(1);
        return have <= 0;
    }

    // The bits of the current byte not yet taken (0 when the reader stands
    // on a byte boundary or past the data).
    int32_t toByteEnd() const { return have > 0 ? have & 7 : 0; }

    // Bits taken since the segment began, those past the data included.
    int64_t position() const {
        const int64_t offset = int64_t(window->next) - (end - next) - int64_t(origin);
        return offset * 8 - have;
    }

    // Tops the buffer up to at least 56 bits: one 8-byte load while the
    // window holds eight bytes, else byte by byte and through window
    // refills.  Only the window is called: the reader itself stays in the
    // caller's registers.
    TIFSRC_HOT_INLINE void top() {
        if (end - next >= 8) [[likely]] {
            topFromEight();
            return;
        }
        topNearWindowEnd();
    }

    // Bounded: at most eight bytes enter, each after at most one window
    // refill, and a refill that brings nothing ends it.
    void topNearWindowEnd() {
        if (have < 0) return; // past the data: nothing follows
        while (have < kMaxEnsuredBits) {
            if (end - next >= 8) {
                topFromEight();
                return;
            }
            if (next < end) {
                bits |= uint64_t(*next++) << (56 - have);
                have += 8;
                continue;
            }
            window->read = next; // every byte before it is in the buffer
            const int32_t held = window->refill();
            next = window->read;
            end = window->end;
            if (held <= 0) return;
        }
    }

    // Needs eight window bytes from `next` on.  Bits below the counted ones
    // may already hold the next bytes' bits: they are loaded again unchanged.
    TIFSRC_HOT_INLINE void topFromEight() {
        bits |= loadBigEndian64(next) >> have;
        next += (63 - have) >> 3;
        have |= 56;
    }

};

} // namespace tifsrc
