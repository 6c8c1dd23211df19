// CCITT Group 4 rows (ITU-T T.6).  Every row, the coding line, is described
// against the row above it, the reference line, by pass, horizontal and
// vertical modes.  Both lines are kept as arrays of changing elements; the
// row is painted into the state's own buffer and copied to the host.
//
// A change array holds entry 0 = 0, then the columns where the colour
// changes (odd entries white to black, even entries black to white), and a
// finished line ends with two entries holding its final position, so that a
// search for the next change of either colour stops there.
#include <climits>
#include <cstring>

#include "decoders/ccitt_runs.h"
#include "decoders/g4_modes.h"
#include "decoders/row_decoders.h"
#include "decoders/row_frame.h"
#include "strip/strip_window.h"

namespace tifsrc {

int32_t readG4Mode(TIFSrc *src) {
    if (readBit(src)) return int32_t(G4Mode::V0);                                                      // 1
    if (readBit(src)) return readBit(src) ? int32_t(G4Mode::VR1) : int32_t(G4Mode::VL1);               // 01x
    if (readBit(src)) return int32_t(G4Mode::Horizontal);                                              // 001
    if (readBit(src)) return int32_t(G4Mode::Pass);                                                    // 0001
    if (readBit(src)) return readBit(src) ? int32_t(G4Mode::VR2) : int32_t(G4Mode::VL2);               // 00001x
    if (readBit(src)) return readBit(src) ? int32_t(G4Mode::VR3) : int32_t(G4Mode::VL3);               // 000001x
    if (readBit(src)) {                                                                                // 0000001xxx
        int32_t rest = readBit(src);
        rest = (rest << 1) | readBit(src);
        rest = (rest << 1) | readBit(src);
        return rest == 0b111 ? int32_t(G4Mode::Uncompressed) : int32_t(G4Mode::OtherExtension);
    }
    // Seven 0 bits: a 1 bit among the next four is a bad code; at the fifth
    // it completes the EOL; twelve 0 bits are a bad code too.
    for (int32_t i = 0; i < 4; ++i)
        if (readBit(src)) return int32_t(G4Mode::BadCode);
    return readBit(src) ? int32_t(G4Mode::EndOfLine) : int32_t(G4Mode::BadCode);
}

namespace {

// Entries of each change array beyond the row's width, and bytes of the row
// buffer beyond rowBytes.
constexpr int32_t kArraySlack = 256;
constexpr int32_t kRowBufSlack = 128;
// A strip starts against the all-white line: entry 0 = 0, entries 1 to this = width.
constexpr int32_t kWhiteLineEntries = 99;
// Widest page the state is made for: the arrays' byte counts stay far within 32 bits.
constexpr int32_t kMaxWidth = 1 << 28;
// Vertical modes place a1 up to 3 pixels beyond b1.  Positions are kept
// within this margin around the row, so that corrupt data cannot make them
// drift further on every row.
constexpr int32_t kEdgeMargin = 3;
// Strips one call may begin for a row whose strip ended before the row count
// said (possible only after a refused seek left stripEndRow behind).
constexpr int32_t kStripRestarts = 8;

void startWhiteLine(int32_t *changes, int32_t width) {
    changes[0] = 0;
    for (int32_t i = 1; i <= kWhiteLineEntries; ++i) changes[i] = width;
}

void startStrip(TIFSrc *src, G4State *g) {
    src->newStrip = 0;
    startWhiteLine(g->firstChanges, src->width);
    startWhiteLine(g->secondChanges, src->width);
    g->firstIsRef = 1;
    g->firstPos = 1;
    g->secondPos = 0;
}

void fillRowBuf(const TIFSrc *src, G4State *g) { std::memset(g->rowBuf, src->fillByte, size_t(src->rowBytes)); }

// The run painter with the bound the row buffer sets: a run below 1 paints
// nothing, a longer one is cut to the pixels the row can still take.
struct BoundedPainter {
    RunPainter cursor;
    int32_t bitsLeft;

