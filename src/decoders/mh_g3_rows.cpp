// Modified Huffman rows (compression 2) and one-dimensional Group 3 rows
// (compression 3): alternating white and black runs, starting with white,
// decoded straight into the host's row buffer.
#include <cstring>

#include "decoders/codecs.h"

namespace tifsrc {

namespace {

// Group 3 options that decide how a row ends: the value 4 (fill bits, so
// that every EOL ends on a byte boundary), 0, or any other value.  Only with
// the fill-bits bit set is a complete row aligned to the end of its byte.
constexpr uint32_t kT4Plain = 0;

// The bit-at-a-time way through a row.
struct ExactRunBits {
    CcittStream *src;
    int32_t white(int32_t &codesLeft) { return readWhiteRunCounted(src, codesLeft); }
    int32_t black(int32_t &codesLeft) { return readBlackRunCounted(src, codesLeft); }
    // Reads and drops the bits left in the current byte.
    void dropToByteEnd() {
        for (int32_t n = 8 - src->bitPos; n > 0; --n) readBit(src);
    }
    void sync() {}
};

// The table-driven way: the same steps on a RunCursor, painted a bit range
// at a time.
struct FastBits {
    CcittStream *src;
    RunCursor cursor;
    explicit FastBits(CcittStream *s) : src(s) { cursor.load(s); }
    TIFSRC_HOT_INLINE int32_t white(int32_t &codesLeft) { return cursor.white(src, codesLeft); }
    TIFSRC_HOT_INLINE int32_t black(int32_t &codesLeft) { return cursor.black(src, codesLeft); }
    void dropToByteEnd() {
        if (cursor.bitPos(src) == 8) return;
        // The bits left in the byte are in the buffer when it is valid:
        // readBit would take them without a refill.
        const int32_t k = 8 - (cursor.pos() & 7);
        if (cursor.have >= k) {
            cursor.consume(k);
            return;
        }
        cursor.sync(src);
        for (int32_t n = 8 - src->bitPos; n > 0; --n) readBit(src);
        cursor.load(src);
    }
    void sync() { cursor.sync(src); }
};

// The reference painter for the exact way, the bit-range painter for the
// table-driven one.
struct ExactPaint {
    RunPainter painter;
    ExactPaint(uint8_t *row, const CcittStream *) : painter{row, 0} {}
    void white(int32_t, int32_t n) { paintWhiteRun(painter, n); }
    void black(int32_t, int32_t n) { paintBlackRun(painter, n); }
};

struct FastPaint {
    RowPainter painter;
    FastPaint(uint8_t *row, const CcittStream *src) : painter{row, src->width > 0 ? (src->width - 1) / 8 + 1 : 0} {}
    TIFSRC_HOT_INLINE void white(int32_t at, int32_t n) { painter.white(at, n); }
    TIFSRC_HOT_INLINE void black(int32_t at, int32_t n) { painter.black(at, n); }
};

template <class Bits>
struct PaintFor;
template <>
struct PaintFor<ExactRunBits> {
    using type = ExactPaint;
};
template <>
struct PaintFor<FastBits> {
    using type = FastPaint;
};

// Cuts a run at the row's end.
inline int32_t clampRun(int32_t run, int32_t pos, int32_t width) { return run > width - pos ? width - pos : run; }

// Each returns the pixels of the row it decoded, the width when it is whole.
template <class Bits>
int32_t decodeMHData(CcittStream *src, uint8_t *row, Bits bits) {
    const int32_t width = src->width;
    int32_t codesLeft = rowCodeBudget(src);
    typename PaintFor<Bits>::type paint(row, src);
    int32_t pos = 0;
    for (;;) {
        int32_t run = clampRun(bits.white(codesLeft), pos, width);
        paint.white(pos, run);
        pos += run;
        if (pos >= width || src->dataEnd != 0) break;
        // dataEnd is not tested after the black run: a black run ended by an
        // EOL or a bad code is followed by one more white run.
        run = clampRun(bits.black(codesLeft), pos, width);
        paint.black(pos, run);
        pos += run;
        if (pos >= width) break;
    }
    bits.sync();
    src->bitPos = 8; // the next row begins on a byte boundary
    return pos;
}

template <class Bits>
int32_t decodeG3Data(CcittStream *src, uint8_t *row, Bits bits) {
    const int32_t width = src->width;
    int32_t codesLeft = rowCodeBudget(src);
    typename PaintFor<Bits>::type paint(row, src);
    int32_t pos = 0;
    bool aligned = false;
    for (;;) {
        if (pos >= width) {
            if ((src->t4Options & kT4FillBits) == 0) {
                // Without fill bits the EOL that follows a row need not end on
                // a byte boundary (nor be there at all): dropping the rest of
                // the byte would cut into it, or into the next row's codes.
                // The row ends where its last code ends; the next row's white
                // reader passes over the EOL.
                bits.sync();
                src->dataEnd = 1;
                src->zeroRun = 0;
                return pos;
            }
            if (aligned) {
                bits.sync();
                skipEOLtail(src);
                src->zeroRun = 0;
                src->dataEnd = 1;
                return pos;
            }
            bits.dropToByteEnd();
            aligned = true;
            if (src->dataEnd != 0) break;
            continue;
        }
        int32_t run = clampRun(bits.white(codesLeft), pos, width);
        paint.white(pos, run);
        pos += run;
        // A row completed by a white run ends as above with options 4
        // (aligned) and 0 (where its last code ends).  With any other options
        // one more black code is read; it paints nothing, the row being full.
        if (pos >= width && (src->t4Options == kT4FillBits || src->t4Options == kT4Plain)) continue;
        run = clampRun(bits.black(codesLeft), pos, width);
        paint.black(pos, run);
        pos += run;
        if (src->dataEnd != 0) break;
    }
    bits.sync();
    return pos;
}

// The pixels from `pos` to the row's end take the fill value: a row whose
// data ended or turned bad keeps what was decoded before.
void fillFrom(uint8_t *row, int32_t pos, int32_t rowBytes, uint8_t fill) {
    const int32_t byte = pos >> 3;
    if (byte >= rowBytes) return;
    const uint8_t keep = uint8_t(0xFF00u >> (pos & 7));
    row[byte] = uint8_t((row[byte] & keep) | (fill & ~keep));
    std::memset(row + byte + 1, fill, size_t(rowBytes - byte - 1));
}

template <int32_t (*Data)(CcittStream *, uint8_t *, ExactRunBits), int32_t (*FastData)(CcittStream *, uint8_t *, FastBits)>
RowOutcome decodeRow(CcittStream *in, uint8_t *row) {
    if (in->dataExhausted != 0) {
        std::memset(row, in->fill, size_t(in->rowBytes));
        return RowOutcome::Missing;
    }
    in->dataEnd = 0;
    const int32_t pos = in->exact() ? Data(in, row, ExactRunBits{in}) : FastData(in, row, FastBits(in));
    if (pos >= in->width) return RowOutcome::Data;
    fillFrom(row, pos, in->rowBytes, in->fill);
    return pos > 0 ? RowOutcome::Partial : RowOutcome::Missing;
}

} // namespace

void skipEOLtail(CcittStream *src) {
    // Bytes that stand in the window after the current one.
    StripWindow &w = *src->window;
    const int32_t after = w.held() - 1;
    if (after < 1) return;
    const uint8_t b1 = w.read[1];
    if (b1 != 0) {
        // The rest of an EOL whose first 0 bits the alignment dropped.
        if (b1 == 0x01 && src->zeroRun >= 4) w.consume(1);
        return;
    }
    if (after < 2) return;
    const uint8_t b2 = w.read[2];
    // A lone zero byte is passed over unless it and the next byte hold (fill
    // bits and) an EOL that the next row's white reader will pass over.
    const uint8_t keepBelow = src->t4Options == kT4FillBits ? 0x02 : 0x20;
    if (b2 >= keepBelow) w.consume(1);
}

uint32_t OneDimensionalCodec::blockBytes(const CodecSetup &) { return sizeof(State); }

bool OneDimensionalCodec::setUp(State &s, const CodecSetup &setup) {
    s = State{};
    s.in.width = setup.pixels;
    s.in.rowBytes = setup.rowBytes;
    s.in.t4Options = setup.page.t4Options;
    s.in.fill = setup.fill;
#if defined(TIFSRC_EXACT_PATHS)
    s.in.exactBits = setup.exact ? 1 : 0;
#endif
    s.groupThree = setup.page.compression == Compression::CcittFax3;
    return true;
}

// Every strip begins on a byte boundary with the strip's first row.
void OneDimensionalCodec::startSegment(State &s, StripWindow &window) { s.in.startSegment(window); }

// Bound: at most rowCodeBudget code words, each with at most 2 * kResyncBits
// bits of resynchronisation.
RowOutcome OneDimensionalCodec::row(State &s, StripWindow &, uint8_t *out) {
    return s.groupThree ? decodeRow<decodeG3Data<ExactRunBits>, decodeG3Data<FastBits>>(&s.in, out)
                        : decodeRow<decodeMHData<ExactRunBits>, decodeMHData<FastBits>>(&s.in, out);
}

} // namespace tifsrc
