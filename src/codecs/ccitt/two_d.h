// The two-dimensional row coder that Group 4 and two-dimensional Group 3
// share.  Every row, the coding line, is kept as an array of changing
// elements and described against the row above it, the reference line, by
// pass, horizontal and vertical modes; Group 3 rows may also be coded one-
// dimensionally, as runs.  A row is painted into the state's own buffer,
// which the codec copies to the host.
//
// A change array holds entry 0 = 0, then the columns where the colour
// changes (odd entries white to black, even entries black to white), and a
// finished line ends with three entries holding its final position, so that
// a search for the next change of either colour stops there and the change
// after it (b2) is the row's end too.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codecs/ccitt/g4_modes.h"
#include "codecs/ccitt/options.h"
#include "codecs/ccitt/paths.h"
#include "codecs/ccitt/runs.h"
#include "codecs/codec.h"

namespace tifsrc {

struct TwoDState {
    BitReader in;
    int32_t width = 0;
    int32_t rowBytes = 0;
    uint8_t fill = 0;
    bool spent = false;        // Group 4: the strip's data ended or turned bad: its other rows are fill rows
    BitPath path = BitPath::TableDriven;
    int32_t firstIsRef = 1;    // 1: firstChanges holds the reference line
    int32_t arrayEntries = 0;  // entries in each change array: width + 256
    int32_t pendingZeros = 0;  // Group 3: 0 bits the search for a row's EOL stopped in
    int32_t *firstChanges = nullptr;
    int32_t *secondChanges = nullptr;
    uint8_t *rowBuf = nullptr; // rowBytes + 128 bytes
};

// The state's block for a page of setup.pixels pixels; 0 when too large.
uint32_t twoDBlockBytes(const CodecSetup &setup);
bool setUpTwoD(TwoDState &g, const CodecSetup &setup);
// A strip starts at the window's read position, against the all-white line.
void startTwoDStrip(TwoDState &g, StripWindow &window);
// The row buffer as a fill row.
void fillTwoDRow(TwoDState &g);
// The delivered row (the row buffer) becomes the reference line: after a
// row the data could not supply whole, the next is coded against what came.
void lineFromRow(TwoDState &g);

// A codec of two-dimensional rows.  Group 4 and two-dimensional Group 3
// share the state, its set-up and strip start, and the row call, which has
// a row coded into the row buffer and copies it to the host's row; they
// differ in how a row begins and what a row that ends short leaves for the
// next, which Rows::row codes (on the page's path, paths.h).
template <class Rows>
struct TwoDCodec {
    using State = TwoDState;
    // Rows the data does not reach are the page's fill rows, delivered with their index.
    static constexpr bool kMissingRowsIndexed = true;
    static uint32_t blockBytes(const CodecSetup &setup) { return twoDBlockBytes(setup); }
    static bool setUp(State &g, const CodecSetup &setup) { return setUpTwoD(g, setup); }
    static void startSegment(State &g, StripWindow &window) { startTwoDStrip(g, window); }
    // Bound: Rows::row's.  Every call delivers rowBuf.
    static RowOutcome row(State &g, StripWindow &, uint8_t *out) {
        const RowOutcome outcome = Rows::row(g);
        std::memcpy(out, g.rowBuf, size_t(g.rowBytes));
        return outcome;
    }
    static void finish(State &, SrcServices *) {}
};

// Two-dimensional Group 3 (compression 3, T4Options bit 0): g3_two_d.cpp.
struct Group3TwoDRows {
    static RowOutcome row(TwoDState &g);
};
using Group3TwoDCodec = TwoDCodec<Group3TwoDRows>;

// Group 4 (compression 4): g4.cpp.
struct Group4Rows {
    static RowOutcome row(TwoDState &g);
};
using Group4Codec = TwoDCodec<Group4Rows>;

// ---- Painters ---------------------------------------------------------------

// Runs painted as they come, at a cursor that every run moves on by its
// length: a run below 1 paints nothing, a longer one is cut to the pixels the
// row buffer can still take.  The reference painter of test builds, and the
// deferred painter's way once a row's runs stop matching its changes.
struct ImmediatePainter {
    RowPainter paint;
    int32_t at = 0;   // pixels painted
    int32_t bitsLeft; // pixels the buffer can still take
    // The coding line's entry where the first run longer than its move ends
    // (a run cut at the width: it passed it), 0 for none.
    int32_t pastEntry = 0;

