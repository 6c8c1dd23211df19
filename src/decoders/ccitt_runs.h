// CCITT run codes (ITU-T T.4 modified Huffman) and the run painter shared by
// the modified Huffman, Group 3 and Group 4 decoders.
//
// Two ways to read a run give the same result and leave the bit reader in the
// same state (readPtr, bitPos, zeroRun, dataEnd, dataExhausted): the exact
// readers take one bit at a time through readBit; the RunCursor matches whole
// code words by table lookup while enough bytes stand in the window and hands
// over to the exact readers at the window's edge and on EOL, fill and bad
// codes.  TIFSrc::exactBits = 1 keeps the decoders on the exact readers.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "boundary/source_record.h"
#include "decoders/ccitt_codes.h"

namespace tifsrc {

// ---- Run readers ----------------------------------------------------------

// One white or black run, the sum of its make-up codes and its terminating
// code.  The white reader passes over EOLs and resynchronises after a bad
// code; the black reader sets dataEnd at an EOL or a bad code.  Each call
// matches at most runCodeLimit(src) code words (make-up, terminating, EOL or
// bad) and then ends like a bad black code: dataEnd set, the sum returned.
int32_t readWhiteRun(TIFSrc *src);
int32_t readBlackRun(TIFSrc *src);

// The same, bit at a time, drawing on a budget of code words that a row
// decoder shares among all the runs of a row: every code word matched takes
// one; with none left the reader sets dataEnd and returns its sum.  This is
// what bounds the work of one row on data that never ends a run (endless
// make-up codes, EOLs or zero bits in a strip that is read again and again).
int32_t readWhiteRunCounted(TIFSrc *src, int32_t &codesLeft);
int32_t readBlackRunCounted(TIFSrc *src, int32_t &codesLeft);

// Code words one reader call may match: enough for a run of the full width
// made of 64-pixel make-up codes, and for EOLs and fill before it.
inline int32_t runCodeLimit(const TIFSrc *src) { return (src->width > 0 ? src->width / 64 : 0) + 32; }

// Code words one row may match: every valid row takes at most two per run
// (with at most width + 2 runs), one per 64 pixels of long make-up chains and
// a few EOLs; this leaves room for all of them.
inline int32_t rowCodeBudget(const TIFSrc *src) {
    const int64_t width = src->width > 0 ? src->width : 0;
    const int64_t budget = 3 * width + 64;
    return budget > INT32_MAX ? INT32_MAX : int32_t(budget);
}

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
void skipEOLtail(TIFSrc *src);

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

// n pixels of white at the cursor; n below 1 paints nothing.  A run that
// starts inside a byte clears the rest of that byte.
inline void paintWhiteRun(RunPainter &painter, int32_t n) {
    if (n <= 0) return;
    if (painter.bit != 0) {
        *painter.byte &= leftMasks[painter.bit];
        const int32_t room = 8 - painter.bit;
        if (n < room) {
            painter.bit += n;
            return;
        }
        n -= room;
        painter.bit = 0;
        ++painter.byte;
        if (n == 0) return;
    }
    paintWholeBytes(painter, n, 0x00);
}

// n pixels of black at the cursor; n below 1 paints nothing.  A run that
// starts inside a byte sets only its own bits there.
inline void paintBlackRun(RunPainter &painter, int32_t n) {
    if (n <= 0) return;
    if (painter.bit != 0) {
        const int32_t room = 8 - painter.bit;
        const int32_t take = n < room ? n : room;
        *painter.byte |= uint8_t((0xFFu >> painter.bit) & ~(0xFFu >> (painter.bit + take)));
        if (n < room) {
            painter.bit += n;
            return;
        }
        n -= room;
        painter.bit = 0;
        ++painter.byte;
        if (n == 0) return;
    }
    paintWholeBytes(painter, n, 0xFF);
}

// ---- Table-driven reading -------------------------------------------------

// The bit reader's position held as a bit index into the window, for
// matching whole code words from a 32-bit peek.  load() takes the position
// from the source, sync() writes it back exactly as readBit would have left
// it (readPtr, bitPos, zeroRun); between the two the source's own fields are
// stale.  Code words are taken from the table only while the four bytes of a
// peek stand inside the valid window; everything else goes to the exact
// readers, with the cursor synced before and loaded again after.
struct RunCursor {
    const uint8_t *base; // the window
    int32_t pos;         // next bit, counted from bit 7 of base[0]
    int32_t peekEnd;     // pos below this: four valid bytes from pos / 8 on
    int32_t endByte;     // valid bytes in the window
    int32_t syncedPos;   // pos as the source's fields hold it
    int32_t syncedZeroRun;

