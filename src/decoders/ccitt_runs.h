// CCITT run codes (ITU-T T.4 modified Huffman) and the run painter shared by
// the modified Huffman, Group 3 and Group 4 decoders.
//
// Two ways to read a run give the same result and leave the bit reader in the
// same state (readPtr, bitPos, zeroRun, dataEnd, dataExhausted): the exact
// readers take one bit at a time through readBit; the RunCursor matches whole
// code words by table lookup while enough bytes stand in the window (white
// EOLs and fill included) and hands over to the exact readers at the window's
// edge, on bad codes and on an EOL in a black run.  In test builds
// CcittStream::exactBits = 1 keeps the decoders on the exact readers.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "decoders/ccitt_codes.h"
#include "strip/bit_reader.h"

// The hot helpers of the table-driven row loops are inlined into them; the
// hand-overs to the exact readers are kept out of line.
#if defined(__GNUC__)
#define TIFSRC_HOT_INLINE inline __attribute__((always_inline))
#define TIFSRC_COLD __attribute__((noinline))
#else
#define TIFSRC_HOT_INLINE inline
#define TIFSRC_COLD
#endif

namespace tifsrc {

// What the CCITT readers work on: the bit reader over the strip window and
// the few values of the page that decide how runs and rows end.
struct CcittStream : BitReader {
    int32_t width = 0;      // pixels of a row
    int32_t rowBytes = 0;   // bytes of a row
    uint32_t t4Options = 0; // Group 3 options
    uint8_t fill = 0;       // fill rows and the pixels the data lacks
#if defined(TIFSRC_EXACT_PATHS)
    int32_t exactBits = 0;  // 1: the bit-at-a-time reference paths only
#endif
    bool exact() const {
#if defined(TIFSRC_EXACT_PATHS)
        return exactBits != 0;
#else
        return false;
#endif
    }
};

// ---- Run readers ----------------------------------------------------------

// One white or black run, the sum of its make-up codes and its terminating
// code.  The white reader passes over EOLs and resynchronises after a bad
// code; the black reader sets dataEnd at an EOL or a bad code.  Each call
// matches at most runCodeLimit(src) code words (make-up, terminating, EOL or
// bad) and then ends like a bad black code: dataEnd set, the sum returned.
int32_t readWhiteRun(CcittStream *src);
int32_t readBlackRun(CcittStream *src);

// The same, bit at a time, drawing on a budget of code words that a row
// decoder shares among all the runs of a row: every code word matched takes
// one; with none left the reader sets dataEnd and returns its sum.  This is
// what bounds the work of one row on data that never ends a run (endless
// make-up codes, EOLs or zero bits in a strip that is read again and again).
int32_t readWhiteRunCounted(CcittStream *src, int32_t &codesLeft);
int32_t readBlackRunCounted(CcittStream *src, int32_t &codesLeft);

// Code words one reader call may match: enough for a run of the full width
// made of 64-pixel make-up codes, and for EOLs and fill before it.
inline int32_t runCodeLimit(const CcittStream *src) { return (src->width > 0 ? src->width / 64 : 0) + 32; }

// Code words one row may match: every valid row takes at most two per run
// (with at most width + 2 runs), one per 64 pixels of long make-up chains and
// a few EOLs; this leaves room for all of them.
inline int32_t rowCodeBudget(const CcittStream *src) {
    const int64_t width = src->width > 0 ? src->width : 0;
    const int64_t budget = 3 * width + 64;
    return budget > INT32_MAX ? INT32_MAX : int32_t(budget);
}

// After a bad code, resynchronisation reads on to eleven 0 bits in a row and
// then to the next 1 bit, at most this many bits in each of the two steps.
inline constexpr int32_t kResyncBits = 128;

// A run sum never grows past this, whatever chain of make-up codes the data
// holds (no row is that wide; it keeps the sums from overflowing).
inline constexpr int32_t kRunSumCap = 1 << 30;

// total + run, saturated at kRunSumCap (so that sums split between readers
// come out the same).
inline int32_t addRun(int32_t total, int32_t run) {
    total += run;
    return total < kRunSumCap ? total : kRunSumCap;
}

// After a Group 3 row that ends aligned (the reader at the end of its byte):
// consumes the next byte when it finishes an EOL split by the byte boundary
// or is a lone zero byte; looks at no more than two bytes, never refills.
void skipEOLtail(CcittStream *src);

// ---- Run painter ----------------------------------------------------------

// Cursor over a packed 1-bit row: white pixels are 0 bits, black 1 bits.
struct RunPainter {
    uint8_t *byte; // current byte
    int32_t bit;   // next bit in it, 0 = most significant
};

// Masks that keep the k leftmost bits of a byte.
inline constexpr uint8_t leftMasks[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// Whole bytes of a run: n > 0 pixels from bit 0; a run that ends inside a
// byte writes that byte whole and leaves the cursor in it.
inline void paintWholeBytes(RunPainter &painter, int32_t n, uint8_t value) {
    const int32_t full = n >> 3;
    const int32_t touched = full + ((n & 7) != 0 ? 1 : 0);
    if (touched <= 8) {
        for (int32_t i = 0; i < touched; ++i) painter.byte[i] = value;
    } else {
        std::memset(painter.byte, value, size_t(touched));
    }
    painter.byte += full;
    painter.bit = n & 7;
}

// n pixels of one colour at the cursor; n below 1 paints nothing.  A white
// run that starts inside a byte clears the rest of that byte, a black one
// sets only its own bits there.
template <bool Black>
inline void paintRun(RunPainter &painter, int32_t n) {
    if (n <= 0) return;
    if (painter.bit != 0) {
        const int32_t room = 8 - painter.bit;
        if constexpr (Black) {
            const int32_t take = n < room ? n : room;
            *painter.byte |= uint8_t((0xFFu >> painter.bit) & ~(0xFFu >> (painter.bit + take)));
        } else {
            *painter.byte &= leftMasks[painter.bit];
        }
        if (n < room) {
            painter.bit += n;
            return;
        }
        n -= room;
        painter.bit = 0;
        ++painter.byte;
        if (n == 0) return;
    }
    paintWholeBytes(painter, n, Black ? 0xFF : 0x00);
}

inline void paintWhiteRun(RunPainter &painter, int32_t n) { paintRun<false>(painter, n); }
inline void paintBlackRun(RunPainter &painter, int32_t n) { paintRun<true>(painter, n); }

// ---- Table-driven reading -------------------------------------------------

// Big-endian loads and stores of row and window bytes.
inline uint32_t loadBigEndian32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline uint64_t loadBigEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void storeBigEndian64(uint8_t *p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

// zeroRun as readBit would leave it at bit `at`: the 0 bits since the last
// 1 bit consumed after bit `from`, or `zeroRunAtFrom` plus all of them.
inline int32_t zeroRunAt(const uint8_t *base, int32_t at, int32_t from, int32_t zeroRunAtFrom) {
    int32_t zeros = 0;
    int32_t k = at - 1;
    while (k >= from && ((base[k >> 3] >> (7 - (k & 7))) & 1) == 0) {
        ++zeros;
        --k;
    }
    return k >= from ? zeros : zeroRunAtFrom + zeros;
}

// Offset of the first 1 bit among the `limit` bits from bit `from` of the
// window on; -1 when there is none among them, -2 when the valid bytes
// (endByte of them) end first.
inline int32_t firstOneInWindow(const uint8_t *base, int32_t endByte, int32_t from, int32_t limit) {
    int32_t seen = 0;
    while (seen < limit) {
        const int32_t index = from + seen;
        if ((index >> 3) >= endByte) return -2;
        const uint32_t rest = (uint32_t(base[index >> 3]) << (index & 7)) & 0xFFu;
        if (rest != 0) {
            const int32_t at = seen + __builtin_clz(rest) - 24;
            return at < limit ? at : -1;
        }
        seen += 8 - (index & 7);
    }
    return -1;
}

struct RunCursor;
RunCursor exactWhiteRun(RunCursor cursor, CcittStream *src);
RunCursor exactBlackRun(RunCursor cursor, CcittStream *src);
RunCursor passFill(RunCursor cursor, CcittStream *src);

// The bit reader's position held in a 64-bit buffer, for matching whole code
// words by table lookup.  load() takes the position from the source, sync()
// writes it back exactly as readBit would have left it (readPtr, bitPos,
// zeroRun); between the two the source's own fields are stale.  Only valid
// window bytes (below endPtr) enter the buffer, and a code word is taken from
// the table only while the buffer holds at least the lookup's bits, so every
// bit consumed is one readBit would have delivered without a refill.
// Everything else goes to the exact readers, with the cursor synced before
// and loaded again after.
struct RunCursor {
    const uint8_t *base; // the window
    const uint8_t *next; // next byte to enter the buffer
    const uint8_t *end;  // one past the last valid byte
    uint64_t bits;       // unconsumed bits from bit 63 down; below them 0 bits or the bits that follow
    int32_t have;        // unconsumed bits in the buffer
    int32_t syncedPos;   // position as the source's fields hold it
    int32_t syncedZeroRun;

    // Next bit, counted from bit 7 of base[0].
    int32_t pos() const { return int32_t(next - base) * 8 - have; }

    // Tops the buffer up to at least 56 bits with one 8-byte load; needs
    // eight valid bytes from `next` on.  Bits below the counted ones may
    // already hold the next bytes' bits: they are loaded again unchanged.
    TIFSRC_HOT_INLINE void topFromEight() {
        bits |= loadBigEndian64(next) >> have;
        next += (63 - have) >> 3;
        have |= 56;
    }

    // Tops the buffer up to at least `need` bits: false when the valid
    // window ends first.
    TIFSRC_HOT_INLINE bool refill(int32_t need) {
        if (end - next >= 8) [[likely]] {
            topFromEight();
            return true;
        }
        top();
        return have >= need;
    }

    // Byte-wise near the window's end; never more than 63 bits.
    TIFSRC_HOT_INLINE void top() {
        if (have < 32 && end - next >= 4) {
            bits |= uint64_t(loadBigEndian32(next)) << (32 - have);
            next += 4;
            have += 32;
            return;
        }
        while (have < 56 && next < end) {
            bits |= uint64_t(*next++) << (56 - have);
            have += 8;
        }
    }

    void seat(int32_t at) {
        next = base + (at >> 3);
        bits = 0;
        have = 0;
        if (next < end) {
            bits = uint64_t(*next++) << (56 + (at & 7));
            have = 8 - (at & 7);
        }
        top();
    }

    void load(const CcittStream *src) {
        base = src->window->buffer;
        end = src->window->end;
        const int32_t at = int32_t(src->window->read - base);
        syncedPos = src->bitPos >= 8 ? (at + 1) * 8 : at * 8 + src->bitPos;
        syncedZeroRun = src->zeroRun;
        seat(syncedPos);
    }

    TIFSRC_HOT_INLINE void consume(int32_t n) {
        bits <<= n;
        have -= n;
    }

    // bitPos as readBit would hold it now.
    int32_t bitPos(const CcittStream *src) const {
        const int32_t at = pos();
        return at == syncedPos ? src->bitPos : ((at - 1) & 7) + 1;
    }

    void sync(CcittStream *src) {
        const int32_t at = pos();
        if (at == syncedPos) return;
        src->window->read = base + (at - 1) / 8;
        src->bitPos = ((at - 1) & 7) + 1;
        src->zeroRun = zeroRunAt(base, at, syncedPos, syncedZeroRun);
        syncedPos = at;
        syncedZeroRun = src->zeroRun;
    }

    // The hand-overs to the exact readers and the fill scan are kept out of
    // line and take the cursor by value, so that the cursor of a row loop
    // never has its address taken and stays in registers.
    int32_t handTotal; // run sum so far, into and out of a hand-over
    int32_t handCodes; // code words left, into and out of a hand-over
    int32_t handState; // passFill: 0 window ended, 1 go on, 2 run ends

    TIFSRC_HOT_INLINE int32_t handOver(RunCursor (*exact)(RunCursor, CcittStream *), CcittStream *src, int32_t total,
                                       int32_t &codesLeft) {
        handTotal = total;
        handCodes = codesLeft;
        *this = exact(*this, src);
        codesLeft = handCodes;
        return handTotal;
    }

    // One terminating code, the commonest run, from a buffer that holds the
    // lookup's bits; false (nothing consumed) for anything else.
    template <int32_t Bits>
    TIFSRC_HOT_INLINE bool terminating(const T4Lookup<Bits> &lookup, int32_t &codesLeft, int32_t &run) {
        const uint16_t entry = lookup.entries[bits >> (64 - Bits)];
        if (entry == 0 || lookupRun(entry) >= kFirstMakeUpRun) return false;
        consume(lookupLength(entry));
        --codesLeft;
        run = lookupRun(entry);
        return true;
    }

    // readWhiteRunCounted, matched a code word at a time.
    TIFSRC_HOT_INLINE int32_t white(CcittStream *src, int32_t &codesLeft) {
        // Most white runs are one terminating code.
        int32_t single;
        if (refill(kWhiteLookupBits) && codesLeft > 0 && terminating(whiteLookup, codesLeft, single)) [[likely]]
            return single;
        int32_t total = 0;
        for (;;) {
            if (!refill(kWhiteLookupBits) || codesLeft <= 0) return handOver(exactWhiteRun, src, total, codesLeft);
            const uint32_t index = uint32_t(bits >> (64 - kWhiteLookupBits));
            const uint16_t entry = whiteLookup.entries[index];
            if (entry != 0) {
                consume(lookupLength(entry));
                --codesLeft;
                const int32_t run = lookupRun(entry);
                total = addRun(total, run);
                if (run < kFirstMakeUpRun) return total;
                continue;
            }
            if (index == kEolBits) { // passed over
                consume(kEolLength);
                --codesLeft;
                continue;
            }
            if (index != 0) return handOver(exactWhiteRun, src, total, codesLeft); // a bad code
            // Twelve 0 bits (fill before an EOL): when the 1 bit that ends
            // them stands in the buffer, resynchronising ends right after it.
            const uint64_t rest = bits << kEolLength;
            if (rest != 0) {
                const int32_t through = kEolLength + __builtin_clzll(rest) + 1;
                if (through <= have) {
                    consume(through);
                    --codesLeft;
                    continue;
                }
            }
            handCodes = codesLeft;
            *this = passFill(*this, src);
            if (handState == 0) return handOver(exactWhiteRun, src, total, codesLeft);
            codesLeft = handCodes;
            if (handState == 2) return total;
        }
    }

    // readBlackRunCounted, matched a code word at a time.
    TIFSRC_HOT_INLINE int32_t black(CcittStream *src, int32_t &codesLeft) {
        // Most black runs are one terminating code.
        int32_t single;
        if ((have >= kBlackLookupBits || refill(kBlackLookupBits)) && codesLeft > 0 &&
            terminating(blackLookup, codesLeft, single)) [[likely]]
            return single;
        int32_t total = 0;
        for (;;) {
            // A black run mostly follows a white code read from a full
            // buffer, so the buffer seldom needs topping up here.
            if ((have < kBlackLookupBits && !refill(kBlackLookupBits)) || codesLeft <= 0)
                return handOver(exactBlackRun, src, total, codesLeft);
            const uint16_t entry = blackLookup.entries[bits >> (64 - kBlackLookupBits)];
            if (entry == 0) return handOver(exactBlackRun, src, total, codesLeft); // EOL or a bad code
            consume(lookupLength(entry));
            --codesLeft;
            const int32_t run = lookupRun(entry);
            total = addRun(total, run);
            if (run < kFirstMakeUpRun) return total;
        }
    }
};

// The rest of a run, read by the exact reader from where the cursor stands.
TIFSRC_COLD inline RunCursor exactWhiteRun(RunCursor cursor, CcittStream *src) {
    cursor.sync(src);
    cursor.handTotal = addRun(cursor.handTotal, readWhiteRunCounted(src, cursor.handCodes));
    cursor.load(src);
    return cursor;
}

TIFSRC_COLD inline RunCursor exactBlackRun(RunCursor cursor, CcittStream *src) {
    cursor.sync(src);
    cursor.handTotal = addRun(cursor.handTotal, readBlackRunCounted(src, cursor.handCodes));
    cursor.load(src);
    return cursor;
}

// Twelve 0 bits (fill) where a white code is expected: a bad code after which
// at least eleven 0 bits stand, so resynchronising only looks for the next 1
// bit, at most kResyncBits bits on.  handState 0 when the window ends before that is
// known (nothing consumed), 2 when no 1 bit came and the data has run out.
TIFSRC_COLD inline RunCursor passFill(RunCursor cursor, CcittStream *src) {
    const int32_t after = cursor.pos() + kEolLength;
    const int32_t one = firstOneInWindow(cursor.base, int32_t(cursor.end - cursor.base), after, kResyncBits);
    if (one == -2) {
        cursor.handState = 0;
        return cursor;
    }
    --cursor.handCodes;
    cursor.handState = 1;
    if (one >= 0) {
        cursor.seat(after + one + 1);
    } else {
        cursor.seat(after + kResyncBits);
        if (src->dataExhausted != 0) cursor.handState = 2;
    }
    return cursor;
}

// The run painter's rules applied a bit range at a time, 64 bits per step
// where the row allows: a white run of n pixels from pixel p clears the bits
// from p to the end of the byte that holds its last pixel; a black run sets
// its own bits when it starts and ends inside one byte, and otherwise every
// bit from p to the end of that last byte.  It leaves rows exactly as
// paintWhiteRun and paintBlackRun would.
struct RowPainter {
    uint8_t *row;
    int32_t rowLimit; // bytes the row has: (width + 7) / 8

    // Sets (or clears) the bits from `from` to `to`.
    template <bool Set>
    TIFSRC_HOT_INLINE void apply(int32_t from, int32_t to) {
        const int32_t first = from >> 3;
        const int32_t span = to - (first << 3);
        if ((span <= 64) & (first + 8 <= rowLimit)) {
            const uint64_t mask = (~uint64_t(0) >> (from & 7)) & (~uint64_t(0) << (64 - span));
            const uint64_t word = loadBigEndian64(row + first);
            storeBigEndian64(row + first, Set ? word | mask : word & ~mask);
            return;
        }
        applyBytes<Set>(from, to);
    }

    template <bool Set>
    TIFSRC_COLD void applyBytes(int32_t from, int32_t to) {
        const int32_t first = from >> 3;
        const int32_t last = (to - 1) >> 3;
        const uint8_t head = uint8_t(0xFFu >> (from & 7));
        const uint8_t tail = uint8_t(~(0xFFu >> (to - (last << 3))));
        if (first == last) {
            const uint8_t mask = head & tail;
            row[first] = Set ? uint8_t(row[first] | mask) : uint8_t(row[first] & ~mask);
            return;
        }
        row[first] = Set ? uint8_t(row[first] | head) : uint8_t(row[first] & ~head);
        if (last > first + 1) std::memset(row + first + 1, Set ? 0xFF : 0x00, size_t(last - first - 1));
        row[last] = Set ? uint8_t(row[last] | tail) : uint8_t(row[last] & ~tail);
    }

    // n pixels from pixel `at` on (the caller keeps the position).
    TIFSRC_HOT_INLINE void white(int32_t at, int32_t n) {
        if (n <= 0) return;
        apply<false>(at, (at + n + 7) & ~7);
    }

    TIFSRC_HOT_INLINE void black(int32_t at, int32_t n) {
        if (n <= 0) return;
        const int32_t to = at + n;
        const bool insideOneByte = ((at & 7) != 0) & (((to - 1) >> 3) == (at >> 3));
        const int32_t byteEnd = (to + 7) & ~7;
        apply<true>(at, byteEnd - ((byteEnd - to) & -int32_t(insideOneByte)));
    }
};

} // namespace tifsrc
