// Tiled pages whose tiles do not all hold what the rows need: tile arrays
// shorter or longer than the tiles of the image, byte counts that do not
// match the offsets or are missing, a tile past the end of the file, a short
// tile, a plane's tile missing.  Each delivered row takes what every tile
// column's data holds and fill for the rest; a row no tile reaches is a fill
// row the decoder returns -1 for; the report tells data, partial and
// missing rows apart.  Every case runs on a page read as a band and on one
// read by tile columns, under the reference host's accounting, whose stream
// also reports any read outside the file.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "reference_host.h"
#include "walk.h"
#include "tiff_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An 8-bit grey (or, with three planes, RGB) page of tiles.
struct Geometry {
    const char *name;
    uint32_t width, height, tileWidth, tileLength, planes = 1;
    uint32_t across() const { return (width + tileWidth - 1) / tileWidth; }
    uint32_t down() const { return (height + tileLength - 1) / tileLength; }
    uint32_t perPlane() const { return across() * down(); }
};

// Small bands, read as bands; tall bands, read by tile columns.
const Geometry kGeometries[] = {
    {"banded", 20, 12, 16, 8},
    {"by_columns", 40, 2100, 16, 1050},
    {"planes_banded", 20, 12, 16, 8, 3},
    {"planes_by_columns", 40, 1100, 16, 1100, 3},
};

uint8_t sampleOf(uint32_t p, uint32_t x, uint32_t y) { return uint8_t(x * 7 + y * 3 + p * 85 + 1); }

struct Tile {
    Bytes data;
    bool listed = true;   // in the tile arrays at all
    uint32_t offset = 0;  // non-zero: the offset the array gives instead of the blob's
};

struct Tiles {
    std::vector<Tile> tiles;  // plane after plane, band after band, left to right
    bool counts = true;       // a TileByteCounts entry
    size_t countsListed = ~size_t(0); // counts given for the first tiles only
    size_t extraOffsets = 0;  // offsets listed beyond the image's tiles
};

Tiles wholeTiles(const Geometry &g) {
    Tiles t;
    for (uint32_t p = 0; p < g.planes; ++p)
        for (uint32_t ty = 0; ty < g.down(); ++ty)
            for (uint32_t tx = 0; tx < g.across(); ++tx) {
                Tile tile;
                for (uint32_t y = ty * g.tileLength; y < (ty + 1) * g.tileLength; ++y)
                    for (uint32_t x = tx * g.tileWidth; x < (tx + 1) * g.tileWidth; ++x)
                        tile.data.push_back(x < g.width && y < g.height ? sampleOf(p, x, y) : 0);
                t.tiles.push_back(tile);
            }
    return t;
}

Bytes build(const Geometry &g, const Tiles &t) {
    fixture::Tiff tiff('I');
    std::vector<int> blobs;
    for (const Tile &tile : t.tiles) blobs.push_back(tiff.blob(tile.data.empty() ? Bytes{0} : tile.data));
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::SHORT, {g.width}).add(257, fixture::SHORT, {g.height});
    d.add(258, fixture::SHORT, std::vector<uint64_t>(g.planes, 8)).add(259, fixture::SHORT, {1});
    d.add(262, fixture::SHORT, {g.planes == 3 ? 2u : 1u}).add(277, fixture::SHORT, {g.planes});
    if (g.planes > 1) d.add(284, fixture::SHORT, {2});
    d.add(322, fixture::SHORT, {g.tileWidth}).add(323, fixture::SHORT, {g.tileLength});
    std::vector<uint64_t> offsets, counts;
    for (size_t i = 0; i < t.tiles.size(); ++i) {
        if (!t.tiles[i].listed) continue;
        offsets.push_back(t.tiles[i].offset != 0 ? t.tiles[i].offset : tiff.blobOffset(blobs[i]));
        if (counts.size() < t.countsListed) counts.push_back(t.tiles[i].data.size());
    }
    for (size_t i = 0; i < t.extraOffsets; ++i) {
        offsets.push_back(offsets.back());
        counts.push_back(counts.back());
    }
    d.add(324, fixture::LONG, offsets);
    if (t.counts) d.add(325, fixture::LONG, counts);
    return tiff.build();
}