    void paint(int32_t n, bool black) {
        if (n > bitsLeft) n = bitsLeft;
        if (n < 1) return;
        bitsLeft -= n;
        if (black)
            paintBlackRun(cursor, n);
        else
            paintWhiteRun(cursor, n);
    }
};

// Bits taken one at a time through readBit: the reference path.
class ExactBits {
public:
    explicit ExactBits(TIFSrc *src) : src_(src) {}
    int32_t mode() { return readG4Mode(src_); }
    int32_t run(bool black, int32_t &codesLeft) {
        return black ? readBlackRunCounted(src_, codesLeft) : readWhiteRunCounted(src_, codesLeft);
    }
    void finish() {}

private:
    TIFSrc *src_;
};

// Whole code words matched by table while enough bytes stand in the window;
// everything else (the window's edge, EOL, extension and bad codes) goes to
// the bit-at-a-time readers, which leave the counters as they always do.
class TableBits {
public:
    explicit TableBits(TIFSrc *src) : src_(src) { cursor_.load(src); }
    int32_t mode() {
        if (cursor_.pos < cursor_.peekEnd) {
            const ModeEntry entry = modeLookup.entries[cursor_.peek32() >> (32 - kModeLookupBits)];
            if (entry.length != 0) {
                cursor_.pos += entry.length;
                return entry.mode;
            }
        }
        cursor_.sync(src_);
        const int32_t mode = readG4Mode(src_);
        cursor_.load(src_);
        return mode;
    }
    int32_t run(bool black, int32_t &codesLeft) {
        return black ? cursor_.black(src_, codesLeft) : cursor_.white(src_, codesLeft);
    }
    void finish() { cursor_.sync(src_); }

private:
    TIFSrc *src_;
    RunCursor cursor_;
};

// What a row keeps across strips when its strip ends early.
struct RowVars {
    int32_t a0;
    int32_t b1;
    bool black; // the coding colour
    bool begun; // a mode has been taken: a0 stands on a real element of the row
};

enum class LoopEnd { RowDone, DataEnd, BadData };

inline int32_t clampPosition(int32_t a, int32_t width) {
    if (a < -kEdgeMargin) return -kEdgeMargin;
    if (a > width + kEdgeMargin) return width + kEdgeMargin;
    return a;
}

// The mode loop: codes modes until a0 reaches the width, or until the strip's
// data ends (EOL, extension code) or turns bad (bad code, or a mode that
// would take an index out of the change arrays).
//
// Bound: every mode moves 2 * codPos + refPos on by at least 1 (pass: refPos
// by 2; horizontal: codPos by 2; vertical: codPos by 1 and refPos by at most
// 1 back), the b1 search only moves refPos on, and both indices stay inside
// arrayEntries; so a row takes at most 3 * arrayEntries modes.  The runs of
// horizontal mode draw on the row's code budget.
template <class Bits>
LoopEnd codeModes(TIFSrc *src, G4State *g, Bits &bits, RowVars &row, BoundedPainter &painter, int32_t &codesLeft) {
    const int32_t width = src->width;
    const int32_t last = g->arrayEntries - 1;
    const bool firstIsRef = g->firstIsRef != 0;
    const int32_t *ref = firstIsRef ? g->firstChanges : g->secondChanges;
    int32_t *cod = firstIsRef ? g->secondChanges : g->firstChanges;
    int32_t refPos = firstIsRef ? g->firstPos : g->secondPos;
    int32_t codPos = firstIsRef ? g->secondPos : g->firstPos;
    int32_t a0 = row.a0;
    int32_t b1 = row.b1;
    bool black = row.black;
    bool begun = row.begun;
    LoopEnd end = LoopEnd::RowDone;

    while (a0 < width) {
        const int32_t mode = bits.mode();
        if (mode > int32_t(G4Mode::VL3)) {
            end = mode == int32_t(G4Mode::BadCode) ? LoopEnd::BadData : LoopEnd::DataEnd;
            break;
        }
        // Room for b1 and b2 in ref, and for this mode's entries and the row
        // end's two in cod.
        if (refPos < 0 || refPos >= last || codPos > last - 4) {
            end = LoopEnd::BadData;
            break;
        }
        int32_t b0 = b1;
        b1 = ref[refPos];
        if (begun) {
            // b1 lies right of a0.  Only the row's first mode takes a change
            // in column 0: a0 then stands before the row.  (A row can also
            // hold a0 at 0 after a mode, when it begins with runs of length
            // 0; b1 must then move past column 0.)  Stepping by 2 keeps b1 a
            // change to the colour opposite the coding colour.
            while (b1 <= a0) {
                refPos += 2;
                if (refPos >= last) break;
                b0 = ref[refPos - 1];
                b1 = ref[refPos];
            }
            if (refPos >= last) {
                end = LoopEnd::BadData;
                break;
            }
        }
        begun = true;

        if (mode == int32_t(G4Mode::Pass)) {
            const int32_t b2 = ref[refPos + 1];
            painter.paint(b2 - a0, black);
            a0 = b2;
            refPos += 2;
            if (refPos > last) {
                end = LoopEnd::BadData;
                break;
            }
            b1 = ref[refPos];
        } else if (mode == int32_t(G4Mode::Horizontal)) {
            const int32_t r1 = bits.run(black, codesLeft);
            painter.paint(r1, black);
            const int32_t a1 = r1 > width - a0 ? width : a0 + r1;
            const int32_t r2 = bits.run(!black, codesLeft);
            painter.paint(r2, !black);
            const int32_t a2 = r2 > width - a1 ? width : a1 + r2;
            a0 = a2;
            cod[++codPos] = a1;
            cod[++codPos] = a2;
            while (a0 > ref[refPos]) {
                refPos += 2;
                if (refPos > last) break;
            }
            if (refPos > last) {
                end = LoopEnd::BadData;
                break;
            }
            b1 = ref[refPos];
        } else {
            const int32_t a1 = clampPosition(b1 + kVerticalOffset[mode], width);
            painter.paint(a1 - a0, black);
            a0 = a1;
            black = !black;
            cod[++codPos] = a0;
            // VL2 and VL3 may land left of b0; the next search then starts
            // at the reference change just left of the new a0.
            if (mode >= int32_t(G4Mode::VL2) && a0 < b0)
                --refPos;
            else
                ++refPos;
        }
    }

    if (end == LoopEnd::RowDone) {
        // Row end: close the coding line and make it the reference line.
        if (a0 > width) a0 = width;
        cod[++codPos] = a0;
        cod[codPos + 1] = a0;
        g->firstIsRef = firstIsRef ? 0 : 1;
        g->firstPos = firstIsRef ? 0 : 1;
        g->secondPos = firstIsRef ? 1 : 0;
    } else {
        if (firstIsRef) {
            g->firstPos = refPos;
            g->secondPos = codPos;
        } else {
            g->secondPos = refPos;
            g->firstPos = codPos;
        }
    }
    row.a0 = a0;
    row.b1 = b1;
    row.black = black;
    row.begun = begun;
    return end;
}

// One data row r into rowBuf; false when a refill at the strip check failed.
template <class Bits>
bool decodeDataRow(TIFSrc *src, G4State *g, int32_t r) {
    int64_t bitsLeft = int64_t(src->rowBytes) * 8;
    BoundedPainter painter{{g->rowBuf, 0}, bitsLeft > INT32_MAX ? INT32_MAX : int32_t(bitsLeft)};
    bool ok = true;

    if (src->dataExhausted) {
        fillRowBuf(src, g);
    } else {
        src->dataEnd = 0; // set by the black reader inside horizontal mode, never consulted
        if (src->blankRows > 0) {
            fillRowBuf(src, g);
            --src->blankRows;
        } else {
            RowVars row{0, -1, false, false};
            int32_t codesLeft = rowCodeBudget(src);
            for (int32_t restart = 0;; ++restart) {
                // Strip check: row r belongs to the next strip once it reaches
                // stripEndRow, whatever the window still holds; an empty
                // window within the strip reads on.
                if (r >= src->stripEndRow) {
                    src->skipToNextStrip = 1;
                    ok = refillStripWindow(src) != 0;
                } else if (src->endPtr - src->readPtr <= 0) {
                    ok = refillStripWindow(src) != 0;
                }
                if (!ok) break;
                if (src->newStrip) startStrip(src, g);

                Bits bits(src);
                const LoopEnd end = codeModes(src, g, bits, row, painter, codesLeft);
                bits.finish();
                if (end == LoopEnd::RowDone) break;

                // End of the strip's data: the rest of it is given up, and
                // the next bit read is the first of the next byte to enter.
                if (end == LoopEnd::BadData) fillRowBuf(src, g);
                src->readPtr = src->endPtr;
                src->bitPos = 0;
                const int64_t rowsLeft = int64_t(src->stripEndRow) - r;
                if (rowsLeft > 0 || restart == kStripRestarts) {
                    // The rows left in the strip are fill rows.
                    fillRowBuf(src, g);
                    const int64_t blank = rowsLeft > 0 ? rowsLeft - 1 : 0;
                    src->blankRows = blank > INT32_MAX ? INT32_MAX : int32_t(blank);
                    break;
                }
                // The row goes on in the next strip.
            }
        }
    }
    g->outByte = painter.cursor.byte;
    g->outBit = painter.cursor.bit;
    g->bitsLeft = painter.bitsLeft;
    return ok;
}

} // namespace

int32_t setUpG4State(TIFSrc *src) {
    releaseG4State(src);
    const int32_t width = src->width;
    const int32_t rowBytes = src->rowBytes;
    if (width < 0 || width > kMaxWidth || rowBytes < 0 || rowBytes > kMaxWidth) return 0;
    SrcServices *s = src->head.services;
    const uint32_t entries = uint32_t(width) + kArraySlack;

    // All four blocks are asked for before any is tested.
    G4State *g = static_cast<G4State *>(s->allocate(s, uint32_t(sizeof(G4State))));
    src->g4State = g;
    int32_t *first = static_cast<int32_t *>(s->allocate(s, entries * uint32_t(sizeof(int32_t))));
    int32_t *second = static_cast<int32_t *>(s->allocate(s, entries * uint32_t(sizeof(int32_t))));
    uint8_t *rowBuf = static_cast<uint8_t *>(s->allocate(s, uint32_t(rowBytes) + kRowBufSlack));
    if (g == nullptr || first == nullptr || second == nullptr || rowBuf == nullptr) {
        if (g != nullptr) {
            s->release(s, g);
            src->g4State = nullptr;
        }
        if (rowBuf != nullptr) s->release(s, rowBuf);
        if (first != nullptr) s->release(s, first);
        if (second != nullptr) s->release(s, second);
        return 0;
    }

    g->firstChanges = first;
    g->secondChanges = second;
    g->rowBuf = rowBuf;
    g->arrayEntries = int32_t(entries);
    // Every entry starts as the all-white line and the buffer as a fill row,
    // so that nothing the host's allocator left can reach a row.
    first[0] = 0;
    second[0] = 0;
    for (uint32_t i = 1; i < entries; ++i) {
        first[i] = width;
        second[i] = width;
    }
    std::memset(rowBuf, src->fillByte, size_t(rowBytes) + kRowBufSlack);
    g->firstIsRef = 1;
    g->firstPos = 1;
    g->secondPos = 0;
    g->outBit = 0;
    g->outByte = rowBuf;
    g->bitsLeft = 0;
    return 1;
}

void releaseG4State(TIFSrc *src) {
    G4State *g = src->g4State;
    if (g == nullptr) return;
    SrcServices *s = src->head.services;
    if (g->rowBuf != nullptr) s->release(s, g->rowBuf);
    if (g->firstChanges != nullptr) s->release(s, g->firstChanges);
    if (g->secondChanges != nullptr) s->release(s, g->secondChanges);
    s->release(s, g);
    src->g4State = nullptr;
}

int32_t TIFSRC_CALL decodeG4Row(void *imagePart, uint8_t *row) {
    SrcImageObject *image = imageOf(imagePart);
    TIFSrc *src = image->source;
    G4State *g = src->g4State;
    if (g == nullptr) {
        // The page this object belongs to is no longer selected.
        fillRow(src, row, image->rowBytes);
        return -1;
    }
    FrameRow frame = beginFrameRow(src);
    if (frame.step == FrameStep::DataRow) {
        const int32_t r = src->rowIndex - 1;
        const bool ok = src->exactBits != 0 ? decodeDataRow<ExactBits>(src, g, r) : decodeDataRow<TableBits>(src, g, r);
        if (!ok) frame.result = -1;
    } else if (frame.step == FrameStep::FillRow) {
        fillRowBuf(src, g);
    }
    // Every call delivers rowBuf, after the last row too.
    std::memcpy(row, g->rowBuf, size_t(src->rowBytes));
    finishFrameRow(src, row, image->rowBytes);
    return frame.result;
}

} // namespace tifsrc
