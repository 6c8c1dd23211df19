// Bounded work on hostile data: every row decoder call takes a bounded number
// of bytes and stream calls, whatever the strip data (all zeros, all ones,
// zero-length runs, endless make-up codes and EOLs, endless -128 PackBits
// headers, Group 4 modes that move back and forth) and whatever the strip
// table says (byte counts of 0 or of 2^31 and more, offsets beyond the end
// of the file), endless LZW Clears and LZW strings that grow to the longest
// the table holds; a page's work grows linearly with its height; a directory
// chain that loops, or a long one, costs the open a bounded number of reads.
// Work is measured through the reference host's stream counters, never in
// time; the walk's stream refuses everything past a cap, so a runaway loop
// ends and is reported instead of hanging the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../fuzz/contract_walk.h"
#include "sample_pictures.h"
#include "tiff_builder.h"

namespace {

using hostile::EventType;
using hostile::WalkOptions;
using hostile::WalkResult;

struct Coding {
    const char *name;
    uint16_t compression;
    int64_t t4Options; // -1: no tag
};

constexpr Coding kCodings[] = {
    {"raw", 1, -1},        {"packbits", 32773, -1}, {"mh", 2, -1},
    {"g3", 3, 0},          {"g3_fill", 3, 4},       {"g4", 4, -1},
    {"lzw", 5, -1},
};

// `pattern` ('0'/'1', spaces ignored) repeated to fill n bytes.
std::vector<uint8_t> repeatBits(const std::string &pattern, size_t n) {
    std::string bits;
    for (char c : pattern)
        if (c == '0' || c == '1') bits += c;
    std::string all;
    while (all.size() < n * 8) all += bits;
    all.resize(n * 8);
    return fixture::bits(all);
}

std::vector<uint8_t> repeatByte(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }

// n bytes of LZW code streams whose every code names the entry about to be
// made: strings one byte longer each time, up to the longest a table holds,
// then a Clear and again.
std::vector<uint8_t> lzwGrowingStrings(size_t n) {
    samples::LzwWriter w;
    while (w.bitCount() < n * 8) {
        w.codes({256, 0});
        for (uint32_t c = 258; c < 4096 && w.bitCount() < n * 8; ++c) w.code(c);
    }
    std::vector<uint8_t> out = w.bytes();
    out.resize(n);
    return out;
}

struct PageShape {
    uint32_t width = 1728, height = 64;
    uint32_t rowsPerStrip = 0; // 0: one strip
    uint16_t bitsPerSample = 1;
};

// A one-page file whose strips all hold `data`.
std::vector<uint8_t> build(const Coding &coding, const std::vector<uint8_t> &data, const PageShape &shape = {}) {
    fixture::Tiff tiff('I');
    fixture::PageSpec layout;
    layout.width = shape.width;
    layout.height = shape.height;
    layout.bitsPerSample = shape.bitsPerSample;
    layout.compression = coding.compression;
    layout.t4Options = coding.t4Options;
    layout.rowsPerStrip = shape.rowsPerStrip;
    uint32_t strips = shape.rowsPerStrip ? (shape.height + shape.rowsPerStrip - 1) / shape.rowsPerStrip : 1;
    for (uint32_t i = 0; i < strips; ++i) layout.strips.push_back(data);
    fixture::addPage(tiff, layout);
    return tiff.build();
}

WalkOptions allRows() {
    WalkOptions o;
    o.maxCallsPerPage = 1 << 20;
    o.maxPixelBytesPerPage = int64_t(1) << 30;
    o.streamByteCap = uint64_t(256) << 20;
    return o;
}

std::string report(const WalkResult &w) {
    std::string out;
    for (const std::string &e : w.errors) out += e + "\n";
    if (!w.problems.empty()) out += "accounting: " + w.problems;
    return out;
}

// Bytes the stream delivered during the row calls of page `page`, and how many calls.
std::pair<uint64_t, uint64_t> rowWork(const WalkResult &w, int32_t page = 0) {
    uint64_t bytes = 0, calls = 0;
    for (const hostile::Event &e : w.events)
        if (e.type == EventType::Row && e.page == page) {
            bytes += e.callBytes;
            ++calls;
        }
    return {bytes, calls};
}

// Runs a page through the contract: it must open, deliver every row and stay
// within the walk's per-call budget; returns the walk for further checks.
WalkResult runPage(const std::vector<uint8_t> &file, const std::string &what) {
    WalkResult w = hostile::walkContract(file, allRows());
    EXPECT_EQ(report(w), "") << what;
    EXPECT_TRUE(w.opened) << what;
    if (!w.pages.empty()) {
        EXPECT_TRUE(w.pages[0].allRowsTaken) << what;
    }
    return w;
}

struct Pattern {
    const char *name;
    std::vector<uint8_t> data;
};

std::vector<Pattern> hostilePatterns() {
    const size_t n = 30000; // more than one window
    return {
        {"all_zeros", repeatByte(0x00, n)},
        {"all_ones", repeatByte(0xFF, n)},
        // White 0 then black 0, again and again: runs that never move.
        {"zero_length_runs", repeatBits("00110101 0000110111", n)},
        // Extended make-up 2560, the same word for both colours, without end.
        {"endless_makeup", repeatBits("000000011111", n)},
        // White make-up 1728 then black make-up 1728, alternating.
        {"alternating_makeup", repeatBits("010011011 0000001100101", n)},
        {"endless_eols", repeatBits("000000000001", n)},
        // Fill bits before every EOL, sixteen zeros at a time.
        {"eols_with_fill", repeatBits("0000000000000000 000000000001", n)},
        // Bad codes: eight zeros and then a 1 in the wrong place.
        {"bad_codes", repeatBits("000000001000 0000000001", n)},
        // Group 4: VR3 and VL3 in turn, a0 moving right and left.
        {"g4_back_and_forth", repeatBits("0000011 0000010", n)},
        {"g4_vl3_at_left_edge", repeatBits("0000010", n)},
        {"g4_pass_modes", repeatBits("0001", n)},
        // Horizontal mode with white 0 and black 0: codPos grows, a0 stays.
        {"g4_empty_horizontal", repeatBits("001 00110101 0000110111", n)},
        // Horizontal mode with endless make-up codes in its white run.
        {"g4_horizontal_endless_makeup", repeatBits("001 000000011111", n)},
        // PackBits: the no-op header -128 and nothing else.
        {"packbits_endless_noop", repeatByte(0x80, n)},
        // PackBits: literal runs of 128 bytes crossing short rows.
        {"packbits_long_literals", repeatByte(0x7F, n)},
        {"packbits_long_repeats", repeatBits("10000001 10101010", n)},
        // LZW: Clear and nothing else; strings that grow until the table is full.
        {"lzw_endless_clears", repeatBits("100000000", n)},
        {"lzw_growing_strings", lzwGrowingStrings(n)},
    };
}

// Every decoder on every hostile pattern, in one strip and in several strips
// (the Group 4 strip logic moves on at strip boundaries).
TEST(BoundedWork, HostileStripData) {
    for (const Pattern &p : hostilePatterns())
        for (const Coding &c : kCodings)
            for (uint32_t rowsPerStrip : {0u, 5u}) {
                PageShape shape;
                shape.rowsPerStrip = rowsPerStrip;
                runPage(build(c, p.data, shape),
                        std::string(p.name) + " as " + c.name + (rowsPerStrip ? ", 5 rows per strip" : ""));
            }
}

// Narrow rows: runs and PackBits runs cross the row's end at every step.
TEST(BoundedWork, HostileDataOnNarrowRows) {
    PageShape shape;
    shape.width = 3;
    shape.height = 200;
    for (const Pattern &p : hostilePatterns())
        for (const Coding &c : kCodings) runPage(build(c, p.data, shape), std::string(p.name) + " as " + c.name + ", width 3");
}

// The strip table says what the stream cannot give: strips of byte count 0,
// byte counts of 2^31 and more, offsets beyond the end of the file.
TEST(BoundedWork, HostileStripTables) {
    struct Table {
        const char *name;
        std::vector<uint64_t> offsets; // 0: the strip's real offset
        std::vector<uint64_t> counts;  // 0 is a count of 0
    };
    const std::vector<uint8_t> data = repeatBits("0111 11 1000 0011", 600);
    const std::vector<Table> tables = {
        {"zero_counts", {0, 0, 0}, {0, 0, 0}},
        {"count_2_31", {0, 0, 0}, {0x80000000u, 0x80000000u, 0x80000000u}},
        {"count_all_ones", {0, 0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
        {"count_2_31_last", {0, 0, 0}, {600, 600, 0x80000001u}},
        {"offsets_beyond_file", {0x7FFFFFF0u, 0xFFFFFFF0u, 0x10000000u}, {600, 600, 600}},
        {"offsets_beyond_file_huge_counts", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u}},
    };
    for (const Table &t : tables)
        for (const Coding &c : kCodings) {
            fixture::Tiff tiff('I');
            std::vector<int> blobs;
            for (int i = 0; i < 3; ++i) blobs.push_back(tiff.blob(data));
            fixture::Directory &d = tiff.addDirectory();
            d.add(256, fixture::SHORT, {1728}).add(257, fixture::SHORT, {60}).add(258, fixture::SHORT, {1});
            d.add(259, fixture::SHORT, {c.compression}).add(262, fixture::SHORT, {0});
            std::vector<uint64_t> offsets;
            for (int i = 0; i < 3; ++i) offsets.push_back(t.offsets[size_t(i)] ? t.offsets[size_t(i)] : tiff.blobOffset(blobs[size_t(i)]));
            d.add(273, fixture::LONG, offsets).add(278, fixture::SHORT, {20}).add(279, fixture::LONG, t.counts);
            if (c.t4Options >= 0) d.add(292, fixture::LONG, {uint64_t(c.t4Options)});
            std::string what = std::string(t.name) + " as " + c.name;
            WalkResult w = hostile::walkContract(tiff.build(), allRows());
            EXPECT_EQ(report(w), "") << what;
            // A page that cannot be read at all may be refused; one that opens
            // delivers every row (fill rows or -1 where the data fails).
            for (const hostile::PageRecord &p : w.pages) EXPECT_TRUE(p.allRowsTaken) << what;
        }
}

// A tiled page whose tiles all hold `data`, with `counts` as every tile's
// byte count when given (0: the data's size).
std::vector<uint8_t> buildTiled(const Coding &coding, const std::vector<uint8_t> &data, uint32_t width, uint32_t height,
                                uint32_t tileWidth, uint32_t tileLength, uint64_t counts = 0) {
    fixture::Tiff tiff('I');
    const int blob = tiff.blob(data);
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::SHORT, {width}).add(257, fixture::SHORT, {height}).add(258, fixture::SHORT, {1});
    d.add(259, fixture::SHORT, {coding.compression}).add(262, fixture::SHORT, {0});
    if (coding.t4Options >= 0) d.add(292, fixture::LONG, {uint64_t(coding.t4Options)});
    const size_t tiles = size_t((width + tileWidth - 1) / tileWidth) * ((height + tileLength - 1) / tileLength);
    d.add(322, fixture::SHORT, {tileWidth}).add(323, fixture::SHORT, {tileLength});
    d.add(324, fixture::LONG, std::vector<uint64_t>(tiles, tiff.blobOffset(blob)));
    d.add(325, fixture::LONG, std::vector<uint64_t>(tiles, counts ? counts : data.size()));
    return tiff.build();
}

// Tiled pages: every hostile pattern in every tile, in bands of 16 rows and,
// on a page whose band is taller than the windows, by tile columns; and tile
// byte counts of 0 and of 2^31 and more.  A band's first row decodes the
// band, within the walk's budget for a band.
TEST(BoundedWork, HostileTileData) {
    struct Shape {
        const char *name;
        uint32_t width, height, tileWidth, tileLength;
    };
    const Shape shapes[] = {{"in bands", 1728, 64, 256, 16}, {"by tile columns", 600, 3000, 256, 3000}};
    for (const Shape &shape : shapes)
        for (const Coding &c : kCodings) {
            for (const Pattern &p : hostilePatterns())
                runPage(buildTiled(c, p.data, shape.width, shape.height, shape.tileWidth, shape.tileLength),
                        std::string(p.name) + " as " + c.name + ", tiled " + shape.name);
            const std::vector<uint8_t> data = repeatBits("0111 11 1000 0011", 600);
            for (uint64_t counts : {uint64_t(1), uint64_t(0x80000000u), uint64_t(0xFFFFFFFFu)})
                runPage(buildTiled(c, data, shape.width, shape.height, shape.tileWidth, shape.tileLength, counts),
                        std::string("tile counts ") + std::to_string(counts) + " as " + c.name + ", tiled " + shape.name);
        }
}

// A page's work is linear in its height: on data that keeps every decoder
// busy, the stream bytes per row of a tall page are no more than those of a
// short one (beyond a constant).
TEST(BoundedWork, PagesOfAnyHeightCostLinearWork) {
    for (const Pattern &p : hostilePatterns())
        for (const Coding &c : kCodings) {
            double perRow[2] = {0, 0};
            const uint32_t heights[2] = {300, 6000};
            for (int i = 0; i < 2; ++i) {
                PageShape shape;
                shape.width = 64;
                shape.height = heights[i];
                shape.rowsPerStrip = 100;
                WalkResult w = runPage(build(c, p.data, shape), std::string(p.name) + " as " + c.name);
                // All the stream gave for the page, priming and page selection included.
                auto calls = rowWork(w).second;
                ASSERT_GT(calls, 0u) << p.name << " as " << c.name;
                perRow[i] = double(w.bytesDelivered) / double(calls);
            }
            EXPECT_LE(perRow[1], perRow[0] * 1.5 + 64)
                << p.name << " as " << c.name << ": " << perRow[0] << " bytes per row at height 300, " << perRow[1]
                << " at height 6000";
        }
}

// Directory chains: the open reads each directory a bounded number of times.
TEST(BoundedWork, DirectoryChains) {
    auto tinyPage = [](fixture::Tiff &tiff, int blob) -> fixture::Directory & {
        fixture::Directory &d = tiff.addDirectory();
        d.add(256, fixture::SHORT, {8}).add(257, fixture::SHORT, {1}).add(258, fixture::SHORT, {1});
        d.add(259, fixture::SHORT, {1}).add(262, fixture::SHORT, {0});
        d.stripOffsets({blob}).stripByteCounts({blob});
        return d;
    };
    struct Chain {
        const char *name;
        int directories;
        int loopTo; // -1: no loop; else the last directory's next offset names this one
        int32_t pages; // pageCount expected when the open succeeds
    };
    const Chain chains[] = {
        {"loop_to_self", 1, 0, 1},      {"loop_to_first", 3, 0, 3},  {"loop_to_middle", 5, 2, 5},
        {"sixty_five", 65, -1, 65},     {"thousand", 1000, -1, 1000},
    };
    for (const Chain &chain : chains) {
        fixture::Tiff tiff('M');
        int blob = tiff.blob({0x5A});
        for (int i = 0; i < chain.directories; ++i) tinyPage(tiff, blob);
        if (chain.loopTo >= 0) tiff.directory(size_t(chain.directories - 1)).nextToDirectory(size_t(chain.loopTo));
        WalkOptions o = allRows();
        o.maxObjects = 4 * size_t(chain.directories) + 8;
        o.maxPages = size_t(chain.directories) + 4;
        o.gotoPages = {0, 1};
        o.plan.maxLiveBytes = uint64_t(64) << 20; // a chain followed round and round ends soon
        WalkResult w = hostile::walkContract(tiff.build(), o);
        EXPECT_EQ(report(w), "") << chain.name;
        ASSERT_FALSE(w.events.empty());
        const hostile::Event &open = w.events.front();
        // One seek and three reads per directory, the header, and page 1's values and strip.
        EXPECT_LE(open.callReads, 3u * uint64_t(chain.directories) + 16) << chain.name;
        EXPECT_LE(open.callSeeks, 1u * uint64_t(chain.directories) + 16) << chain.name;
        if (w.opened) {
            EXPECT_EQ(w.pageCount, chain.pages) << chain.name;
            EXPECT_EQ(w.pages.size(), size_t(chain.pages) + 2) << chain.name; // every page, then two jumps
        }
    }
}

// Strips larger than the window: a window's worth at a time within a strip,
// the next strip begun only at its first row, so that every pixel of a
// Group 4 page whose coded strips run past 20480 bytes comes through, as do
// those of the other codings.
TEST(BoundedWork, StripsLargerThanTheWindowAreReadWhole) {
    ASSERT_TRUE(samples::RunCodes::get().loaded);
    const int width = 1728, height = 360, rowsPerStrip = 120;
    std::vector<samples::Pixels> rows(static_cast<size_t>(height), samples::Pixels(static_cast<size_t>(width)));
    uint32_t seed = 12345;
    for (auto &row : rows)
        for (auto &px : row) {
            seed = seed * 1103515245u + 12345u;
            px = uint8_t((seed >> 16) & 1);
        }
    const std::vector<uint8_t> expected = samples::packBilevel(rows);
    for (uint16_t compression : {uint16_t(1), uint16_t(2), uint16_t(4), uint16_t(5), uint16_t(32773)}) {
        fixture::PageSpec layout;
        layout.width = width;
        layout.height = height;
        layout.compression = compression;
        layout.rowsPerStrip = rowsPerStrip;
        size_t largest = 0;
        for (const auto &strip : samples::splitRows(rows, rowsPerStrip)) {
            std::vector<uint8_t> coded = compression == 2   ? samples::codeMH(strip)
                                         : compression == 4 ? samples::codeG4(strip)
                                         : compression == 1 ? samples::packBilevel(strip)
                                         : compression == 5 ? samples::codeLzw(samples::packBilevel(strip))
                                                            : fixture::packBits(samples::packBilevel(strip), width / 8);
            largest = std::max(largest, coded.size());
            layout.strips.push_back(coded);
        }
        ASSERT_GT(largest, size_t(tifsrc::kWindowData)) << "compression " << compression;
        fixture::Tiff tiff('I');
        fixture::addPage(tiff, layout);
        std::string problems;
        refhost::DeliveredDocument doc =
            refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()), {}, {}, &problems);
        EXPECT_EQ(problems, "") << "compression " << compression;
        ASSERT_EQ(doc.pages.size(), 1u) << "compression " << compression;
        EXPECT_TRUE(doc.pages[0].complete) << "compression " << compression;
        EXPECT_TRUE(doc.pages[0].pixels == expected) << "compression " << compression;
    }
}

} // namespace
