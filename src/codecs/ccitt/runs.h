// CCITT run codes (ITU-T T.4 modified Huffman) read through the bit reader,
// and the run painter, for the modified Huffman, Group 3 and Group 4 rows.
//
// A run is a chain of make-up codes ended by a terminating code, matched a
// code word at a time by table lookup on the reader's buffer.  Rows coded
// one-dimensionally (modified Huffman, one-dimensional Group 3) read runs
// leniently: the white reader passes over EOLs and resynchronises after a bad
// code, the black reader ends the row at either.  Two-dimensional rows
// (Group 3 and Group 4) read runs strictly: anything that is not a code word
// ends the row before it, for the row start to resynchronise at an EOL.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "codecs/ccitt/codes.h"
#include "codecs/ccitt/options.h"
#include "strip/bit_reader.h"

namespace tifsrc {

// Code words one run of a row may chain before its row ends (enough for a
// run of the full width in 64-pixel make-up codes, and EOLs before it).
inline int32_t runCodeLimit(int32_t width) { return (width > 0 ? width / 64 : 0) + 32; }

// Code words one row may match: every valid row takes at most two per run
// (with at most width + 2 runs), one per 64 pixels of long make-up chains and
// a few EOLs; this leaves room for all of them.  It bounds a row's work on
// data that never ends a run (endless make-up codes, EOLs or zero bits).
inline int32_t rowCodeBudget(int32_t width) {
    const int64_t w = width > 0 ? width : 0;
    const int64_t budget = 3 * w + 64;
    return budget > INT32_MAX ? INT32_MAX : int32_t(budget);
}

// After a bad code, resynchronisation reads on to eleven 0 bits in a row and
// then to the next 1 bit, at most this many bits in each of the two steps.
inline constexpr int32_t kResyncBits = 128;

// Reads on after a bad code whose last `zeros` bits were 0 bits, as above;
// true when the 1 bit came.
bool resynchronise(BitReader &in, int32_t zeros);

// The 0 bits that end an n-bit code (n when it is all 0 bits).
inline int32_t trailingZeros(uint32_t code, int32_t n) { return code != 0 ? __builtin_ctz(code) : n; }

// The make-up codes of a run never sum past this, whatever chain of them the
// data holds (no row is that wide; it keeps the sums from overflowing); the
// terminating code adds to it.
inline constexpr int32_t kRunSumCap = 1 << 30;

// total + run for a make-up code, saturated at kRunSumCap.
inline int32_t addMakeUp(int32_t total, int32_t run) {
    total += run;
    return total < kRunSumCap ? total : kRunSumCap;
}

// The run readers of one row: the bit reader, the row's code budget and
// whether the row must end.  A row keeps one as a local value; the rare
// paths take and give it back by value, so that it stays in registers.
struct RunReader {
    BitReader in;
    int32_t codesLeft = 0; // code words the row may still match
    int32_t total = 0;     // a run's sum, carried through the out-of-line paths
    bool stop = false;     // an EOL or a bad code ended the row, or its code words ran out

    RunReader() = default;
    RunReader(const BitReader &reader, int32_t budget) : in(reader), codesLeft(budget) {}

    // The row ends here: a reader stopped it, or the data ran out.
    bool ended() const { return stop | in.pastEnd(); }

    // A terminating code, the commonest run, when the buffer begins with
    // one and the budget allows; false (nothing consumed) otherwise.
    template <int32_t Bits>
    TIFSRC_HOT_INLINE bool terminating(const T4Lookup<Bits> &lookup, int32_t &run) {
        if (codesLeft <= 0) return false;
        const uint16_t entry = lookup.entries[in.peek(Bits)];
        if (entry == 0 || lookupRun(entry) >= kFirstMakeUpRun) return false;
        in.consume(lookupLength(entry));
        --codesLeft;
        run = lookupRun(entry);
        return true;
    }

    // One white run of a one-dimensional row: EOLs are passed over and a bad
    // code is resynchronised; once the data has run out, a resynchronisation
    // without a 1 bit ends the run.
    TIFSRC_HOT_INLINE int32_t white() {
        in.refresh(kWhiteLookupBits);
        int32_t single;
        if (terminating(whiteLookup, single)) [[likely]]
            return single;
        int32_t sum = 0;
        for (;;) {
            if (codesLeft <= 0) [[unlikely]] {
                stop = true;
                return sum;
            }
            const uint32_t index = in.peek(kWhiteLookupBits);
            const uint16_t entry = whiteLookup.entries[index];
            if (entry == 0) [[unlikely]] {
                // The EOL before a Group 3 row, and the fill bits before it
                // when the 1 bit that ends them stands in the buffer, are
                // passed over here, as whiteNoCode would.
                if (index == kEolBits) {
                    in.consume(kEolLength);
                    --codesLeft;
                    in.refresh(kWhiteLookupBits);
                    continue;
                }
                const uint64_t rest = in.bits << kEolLength;
                const int32_t through = rest != 0 ? kEolLength + __builtin_clzll(rest) + 1 : 64;
                if (index == 0 && through <= in.have) {
                    in.consume(through);
                    --codesLeft;
                    in.refresh(kWhiteLookupBits);
                    continue;
                }
                total = sum;
                *this = whiteNoCode(*this);
                if (in.pastEnd()) return total;
                sum = total;
                in.refresh(kWhiteLookupBits);
                continue;
            }
            in.consume(lookupLength(entry));
            --codesLeft;
            const int32_t run = lookupRun(entry);
            if (run < kFirstMakeUpRun) return sum + run;
            sum = addMakeUp(sum, run);
            in.refresh(kWhiteLookupBits);
        }
    }