    void load(const TIFSrc *src) {
        base = src->window;
        const int32_t at = int32_t(src->readPtr - src->window);
        pos = src->bitPos >= 8 ? (at + 1) * 8 : at * 8 + src->bitPos;
        endByte = int32_t(src->endPtr - src->window);
        peekEnd = endByte >= 4 ? (endByte - 3) * 8 : 0;
        syncedPos = pos;
        syncedZeroRun = src->zeroRun;
    }

    // bitPos as readBit would hold it now.
    int32_t bitPos(const TIFSrc *src) const { return pos == syncedPos ? src->bitPos : ((pos - 1) & 7) + 1; }

    void sync(TIFSrc *src) {
        if (pos == syncedPos) return;
        src->readPtr = src->window + (pos - 1) / 8;
        src->bitPos = ((pos - 1) & 7) + 1;
        // Zero bits since the last 1 bit consumed, or since the last sync.
        int32_t zeros = 0;
        int32_t k = pos - 1;
        while (k >= syncedPos && ((base[k >> 3] >> (7 - (k & 7))) & 1) == 0) {
            ++zeros;
            --k;
        }
        src->zeroRun = k >= syncedPos ? zeros : syncedZeroRun + zeros;
        syncedPos = pos;
        syncedZeroRun = src->zeroRun;
    }

    uint32_t peek32() const {
        const uint8_t *p = base + (pos >> 3);
        const uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return word << (pos & 7);
    }

    // Offset of the first 1 bit among the `limit` bits from `from` on; -1
    // when there is none among them, -2 when the valid window ends first.
    int32_t firstOne(int32_t from, int32_t limit) const {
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

    int32_t exactWhite(TIFSrc *src, int32_t total, int32_t &codesLeft) {
        sync(src);
        total = addRun(total, readWhiteRunCounted(src, codesLeft));
        load(src);
        return total;
    }

    int32_t exactBlack(TIFSrc *src, int32_t total, int32_t &codesLeft) {
        sync(src);
        total = addRun(total, readBlackRunCounted(src, codesLeft));
        load(src);
        return total;
    }

    // readWhiteRunCounted, matched a code word at a time.
    int32_t white(TIFSrc *src, int32_t &codesLeft) {
        int32_t total = 0;
        for (;;) {
            if (codesLeft <= 0 || pos >= peekEnd) return exactWhite(src, total, codesLeft);
            const uint32_t bits = peek32() >> (32 - kWhiteLookupBits);
            const uint16_t entry = whiteLookup.entries[bits];
            if (entry != 0) {
                pos += lookupLength(entry);
                --codesLeft;
                const int32_t run = lookupRun(entry);
                total = addRun(total, run);
                if (run < kFirstMakeUpRun) return total;
                continue;
            }
            if (bits == kEolBits) { // passed over
                pos += kEolLength;
                --codesLeft;
                continue;
            }
            if (bits != 0) return exactWhite(src, total, codesLeft); // a bad code
            // Twelve 0 bits (fill): a bad code after which at least eleven 0
            // bits stand, so resynchronising only looks for the next 1 bit.
            const int32_t one = firstOne(pos + kEolLength, 128);
            if (one == -2) return exactWhite(src, total, codesLeft);
            --codesLeft;
            if (one >= 0) {
                pos += kEolLength + one + 1;
                continue;
            }
            pos += kEolLength + 128;
            if (src->dataExhausted) return total;
        }
    }

    // readBlackRunCounted, matched a code word at a time.
    int32_t black(TIFSrc *src, int32_t &codesLeft) {
        int32_t total = 0;
        for (;;) {
            if (codesLeft <= 0 || pos >= peekEnd) return exactBlack(src, total, codesLeft);
            const uint16_t entry = blackLookup.entries[peek32() >> (32 - kBlackLookupBits)];
            if (entry == 0) return exactBlack(src, total, codesLeft); // EOL or a bad code
            pos += lookupLength(entry);
            --codesLeft;
            const int32_t run = lookupRun(entry);
            total = addRun(total, run);
            if (run < kFirstMakeUpRun) return total;
        }
    }
};

} // namespace tifsrc