    ImmediatePainter(uint8_t *row, int32_t bits) : paint{row, bits / 8}, bitsLeft(bits) {}

    void put(int32_t n, bool black) {
        if (n > bitsLeft) n = bitsLeft;
        if (n < 1) return;
        bitsLeft -= n;
        if (black)
            paint.black(at, n);
        else
            paint.white(at, n);
        at += n;
    }

    // The mode loop's calls: n pixels for a mode that moves the position
    // from `from` to `to`, with the coding line so far (the run ends at its
    // entry codPos + 1).
    void run(int32_t n, bool black, int32_t from, int32_t to, const int32_t *, int32_t codPos) {
        notePast(n, from, to, codPos);
        put(n, black);
    }

    void notePast(int32_t n, int32_t from, int32_t to, int32_t codPos) {
        if (n > to - from && pastEntry == 0) pastEntry = codPos + 1;
    }
    void endRow(const int32_t *, int32_t, int32_t) {}
    void flush(const int32_t *, int32_t, int32_t) {}
};

// A row whose runs match its coding line (no run shorter than 0, no run cut
// at the width) is painted once the row is complete, from the changes alone:
// the runs alternate from white at pixel 0 through the changes cod[1..codPos]
// up to the row's end.  Painting them all at once gives what painting them
// one after another gives: every byte up to the end is written, white bits
// are 0, black runs set their own bits, and only the last run decides the
// bits past the end in its byte.  The first run that does not match its
// coding line has the row painted up to there, and from then on each run is
// painted as it comes.
struct DeferredPainter : ImmediatePainter {
    // Runs of this length or more that match their positions are deferred:
    // 0 while the row is deferred, and none once it is painted as it comes.
    int32_t deferFrom = 0;

    DeferredPainter(uint8_t *row, int32_t bits) : ImmediatePainter(row, bits) {}

    TIFSRC_HOT_INLINE void run(int32_t n, bool black, int32_t from, int32_t to, const int32_t *cod, int32_t codPos) {
        if (n >= deferFrom && n == to - from) return;
        *this = paintedNow(*this, n, black, from, to, cod, codPos);
    }

    // The row stops short of its end: what was deferred is painted.
    void flush(const int32_t *cod, int32_t codPos, int32_t at) {
        if (deferFrom == 0) *this = paintedNow(*this, 0, false, at, at, cod, codPos);
    }

    void endRow(const int32_t *cod, int32_t codPos, int32_t end) {
        if (deferFrom != 0) return;
        at = paintChanges(paint.row, bitsLeft, cod, codPos, end);
        bitsLeft -= at;
    }

private:
    // Kept out of the mode loop, by value like the bit reader's rare paths.
    TIFSRC_COLD static DeferredPainter paintedNow(DeferredPainter p, int32_t n, bool black, int32_t from, int32_t to,
                                                 const int32_t *cod, int32_t codPos) {
        p.notePast(n, from, to, codPos);
        p.flushRuns(cod, codPos, from);
        p.put(n, black);
        return p;
    }

    // Paints the deferred runs, the last one of the current colour up to `at`.
    void flushRuns(const int32_t *cod, int32_t codPos, int32_t upTo) {
        if (deferFrom != 0) return;
        deferFrom = INT32_MAX;
        int32_t prev = 0;
        for (int32_t i = 1; i <= codPos; ++i) {
            put(cod[i] - prev, (i & 1) == 0);
            prev = cod[i];
        }
        put(upTo - prev, (codPos & 1) != 0);
    }

