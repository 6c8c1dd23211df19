// CCITT Group 4 rows (ITU-T T.6): every row coded two-dimensionally against
// the row above it, the first row of a strip against an all-white line.  A
// strip's data ends with an end-of-facsimile-block; once a row meets
// anything that is not a mode code, the rest of the strip is fill rows.  A
// row whose coding passes the width is partial, and the strip goes on after
// it (codeTwoDRow).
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
    const CodedRow coded = codeTwoDRow<Exact>(g, r, LineCoding::TwoDimensional);
    g.in = r.in;
    if (!coded.lineKept) g.spent = true;
    return coded.outcome;
}

} // namespace

// Bound: at most 3 * arrayEntries modes (see codeModes) and rowCodeBudget
// run code words.
RowOutcome Group4Rows::row(TwoDState &g) {
    return onPath(g.path, [&g](auto exact) { return g4Row<decltype(exact)::value>(g); });
}

} // namespace tifsrc
