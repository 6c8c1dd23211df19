#include "decoders/tiled_page.h"

#include <algorithm>

namespace tifsrc {
namespace {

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

// Where each array stands in a tiled page's block.
struct BlockPlan {
    int64_t streams, outcomes, tileRows, mapped, wholeScratch, lastScratch, band, total;
};

BlockPlan planBlock(const PageDescription &page, bool banded, int32_t streamCount) {
    const PageDescription whole = columnPage(page, page.tileWidth);
    const PageDescription last = columnPage(page, page.width - (page.tilesAcross - 1) * page.tileWidth);
    const bool mapped = page.layout != PixelLayout::AsStored;
    BlockPlan b{};
    b.streams = rounded8(sizeof(TiledPage));
    b.outcomes = b.streams + rounded8(int64_t(sizeof(TileStream)) * streamCount);
    b.tileRows = b.outcomes + rounded8(banded ? page.rowsPerStrip : 0);
    b.mapped = b.tileRows + rounded8(int64_t(page.planes) * page.tileRowBytes);
    b.wholeScratch = b.mapped + rounded8(whole.rowBytes);
    b.lastScratch = b.wholeScratch + rounded8(mapped ? mapScratchBytes(whole) : 0);
    b.band = b.lastScratch + rounded8(mapped ? mapScratchBytes(last) : 0);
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
    t.mirrored = page.mirrored;
    t.reversed = page.fillOrderReversed;
    t.banded = banded;
    t.rowInBand = t.rowsInBand = 0; // the first row begins band 0
}

void setArrays(TiledPage &t, const PageDescription &page, uint8_t *base, const BlockPlan &b) {
    t.streams = reinterpret_cast<TileStream *>(base + b.streams);
    for (int32_t i = 0; i < t.streamCount; ++i) new (t.streams + i) TileStream{};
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
    t.wholeMap = sampleMapOf(whole, base + b.wholeScratch);
    t.lastMap = sampleMapOf(last, base + b.lastScratch);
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

} // namespace

PageDescription tileStreamPage(const PageDescription &page, bool banded) {
    PageDescription s = columnPage(page, page.tileWidth);
    // Banded, one stream reads the band's tiles one after the other.
    s.height = banded ? page.tilesAcross * page.height : page.height;
    return s;
}

int64_t bandBytes(const PageDescription &page) { return int64_t(page.rowsPerStrip) * (page.rowBytes + 1); }

TiledPage *TiledPage::make(const PageDescription &page, bool banded, SrcServices *services) {
    const int32_t streamCount = banded ? page.planes : page.planes * page.tilesAcross;
    const BlockPlan b = planBlock(page, banded, streamCount);
    if (b.total > int64_t(UINT32_MAX)) return nullptr;
    auto *base = static_cast<uint8_t *>(services->allocate(services, uint32_t(b.total)));
    if (base == nullptr) return nullptr;
    TiledPage *t = new (base) TiledPage{};
    setGeometry(*t, page, banded);
    t->streamCount = streamCount;
    setArrays(*t, page, base, b);
    return t;
}

void TiledPage::release(TiledPage *t, SrcServices *services) {
    for (int32_t i = 0; i < t->streamCount; ++i) {
        TileStream &s = t->streams[i];
        if (s.block != nullptr) {
            t->finish(s.block, services);
            services->release(services, s.block);
        }
        s.own.release(services);
    }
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

} // namespace tifsrc
