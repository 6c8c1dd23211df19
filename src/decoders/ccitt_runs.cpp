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

inline uint32_t takeBits(CcittStream *src, uint32_t code, int32_t count) {
    for (int32_t i = 0; i < count; ++i) code = (code << 1) | uint32_t(readBit(src));
    return code;
}

// After a bad code: read on to eleven 0 bits in a row, then to the next 1
// bit, at most kResyncBits bits in each step.  True when the 1 bit came.
bool resynchronise(CcittStream *src) {
    for (int32_t i = 0; i < kResyncBits && src->zeroRun < 11; ++i) readBit(src);
    for (int32_t i = 0; i < kResyncBits; ++i)
        if (readBit(src) != 0) return true;
    return false;
}

// Both readers: code words matched length by length, make-up codes summed
// until a terminating code ends the run.  They differ in their words and in
// what the bits that begin no word do: white passes over an EOL and goes on
// after resynchronising from a bad code; black ends the row at either.
template <bool Black>
int32_t readRunCounted(CcittStream *src, int32_t &codesLeft) {
    int32_t total = 0;
    for (;;) {
        if (codesLeft <= 0) {
            src->dataEnd = 1;
            return total;
        }
        --codesLeft;
        int32_t length = Black ? kBlackMinLength : kWhiteMinLength;
        uint32_t code = takeBits(src, 0, length);
        for (;;) {
            const uint16_t entry = Black ? matchCode(blackLookup, code, length) : matchCode(whiteLookup, code, length);
            if (entry != 0) {
                const int32_t run = lookupRun(entry);
                total = addRun(total, run);
                if (run < kFirstMakeUpRun) return total;
                break; // a make-up code: the next code adds to the run
            }
            if constexpr (Black) {
                // An EOL (or an EOL after one more 0 bit) ends the row; so
                // does a bad code, after resynchronisation.
                if ((length == kEolLength || length == kBlackBadLength) && code == kEolBits) {
                    src->dataEnd = 1;
                    return total;
                }
                if (length == kBlackBadLength) {
                    resynchronise(src);
                    src->dataEnd = 1;
                    return total;
                }
            } else if (length == kEolLength) {
                // Twelve bits that begin with eight 0 bits: an EOL is passed
                // over; anything else is a bad code, resynchronised at the
                // next EOL (which also passes over fill bits).  Once the data
                // has run out, a resynchronisation without a 1 bit ends the run.
                if (code != kEolBits && !resynchronise(src) && src->dataExhausted) return total;
                break;
            }
            code = takeBits(src, code, 1);
            ++length;
        }
    }
}

} // namespace

int32_t readWhiteRunCounted(CcittStream *src, int32_t &codesLeft) { return readRunCounted<false>(src, codesLeft); }

int32_t readBlackRunCounted(CcittStream *src, int32_t &codesLeft) { return readRunCounted<true>(src, codesLeft); }

namespace {

// One run on its own, by table while the window allows.
template <bool Black>
int32_t readRun(CcittStream *src) {
    int32_t codesLeft = runCodeLimit(src);
    if (src->exact()) return readRunCounted<Black>(src, codesLeft);
    RunCursor cursor;
    cursor.load(src);
    const int32_t run = Black ? cursor.black(src, codesLeft) : cursor.white(src, codesLeft);
    cursor.sync(src);
    return run;
}

} // namespace

int32_t readWhiteRun(CcittStream *src) { return readRun<false>(src); }

int32_t readBlackRun(CcittStream *src) { return readRun<true>(src); }

} // namespace tifsrc
