// The exact run readers: one readBit call per coded bit, a code word matched
// as its bits arrive against the words of the length read so far.
#include "decoders/ccitt_runs.h"

#include "strip/strip_window.h"

namespace tifsrc {

namespace {

// Shortest code words: white 4 bits, black 2.
constexpr int32_t kWhiteMinLength = 4;
constexpr int32_t kBlackMinLength = 2;
// A bad black code is known at 13 bits (the EOL itself at 12).
constexpr int32_t kBlackBadLength = 13;
// Resynchronisation reads at most this many bits in each of its two steps.
constexpr int32_t kResyncBits = 128;

inline uint32_t takeBits(TIFSrc *src, uint32_t code, int32_t count) {
    for (int32_t i = 0; i < count; ++i) code = (code << 1) | uint32_t(readBit(src));
    return code;
}

// After a bad code: read on to eleven 0 bits in a row, then to the next 1
// bit, at most kResyncBits bits in each step.  True when the 1 bit came.
bool resynchronise(TIFSrc *src) {
    for (int32_t i = 0; i < kResyncBits && src->zeroRun < 11; ++i) readBit(src);
    for (int32_t i = 0; i < kResyncBits; ++i)
        if (readBit(src) != 0) return true;
    return false;
}

} // namespace

int32_t readWhiteRunCounted(TIFSrc *src, int32_t &codesLeft) {
    int32_t total = 0;
    for (;;) {
        if (codesLeft <= 0) {
            src->dataEnd = 1;
            return total;
        }
        --codesLeft;
        int32_t length = kWhiteMinLength;
        uint32_t code = takeBits(src, 0, length);
        for (;;) {
            const uint16_t entry = matchCode(whiteLookup, code, length);
            if (entry != 0) {
                const int32_t run = lookupRun(entry);
                total = addRun(total, run);
                if (run < kFirstMakeUpRun) return total;
                break; // a make-up code: the next code adds to the run
            }
            if (length == kEolLength) {
                // Twelve bits that begin with eight 0 bits: an EOL is passed
                // over; anything else is a bad code, resynchronised at the
                // next EOL (which also passes over fill bits).
                if (code != kEolBits && !resynchronise(src) && src->dataExhausted) return total;
                break;
            }
            code = takeBits(src, code, 1);
            ++length;
        }
    }
}

int32_t readBlackRunCounted(TIFSrc *src, int32_t &codesLeft) {
    int32_t total = 0;
    for (;;) {
        if (codesLeft <= 0) {
            src->dataEnd = 1;
            return total;
        }
        --codesLeft;
        int32_t length = kBlackMinLength;
        uint32_t code = takeBits(src, 0, length);
        for (;;) {
            const uint16_t entry = matchCode(blackLookup, code, length);
            if (entry != 0) {
                const int32_t run = lookupRun(entry);
                total = addRun(total, run);
                if (run < kFirstMakeUpRun) return total;
                break;
            }
            // An EOL (or an EOL after one more 0 bit) ends the row; so does a
            // bad code, after resynchronisation.
            if ((length == kEolLength || length == kBlackBadLength) && code == kEolBits) {
                src->dataEnd = 1;
                return total;
            }
            if (length == kBlackBadLength) {
                resynchronise(src);
                src->dataEnd = 1;
                return total;
            }
            code = takeBits(src, code, 1);
            ++length;
        }
    }
}

int32_t readWhiteRun(TIFSrc *src) {
    int32_t codesLeft = runCodeLimit(src);
    if (src->exactBits != 0) return readWhiteRunCounted(src, codesLeft);
    RunCursor cursor;
    cursor.load(src);
    const int32_t run = cursor.white(src, codesLeft);
    cursor.sync(src);
    return run;
}

int32_t readBlackRun(TIFSrc *src) {
    int32_t codesLeft = runCodeLimit(src);
    if (src->exactBits != 0) return readBlackRunCounted(src, codesLeft);
    RunCursor cursor;
    cursor.load(src);
    const int32_t run = cursor.black(src, codesLeft);
    cursor.sync(src);
    return run;
}

} // namespace tifsrc
