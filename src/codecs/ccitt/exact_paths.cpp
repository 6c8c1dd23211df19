// The bit-at-a-time reference paths of the CCITT decoders (paths.h), kept
// by test and fuzz builds only.
#include "codecs/ccitt/paths.h"

#if defined(TIFSRC_EXACT_PATHS)

namespace tifsrc {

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

int32_t exactReadMode(BitReader &in) {
    int32_t seen = 0;
    auto next = [&]() {
        in.ensure(seen + 1);
        return int32_t((in.bits >> (63 - seen++)) & 1);
    };
    int32_t mode = int32_t(G4Mode::None);
    if (next())
        mode = int32_t(G4Mode::V0); // 1
    else if (next())
        mode = next() ? int32_t(G4Mode::VR1) : int32_t(G4Mode::VL1); // 01x
    else if (next())
        mode = int32_t(G4Mode::Horizontal); // 001
    else if (next())
        mode = int32_t(G4Mode::Pass); // 0001
    else if (next())
        mode = next() ? int32_t(G4Mode::VR2) : int32_t(G4Mode::VL2); // 00001x
    else if (next())
        mode = next() ? int32_t(G4Mode::VR3) : int32_t(G4Mode::VL3); // 000001x
    if (mode != int32_t(G4Mode::None)) in.consume(seen);
    return mode;
}

} // namespace tifsrc

#endif
