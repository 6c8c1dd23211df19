// Modified Huffman rows (compression 2) and one-dimensional Group 3 rows
// (compression 3): alternating white and black runs, starting with white,
// decoded straight into the host's row buffer.
#include "decoders/ccitt_runs.h"
#include "decoders/row_decoders.h"
#include "decoders/row_frame.h"
#include "strip/strip_window.h"

namespace tifsrc {

namespace {

// Group 3 options that decide how a row ends: the value 4 (fill bits, so
// that every EOL ends on a byte boundary), 0, or any other value.  Only with
// the fill-bits bit set is a complete row aligned to the end of its byte.
constexpr uint32_t kT4FillBits = 4;
constexpr uint32_t kT4Plain = 0;

// The bit-at-a-time way through a row.
struct ExactBits {
    TIFSrc *src;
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
    TIFSrc *src;
    RunCursor cursor;
    explicit FastBits(TIFSrc *s) : src(s) { cursor.load(s); }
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
    ExactPaint(uint8_t *row, const TIFSrc *) : painter{row, 0} {}
    void white(int32_t, int32_t n) { paintWhiteRun(painter, n); }
    void black(int32_t, int32_t n) { paintBlackRun(painter, n); }
};

struct FastPaint {
    RowPainter painter;
    FastPaint(uint8_t *row, const TIFSrc *src) : painter{row, src->width > 0 ? (src->width - 1) / 8 + 1 : 0} {}
    TIFSRC_HOT_INLINE void white(int32_t at, int32_t n) { painter.white(at, n); }
    TIFSRC_HOT_INLINE void black(int32_t at, int32_t n) { painter.black(at, n); }
};

template <class Bits>
struct PaintFor;
template <>
struct PaintFor<ExactBits> {
    using type = ExactPaint;
};
template <>
struct PaintFor<FastBits> {
    using type = FastPaint;
};

// Cuts a run at the row's end.
inline int32_t clampRun(int32_t run, int32_t pos, int32_t width) { return run > width - pos ? width - pos : run; }

template <class Bits>
void decodeMHData(TIFSrc *src, uint8_t *row, Bits bits) {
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
}

template <class Bits>
void decodeG3Data(TIFSrc *src, uint8_t *row, Bits bits) {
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
                return;
            }
            if (aligned) {
                bits.sync();
                skipEOLtail(src);
                src->zeroRun = 0;
                src->dataEnd = 1;
                return;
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
}

// Every strip begins on a byte boundary with the strip's first row.  The
// window joins the strips without a seam, so the bits that pad the end of a
// strip (and any bytes a strip holds beyond its rows) would be read as the
// start of the next strip's first row; without EOLs that row and every row
// after it in the strip would come out wrong.  So before the first row of
// strip s, while the window is still in strip s - 1, a refill drops the rest
// of it and begins strip s.  (When a refill has already begun strip s, the
// bit reader had used up every byte before it: it stands at strip s.)
void alignToStripStart(TIFSrc *src) {
    const int32_t r = src->rowIndex - 1; // the frame has counted this row
    const int32_t rows = src->rowsPerStrip;
    if (r <= 0 || rows <= 0 || r % rows != 0) return;
    const int32_t strip = r / rows;
    if (strip >= src->stripCount || src->stripIndex != strip - 1) return;
    src->skipToNextStrip = 1;
    refillStripWindow(src); // on failure readBit reports the end of the data
}

template <void (*Data)(TIFSrc *, uint8_t *, ExactBits), void (*FastData)(TIFSrc *, uint8_t *, FastBits)>
int32_t decodeOneDimensionalRow(void *imagePart, uint8_t *row) {
    SrcImageObject *image = imageOf(imagePart);
    TIFSrc *src = image->source;
    if (!rowFitsObject(image, src)) return refuseRow(image, src, row);
    const FrameRow frame = beginFrameRow(src);
    if (frame.step == FrameStep::DataRow) {
        if (src->dataExhausted != 0) {
            fillRow(src, row, src->rowBytes);
        } else {
            alignToStripStart(src);
            src->dataEnd = 0;
            if (src->exactBits != 0)
                Data(src, row, ExactBits{src});
            else
                FastData(src, row, FastBits(src));
        }
    } else if (frame.step == FrameStep::FillRow) {
        fillRow(src, row, image->rowBytes);
    }
    finishFrameRow(src, row, image->rowBytes);
    return frame.result;
}

} // namespace

void skipEOLtail(TIFSrc *src) {
    // Bytes that stand in the window after the current one.
    const int32_t after = int32_t(src->endPtr - src->readPtr) - 1;
    if (after < 1) return;
    const uint8_t b1 = src->readPtr[1];
    if (b1 != 0) {
        // The rest of an EOL whose first 0 bits the alignment dropped.
        if (b1 == 0x01 && src->zeroRun >= 4) ++src->readPtr;
        return;
    }
    if (after < 2) return;
    const uint8_t b2 = src->readPtr[2];
    // A lone zero byte is passed over unless it and the next byte hold (fill
    // bits and) an EOL that the next row's white reader will pass over.
    const uint8_t keepBelow = src->t4Options == kT4FillBits ? 0x02 : 0x20;
    if (b2 >= keepBelow) ++src->readPtr;
}

int32_t TIFSRC_CALL decodeMHRow(void *imagePart, uint8_t *row) {
    return decodeOneDimensionalRow<decodeMHData<ExactBits>, decodeMHData<FastBits>>(imagePart, row);
}

int32_t TIFSRC_CALL decodeG3Row(void *imagePart, uint8_t *row) {
    return decodeOneDimensionalRow<decodeG3Data<ExactBits>, decodeG3Data<FastBits>>(imagePart, row);
}

} // namespace tifsrc
