// Tiled pages.  A tile is a strip with a column offset: the page's codec
// decodes each tile as a strip of tile-wide rows, and the tiles side by side
// that cover TileLength rows (a band) make the delivered rows, cut to the
// image at the right and the bottom.  A page holds its tiles in whichever
// of two ways takes less memory (holdsBand says which):
//  - banded: at a band's first row, every tile of the band is decoded into
//    a band of delivered rows, through one window and codec state per plane;
//  - by columns: every tile column of every plane has a window and a codec
//    state of its own, and each delivered row takes one row of each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "codecs/codec.h"
#include "page/predictor.h"
#include "page/samples.h"

namespace tifsrc {

// One tile at a time of one tile column (or of every column, banded) of one
// plane: its window and its codec's state, both in the tiled page's block.
struct TileStream {
    StripWindow own;               // over the page's window bytes of the block
    StripWindow *window = nullptr; // own, or the record's window for the first stream
    void *block = nullptr;         // the codec's state, once it is set up
    bool primed = false;           // the window holds the page's first tile already
};

// The window of every tile stream but the first (which is the record's):
// smaller than a strip's, as a tile column reads only its own tiles.  The
// rule weighs the columns with windows of this size; by columns, they are
// then made as large as a strip's where the band's bytes allow it, for the
// codecs that only copy or unpack bytes.
inline constexpr int32_t kTileWindowBytes = 4096;

// What a codec of a tiled page is told: a page of tile-wide rows whose
// strips are the tiles, TileLength rows each (a band's rows at most), and
// as many rows as the stream is asked for.
PageDescription tileStreamPage(const PageDescription &page, bool banded);

// Bytes a page holds beyond its tile streams when it is banded.
int64_t bandBytes(const PageDescription &page);

// Delivered rows of one stored tile row: the vertical subsampling of
// subsampled YCbCr, 1 otherwise.
inline int32_t tileBlockRows(const PageDescription &page) {
    const bool blocks = page.layout == PixelLayout::YCbCr && page.subsampling[0] * page.subsampling[1] > 1;
    return blocks ? page.subsampling[1] : 1;
}

// The rule: banded when the band takes fewer bytes than the tile columns'
// further windows and codec states would.
// Subsampled YCbCr tiles, whose tile rows are block rows, are always banded.
inline bool holdsBand(const PageDescription &page, int64_t streamBytes) {
    if (tileBlockRows(page) > 1) return true;
    return bandBytes(page) < int64_t(page.tilesAcross - 1) * page.planes * streamBytes;
}

// The window of each further tile column when a page is held by columns,
// each column's codec state taking `stateBytes`: kTileWindowBytes to
// kWindowData in steps of kTileWindowBytes, as large as keeps every further
// column's window and state within the band's bytes (fewer reads per tile).
int32_t columnWindowBytes(const PageDescription &page, int64_t stateBytes);

// Bytes a codec holds beside its state block (zlib's, for Deflate; libjpeg's,
// which grow with the row, for JPEG).
template <class Codec>
constexpr int64_t bytesBeyondBlock(const CodecSetup &setup) {
    if constexpr (requires { Codec::bytesBeyondBlock(setup); }) return Codec::bytesBeyondBlock(setup);
    else if constexpr (requires { Codec::kBytesBeyondBlock; }) return Codec::kBytesBeyondBlock;
    else return 0;
}

struct TiledPage {
    // The image and its tiles.
    int32_t width = 0, height = 0;
    int32_t tileWidth = 0, bandRows = 0, tilesAcross = 0, tilesDown = 0, planes = 1;
    int32_t tileRowBytes = 0;               // one stored tile row of one plane
    int32_t rowBytes = 0, bitsPerPixel = 0; // a delivered row
    int32_t tileBits = 0;                   // the delivered bits of a whole tile row
    bool asStored = true;  // stored tile rows are delivered as they are
    bool aligned = true;   // every tile column begins on a byte of the delivered row
    bool direct = false;   // asStored and aligned: whole tile rows are decoded where they are delivered
    bool mirrored = false;
    bool reversed = false; // FillOrder 2
    bool banded = false;
    int32_t blockRows = 1; // delivered rows of a stored tile row (subsampled YCbCr: its vertical factor)
    int32_t tileBytes = 0; // delivered bytes of a whole tile row, when aligned
    Predictor predictor{}; // undone on every tile row
    SampleMap wholeMap{}, lastMap{}; // mapped layouts: a whole tile row's, the last tile column's
    int32_t wholeBytes = 0, lastBytes = 0; // their delivered bytes