// What the decoder must deliver: each plane's bytes of a row as far as its
// tile holds them, 0 after; each call's result and status.
struct Expected {
    Bytes pixels;
    std::vector<int32_t> results, status;
};

// The bytes of tile `i` that the page can read: none for a tile the arrays
// do not list, that stands past the file, or whose count is not given.
size_t readable(const Tiles &t, size_t i) {
    const Tile &tile = t.tiles[i];
    if (!tile.listed || tile.offset != 0) return 0;
    size_t listedBefore = 0;
    for (size_t k = 0; k < i; ++k) listedBefore += t.tiles[k].listed;
    return t.counts && listedBefore >= t.countsListed ? 0 : tile.data.size();
}

Expected expected(const Geometry &g, const Tiles &t) {
    Expected e;
    const uint32_t planes = g.planes;
    e.pixels.assign(size_t(g.width) * planes * g.height, 0);
    for (uint32_t y = 0; y < g.height; ++y) {
        int data = 0, missing = 0;
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t tx = 0; tx < g.across(); ++tx) {
                const size_t i = (size_t(p) * g.down() + y / g.tileLength) * g.across() + tx;
                const size_t have = readable(t, i), first = size_t(y % g.tileLength) * g.tileWidth;
                data += have >= first + g.tileWidth;
                missing += have <= first;
                for (uint32_t x = tx * g.tileWidth; x < (tx + 1) * g.tileWidth && x < g.width; ++x) {
                    const size_t at = first + (x - tx * g.tileWidth);
                    if (at < have) e.pixels[(size_t(y) * g.width + x) * planes + p] = t.tiles[i].data[at];
                }
            }
        const int parts = int(planes * g.across());
        e.status.push_back(data == parts ? SRC_ROW_DATA : missing == parts ? SRC_ROW_MISSING : SRC_ROW_PARTIAL);
        e.results.push_back(missing == parts ? -1 : int32_t(y));
    }
    e.results.push_back(-1); // the call after the last row
    e.status.push_back(SRC_ROW_NONE);
    return e;
}

struct Case {
    const char *what;
    std::function<void(const Geometry &, Tiles &)> change;
};

TEST(Tiles, RowsAsFarAsEachTileHoldsThenFill) {
    const Case cases[] = {
        {"every tile whole", [](const Geometry &, Tiles &) {}},
        {"the last tile not listed", [](const Geometry &, Tiles &t) { t.tiles.back().listed = false; }},
        {"offsets beyond the image's tiles", [](const Geometry &, Tiles &t) { t.extraOffsets = 3; }},
        {"a tile past the end of the file", [](const Geometry &, Tiles &t) { t.tiles[1].offset = 0x7FFFFF00; }},
        {"a short tile", [](const Geometry &g, Tiles &t) {
             t.tiles[g.across()].data.resize(3 * g.tileWidth + 5);
         }},
        {"an empty tile", [](const Geometry &, Tiles &t) { t.tiles[0].data.clear(); }},
        {"byte counts for the first band only", [](const Geometry &g, Tiles &t) { t.countsListed = g.across(); }},
        {"no byte counts: each tile runs to the next", [](const Geometry &, Tiles &t) { t.counts = false; }},
        {"the last band's tiles all empty", [](const Geometry &g, Tiles &t) {
             for (uint32_t p = 0; p < g.planes; ++p)
                 for (uint32_t c = 0; c < g.across(); ++c) t.tiles[(p + 1) * g.perPlane() - 1 - c].data.clear();
         }},
    };
    for (const Geometry &g : kGeometries)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << g.name << ": " << c.what);
            Tiles tiles = wholeTiles(g);
            c.change(g, tiles);
            const Expected want = expected(g, tiles);
            refhost::DeliveryOptions options;
            options.report = true;
            std::string problems;
            const refhost::DeliveredDocument doc = refhost::deliverAll(
                refhost::linkedPlugin(), refhost::Stream::fromBytes(build(g, tiles)), options, {}, &problems);
            EXPECT_EQ(problems, "");
            ASSERT_EQ(doc.pages.size(), 1u);
            const refhost::DeliveredPage &page = doc.pages[0];
            EXPECT_EQ(page.results, want.results);
            EXPECT_EQ(page.rowStatus, want.status);
            EXPECT_TRUE(page.pixels == want.pixels);
        }
}

} // namespace

