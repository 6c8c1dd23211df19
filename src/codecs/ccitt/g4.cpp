// CCITT Group 4 rows (ITU-T T.6): every row coded two-dimensionally against
// the row above it, the first row of a strip against an all-white line.  A
// strip's data ends with an end-of-facsimile-block; once a row meets
// anything that is not a mode code, the rest of the strip is fill rows.
#include <cstring>

#include "codecs/ccitt/two_d.h"

namespace tifsrc {

namespace {

template <bool Exact>
RowOutcome g4Row(TwoDState &g) {
    if (g.spent || g.in.drained()) {
        g.spent = true;
        fillTwoDRow(g);
        return RowOutcome::Missing;
    }
    RunReader r(g.in, rowCodeBudget(g.width));
    const RowOutcome outcome = codeTwoDRow<Exact>(g, r, LineCoding::TwoDimensional);
    g.in = r.in;
    if (outcome != RowOutcome::Data) g.spent = true;
    return outcome;
}

} // namespace

uint32_t Group4Codec::blockBytes(const CodecSetup &setup) { return twoDBlockBytes(setup); }

bool Group4Codec::setUp(TwoDState &g, const CodecSetup &setup) { return setUpTwoD(g, setup); }

void Group4Codec::startSegment(TwoDState &g, StripWindow &window) { startTwoDStrip(g, window); }

// Bound: at most 3 * arrayEntries modes (see codeModes) and rowCodeBudget
// run code words.  Every call delivers rowBuf.
RowOutcome Group4Codec::row(TwoDState &g, StripWindow &, uint8_t *out) {
#if defined(TIFSRC_EXACT_PATHS)
    const RowOutcome outcome = g.exact ? g4Row<true>(g) : g4Row<false>(g);
#else
    const RowOutcome outcome = g4Row<false>(g);
#endif
    std::memcpy(out, g.rowBuf, size_t(g.rowBytes));
    return outcome;
}

} // namespace tifsrc
