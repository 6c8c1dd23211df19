// One page image's decoding: the row frame, the codec's state, the order of
// the page's segments, the planes of a separate-plane page and the mapping
// of stored samples to delivered ones.  Made when the page image starts and
// released in one place, release().
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "codecs/codec.h"
#include "page/predictor.h"
#include "page/row_frame.h"
#include "page/samples.h"
#include "page/tiled_page.h"
#include "page/turned_page.h"

namespace tifsrc {

struct PageDecoding {
    RowFrame frame;
    StripWindow *window = nullptr;                   // plane 0's: the record's (attach())
    FileReader *file = nullptr;
    StripTable *strips = nullptr;
    void *block = nullptr;                           // plane 0's codec state
    void (*finishBlock)(void *, SrcServices *) = nullptr;
    uint8_t *storedRow = nullptr;                    // each plane's stored row and the map's scratch, when the row is mapped
    SampleMap map{};
    Predictor predictor{};
    int32_t rowsPerSegment = 1;
    int32_t segment = 0;                             // the segment plane 0's window holds
    int32_t segmentRowsLeft = 0;                     // rows of it still to come
    int32_t rowBytes = 0;                            // a delivered row
    int32_t planes = 1;                              // planes read side by side
    int32_t segmentsPerPlane = 0;
    int32_t storedRowBytes = 0;                      // a stored row of one plane
    int32_t width = 0, bitsPerPixel = 0;             // of a delivered row
    bool mirrored = false;                           // delivered rows are reversed
    bool reversed = false;                           // FillOrder 2
    bool plain = true;                               // the codec's rows are the delivered rows, as they come
    // Subsampled YCbCr: each codec row is a block row of this many delivered
    // rows, held in the stored row while they are delivered; 1 otherwise.
    int32_t blockRows = 1;
    RowOutcome blockOutcome = RowOutcome::Data;
    const uint8_t *blockAt = nullptr;
    // Subsampled YCbCr in planes: the Cb and Cr planes have a row for every
    // chromaEvery delivered rows, held where they stand while those rows are
    // delivered; 0 otherwise.
    int32_t chromaEvery = 0;
    const uint8_t *chromaAt[2] = {};
    RowOutcome chromaOutcome[2] = {};
    MapTables *tables = nullptr;                     // the wider layouts' tables and range

    // Planes 1 and on of a separate-plane page: a window and a codec state
    // each, made when the page image starts.
    struct Plane {
        StripWindow window;
        void *block = nullptr;
    } extra[kMaxPlanes - 1];

    // A tiled page's tiles, in a block of their own.
    TiledPage *tiles = nullptr;
    // A quarter-turned page's band of turned columns, in a block of its own,
    // and what its codec states are set up anew from at every pass.
    TurnedPage *turned = nullptr;
    struct Setup {
        const PageDescription *page = nullptr;
        int32_t pixels = 0, rowBytes = 0;
        uint8_t fill = 0;
        BitPath path = BitPath::TableDriven;
        SrcServices *services = nullptr;
    } turnSetup;

    // The source's plane-0 window, file and strip table, which every page
    // image's decoding reads through: set once, when the source is made, and
    // kept by release().
    void attach(StripWindow &w, FileReader &f, StripTable &t) {
        window = &w;
        file = &f;
        strips = &t;
    }

    // Makes the codec's blocks, the stored rows and the other planes'
    // windows for the page; false when a block cannot be made or the codec
    // refuses (nothing is left made).  A floating-point page without both
    // SMinSampleValue and SMaxSampleValue is decoded twice: this call makes
    // the first pass over every row of its shown planes (work linear in the
    // page's data, one delivered row held), releases that decoding, begins
    // the first strip again and starts the one whose rows are delivered.
    template <class Codec>
    bool start(const CodecSetup &setup, SrcServices *services);
    void release(SrcServices *services);

