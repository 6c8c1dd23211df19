// Two-dimensional Group 3 rows (compression 3 with T4Options bit 0): blank
// rows of the page's full height.
#include <cstring>

#include "decoders/codecs.h"

namespace tifsrc {

RowOutcome Group3TwoDCodec::row(State &s, StripWindow &, uint8_t *out) {
    std::memset(out, s.fill, size_t(s.rowBytes));
    return RowOutcome::Missing; // the data is not decoded: no row comes from it
}

} // namespace tifsrc