    // Rows on their way.
    uint8_t *tileRows = nullptr;    // each plane's tile row, when it is not decoded where it is delivered
    uint8_t *mapped = nullptr;      // a tile row's delivered pixels before they are placed (unaligned columns)
    uint8_t *band = nullptr;        // banded: bandRows delivered rows
    RowOutcome *outcomes = nullptr; // banded: what each row of the band came to
    TileStream *streams = nullptr;  // banded: one per plane; else per plane, one per tile column
    int32_t streamCount = 0;
    uint8_t *states = nullptr;      // the streams' codec states, stateStride bytes apart
    int32_t stateStride = 0;

    int32_t bandIndex = -1, rowInBand = 0, rowsInBand = 0;
    FileReader *file = nullptr;
    StripTable *strips = nullptr;
    void (*finish)(void *, SrcServices *) = nullptr;

    // The one block of the page's tiles: the geometry, every array, the
    // streams' windows and room for their codec states of `stateBytes`
    // each; null when it cannot be made.
    static TiledPage *make(const PageDescription &page, bool banded, uint32_t stateBytes, int32_t windowBytes,
                           FileReader *file, SrcServices *services);
    // Gives back what the codec states hold and the block.
    static void release(TiledPage *t, SrcServices *services);

    template <class Codec>
    bool startStream(int32_t i, StripWindow &first, const CodecSetup &setup);

    // One delivered row, with the band's or the tile columns' first rows
    // when it begins a band.  Bound: banded, a band's first row decodes the
    // band, bandRows rows of every tile of every plane in it (each tile's
    // window begun, at most one window's read); by columns, a band's first
    // row begins one tile per stream; every row then takes one tile row from
    // each stream.  Each tile row is one codec row call, bounded as the
    // codec states.
    template <class Codec>
    RowOutcome row(uint8_t *out);

    template <class Codec>
    int32_t checksumErrors() const;
    // Warnings of every stream's codec state so far, for the codecs that count them.
    template <class Codec>
    int32_t codecWarnings() const {
        if constexpr (requires(const typename Codec::State &s) { Codec::codecWarnings(s); }) {
            int32_t warnings = 0;
            for (int32_t i = 0; i < streamCount; ++i) warnings += Codec::codecWarnings(state<Codec>(streams[i].block));
            return warnings;
        } else {
            return 0;
        }
    }

    // The next row is the page's first again: every stream's codec state is
    // set up anew, as makeTiledPage set it up, and the next row call begins
    // band 0.  False when a state cannot be.
    template <class Codec>
    bool restart(const CodecSetup &setup);

private:
    template <class Codec>
    static typename Codec::State &state(void *b) { return *static_cast<typename Codec::State *>(b); }
    int32_t segmentOf(int32_t plane, int32_t column) const {
        return (plane * tilesDown + bandIndex) * tilesAcross + column;
    }
    void place(uint8_t *row, int32_t column, const uint8_t *pixels, int32_t bytes) const;

    // The predictor is undone over tile rows the data reached: a missing
    // row is fill, and stays fill without the work of a row of differences.
    void undoUnlessMissing(RowOutcome outcome, uint8_t *row) const {
        if (outcome != RowOutcome::Missing) undoPredictor(predictor, row);
    }