    // The row is complete at `end`: the deferred runs all at once, cut to
    // the `room` pixels the buffer takes.  Returns the pixels painted.
    TIFSRC_COLD static int32_t paintChanges(uint8_t *row, int32_t room, const int32_t *cod, int32_t codPos, int32_t end);
};

// ---- The mode loop and the run loop -------------------------------------------

// Where a row stands: a0, the coding colour and the coding line's last entry.
struct LineState {
    int32_t a0 = 0;
    int32_t codPos = 0;
    bool black = false;
};

// Vertical modes place a1 up to 3 pixels beyond b1.  Positions are kept
// within this margin around the row, so that corrupt data cannot make them
// drift further on every row.
inline constexpr int32_t kEdgeMargin = 3;

inline int32_t clampPosition(int32_t a, int32_t width) {
    if (a < -kEdgeMargin) return -kEdgeMargin;
    if (a > width + kEdgeMargin) return width + kEdgeMargin;
    return a;
}

// The modes of one row against `ref`, into `cod` (entries 0 to last): true
// when a0 reaches the width; false when the bits begin no mode code, a run
// of horizontal mode meets no code word, or a mode would take an index out
// of the change arrays.  A horizontal run that passes the width ends at it,
// and is given to the painter longer than its move; a vertical mode may
// place a1 up to 3 pixels past the width (see codeTwoDRow).
//
// Bound: every mode moves 2 * codPos + refPos on by at least 1 (pass: refPos
// by 2; horizontal: codPos by 2; vertical: codPos by 1 and refPos by at most
// 1 back), the b1 search only moves refPos on, and both indices stay inside
// the arrays; so a row takes at most 3 * (last + 1) modes.  The runs of
// horizontal mode draw on the row's code budget.
template <bool Exact, class Painter>
TIFSRC_HOT_INLINE bool codeModes(RunReader &r, const int32_t *ref, int32_t *cod, int32_t last, int32_t width,
                                 LineState &line, Painter &painter) {
    int32_t refPos = 1;
    int32_t codPos = 0;
    int32_t a0 = 0;
    int32_t b1 = -1;
    bool black = false;
    bool begun = false; // a mode has been taken: a0 stands on a real element of the row
    bool done = true;

    while (a0 < width) {
        const int32_t mode = modeOf<Exact>(r.in);
        // Room for b1 and b2 in ref, and for this mode's entries and the row
        // end's three in cod.
        if (mode == int32_t(G4Mode::None) || uint32_t(refPos) >= uint32_t(last) || codPos > last - 5) {
            done = false;
            break;
        }
        int32_t b0 = b1;
        b1 = ref[refPos];
        if (b1 <= a0 && begun) {
            // b1 lies right of a0.  Only the row's first mode takes a change
            // in column 0: a0 then stands before the row.  (A row can also
            // hold a0 at 0 after a mode, when it begins with runs of length
            // 0; b1 must then move past column 0.)  Stepping by 2 keeps b1 a
            // change to the colour opposite the coding colour.
            do {
                refPos += 2;
                if (refPos >= last) break;
                b0 = ref[refPos - 1];
                b1 = ref[refPos];
            } while (b1 <= a0);
            if (refPos >= last) {
                done = false;
                break;
            }
        }
        begun = true;

        if (mode >= int32_t(G4Mode::V0)) {
            const int32_t a1 = clampPosition(b1 + kVerticalOffset[mode], width);
            painter.run(a1 - a0, black, a0, a1, cod, codPos);
            a0 = a1;
            black = !black;
            cod[++codPos] = a0;
            // VL2 and VL3 may land left of b0; the next search then starts
            // at the reference change just left of the new a0.
            if (mode >= int32_t(G4Mode::VL2) && a0 < b0)
                --refPos;
            else
                ++refPos;
        } else if (mode == int32_t(G4Mode::Horizontal)) {
            const int32_t r1 = strictRun<Exact>(r, black);
            if (r.stop) {
                done = false;
                break;
            }
            const int32_t a1 = r1 > width - a0 ? width : a0 + r1;
            painter.run(r1, black, a0, a1, cod, codPos);
            const int32_t r2 = strictRun<Exact>(r, !black);
            if (r.stop) {
                a0 = a1; // the first run came whole
                done = false;
                break;
            }
            const int32_t a2 = r2 > width - a1 ? width : a1 + r2;
            // a1 enters the coding line first: the second run ends at the entry after it.
            cod[++codPos] = a1;
            painter.run(r2, !black, a1, a2, cod, codPos);
            a0 = a2;
            cod[++codPos] = a2;
            while (a0 > ref[refPos]) {
                refPos += 2;
                if (refPos > last) break;
            }
            if (refPos > last) {
                done = false;
                break;
            }
            b1 = ref[refPos];
        } else { // pass
            const int32_t b2 = ref[refPos + 1];
            painter.run(b2 - a0, black, a0, b2, cod, codPos);
            a0 = b2;
            refPos += 2;
            if (refPos > last) {
                done = false;
                break;
            }
            b1 = ref[refPos];
        }
    }
    line = LineState{a0, codPos, black};
    return done;
}

// A row coded one-dimensionally, as in one-dimensional Group 3: runs from
// white, each cut at the width (and given to the painter whole), into `cod`
// as their ends.  True when they reach the width.  Bound: one run per code
// word of the row's budget (and no more runs than the array takes).
template <bool Exact, class Painter>
TIFSRC_HOT_INLINE bool codeRuns(RunReader &r, int32_t *cod, int32_t last, int32_t width, LineState &line,
                                Painter &painter) {
    int32_t a0 = 0;
    int32_t codPos = 0;
    bool black = false;
    while (a0 < width && codPos <= last - 4) {
        const int32_t run = strictRun<Exact>(r, black);
        if (r.stop) break;
        const int32_t a1 = run > width - a0 ? width : a0 + run;
        painter.run(run, black, a0, a1, cod, codPos);
        a0 = a1;
        cod[++codPos] = a0;
        black = !black;
    }
    line = LineState{a0, codPos, black};
    return a0 >= width;
}

// A whole row one of whose runs passed the width, the run ending at entry
// `pastEntry` of its coding line: that run is dropped, and the row is white
// from its start to the width (cut so, the data is damaged; libtiff
// delivers the same pixels).  The coding line stays as the next row's
// reference line, its entries cut at the width and a dropped black run
// made a run of length 0 at its start.  Cold: only such rows come here.
// Bound: one step per change.
void paintPastTheWidth(TwoDState &g, int32_t *cod, int32_t codPos, int32_t pastEntry);

// What a coded row came to: the outcome for the host, and whether its
// coding line became the reference line (the row reached the width; the
// data goes on after it).  Otherwise the row ended short.
struct CodedRow {
    RowOutcome outcome;
    bool lineKept;
};

// One coded row into the row buffer, its coding line made the reference line
// when it reaches the width.  A row that ends short keeps the pixels decoded
// before the end; the rest is fill.  A row that reaches the width by a run
// that passes it is partial (paintPastTheWidth).
template <bool Exact>
CodedRow codeTwoDRow(TwoDState &g, RunReader &r, LineCoding coding) {
    using Painter = std::conditional_t<Exact, ImmediatePainter, DeferredPainter>;
    const bool firstIsRef = g.firstIsRef != 0;
    const int32_t *ref = firstIsRef ? g.firstChanges : g.secondChanges;
    int32_t *cod = firstIsRef ? g.secondChanges : g.firstChanges;
    const int32_t last = g.arrayEntries - 1;
    const int64_t rowBits = int64_t(g.rowBytes) * 8;
    Painter painter(g.rowBuf, rowBits > INT32_MAX ? INT32_MAX : int32_t(rowBits));
    LineState line;
    const bool whole = coding == LineCoding::TwoDimensional ? codeModes<Exact>(r, ref, cod, last, g.width, line, painter)
                                                            : codeRuns<Exact>(r, cod, last, g.width, line, painter);
    // A run passed the width: the painter saw one longer than its move
    // (horizontal), or the last mode, a vertical one, placed a1 past it.
    // Either ends the row.
    const int32_t pastEntry = line.a0 > g.width ? line.codPos : painter.pastEntry;
    if (whole) {
        if (pastEntry == 0) [[likely]]
            painter.endRow(cod, line.codPos, line.a0);
        else
            paintPastTheWidth(g, cod, line.codPos, pastEntry);
        // Row end: close the coding line and make it the reference line.
        cod[line.codPos + 1] = g.width;
        cod[line.codPos + 2] = g.width;
        cod[line.codPos + 3] = g.width;
        g.firstIsRef = firstIsRef ? 0 : 1;
        return {pastEntry == 0 ? RowOutcome::Data : RowOutcome::Partial, true};
    }
    if (pastEntry != 0) [[unlikely]] {
        // A horizontal mode's first run passed the width and its second met
        // no code word: the row reached the width, but the data goes no further.
        paintPastTheWidth(g, cod, line.codPos, pastEntry);
        return {RowOutcome::Partial, false};
    }
    painter.flush(cod, line.codPos, line.a0);
    fillFrom(g.rowBuf, line.a0, g.rowBytes, g.fill);
    return {line.a0 > 0 ? RowOutcome::Partial : RowOutcome::Missing, false};
}

} // namespace tifsrc