namespace {

// A page 2^20 + 5 pixels wide and 2 rows high in one layout, in strips or
// in one tile column as wide as the page (tiles 2^20 + 16 wide): its data
// holds a few bytes only, so the rows come as fill where it ends.
struct WideLayout {
    const char *name;
    uint16_t bits, samples, photometric;
    bool planes; // PlanarConfiguration 2
    bool mapped; // not delivered as stored
};

const WideLayout kWideLayouts[] = {
    {"rgba16", 16, 4, 2, false, true},      {"rgb16_planes", 16, 3, 2, true, true},
    {"grey16_alpha", 16, 2, 1, false, true}, {"grey16", 16, 1, 1, false, true},
    {"rgb8", 8, 3, 2, false, false},         {"rgba8", 8, 4, 2, false, true},
    {"cmyk8_planes", 8, 4, 5, true, true},   {"grey2", 2, 1, 1, false, true},
    {"bilevel", 1, 1, 0, false, false},
};

constexpr uint32_t kWideWidth = (1u << 20) + 5, kWideTileWidth = (1u << 20) + 16;

Bytes widePage(const WideLayout &l, bool tiled, size_t *entries) {
    const uint32_t planes = l.planes ? l.samples : 1;
    fixture::Tiff tiff('I');
    std::vector<int> blobs;
    for (uint32_t p = 0; p < planes; ++p) blobs.push_back(tiff.blob(Bytes(64, uint8_t(0x35 + p))));
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::LONG, {kWideWidth}).add(257, fixture::SHORT, {2});
    d.add(258, fixture::SHORT, std::vector<uint64_t>(l.samples, l.bits)).add(259, fixture::SHORT, {1});
    d.add(262, fixture::SHORT, {l.photometric}).add(277, fixture::SHORT, {l.samples});
    if (l.planes) d.add(284, fixture::SHORT, {2});
    if (l.samples == 4 && l.photometric == 2) d.add(338, fixture::SHORT, {2});
    if (l.samples == 2) d.add(338, fixture::SHORT, {2});
    if (tiled) {
        d.add(322, fixture::LONG, {kWideTileWidth}).add(323, fixture::SHORT, {16});
        d.tileOffsets(blobs).tileByteCounts(blobs);
    } else {
        d.add(278, fixture::SHORT, {2}).stripOffsets(blobs).stripByteCounts(blobs);
    }
    *entries = d.entries.size();
    return tiff.build();
}

size_t peakOf(const Bytes &file) {
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    refhost::Walk walk(doc, {});
    while (walk.next()) {
    }
    EXPECT_EQ(walk.pages().size(), 1u);
    doc.close();
    EXPECT_EQ(doc.problems(), "");
    return doc.services().peakBytes();
}

} // namespace

// One tile column spanning the page holds what the same page in strips
// holds, and a stored tile row for a page delivered as stored (a strip
// page decodes such rows where they are delivered): within 65536 + 12 x the
// tiled width + 12 x entries for every layout of at most 64 bits a pixel.
TEST(Tiles, OneColumnAsWideAsThePageHoldsAsStripsDo) {
    for (const WideLayout &l : kWideLayouts) {
        SCOPED_TRACE(l.name);
        size_t entries = 0;
        const size_t strips = peakOf(widePage(l, false, &entries));
        const size_t tiles = peakOf(widePage(l, true, &entries));
        const size_t storedPixel = size_t(l.bits) * l.samples;
        // The tile's pixels past the page: its stored row and half of it again.
        const size_t wider = (kWideTileWidth - kWideWidth) * storedPixel * 3 / 16;
        const size_t tileRow = (size_t(kWideTileWidth) * storedPixel + 7) / 8;
        EXPECT_LE(tiles, strips + (l.mapped ? wider : tileRow) + 1024) << strips;
        EXPECT_LE(tiles, 65536 + 12 * size_t(kWideTileWidth) + 12 * entries);
    }
}