    // One data row (the frame has begun it) into the host's row.
    template <class Codec>
    RowOutcome dataRow(uint8_t *row);
    // The same for a tiled page.
    template <class Codec>
    RowOutcome tiledRow(uint8_t *row);
    // The same for a quarter-turned page: its stored rows, strips or tiles,
    // taken in passes (turned_page.h).
    template <class Codec>
    RowOutcome turnedRow(uint8_t *row);

    // Data streams of this page image (every plane's) whose check value did
    // not match, for the codecs that count them.
    template <class Codec>
    int32_t tiledChecksumErrors() const;
    template <class Codec>
    int32_t checksumErrors() {
        if constexpr (requires(const typename Codec::State &s) { Codec::checksumErrors(s); }) {
            int32_t errors = Codec::checksumErrors(state<Codec>(block));
            for (int32_t p = 1; p < planes; ++p) errors += Codec::checksumErrors(state<Codec>(extra[p - 1].block));
            return errors;
        } else {
            return 0;
        }
    }

    // Warnings of every plane's codec so far (or every tile stream's), for
    // the codecs that count them.
    template <class Codec>
    int32_t codecWarnings() {
        if (tiles != nullptr) return tiles->codecWarnings<Codec>();
        if constexpr (requires(const typename Codec::State &s) { Codec::codecWarnings(s); }) {
            int32_t warnings = Codec::codecWarnings(state<Codec>(block));
            for (int32_t p = 1; p < planes; ++p) warnings += Codec::codecWarnings(state<Codec>(extra[p - 1].block));
            return warnings;
        } else {
            return 0;
        }
    }

private:
    template <class Codec>
    static typename Codec::State &state(void *b) { return *static_cast<typename Codec::State *>(b); }
    void settle(const PageDescription &page);
    bool startTurn(const CodecSetup &setup, SrcServices *services);
    // The next stored row is the page's first again: every codec state is
    // set up anew and the first segment begun.  False when a state cannot be.
    template <class Codec>
    bool restartPage();
    template <class Codec>
    bool startOnce(const CodecSetup &setup, SrcServices *services, const FloatRule *found);
    template <class Codec>
    bool findRange(const CodecSetup &setup, SrcServices *services, FloatRule &found);
    bool makeTables(const PageDescription &page, SrcServices *services, const FloatRule *found);
    void lendTables();
    template <class Codec>
    RowOutcome blockRow(uint8_t *row);
    template <class Codec>
    bool startTiled(const CodecSetup &setup, SrcServices *services);
    Segment planeSegment(int32_t plane, int32_t s);
    template <class Codec>
    bool startPlanes(const CodecSetup &setup, SrcServices *services);
    template <class Codec>
    RowOutcome planeRow(void *b, StripWindow &w, uint8_t *out, const uint8_t *&at);
    template <class Codec>
    RowOutcome otherPlanes(RowOutcome first, const uint8_t **rows);
    // Kept out of the row loop: a strip begins, and rows that need more than the codec's output.
    template <class Codec>
    [[gnu::noinline]] void nextSegment();
    // Bytes of the stored row the data made: the predictor is undone over
    // them only, so that fill stays fill.  A codec that can end a row
    // inside it says how many through partialBytes(State).
    template <class Codec>
    int32_t dataBytes(void *b, RowOutcome outcome) const {
        if (outcome == RowOutcome::Data) return predictor.rowBytes;
        if (outcome == RowOutcome::Missing) return 0;
        if constexpr (requires(const typename Codec::State &s) { Codec::partialBytes(s); })
            return Codec::partialBytes(state<Codec>(b));
        return predictor.rowBytes;
    }
    template <class Codec>
    [[gnu::noinline]] RowOutcome mappedRow(uint8_t *row);
    template <class Codec>
    RowOutcome mirroredRow(uint8_t *row);
};

// The page's codec set-up seen through another page of rows (block rows,
// a chroma plane's), everything else as given.
inline CodecSetup setupFor(const CodecSetup &s, const PageDescription &page, int32_t pixels, int32_t rowBytes) {
    return CodecSetup{page, pixels, rowBytes, s.fill, s.path, s.services, s.file, s.first};
}

// Floating-point pages without both bounds given take a first pass.
inline bool needsFirstPass(const PageDescription &page) {
    return page.layout == PixelLayout::Float && !(page.wide.rangeGiven[0] && page.wide.rangeGiven[1]);
}

template <class Codec>
bool PageDecoding::start(const CodecSetup &setup, SrcServices *services) {
    if (!needsFirstPass(setup.page)) return startOnce<Codec>(setup, services, nullptr);
    FloatRule found;
    return findRange<Codec>(setup, services, found) && startOnce<Codec>(setup, services, &found);
}

// The first pass: every row decoded and its shown samples' range taken,
// then the decoding released and the page's first strip (or tile) begun
// again, as the page selection left it.
template <class Codec>
bool PageDecoding::findRange(const CodecSetup &setup, SrcServices *services, FloatRule &found) {
    if (!startOnce<Codec>(setup, services, nullptr)) return false;
    tables->floats.ranging = true;
    uint8_t *row = static_cast<uint8_t *>(services->allocate(services, uint32_t(rowBytes)));
    if (row == nullptr) {
        release(services);
        return false;
    }
    for (int32_t y = 0; y < setup.page.height; ++y) {
        if (tiles != nullptr) tiledRow<Codec>(row);
        else dataRow<Codec>(row);
    }
    found = tables->floats;
    services->release(services, row);
    const RowFrame kept = frame; // the page image's, set before its decoding starts
    release(services);
    frame = kept;
    window->begin(strips->get(*file, 0), setup.page.fillOrderReversed);
    return true;
}

template <class Codec>
bool PageDecoding::startOnce(const CodecSetup &pageSetup, SrcServices *services, const FloatRule *found) {
    const PageDescription &page = pageSetup.page;
    settle(page);
    if (layoutNeedsTables(page) && !makeTables(page, services, found)) {
        release(services);
        return false;
    }
    // Block rows: the codec sees a page of that many rows.
    PageDescription blocks = page;
    blocks.height = (page.height + blockRows - 1) / blockRows;
    blocks.rowsPerStrip = (page.rowsPerStrip + blockRows - 1) / blockRows;
    const CodecSetup setup = setupFor(pageSetup, blockRows > 1 ? blocks : page, pageSetup.pixels, pageSetup.rowBytes);
    // The Cb and Cr planes of subsampled YCbCr: pages of their own size.
    PageDescription chroma = page;
    const int32_t every = chromaEvery > 0 ? chromaEvery : 1;
    chroma.width = chroma.storedRowBytes = page.wide.chromaRowBytes;
    chroma.height = (page.height + every - 1) / every;
    chroma.rowsPerStrip = (page.rowsPerStrip + every - 1) / every;
    const CodecSetup chromaSetup = setupFor(pageSetup, chroma, chroma.width, chroma.width);
    if (!startTurn(setup, services)) return false;
    if (page.tiled) {
        if (startTiled<Codec>(setup, services)) return lendTables(), true;
        release(services);
        return false;
    }
    if (page.layout != PixelLayout::AsStored || mirrored) {
        const uint32_t bytes = uint32_t(planes * storedRowBytes + mapScratchBytes(page));
        storedRow = static_cast<uint8_t *>(services->allocate(services, bytes));
        if (storedRow == nullptr) return false; // the tables go with the decoding's release
        map = sampleMapOf(page, storedRow + planes * storedRowBytes);
        lendTables();
    }
    block = services->allocate(services, Codec::blockBytes(setup));
    if (block == nullptr || !Codec::setUp(state<Codec>(block), setup)) {
        release(services);
        return false;
    }
    finishBlock = finishCodec<Codec>;
    if (!startPlanes<Codec>(chromaEvery > 0 ? chromaSetup : setup, services)) {
        release(services);
        return false;
    }
    Codec::startSegment(state<Codec>(block), *window); // the page selection began plane 0's first segment
    if constexpr (RowInWindow<Codec>) window->readAhead = !(plain && storedRowBytes >= kMinDirectRun);
    return true;
}

// Each further plane's window begins on the plane's first segment.
template <class Codec>
bool PageDecoding::startPlanes(const CodecSetup &setup, SrcServices *services) {
    for (int32_t p = 1; p < planes; ++p) {
        Plane &x = extra[p - 1];
        if (!x.window.make(services, file)) return false;
        x.window.capacity = window->capacity;
        void *b = services->allocate(services, Codec::blockBytes(setup));
        if (b == nullptr) return false;
        if (!Codec::setUp(state<Codec>(b), setup)) {
            services->release(services, b);
            return false;
        }
        x.block = b;
        x.window.begin(planeSegment(p, 0), reversed);
        Codec::startSegment(state<Codec>(b), x.window);
    }
    return true;
}

template <class Codec>
void PageDecoding::nextSegment() {
    segmentRowsLeft = rowsPerSegment - 1;
    map.wide.rowInBlock = 0;
    const int32_t s = ++segment;
    window->begin(strips->get(*file, s), reversed);
    Codec::startSegment(state<Codec>(block), *window);
    for (int32_t p = 1; p < planes; ++p) {
        extra[p - 1].window.begin(planeSegment(p, s), reversed);
        Codec::startSegment(state<Codec>(extra[p - 1].block), extra[p - 1].window);
    }
}

// One plane's stored row, into `out` or where the window holds it; `at`
// receives where it stands.
template <class Codec>
RowOutcome PageDecoding::planeRow(void *b, StripWindow &w, uint8_t *out, const uint8_t *&at) {
    if constexpr (RowInWindow<Codec>) {
        at = predictor.active() ? nullptr : Codec::rowInWindow(state<Codec>(b), w);
        if (at != nullptr) return RowOutcome::Data;
    }
    at = out;
    const RowOutcome outcome = Codec::row(state<Codec>(b), w, out);
    if (predictor.active()) undoPredictor(predictor, out, dataBytes<Codec>(b, outcome));
    return outcome;
}

// The other planes' rows; the row is data when every plane's is, missing
// when none reached it, partial otherwise.
template <class Codec>
RowOutcome PageDecoding::otherPlanes(RowOutcome first, const uint8_t **rows) {
    int32_t data = first == RowOutcome::Data, missing = first == RowOutcome::Missing;
    const bool chromaHeld = chromaEvery > 0 && map.wide.rowInBlock != 0;
    for (int32_t p = 1; p < planes; ++p) {
        Plane &x = extra[p - 1];
        RowOutcome o;
        if (chromaHeld) {
            rows[p] = chromaAt[p - 1];
            o = chromaOutcome[p - 1];
        } else {
            o = planeRow<Codec>(x.block, x.window, storedRow + p * storedRowBytes, rows[p]);
            if (chromaEvery > 0) chromaAt[p - 1] = rows[p], chromaOutcome[p - 1] = o;
        }
        data += o == RowOutcome::Data;
        missing += o == RowOutcome::Missing;
    }
    return data == planes ? RowOutcome::Data : missing == planes ? RowOutcome::Missing : RowOutcome::Partial;
}

template <class Codec>
RowOutcome PageDecoding::dataRow(uint8_t *row) {
    if (segmentRowsLeft-- == 0) [[unlikely]] nextSegment<Codec>();
    if (plain) [[likely]] return Codec::row(state<Codec>(block), *window, row);
    return mappedRow<Codec>(row);
}

// A row that is more than the codec's output: the predictor undone, the
// samples mapped from each plane's stored row, the row mirrored.
template <class Codec>
RowOutcome PageDecoding::mappedRow(uint8_t *row) {
    if (storedRow == nullptr) { // the stored row is the delivered one, the predictor undone there
        const RowOutcome outcome = Codec::row(state<Codec>(block), *window, row);
        if (predictor.active()) undoPredictor(predictor, row, dataBytes<Codec>(block, outcome));
        return outcome;
    }
    if (blockRows > 1) return blockRow<Codec>(row);
    if (map.layout == PixelLayout::AsStored) return mirroredRow<Codec>(row);
    const uint8_t *rows[kMaxPlanes] = {};
    RowOutcome outcome = planeRow<Codec>(block, *window, storedRow, rows[0]);
    if (planes > 1) outcome = otherPlanes<Codec>(outcome, rows);
    mapSamples(map, rows, row);
    if (chromaEvery > 0 && ++map.wide.rowInBlock == chromaEvery) map.wide.rowInBlock = 0;
    if (mirrored) mirrorRow(row, width, bitsPerPixel);
    return outcome;
}

// A mirrored row of stored pixels: the stored row, where the window holds
// it or as the codec made it in the stored row, copied into the host's row
// in reverse order; rows of 8-bit pixels that a codec can unpack right to
// left go straight into the host's row, and without SSSE3 an RGB row a
// codec makes is made in the host's row and mirrored there.
template <class Codec>
RowOutcome PageDecoding::mirroredRow(uint8_t *row) {
    if constexpr (requires(typename Codec::State &s) { Codec::mirroredRow(s, *window, row); })
        if (bitsPerPixel == 8 && !predictor.active()) return Codec::mirroredRow(state<Codec>(block), *window, row);
    if (!RowInWindow<Codec> && !kByteShuffles && bitsPerPixel == 24) {
        // SSE2 alone: an RGB row the codec makes is mirrored faster in place.
        const RowOutcome outcome = Codec::row(state<Codec>(block), *window, row);
        mirrorRow(row, width, bitsPerPixel);
        return outcome;
    }
    const uint8_t *rows[kMaxPlanes] = {};
    const RowOutcome outcome = planeRow<Codec>(block, *window, storedRow, rows[0]);
    mirroredCopy(rows[0], row, width, bitsPerPixel);
    return outcome;
}

// A row of subsampled YCbCr: the first of a block decodes the block row
// (the samples of blockRows delivered rows), which stays where it stands
// (the stored row, or the window, which nothing reads until the next block)
// for the block's other rows.  Bound: a block's first row does the codec
// work of blockRows rows, every row converts one row of pixels.
template <class Codec>
RowOutcome PageDecoding::blockRow(uint8_t *row) {
    const uint8_t *rows[kMaxPlanes] = {blockAt};
    if (map.wide.rowInBlock == 0) {
        blockOutcome = planeRow<Codec>(block, *window, storedRow, rows[0]);
        blockAt = rows[0];
    }
    mapSamples(map, rows, row);
    if (++map.wide.rowInBlock == blockRows) map.wide.rowInBlock = 0;
    if (mirrored) mirrorRow(row, width, bitsPerPixel);
    return blockOutcome;
}

// ---- The page decoding's tiled entries.

template <class Codec>
bool PageDecoding::startTiled(const CodecSetup &setup, SrcServices *services) {
    tiles = makeTiledPage<Codec>(setup, *window, file, strips, services);
    return tiles != nullptr;
}

template <class Codec>
RowOutcome PageDecoding::tiledRow(uint8_t *row) {
    return tiles->row<Codec>(row);
}

template <class Codec>
RowOutcome PageDecoding::turnedRow(uint8_t *row) {
    return turned->row(
        row, [this](uint8_t *stored) { return tiles != nullptr ? tiles->row<Codec>(stored) : dataRow<Codec>(stored); },
        [this] { return restartPage<Codec>(); });
}

template <class Codec>
bool PageDecoding::restartPage() {
    const Setup &u = turnSetup;
    const CodecSetup setup{*u.page, u.pixels, u.rowBytes, u.fill, u.path, u.services};
    if (tiles != nullptr) return tiles->restart<Codec>(setup);
    bool ready = true;
    for (int32_t p = 0; p < planes; ++p) {
        void *b = p == 0 ? block : extra[p - 1].block;
        Codec::finish(state<Codec>(b), u.services);
        ready = Codec::setUp(state<Codec>(b), setup) && ready;
    }
    segment = -1;
    segmentRowsLeft = 0;
    return ready;
}

template <class Codec>
int32_t PageDecoding::tiledChecksumErrors() const {
    return tiles->checksumErrors<Codec>();
}

} // namespace tifsrc