    // Uncompressed tile rows are read through the window in its blocks, never
    // one by one from the stream: the window is refilled before a row it
    // does not hold whole.
    void fillWindow(StripWindow &w) const {
        if (w.held() < tileRowBytes) [[unlikely]] w.refill();
    }
    template <class Codec>
    void nextBand();
    template <class Codec>
    void beginTile(TileStream &s, int32_t segment);
    template <class Codec>
    RowOutcome tileRow(TileStream &s, uint8_t *scratch, const uint8_t *&at);
    template <class Codec>
    RowOutcome directRow(TileStream &s, uint8_t *at);
    template <class Codec, bool Predicted>
    RowOutcome directColumns(uint8_t *out, int32_t columns);
    RowOutcome copiedRow(uint8_t *out);
    RowOutcome copiedColumn(int32_t column, uint8_t *at, int32_t bytes);
    template <class Codec>
    RowOutcome columnRow(int32_t column, uint8_t *row, TileStream *s, int32_t planeStep);
    template <class Codec>
    void decodeBand();
    template <class Codec>
    void decodeBlockBand();
    template <class Codec, bool Predicted>
    void directTile(int32_t column);
    template <class Codec>
    RowOutcome columnsRow(uint8_t *out);
};

// A codec's row decoded where it is delivered, with `writable` bytes of the
// delivered row from there on (the columns to its right are written later):
// codecs that can use room past their row are given it.
template <class Codec>
RowOutcome rowWithin(typename Codec::State &s, StripWindow &w, uint8_t *at, int32_t writable) {
    if constexpr (requires { Codec::rowWithin(s, w, at, writable); }) return Codec::rowWithin(s, w, at, writable);
    else return Codec::row(s, w, at);
}

// Two outcomes of one row: data when both are, missing when neither reached
// the row, partial otherwise.
inline RowOutcome joined(RowOutcome a, RowOutcome b) { return a == b ? a : RowOutcome::Partial; }

// Stream i: the first reads through the record's window, which the page
// selection began on the first tile; the others through their own, no
// larger than the record's.
template <class Codec>
bool TiledPage::startStream(int32_t i, StripWindow &first, const CodecSetup &setup) {
    TileStream &s = streams[i];
    s.primed = i == 0;
    if (i == 0) s.window = &first;
    else s.own.capacity = std::min(s.own.capacity, first.capacity);
    void *b = states + int64_t(i) * stateStride;
    if (!Codec::setUp(state<Codec>(b), setup)) return false;
    s.block = b;
    return true;
}

// The further streams' windows: larger ones pay where decoding a byte costs
// little beside reading it (uncompressed and PackBits tiles read by columns);
// the other codecs, and bands, keep kTileWindowBytes.
template <class Codec>
int32_t furtherWindowBytes(const PageDescription &page, bool banded, int64_t streamBytes) {
    if (banded || !std::is_base_of_v<ByteRowCodec, Codec>) return kTileWindowBytes;
    return columnWindowBytes(page, streamBytes - kTileWindowBytes);
}

template <class Codec>
TiledPage *makeTiledPage(const CodecSetup &setup, StripWindow &first, FileReader *file, StripTable *strips,
                         SrcServices *services) {
    const PageDescription &page = setup.page;
    const PageDescription byColumns = tileStreamPage(page, false);
    const CodecSetup columnSetup{byColumns,  page.tileWidth,  page.tileRowBytes, setup.fill,
                                 setup.path, setup.services, setup.file,        setup.first};
    const int64_t streamBytes = kTileWindowBytes + int64_t(Codec::blockBytes(columnSetup)) + bytesBeyondBlock<Codec>(columnSetup);
    const bool banded = holdsBand(page, streamBytes);
    const PageDescription inBands = tileStreamPage(page, true);
    const CodecSetup tileSetup{banded ? inBands : byColumns, page.tileWidth, page.tileRowBytes, setup.fill,
                               setup.path, setup.services, setup.file, setup.first};
    TiledPage *t = TiledPage::make(page, banded, Codec::blockBytes(tileSetup),
                                   furtherWindowBytes<Codec>(page, banded, streamBytes), file, services);
    if (t == nullptr) return nullptr;
    t->strips = strips;
    t->finish = finishCodec<Codec>;
    for (int32_t i = 0; i < t->streamCount; ++i)
        if (!t->startStream<Codec>(i, first, tileSetup)) {
            TiledPage::release(t, services);
            return nullptr;
        }
    return t;
}

template <class Codec>
bool TiledPage::restart(const CodecSetup &setup) {
    const PageDescription streamPage = tileStreamPage(setup.page, banded);
    const CodecSetup tileSetup{streamPage, setup.page.tileWidth, setup.page.tileRowBytes, setup.fill, setup.path,
                               setup.services, setup.file, setup.first};
    bool ready = true;
    for (int32_t i = 0; i < streamCount; ++i) {
        Codec::finish(state<Codec>(streams[i].block), setup.services);
        ready = Codec::setUp(state<Codec>(streams[i].block), tileSetup) && ready;
        streams[i].primed = false;
    }
    bandIndex = -1;
    rowInBand = rowsInBand = 0;
    return ready;
}

template <class Codec>
void TiledPage::beginTile(TileStream &s, int32_t segment) {
    if (s.primed) s.primed = false;
    else s.window->begin(strips->get(*file, segment), reversed);
    Codec::startSegment(state<Codec>(s.block), *s.window);
}

template <class Codec>
void TiledPage::nextBand() {
    ++bandIndex;
    rowInBand = 0;
    const int32_t left = height - bandIndex * bandRows;
    rowsInBand = left < bandRows ? left : bandRows;
    if (banded) return decodeBand<Codec>();
    for (int32_t p = 0; p < planes; ++p)
        for (int32_t c = 0; c < tilesAcross; ++c) beginTile<Codec>(streams[p * tilesAcross + c], segmentOf(p, c));
}

// One plane's tile row, into `scratch` or where the window holds it; `at`
// receives where it stands, the predictor undone.
template <class Codec>
RowOutcome TiledPage::tileRow(TileStream &s, uint8_t *scratch, const uint8_t *&at) {
    if constexpr (RowInWindow<Codec>) {
        fillWindow(*s.window);
        at = predictor.active() ? nullptr : Codec::rowInWindow(state<Codec>(s.block), *s.window);
        if (at != nullptr) return RowOutcome::Data;
    }
    at = scratch;
    const RowOutcome outcome = Codec::row(state<Codec>(s.block), *s.window, scratch);
    if (predictor.active() && outcome != RowOutcome::Missing) undoPredictor(predictor, scratch);
    return outcome;
}

// A whole tile row decoded where it is delivered.
template <class Codec>
RowOutcome TiledPage::directRow(TileStream &s, uint8_t *at) {
    if constexpr (RowInWindow<Codec>) fillWindow(*s.window);
    const RowOutcome outcome = Codec::row(state<Codec>(s.block), *s.window, at);
    if (predictor.active() && outcome != RowOutcome::Missing) undoPredictor(predictor, at);
    return outcome;
}

// The first `columns` tile columns' rows decoded where they are delivered,
// the predictor's test out of the loop.
template <class Codec, bool Predicted>
RowOutcome TiledPage::directColumns(uint8_t *out, int32_t columns) {
    RowOutcome outcome = rowWithin<Codec>(state<Codec>(streams[0].block), *streams[0].window, out, rowBytes);
    if constexpr (Predicted) undoUnlessMissing(outcome, out);
    uint8_t *at = out + tileBytes;
    for (int32_t c = 1; c < columns; ++c, at += tileBytes) {
        const int32_t writable = int32_t(rowBytes - (at - out));
        const RowOutcome o = rowWithin<Codec>(state<Codec>(streams[c].block), *streams[c].window, at, writable);
        if constexpr (Predicted) undoUnlessMissing(o, at);
        outcome = joined(outcome, o);
    }
    return outcome;
}

// Tile column `column`'s part of a delivered row, from the streams of its
// planes (s[0], s[planeStep], ...).  Tile rows that begin on a byte are
// mapped where they are delivered, and decoded there when they are whole
// and delivered as stored; the others are placed.
template <class Codec>
RowOutcome TiledPage::columnRow(int32_t column, uint8_t *row, TileStream *s, int32_t planeStep) {
    const bool last = column == tilesAcross - 1;
    uint8_t *at = row + int64_t(column) * tileBits / 8;
    if (direct && !last) return directRow<Codec>(s[0], at);
    const uint8_t *rows[kMaxPlanes] = {};
    RowOutcome outcome = tileRow<Codec>(s[0], tileRows, rows[0]);
    for (int32_t p = 1; p < planes; ++p)
        outcome = joined(outcome, tileRow<Codec>(s[p * planeStep], tileRows + p * tileRowBytes, rows[p]));
    if (asStored) {
        place(row, column, rows[0], tileRowBytes);
    } else if (aligned) {
        mapSamples(last ? lastMap : wholeMap, rows, at); // the last column's map ends where the row does
    } else {
        mapSamples(last ? lastMap : wholeMap, rows, mapped);
        place(row, column, mapped, last ? lastBytes : wholeBytes);
    }
    return outcome;
}

// Every tile of the band, one tile column after the other, into the band's
// rows; each row's outcome joins its tile rows'.
template <class Codec>
void TiledPage::decodeBand() {
    if (blockRows > 1) return decodeBlockBand<Codec>();
    for (int32_t c = 0; c < tilesAcross; ++c) {
        for (int32_t p = 0; p < planes; ++p) beginTile<Codec>(streams[p], segmentOf(p, c));
        if (direct && c < tilesAcross - 1) {
            if (predictor.active()) directTile<Codec, true>(c);
            else directTile<Codec, false>(c);
            continue;
        }
        for (int32_t r = 0; r < rowsInBand; ++r) {
            const RowOutcome o = columnRow<Codec>(c, band + int64_t(r) * rowBytes, streams, 1);
            outcomes[r] = c == 0 ? o : joined(outcomes[r], o);
        }
    }
}

// Subsampled YCbCr: every tile's block rows, each made into blockRows rows
// of the band.
template <class Codec>
void TiledPage::decodeBlockBand() {
    for (int32_t c = 0; c < tilesAcross; ++c) {
        beginTile<Codec>(streams[0], segmentOf(0, c));
        const bool last = c == tilesAcross - 1;
        SampleMap &m = last ? lastMap : wholeMap;
        for (int32_t r = 0; r < rowsInBand; r += blockRows) {
            const uint8_t *rows[kMaxPlanes] = {};
            const RowOutcome o = tileRow<Codec>(streams[0], tileRows, rows[0]);
            for (int32_t k = 0; k < blockRows && r + k < rowsInBand; ++k) {
                m.wide.rowInBlock = k;
                // RGB columns begin on a byte: mapped where they are delivered.
                mapSamples(m, rows, band + int64_t(r + k) * rowBytes + int64_t(c) * tileBits / 8);
                outcomes[r + k] = c == 0 ? o : joined(outcomes[r + k], o);
            }
        }
    }
}

// A whole tile's rows decoded where the band delivers them.
template <class Codec, bool Predicted>
void TiledPage::directTile(int32_t column) {
    typename Codec::State &st = state<Codec>(streams[0].block);
    StripWindow &w = *streams[0].window;
    uint8_t *at = band + int64_t(column) * tileBytes;
    const int32_t rows = rowsInBand, stride = rowBytes;
    const int32_t writable = int32_t(rowBytes - int64_t(column) * tileBytes);
    for (int32_t r = 0; r < rows; ++r, at += stride) {
        if constexpr (RowInWindow<Codec>) fillWindow(w);
        const RowOutcome o = rowWithin<Codec>(st, w, at, writable);
        if constexpr (Predicted) undoUnlessMissing(o, at);
        outcomes[r] = column == 0 ? o : joined(outcomes[r], o);
    }
}

// One row of every tile column, left to right (a placed tile row keeps the
// bits its left neighbour put in their shared byte).
template <class Codec>
RowOutcome TiledPage::columnsRow(uint8_t *out) {
    if constexpr (RowInWindow<Codec>)
        if (direct) return copiedRow(out);
    const int32_t last = tilesAcross - 1;
    RowOutcome outcome;
    if (direct && last > 0) {
        outcome = predictor.active() ? directColumns<Codec, true>(out, last) : directColumns<Codec, false>(out, last);
    } else {
        outcome = columnRow<Codec>(0, out, streams, tilesAcross);
        for (int32_t c = 1; c < last; ++c) outcome = joined(outcome, columnRow<Codec>(c, out, streams + c, tilesAcross));
        if (last == 0) return outcome;
    }
    return joined(outcome, columnRow<Codec>(last, out, streams + last, tilesAcross));
}

template <class Codec>
RowOutcome TiledPage::row(uint8_t *out) {
    if (rowInBand == rowsInBand) [[unlikely]] nextBand<Codec>();
    const int32_t r = rowInBand++;
    RowOutcome outcome;
    if (banded) {
        std::memcpy(out, band + int64_t(r) * rowBytes, size_t(rowBytes));
        outcome = outcomes[r];
    } else {
        outcome = columnsRow<Codec>(out);
    }
    if (mirrored) mirrorRow(out, width, bitsPerPixel);
    return outcome;
}

template <class Codec>
int32_t TiledPage::checksumErrors() const {
    if constexpr (requires(const typename Codec::State &s) { Codec::checksumErrors(s); }) {
        int32_t errors = 0;
        for (int32_t i = 0; i < streamCount; ++i) errors += Codec::checksumErrors(state<Codec>(streams[i].block));
        return errors;
    } else {
        return 0;
    }
}

} // namespace tifsrc
