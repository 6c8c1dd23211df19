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

#include "decoders/codecs.h"
#include "decoders/g4_modes.h"
#include "decoders/g4_rows.h"

namespace tifsrc {

int32_t readG4Mode(CcittStream *src) {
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

// The state's header in its block, rounded so that the arrays behind it are aligned.
constexpr uint32_t kStateBytes = (sizeof(G4State) + 7) & ~7u;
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

void startWhiteLine(int32_t *changes, int32_t width) {
    changes[0] = 0;
    for (int32_t i = 1; i <= kWhiteLineEntries; ++i) changes[i] = width;
}

void startStrip(CcittStream *src, G4State *g) {
    startWhiteLine(g->firstChanges, src->width);
    startWhiteLine(g->secondChanges, src->width);
    g->firstIsRef = 1;
    g->firstPos = 1;
    g->secondPos = 0;
}

void fillRowBuf(const CcittStream *src, G4State *g) { std::memset(g->rowBuf, src->fill, size_t(src->rowBytes)); }

// Bits taken one at a time through readBit: the reference path.
class ExactModeBits {
public:
    explicit ExactModeBits(CcittStream *src) : src_(src) {}
    int32_t mode() { return readG4Mode(src_); }
    int32_t run(bool black, int32_t &codesLeft) {
        return black ? readBlackRunCounted(src_, codesLeft) : readWhiteRunCounted(src_, codesLeft);
    }
    void finish() {}

private:
    CcittStream *src_;
};

// Whole code words matched by table through the run readers' bit buffer
// (RunCursor): only bytes before endPtr enter it, and a code word is taken
// only when all its bits are in it, so every bit taken is one readBit would
// have delivered without a refill.  Window edges, EOL, extension, fill and
// bad codes go to the bit-at-a-time readers; finish() and every hand-over
// write the position back exactly as readBit would have left it.
class TableBits {
public:
    explicit TableBits(CcittStream *src) : src_(src) { cursor_.load(src); }

    int32_t mode() {
        if (cursor_.have < kModeLookupBits) cursor_.refill(kModeLookupBits);
        const ModeEntry entry = modeLookup.entries[cursor_.bits >> (64 - kModeLookupBits)];
        // Length 0 (no table entry) wraps round and fails the test too.
        if (uint32_t(entry.length) - 1 < uint32_t(cursor_.have)) {
            cursor_.consume(entry.length);
            return entry.mode;
        }
        int32_t mode;
        cursor_ = exactMode(cursor_, src_, mode);
        return mode;
    }

    TIFSRC_HOT_INLINE int32_t run(bool black, int32_t &codesLeft) {
        return black ? cursor_.black(src_, codesLeft) : cursor_.white(src_, codesLeft);
    }

    void finish() { cursor_.sync(src_); }

private:
    // The hand-over to the bit-at-a-time mode reader, kept out of the hot
    // loop and by value, so that the loop can keep the cursor in registers.
    [[gnu::noinline]] static RunCursor exactMode(RunCursor cursor, CcittStream *src, int32_t &mode) {
        cursor.sync(src);
        mode = readG4Mode(src);
        cursor.load(src);
        return cursor;
    }

    CcittStream *src_;
    RunCursor cursor_;
};

// The run painter with the bound the row buffer sets: a run below 1 paints
// nothing, a longer one is cut to the pixels the row can still take.
struct ExactPainter {
    RunPainter cursor;
    int32_t bitsLeft;

    ExactPainter(uint8_t *row, int32_t bits) : cursor{row, 0}, bitsLeft(bits) {}

    void paint(int32_t n, bool black) {
        if (n > bitsLeft) n = bitsLeft;
        if (n < 1) return;
        bitsLeft -= n;
        if (black)
            paintBlackRun(cursor, n);
        else
            paintWhiteRun(cursor, n);
    }

    // The mode loop's calls: n pixels for a mode that moves the position
    // from `from` to `to`, with the coding line so far.
    void run(int32_t n, bool black, int32_t, int32_t, const int32_t *, int32_t) { paint(n, black); }
    void endRow(const int32_t *, int32_t, int32_t) {}
    void flush(const int32_t *, int32_t, int32_t) {}
};

// Sets the bits of pixels s to e - 1.
inline void setPixels(uint8_t *row, int32_t s, int32_t e) {
    const int32_t first = s >> 3, last = (e - 1) >> 3;
    const uint8_t head = uint8_t(0xFFu >> (s & 7));
    const uint8_t tail = uint8_t(0xFF00u >> (((e - 1) & 7) + 1));
    if (first == last) {
        row[first] |= uint8_t(head & tail);
        return;
    }
    row[first] |= head;
    const int32_t whole = last - first - 1;
    if (whole > 16)
        std::memset(row + first + 1, 0xFF, size_t(whole));
    else
        for (int32_t i = first + 1; i < last; ++i) row[i] = 0xFF;
    row[last] |= tail;
}

// Rows with this many changes or more are painted by parity, word by word.
constexpr int32_t kManyChanges = 16;

// Pixels 0 to end - 1 from non-decreasing changes cod[1..codPos], none past
// end: a pixel is black when an odd number of changes stand at or before it.
// Each change toggles its bit, then a prefix XOR runs through 64-bit words.
// Writes what memset and setPixels would (bits past end in the last byte
// 0); the whole words it uses lie in the row buffer's slack, and the bytes
// past the row's last one get back what they held.
inline void paintByParity(uint8_t *row, const int32_t *cod, int32_t codPos, int32_t end) {
    const int32_t bytes = (end + 7) >> 3;
    const int32_t words = (bytes + 7) >> 3;
    uint8_t after[8];
    std::memcpy(after, row + bytes, sizeof after);
    std::memset(row, 0, size_t(words) * 8);
    for (int32_t i = 1; i <= codPos; ++i) {
        const int32_t c = cod[i];
        if (c < end) row[c >> 3] ^= uint8_t(0x80u >> (c & 7));
    }
    uint64_t carry = 0;
    for (int32_t w = 0; w < words; ++w) {
        uint64_t x = loadBigEndian64(row + 8 * w);
        x ^= x >> 1;
        x ^= x >> 2;
        x ^= x >> 4;
        x ^= x >> 8;
        x ^= x >> 16;
        x ^= x >> 32;
        x ^= carry;
        carry = 0 - (x & 1);
        storeBigEndian64(row + 8 * w, x);
    }
    std::memcpy(row + bytes, after, sizeof after);
    if ((end & 7) != 0) row[bytes - 1] &= uint8_t(0xFF00u >> (end & 7));
}

// A row whose runs match its coding line (no run shorter than 0, no
// horizontal run cut at the width) is painted once the row is complete, from
// the changes alone: the runs alternate from white at pixel 0 through the
// changes cod[1..codPos] up to the row's end.  Painting them all at once
// gives what painting them one after another gives: every byte up to the end
// is written, white bits are 0, black runs set their own bits, and only the
// last run decides the bits past the end in its byte.  The first run that
// does not match its coding line has the row painted up to there, and from
// then on each run is painted as it comes.
struct DeferredPainter : ExactPainter {
    // Runs of this length or more that match their positions are deferred:
    // 0 while the row is deferred, and none once it is painted as it comes.
    int32_t deferFrom = 0;

    DeferredPainter(uint8_t *row, int32_t bits) : ExactPainter(row, bits) {}

    void run(int32_t n, bool black, int32_t from, int32_t to, const int32_t *cod, int32_t codPos) {
        if (n >= deferFrom && n == to - from) return;
        *this = paintedNow(*this, n, black, from, cod, codPos);
    }

    // The row stops short of its end: what was deferred is painted.
    void flush(const int32_t *cod, int32_t codPos, int32_t at) {
        if (deferFrom == 0) *this = paintedNow(*this, 0, false, at, cod, codPos);
    }

    void endRow(const int32_t *cod, int32_t codPos, int32_t end) {
        if (deferFrom != 0) return;
        end = paintChanges(cursor.byte, bitsLeft, cod, codPos, end);
        cursor.byte += end >> 3;
        cursor.bit = end & 7;
        bitsLeft -= end;
    }

private:
    // Kept out of the mode loop, by value like the bit buffer's hand-overs.
    [[gnu::noinline]] static DeferredPainter paintedNow(DeferredPainter p, int32_t n, bool black, int32_t from,
                                                       const int32_t *cod, int32_t codPos) {
        p.flushRuns(cod, codPos, from);
        p.paint(n, black);
        return p;
    }

    // Paints the deferred runs, the last one of the current colour up to `at`.
    void flushRuns(const int32_t *cod, int32_t codPos, int32_t at) {
        if (deferFrom != 0) return;
        deferFrom = INT32_MAX;
        int32_t prev = 0;
        for (int32_t i = 1; i <= codPos; ++i) {
            paint(cod[i] - prev, (i & 1) == 0);
            prev = cod[i];
        }
        paint(at - prev, (codPos & 1) != 0);
    }

    // The row is complete at `end`: the deferred runs all at once, cut to
    // the `room` pixels the buffer takes.  Returns the pixels painted.
    [[gnu::noinline]] static int32_t paintChanges(uint8_t *row, int32_t room, const int32_t *cod, int32_t codPos,
                                                  int32_t end) {
        const bool cut = end > room; // only past the width
        if (cut) end = room;
        if (end <= 0) return 0;
        if (!cut && codPos >= kManyChanges) {
            paintByParity(row, cod, codPos, end);
        } else if (!cut) {
            std::memset(row, 0, size_t((end + 7) >> 3));
            // The changes do not decrease and none lies past the end.
            int32_t i = 1;
            for (; i < codPos; i += 2)
                if (cod[i + 1] > cod[i]) setPixels(row, cod[i], cod[i + 1]);
            if (i == codPos && end > cod[i]) setPixels(row, cod[i], end);
        } else {
            std::memset(row, 0, size_t((end + 7) >> 3));
            for (int32_t i = 1; i <= codPos; i += 2) {
                const int32_t s = cod[i];
                if (s >= end) break;
                const int32_t e = i < codPos && cod[i + 1] < end ? cod[i + 1] : end;
                if (e > s) setPixels(row, s, e);
            }
        }
        // The bits past the end in the last byte: 1 only after a black run
        // that wrote that byte whole (one that began on a byte boundary or
        // in an earlier byte).  Runs of length 0 join their neighbours.
        int32_t j = codPos;
        auto startOf = [&](int32_t k) { return k == 0 ? 0 : (cod[k] < end ? cod[k] : end); };
        auto stopOf = [&](int32_t k) { return k == codPos ? end : (cod[k + 1] < end ? cod[k + 1] : end); };
        while (j > 0 && startOf(j) >= stopOf(j)) --j;
        while (j >= 2 && startOf(j - 1) >= stopOf(j - 1)) j -= 2;
        const int32_t from = startOf(j);
        if ((j & 1) != 0 && (end & 7) != 0 && ((from & 7) == 0 || (from >> 3) != ((end - 1) >> 3)))
            row[end >> 3] |= uint8_t(0xFFu >> (end & 7));
        return end;
    }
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
template <class Bits, class Painter>
LoopEnd codeModes(CcittStream *src, G4State *g, Bits &bits, RowVars &row, Painter &painter, int32_t &codesLeft) {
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
        if (uint32_t(refPos) >= uint32_t(last) || codPos > last - 4) {
            end = LoopEnd::BadData;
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
                end = LoopEnd::BadData;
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
            const int32_t r1 = bits.run(black, codesLeft);
            const int32_t a1 = r1 > width - a0 ? width : a0 + r1;
            painter.run(r1, black, a0, a1, cod, codPos);
            const int32_t r2 = bits.run(!black, codesLeft);
            const int32_t a2 = r2 > width - a1 ? width : a1 + r2;
            painter.run(r2, !black, a1, a2, cod, codPos);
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
        } else { // pass
            const int32_t b2 = ref[refPos + 1];
            painter.run(b2 - a0, black, a0, b2, cod, codPos);
            a0 = b2;
            refPos += 2;
            if (refPos > last) {
                end = LoopEnd::BadData;
                break;
            }
            b1 = ref[refPos];
        }
    }

    if (end == LoopEnd::RowDone) {
        painter.endRow(cod, codPos, a0);
        // Row end: close the coding line and make it the reference line.
        if (a0 > width) a0 = width;
        cod[++codPos] = a0;
        cod[codPos + 1] = a0;
        g->firstIsRef = firstIsRef ? 0 : 1;
        g->firstPos = firstIsRef ? 0 : 1;
        g->secondPos = firstIsRef ? 1 : 0;
    } else {
        painter.flush(cod, codPos, a0);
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

// One data row into rowBuf.  When the strip's data ends or turns bad inside
// the row, the row and the rest of the strip are fill rows.
template <class Bits, class Painter>
RowOutcome decodeDataRow(G4State *g) {
    CcittStream *src = &g->in;
    StripWindow &w = *src->window;
    if (src->dataExhausted || g->stripSpent || (w.held() <= 0 && w.refill() <= 0)) {
        g->stripSpent = true;
        fillRowBuf(src, g);
        return RowOutcome::Missing;
    }
    src->dataEnd = 0; // set by the black reader inside horizontal mode, never consulted
    const int64_t bitsLeft = int64_t(src->rowBytes) * 8;
    Painter painter(g->rowBuf, bitsLeft > INT32_MAX ? INT32_MAX : int32_t(bitsLeft));
    RowVars row{0, -1, false, false};
    int32_t codesLeft = rowCodeBudget(src);
    Bits bits(src);
    const LoopEnd end = codeModes(src, g, bits, row, painter, codesLeft);
    bits.finish();
    if (end == LoopEnd::RowDone) return RowOutcome::Data;
    g->stripSpent = true;
    fillRowBuf(src, g);
    return RowOutcome::Missing;
}

} // namespace

uint32_t Group4Codec::blockBytes(const CodecSetup &setup) {
    const uint64_t entries = uint64_t(setup.pixels) + kArraySlack;
    const uint64_t bytes = kStateBytes + 2 * entries * 4 + uint64_t(setup.rowBytes) + kRowBufSlack;
    return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

bool Group4Codec::setUp(G4State &g, const CodecSetup &setup) {
    const int32_t width = setup.pixels;
    if (width < 0 || width > kMaxWidth || setup.rowBytes < 0 || setup.rowBytes > kMaxWidth) return false;
    const int32_t entries = width + kArraySlack;
    uint8_t *const block = reinterpret_cast<uint8_t *>(&g);
    g = G4State{};
    g.in.width = width;
    g.in.rowBytes = setup.rowBytes;
    g.in.fill = setup.fill;
#if defined(TIFSRC_EXACT_PATHS)
    g.in.exactBits = setup.exact ? 1 : 0;
#endif
    g.arrayEntries = entries;
    g.firstChanges = reinterpret_cast<int32_t *>(block + kStateBytes);
    g.secondChanges = g.firstChanges + entries;
    g.rowBuf = reinterpret_cast<uint8_t *>(g.secondChanges + entries);
    // Every entry starts as the all-white line and the buffer as a fill row,
    // so that nothing the host's allocator left can reach a row.
    g.firstChanges[0] = 0;
    g.secondChanges[0] = 0;
    for (int32_t i = 1; i < entries; ++i) {
        g.firstChanges[i] = width;
        g.secondChanges[i] = width;
    }
    std::memset(g.rowBuf, setup.fill, size_t(setup.rowBytes) + kRowBufSlack);
    return true;
}

// A strip starts against the all-white line.
void Group4Codec::startSegment(G4State &g, StripWindow &window) {
    g.in.startSegment(window);
    g.stripSpent = false;
    startStrip(&g.in, &g);
}

// Bound: at most 3 * arrayEntries modes (see codeModes) and rowCodeBudget
// run code words.  Every call delivers rowBuf.
RowOutcome Group4Codec::row(G4State &g, StripWindow &, uint8_t *out) {
    const RowOutcome outcome = g.in.exact() ? decodeDataRow<ExactModeBits, ExactPainter>(&g)
                                            : decodeDataRow<TableBits, DeferredPainter>(&g);
    std::memcpy(out, g.rowBuf, size_t(g.in.rowBytes));
    return outcome;
}

} // namespace tifsrc
