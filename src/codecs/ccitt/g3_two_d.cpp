// Two-dimensional Group 3 rows (compression 3 with T4Options bit 0).  Every
// row begins with an EOL (after fill bits when T4Options bit 2 is set) and a
// tag bit: 1 codes the row one-dimensionally, as runs; 0 codes it against
// the row above with the modes that Group 4 uses.  The first row of every
// strip is coded against an all-white line.  A row that ends short (its data
// ended, or it met a code it cannot take) keeps what it decoded and is fill
// from there; the next row starts at the next EOL, against the row as it was
// delivered.  Uncompressed mode is not decoded: its extension code ends the
// row as any other code the row cannot take.
#include <climits>

#include "codecs/ccitt/two_d.h"

namespace tifsrc {

namespace {

// Bits the search for a row's EOL looks at in one call: more than any row
// of the page takes coded either way (at most 6 bits a pixel), with room for
// fill bits.
inline int32_t searchLimit(int32_t width) {
    const int64_t limit = 16 * int64_t(width > 0 ? width : 0) + 1024;
    return limit > INT32_MAX / 2 ? INT32_MAX / 2 : int32_t(limit);
}

// The EOL that begins a row: passes over what stands before it (fill bits,
// or the rest of a row that ended short) and over further EOLs (a tag bit
// that is missing).  Looks at searchLimit bits at most and carries the 0
// bits it stopped in to the next call.  True when the reader stands on the
// row's tag bit.
bool findRowStart(TwoDState &g, BitReader &in) {
    int32_t zeros = g.pendingZeros;
    g.pendingZeros = 0;
    bool found = false;
    for (int32_t seen = 0, limit = searchLimit(g.width); seen < limit;) {
        in.ensure(32);
        if (found && zeros == 0 && (in.have < 11 || in.peek(11) != 0)) return true;
        if (in.have <= 0) return found;
        const int32_t span = in.have < 32 ? in.have : 32;
        const int32_t lead = in.leadingZeros(span);
        if (lead == span) {
            in.consume(span);
            zeros = zeros + span < 11 ? zeros + span : 11;
            seen += span;
            continue;
        }
        in.consume(lead + 1);
        seen += lead + 1;
        found = found || zeros + lead >= 11;
        zeros = 0;
    }
    g.pendingZeros = zeros;
    return false;
}

template <bool Exact>
RowOutcome g3TwoDRow(TwoDState &g) {
    RunReader r(g.in, rowCodeBudget(g.width));
    CodedRow coded{RowOutcome::Missing, false};
    if (!r.in.drained() && findRowStart(g, r.in) && !r.in.drained()) {
        const LineCoding coding = r.in.bit() != 0 ? LineCoding::OneDimensional : LineCoding::TwoDimensional;
        coded = codeTwoDRow<Exact>(g, r, coding);
    } else {
        fillTwoDRow(g);
    }
    g.in = r.in;
    if (!coded.lineKept) lineFromRow(g);
    return coded.outcome;
}

} // namespace

// Bound: a search of searchLimit bits, then at most 3 * arrayEntries modes
// (see codeModes) or one run per code word, and rowCodeBudget run code
// words.
RowOutcome Group3TwoDRows::row(TwoDState &g) {
    return onPath(g.path, [&g](auto exact) { return g3TwoDRow<decltype(exact)::value>(g); });
}

} // namespace tifsrc