    // One black run of a one-dimensional row: an EOL (also one after one
    // more 0 bit) or a bad code, resynchronised, ends the row.  A black run
    // mostly follows a white code read from a full buffer, so the buffer
    // seldom needs topping up here.
    TIFSRC_HOT_INLINE int32_t black() {
        in.ensure(kBlackLookupBits);
        int32_t single;
        if (terminating(blackLookup, single)) [[likely]]
            return single;
        int32_t sum = 0;
        for (;;) {
            if (codesLeft <= 0) [[unlikely]] {
                stop = true;
                return sum;
            }
            const uint16_t entry = blackLookup.entries[in.peek(kBlackLookupBits)];
            if (entry == 0) [[unlikely]] {
                *this = blackNoCode(*this);
                return sum;
            }
            in.consume(lookupLength(entry));
            --codesLeft;
            const int32_t run = lookupRun(entry);
            if (run < kFirstMakeUpRun) return sum + run;
            sum = addMakeUp(sum, run);
            in.ensure(kBlackLookupBits);
        }
    }

    // One run of a two-dimensional row: bits that begin no code word (an
    // EOL, a bad code) end the row and are left where they stand.
    template <bool Black>
    TIFSRC_HOT_INLINE int32_t strict() {
        constexpr int32_t lookupBits = Black ? kBlackLookupBits : kWhiteLookupBits;
        int32_t sum = 0;
        for (;;) {
            in.refresh(lookupBits);
            const uint16_t entry = Black ? blackLookup.entries[in.peek(lookupBits)] : whiteLookup.entries[in.peek(lookupBits)];
            if (entry == 0 || codesLeft <= 0) [[unlikely]] {
                stop = true;
                return sum;
            }
            in.consume(lookupLength(entry));
            --codesLeft;
            const int32_t run = lookupRun(entry);
            if (run < kFirstMakeUpRun) return sum + run;
            sum = addMakeUp(sum, run);
        }
    }

    // Twelve bits that begin with eight 0 bits where a white code is expected.
    static RunReader whiteNoCode(RunReader r);
    // Thirteen such bits where a black code is expected.
    static RunReader blackNoCode(RunReader r);
};

// After a one-dimensional Group 3 row aligned to the end of its byte (with
// droppedZeros 0 bits ending the bits the alignment dropped): the bits to
// consume, 8 when the next byte finishes an EOL split by the byte boundary
// or is a lone zero byte, else 0.  `bits` and `have` are the reader's, with
// the next two bytes of the segment in the buffer when the segment has them;
// only numbers go in and out, so that the row loop keeps its reader in
// registers.
int32_t eolTailBits(uint64_t bits, int32_t have, CcittOptions options, int32_t droppedZeros);

// The same, applied to the reader.
TIFSRC_HOT_INLINE void skipEOLtail(BitReader &in, CcittOptions options, int32_t droppedZeros) {
    in.ensure(16);
    in.consume(eolTailBits(in.bits, in.have, options, droppedZeros));
}

// ---- Run painter ----------------------------------------------------------

// Paints runs into a packed 1-bit row (white pixels 0 bits, black 1 bits), a
// bit range at a time, 64 bits per step where the row allows: a white run of
// n pixels from pixel p clears the bits from p to the end of the byte that
// holds its last pixel; a black run sets its own bits when it starts and
// ends inside one byte, and otherwise every bit from p to the end of that
// last byte.  So the bits past a row's last pixel in its byte are those of
// the run that wrote that byte last.  Runs come left to right, each from
// where the last one ended: a 64-bit step keeps the bits of its first byte
// outside the range and writes 0 bits into the bytes after the range, which
// later runs (or the fill of a row that ends short) paint.
struct RowPainter {
    uint8_t *row;
    int32_t rowLimit; // bytes the row has: its runs, or its fill, cover them all

    // n pixels from pixel `at` on; n below 1 paints nothing.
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

    // Sets (or clears) the bits from `from` to `to`.
    template <bool Set>
    TIFSRC_HOT_INLINE void apply(int32_t from, int32_t to) {
        const int32_t first = from >> 3;
        const int32_t span = to - (first << 3);
        if ((span <= 64) & (first + 8 <= rowLimit)) {
            const uint64_t mask = (~uint64_t(0) >> (from & 7)) & (~uint64_t(0) << (64 - span));
            // One byte, not eight: the last step's 8-byte store holds it and
            // hands it on, where a wider load would wait for that store.
            const uint64_t word = uint64_t(row[first]) << 56;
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
};

// Bytes of a packed row of `pixels` 1-bit pixels.
inline int32_t packedBytes(int32_t pixels) { return pixels > 0 ? (pixels - 1) / 8 + 1 : 0; }

// The pixels from `pos` to the row's end take the fill value: a row whose
// data ended or turned bad keeps what was decoded before.
inline void fillFrom(uint8_t *row, int32_t pos, int32_t rowBytes, uint8_t fill) {
    if (pos < 0) pos = 0;
    const int32_t byte = pos >> 3;
    if (byte >= rowBytes) return;
    const uint8_t keep = uint8_t(0xFF00u >> (pos & 7));
    row[byte] = uint8_t((row[byte] & keep) | (fill & ~keep));
    std::memset(row + byte + 1, fill, size_t(rowBytes - byte - 1));
}

} // namespace tifsrc
