// Modified Huffman rows (compression 2) and one-dimensional Group 3 rows
// (compression 3): alternating white and black runs, starting with white,
// decoded straight into the host's row buffer.
#include <cstring>

#include "codecs/ccitt/one_d.h"
#include "codecs/ccitt/paths.h"

namespace tifsrc {

namespace {

// A run that passes the row's end is damage: it is dropped and the rest of
// the row is white (as libtiff makes it), and `past` is set.  Returns the
// pixels painted.
TIFSRC_HOT_INLINE int32_t paintRun(RowPainter paint, bool black, int32_t run, int32_t pos, int32_t width,
                                   bool &past) {
    if (run > width - pos) [[unlikely]] {
        past = true;
        paint.white(pos, width - pos);
        return width - pos;
    }
    if (black) paint.black(pos, run);
    else paint.white(pos, run);
    return run;
}

// Drops the rest of the current byte; returns the 0 bits that end what it dropped.
int32_t dropToByteEnd(BitReader &in) {
    const int32_t n = in.toByteEnd();
    if (n == 0) return 0;
    const int32_t zeros = trailingZeros(in.peek(n), n);
    in.consume(n);
    return zeros;
}

// Each returns the pixels of the row it decoded, the width when it is
// whole; `past` tells a row one of whose runs passed the width.
// Bound: at most rowCodeBudget code words, each with at most 2 * kResyncBits
// bits of resynchronisation.
template <bool Exact>
TIFSRC_HOT_INLINE int32_t mhRow(RunReader &r, RowPainter paint, int32_t width, bool &past) {
    int32_t pos = 0;
    for (;;) {
        pos += paintRun(paint, false, whiteRun<Exact>(r), pos, width, past);
        if (pos >= width || r.ended()) break;
        // A black run ended by an EOL or a bad code is followed by one more
        // white run.
        pos += paintRun(paint, true, blackRun<Exact>(r), pos, width, past);
        if (pos >= width) break;
    }
    r.in.consume(r.in.toByteEnd()); // the next row begins on a byte boundary
    return pos;
}

template <bool Exact>
TIFSRC_HOT_INLINE int32_t g3Row(RunReader &r, RowPainter paint, int32_t width, CcittOptions options, bool &past) {
    int32_t pos = 0;
    int32_t droppedZeros = -1; // -1 until the row is aligned
    for (;;) {
        if (pos >= width) {
            // Without fill bits the EOL that follows a row need not end on
            // a byte boundary (nor be there at all): dropping the rest of
            // the byte would cut into it, or into the next row's codes.
            // The row ends where its last code ends; the next row's white
            // reader passes over the EOL.
            if (options.fillBits == FillBits::Absent) return pos;
            if (droppedZeros >= 0) {
                skipEOLtail(r.in, options, droppedZeros);
                return pos;
            }
            droppedZeros = dropToByteEnd(r.in);
            if (r.ended()) break;
            continue;
        }
        pos += paintRun(paint, false, whiteRun<Exact>(r), pos, width, past);
        // A row completed by a white run ends as above when the options ask
        // for nothing beyond fill bits (aligned) or their absence (where its
        // last code ends).  With uncompressed mode or undefined bits one more
        // black code is read; it paints nothing, the row being full.
        if (pos >= width && options.plain()) continue;
        const int32_t black = blackRun<Exact>(r);
        if (pos < width) pos += paintRun(paint, true, black, pos, width, past);
        if (r.ended()) break;
    }
    return pos;
}

// One function per coding, each with its own row loop: kept apart, so that
// neither loop shares its registers with the other.
template <bool Exact, OneDimensionalCodec::Rows Coding>
TIFSRC_NOINLINE RowOutcome decodeRow(OneDimensionalCodec::State &s, uint8_t *row) {
    if (s.in.pastEnd()) {
        std::memset(row, s.fill, size_t(s.rowBytes));
        return RowOutcome::Missing;
    }
    RunReader r(s.in, rowCodeBudget(s.width));
    const RowPainter paint{row, packedBytes(s.width)};
    bool past = false;
    const int32_t pos = Coding == OneDimensionalCodec::Rows::GroupThree
                            ? g3Row<Exact>(r, paint, s.width, s.options, past)
                            : mhRow<Exact>(r, paint, s.width, past);
    s.in.takeOver(r.in);
    if (pos >= s.width) return past ? RowOutcome::Partial : RowOutcome::Data;
    fillFrom(row, pos, s.rowBytes, s.fill);
    return pos > 0 ? RowOutcome::Partial : RowOutcome::Missing;
}

} // namespace

// The next two bytes of the segment, B1 and B2, after a row aligned to the
// end of its byte: B1 is consumed when it finishes an EOL whose other four
// 0 bits were dropped by the alignment, or when it is a lone zero byte.
int32_t eolTailBits(uint64_t bits, int32_t have, CcittOptions options, int32_t droppedZeros) {
    if (have < 8) return 0;
    const uint32_t b1 = uint32_t(bits >> 56);
    if (b1 != 0) return b1 == 0x01 && droppedZeros >= 4 ? 8 : 0;
    if (have < 16) return 0;
    // A lone zero byte is passed over unless it and the next byte hold (fill
    // bits and) an EOL that the next row's white reader will pass over.
    const uint32_t b2 = uint32_t(bits >> 48) & 0xFF;
    const uint32_t keepBelow = options.fillBits == FillBits::Present && options.plain() ? 0x02 : 0x20;
    return b2 >= keepBelow ? 8 : 0;
}

uint32_t OneDimensionalCodec::blockBytes(const CodecSetup &) { return sizeof(State); }

bool OneDimensionalCodec::setUp(State &s, const CodecSetup &setup) {
    s = State{};
    s.width = setup.pixels;
    s.rowBytes = setup.rowBytes;
    s.options = ccittOptionsOf(setup.page.t4Options);
    s.fill = setup.fill;
    s.rows = setup.page.compression == Compression::CcittFax3 ? Rows::GroupThree : Rows::ModifiedHuffman;
    s.path = setup.path;
    return true;
}

// Every strip begins on a byte boundary with the strip's first row.
void OneDimensionalCodec::startSegment(State &s, StripWindow &window) { s.in.start(window); }

// Bound: see mhRow and g3Row; a row after the data ran out is a fill row.
RowOutcome OneDimensionalCodec::row(State &s, StripWindow &, uint8_t *out) {
    return onPath(s.path, [&](auto exact) {
        constexpr bool kExact = decltype(exact)::value;
        return s.rows == Rows::GroupThree ? decodeRow<kExact, Rows::GroupThree>(s, out)
                                          : decodeRow<kExact, Rows::ModifiedHuffman>(s, out);
    });
}

} // namespace tifsrc
