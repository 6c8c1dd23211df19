// Two-dimensional Group 3 rows (compression 3 with T4Options bit 0): blank
// rows of the page's full height.
#include <cstring>

#include "decoders/codecs.h"

namespace tifsrc {

uint32_t Group3TwoDCodec::blockBytes(const CodecSetup &) { return sizeof(State); }

bool Group3TwoDCodec::setUp(State &s, const CodecSetup &setup) {
    s = State{setup.rowBytes, setup.fill};
    return true;
}

RowOutcome Group3TwoDCodec::row(State &s, StripWindow &, uint8_t *out) {
    std::memset(out, s.fill, size_t(s.rowBytes));
    return RowOutcome::Missing; // the data is not decoded: no row comes from it
}

} // namespace tifsrc
