#include "page/tiled_page.h"

#include <algorithm>

#include "codecs/raw.h"

namespace tifsrc {
namespace {

// Uncompressed tile rows up to this long are copied inline.
constexpr int32_t kInlineCopyBytes = 128;

// The page as one tile column of `pixels` pixels sees it.
PageDescription columnPage(const PageDescription &page, int32_t pixels) {
    PageDescription c = page;
    c.tiled = false;
    c.width = pixels;
    c.storedRowBytes = int32_t((int64_t(pixels) * page.bitsPerSample * page.storedSamples + 7) / 8);
    c.rowBytes = int32_t((int64_t(pixels) * page.bitsPerPixel + 7) / 8);
    return c;
}

inline int64_t rounded8(int64_t n) { return (n + 7) & ~int64_t(7); }

inline int64_t rounded16(int64_t n) { return (n + 15) & ~int64_t(15); }

// Windows stand a cache line more than their size apart: the columns read
// their windows at the same offsets, and windows a multiple of 4 KiB apart
// would all fall into the same few sets of the first-level cache.
inline int64_t windowStride(int32_t windowBytes) { return int64_t(windowBytes) + 64; }

// Where each array stands in a tiled page's block.  The mapped tile row and
// the mapping's scratch serve one tile column at a time, so one of each
// stands for the widest column that uses it: a whole tile's, or the cut
// last column's when it is the only one (a tile column spanning the page
// holds no more than its stored tile row beyond what a strip page holds).
struct BlockPlan {
    int64_t streams, outcomes, tileRows, mapped, scratch, states, windows, band, total;
    int64_t stateStride, windowBytes;
};

BlockPlan planBlock(const PageDescription &page, bool banded, int32_t streamCount, uint32_t stateBytes,
                    int32_t windowBytes) {
    const PageDescription widest = page.tilesAcross > 1 ? columnPage(page, page.tileWidth)
                                                        : columnPage(page, page.width);
    const bool mapped = page.layout != PixelLayout::AsStored;
    const bool aligned = int64_t(page.tileWidth) * page.bitsPerPixel % 8 == 0;
    BlockPlan b{};
    b.streams = rounded8(sizeof(TiledPage));
    b.outcomes = b.streams + rounded8(int64_t(sizeof(TileStream)) * streamCount);
    b.tileRows = b.outcomes + rounded8(banded ? page.rowsPerStrip : 0);
    b.mapped = b.tileRows + rounded8(int64_t(page.planes) * page.tileRowBytes);
    b.scratch = b.mapped + rounded8(mapped && !aligned ? widest.rowBytes : 0);
    b.states = rounded16(b.scratch + rounded8(mapped ? mapScratchBytes(widest) : 0));
    b.stateStride = rounded16(stateBytes);
    b.windows = b.states + b.stateStride * streamCount;
    b.windowBytes = windowBytes;
    b.band = b.windows + windowStride(windowBytes) * (streamCount - 1);
    b.total = b.band + (banded ? int64_t(page.rowsPerStrip) * page.rowBytes : 0);
    return b;
}

void setGeometry(TiledPage &t, const PageDescription &page, bool banded) {
    t.width = page.width;
    t.height = page.height;
    t.tileWidth = page.tileWidth;
    t.bandRows = page.rowsPerStrip;
    t.tilesAcross = page.tilesAcross;
    t.tilesDown = page.tilesDown;
    t.planes = page.planes;
    t.tileRowBytes = page.tileRowBytes;
    t.rowBytes = page.rowBytes;
    t.bitsPerPixel = page.bitsPerPixel;
    t.tileBits = page.tileWidth * page.bitsPerPixel;
    t.asStored = page.layout == PixelLayout::AsStored;
    t.aligned = t.tileBits % 8 == 0;
    t.direct = t.asStored && t.aligned;
    t.tileBytes = t.tileBits / 8;
    t.mirrored = page.mirrored;
    t.reversed = page.fillOrderReversed;
    t.banded = banded;
    t.rowInBand = t.rowsInBand = 0; // the first row begins band 0
}

// Each stream but the first reads through a window over its part of the block.
void setStreams(TiledPage &t, uint8_t *base, const BlockPlan &b, FileReader *file) {
    t.streams = reinterpret_cast<TileStream *>(base + b.streams);
    for (int32_t i = 0; i < t.streamCount; ++i) {
        TileStream *s = new (t.streams + i) TileStream{};
        if (i == 0) continue;
        s->own.file = file;
        s->own.buffer = base + b.windows + windowStride(int32_t(b.windowBytes)) * (i - 1);
        s->own.capacity = int32_t(b.windowBytes);
        s->own.clear();
        s->window = &s->own;
    }
    t.states = base + b.states;
    t.stateStride = int32_t(b.stateStride);
}

void setArrays(TiledPage &t, const PageDescription &page, uint8_t *base, const BlockPlan &b) {
    t.outcomes = reinterpret_cast<RowOutcome *>(base + b.outcomes);
    t.tileRows = base + b.tileRows;
    t.mapped = base + b.mapped;
    t.band = t.banded ? base + b.band : nullptr;
    const PageDescription whole = columnPage(page, page.tileWidth);
    const PageDescription last = columnPage(page, page.width - (page.tilesAcross - 1) * page.tileWidth);
    t.predictor = predictorOf(whole);
    t.wholeBytes = whole.rowBytes;
    t.lastBytes = last.rowBytes;
    if (t.asStored) return;
    t.wholeMap = sampleMapOf(whole, base + b.scratch);
    t.lastMap = sampleMapOf(last, base + b.scratch);
}

// Copies n bits of `from` (from its first bit) into `to` from bit `at` on:
// the bits before `at` in the first byte are kept, those after the n bits
// in the last byte are cleared.
void placeBits(uint8_t *to, int64_t at, const uint8_t *from, int64_t n) {
    if (n <= 0) return;
    uint8_t *d = to + at / 8;
    const int32_t shift = int32_t(at % 8);
    const int64_t out = (shift + n + 7) / 8, in = (n + 7) / 8;
    if (shift == 0) {
        std::memcpy(d, from, size_t(in));
    } else {
        const uint8_t kept = uint8_t(d[0] & (0xFF << (8 - shift)));
        for (int64_t k = 0; k < out; ++k) {
            const uint32_t high = k > 0 ? uint32_t(from[k - 1]) << (8 - shift) : 0;
            const uint32_t low = k < in ? uint32_t(from[k]) >> shift : 0;
            d[k] = uint8_t(high | low);
        }
        d[0] |= kept;
    }
    const int32_t endBits = int32_t((shift + n) % 8);
    if (endBits != 0) d[out - 1] &= uint8_t(0xFF << (8 - endBits));
}

// Copies n bytes: short rows in 16-byte moves, the last one overlapping the
// one before (no call, and tile rows are mostly multiples of 16 bytes);
// longer ones by memcpy.
inline void copyTileRow(uint8_t *to, const uint8_t *from, int32_t n) {
    if (n < 16 || n > kInlineCopyBytes) {
        std::memcpy(to, from, size_t(n));
        return;
    }
    for (int32_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
}

} // namespace

PageDescription tileStreamPage(const PageDescription &page, bool banded) {
    PageDescription s = columnPage(page, page.tileWidth);
    // Banded, one stream reads the band's tiles one after the other.
    s.height = banded ? page.tilesAcross * page.height : page.height;
    return s;
}

int64_t bandBytes(const PageDescription &page) { return int64_t(page.rowsPerStrip) * (page.rowBytes + 1); }

int32_t columnWindowBytes(const PageDescription &page, int64_t stateBytes) {
    const int64_t further = int64_t(page.tilesAcross - 1) * page.planes;
    if (further <= 0) return kTileWindowBytes;
    const int64_t room = std::min<int64_t>(kWindowData, bandBytes(page) / further - rounded16(stateBytes));
    return int32_t(std::max<int64_t>(kTileWindowBytes, room / kTileWindowBytes * kTileWindowBytes));
}

TiledPage *TiledPage::make(const PageDescription &page, bool banded, uint32_t stateBytes, int32_t windowBytes,
                           FileReader *file, SrcServices *services) {
    const int32_t streamCount = banded ? page.planes : page.planes * page.tilesAcross;
    const BlockPlan b = planBlock(page, banded, streamCount, stateBytes, windowBytes);
    if (b.total > int64_t(UINT32_MAX)) return nullptr;
    auto *base = static_cast<uint8_t *>(services->allocate(services, uint32_t(b.total)));
    if (base == nullptr) return nullptr;
    TiledPage *t = new (base) TiledPage{};
    setGeometry(*t, page, banded);
    t->streamCount = streamCount;
    t->file = file;
    setStreams(*t, base, b, file);
    setArrays(*t, page, base, b);
    return t;
}

void TiledPage::release(TiledPage *t, SrcServices *services) {
    for (int32_t i = 0; i < t->streamCount; ++i)
        if (t->streams[i].block != nullptr) t->finish(t->streams[i].block, services);
    services->release(services, t);
}

// A tile row's delivered pixels (`bytes` of them) into the delivered row.
// The last tile column is cut to the row; the bits past the image in the
// row's last byte are the tile's (0 past the tile's own bytes).
void TiledPage::place(uint8_t *row, int32_t column, const uint8_t *pixels, int32_t bytes) const {
    const int64_t at = int64_t(column) * tileBits;
    if (column < tilesAcross - 1) return placeBits(row, at, pixels, tileBits);
    const int64_t n = std::min(int64_t(rowBytes) * 8 - at, int64_t(bytes) * 8);
    placeBits(row, at, pixels, n);
    const int64_t written = (at + n + 7) / 8;
    if (written < rowBytes) std::memset(row + written, 0, size_t(rowBytes - written));
}

// One uncompressed tile row's first `bytes` bytes where they are delivered
// (all of them but in the last column, which is cut to the row): one check
// that the column's window holds the tile row (after at most one refill),
// one copy.  The raw codec makes the rows the window cannot hold whole.
RowOutcome TiledPage::copiedColumn(int32_t column, uint8_t *at, int32_t bytes) {
    StripWindow &w = *streams[column].window;
    const int32_t n = tileRowBytes;
    if (w.held() >= n || w.refill() >= n) [[likely]] {
        copyTileRow(at, w.read, bytes);
        w.consume(n);
        return RowOutcome::Data;
    }
    auto &state = *static_cast<RawCodec::State *>(streams[column].block);
    if (bytes == n) return RawCodec::row(state, w, at);
    const RowOutcome outcome = RawCodec::row(state, w, tileRows);
    std::memcpy(at, tileRows, size_t(bytes));
    return outcome;
}

// A delivered row of uncompressed tile rows that begin on a byte and are
// delivered as stored: each tile column's row copied where it lands.
RowOutcome TiledPage::copiedRow(uint8_t *out) {
    const int32_t last = tilesAcross - 1;
    RowOutcome outcome = RowOutcome::Data;
    for (int32_t c = 0; c < last; ++c) {
        const RowOutcome o = copiedColumn(c, out + int64_t(c) * tileBytes, tileRowBytes);
        outcome = c == 0 ? o : joined(outcome, o);
    }
    const int64_t at = int64_t(last) * tileBytes;
    const RowOutcome o = copiedColumn(last, out + at, int32_t(rowBytes - at));
    return last == 0 ? o : joined(outcome, o);
}

} // namespace tifsrc
