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

} // namespace tifsrc
