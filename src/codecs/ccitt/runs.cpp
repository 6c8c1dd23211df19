// The rare paths of the run readers: EOLs, bad codes and resynchronisation;
// and, in test builds, the bit-at-a-time reference readers.
#include "codecs/ccitt/runs.h"

namespace tifsrc {

namespace {

// Step one: on to eleven 0 bits in a row, at most kResyncBits bits.
void toElevenZeros(BitReader &in, int32_t zeros) {
    for (int32_t left = kResyncBits; zeros < 11 && left > 0;) {
        in.ensure(32);
        const int32_t span = left < 32 ? left : 32;
        const int32_t lead = in.leadingZeros(span);
        if (zeros + lead >= 11) {
            in.consume(11 - zeros);
            return;
        }
        const int32_t taken = lead == span ? span : lead + 1;
        in.consume(taken);
        zeros = lead == span ? zeros + span : 0;
        left -= taken;
    }
}

// Step two: on to the next 1 bit, at most kResyncBits bits.
bool toNextOne(BitReader &in) {
    for (int32_t left = kResyncBits; left > 0;) {
        in.ensure(32);
        const int32_t span = left < 32 ? left : 32;
        const int32_t lead = in.leadingZeros(span);
        if (lead < span) {
            in.consume(lead + 1);
            return true;
        }
        in.consume(span);
        left -= span;
    }
    return false;
}

} // namespace

bool resynchronise(BitReader &in, int32_t zeros) {
    toElevenZeros(in, zeros);
    return toNextOne(in);
}

// An EOL is passed over; any other such code is resynchronised (which also
// passes over fill bits and the EOL after them).
RunReader RunReader::whiteNoCode(RunReader r) {
    --r.codesLeft;
    const uint32_t code = r.in.peek(kEolLength);
    r.in.consume(kEolLength);
    if (code != kEolBits) resynchronise(r.in, trailingZeros(code, kEolLength));
    return r;
}

// An EOL, or an EOL after one more 0 bit, ends the row; so does a bad code,
// after resynchronisation.
RunReader RunReader::blackNoCode(RunReader r) {
    --r.codesLeft;
    r.stop = true;
    const uint32_t code = r.in.peek(kBlackLookupBits);
    if ((code >> 1) == kEolBits) {
        r.in.consume(kEolLength);
        return r;
    }
    r.in.consume(kBlackLookupBits);
    if (code != kEolBits) resynchronise(r.in, trailingZeros(code, kBlackLookupBits));
    return r;
}

#if defined(TIFSRC_EXACT_PATHS)

namespace {

// Bit k ahead of the reader (k below kMaxEnsuredBits), not consumed.
int32_t bitAhead(BitReader &in, int32_t k) {
    in.ensure(k + 1);
    return int32_t((in.bits >> (63 - k)) & 1);
}

// A code word grown bit by bit against the words of each length; returns its
// entry (0 for none) with the bits looked at in `length`.  The lenient black
// reader stops at twelve bits when they make an EOL.
template <bool Black>
uint16_t matchGrowing(BitReader &in, bool eolAtTwelve, uint32_t &code, int32_t &length) {
    constexpr int32_t longest = Black ? kBlackLookupBits : kWhiteLookupBits;
    code = 0;
    for (length = 0; length < longest;) {
        code = (code << 1) | uint32_t(bitAhead(in, length));
        ++length;
        const uint16_t entry = Black ? matchCode(blackLookup, code, length) : matchCode(whiteLookup, code, length);
        if (entry != 0) return entry;
        if (eolAtTwelve && length == kEolLength && code == kEolBits) return 0;
    }
    return 0;
}

// resynchronise, a bit at a time.
bool exactResynchronise(BitReader &in, int32_t zeros) {
    for (int32_t i = 0; i < kResyncBits && zeros < 11; ++i) zeros = in.bit() ? 0 : zeros + 1;
    for (int32_t i = 0; i < kResyncBits; ++i)
        if (in.bit()) return true;
    return false;
}

template <bool Black>
int32_t exactRun(RunReader &r, bool strict) {
    int32_t total = 0;
    for (;;) {
        if (r.codesLeft <= 0) {
            r.stop = true;
            return total;
        }
        uint32_t code = 0;
        int32_t length = 0;
        const uint16_t entry = matchGrowing<Black>(r.in, Black && !strict, code, length);
        if (entry != 0) {
            r.in.consume(length);
            --r.codesLeft;
            if (lookupRun(entry) < kFirstMakeUpRun) return total + lookupRun(entry);
            total = addMakeUp(total, lookupRun(entry));
            continue;
        }
        if (strict) {
            r.stop = true;
            return total;
        }
        --r.codesLeft;
        r.in.consume(length);
        if (code != kEolBits) exactResynchronise(r.in, trailingZeros(code, length));
        if (Black) {
            r.stop = true;
            return total;
        }
        if (r.in.pastEnd()) return total;
    }
}

} // namespace

int32_t exactWhiteRun(RunReader &r) { return exactRun<false>(r, false); }
int32_t exactBlackRun(RunReader &r) { return exactRun<true>(r, false); }
int32_t exactStrictRun(RunReader &r, bool black) { return black ? exactRun<true>(r, true) : exactRun<false>(r, true); }

#endif

} // namespace tifsrc
