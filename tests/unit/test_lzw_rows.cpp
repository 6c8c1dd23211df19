// LZW rows: hand-made code streams for the table's edge cases (the code that
// names the entry about to be made, Clear in mid-stream, a full table, the
// reversed bit order), the ends of the data (EndOfInformation, a code beyond
// the table, a strip cut inside a code, a zero-length strip, endless Clears),
// strings that run on over several rows, and the window's edges anywhere.
// Every source runs under the reference host's accounting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_pictures.h"
#include "hand_source.h"

using handsrc::HandSource;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes codes(std::initializer_list<uint32_t> list, bool oldOrder = false) {
    samples::LzwWriter w(oldOrder);
    w.codes(list);
    return w.bytes();
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

handsrc::PageShape lzwPage(int32_t rowBytes, int32_t height, int32_t rowsPerStrip = 0) {
    handsrc::PageShape shape;
    shape.width = rowBytes;
    shape.height = height;
    shape.bitsPerPixel = 8;
    shape.rowsPerStrip = rowsPerStrip;
    shape.compression = tifsrc::Compression::Lzw;
    return shape;
}

struct Decoded {
    std::vector<int32_t> results;
    Bytes bytes; // every row's bytes, one after the other
    std::string problems;
};

// Every row of a page over the given strips, read through a window of
// `capacity` bytes.
Decoded decode(const Bytes &file, const std::vector<handsrc::Strip> &strips, const handsrc::PageShape &shape,
               int32_t capacity = tifsrc::kWindowData) {
    Decoded d;
    HandSource h(file, strips);
    h.src->window.capacity = capacity;
    EXPECT_TRUE(h.startPage(shape));
    Bytes row;
    for (int32_t r = 0; r < shape.height; ++r) {
        d.results.push_back(h.row(row));
        d.bytes.insert(d.bytes.end(), row.begin(), row.end());
    }
    d.problems = h.releaseAll();
    return d;
}

Decoded decodeStrip(const Bytes &strip, const handsrc::PageShape &shape, int32_t capacity = tifsrc::kWindowData) {
    return decode(strip, {{0, uint32_t(strip.size())}}, shape, capacity);
}

std::vector<int32_t> indices(int32_t n) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

} // namespace

TEST(LzwRows, HandMadeStreams) {
    struct Case {
        const char *what;
        Bytes strip;
        int32_t rowBytes;
        std::string bytes;            // every row, fill (0) included
        std::vector<int32_t> results; // -1: a row the data did not reach
    };
    const std::string fill(1, '\0');
    const Case cases[] = {
        // 258 = "ab" and 259 = "ba" are made by the codes after them; 260 and
        // 261 name the entry about to be made: the last string and its first byte.
        {"KwKwK", codes({256, 'a', 'b', 258, 260, 261, 257}), 11, "ab" "ab" "aba" "abaa", {0}},
        {"Clear in mid-stream", codes({256, 'x', 'y', 258, 256, 'p', 'q', 258, 257}), 4, "xyxy" "pqpq", {0, 1}},
        {"no Clear at the start: the table as a Clear leaves it", codes({'a', 'b', 258, 257}), 4, "abab", {0}},
        {"Clear after Clear", codes({256, 256, 256, 'a', 'b', 257}), 2, "ab", {0}},
        {"EndOfInformation inside a row", codes({256, 'a', 257, 'b'}), 2, "a" + fill + fill + fill, {0, -1}},
        {"a code beyond the next entry", codes({256, 'a', 'b', 'c', 262, 'd'}), 4, "abc" + fill + fill + fill + fill + fill,
         {0, -1}},
        {"the code of the entry about to be made, right after a Clear", codes({256, 258, 'a'}), 1, fill, {-1}},
        {"EndOfInformation where a row begins", codes({256, 'a', 'b', 257, 'c'}), 2, "ab" + fill + fill, {0, -1}},
        // The last string is longer than the rest of the row: its rest
        // begins the next rows, and the codes after it follow.
        {"strings that run on over rows", codes({256, 'a', 'b', 258, 260, 261, 'z', 257}), 3,
         "aba" "bab" "aab" "aaz", {0, 1, 2, 3}},
        {"the old bit order", codes({256, 'a', 'b', 258, 257}, true), 4, "abab", {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t rows = int32_t(c.results.size());
        const Decoded d = decodeStrip(c.strip, lzwPage(c.rowBytes, rows));
        EXPECT_EQ(d.bytes, text(c.bytes));
        EXPECT_EQ(d.results, c.results);
        EXPECT_EQ(d.problems, "");
    }
}

TEST(LzwRows, TheStripEndingInsideACodeEndsItsData) {
    samples::LzwWriter w;
    w.codes({256, 'a', 'b', 'c'});
    Bytes strip = w.bytes(); // 36 bits in 5 bytes
    strip.pop_back();        // 'c' loses its last 5 bits
    const Decoded d = decodeStrip(strip, lzwPage(4, 2));
    EXPECT_EQ(d.bytes, Bytes({'a', 'b', 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(d.results, std::vector<int32_t>({0, -1}));
}

TEST(LzwRows, EachStripIsACodeStreamOfItsOwn) {
    // Strip 0 ends in mid-row without EndOfInformation and leaves a string
    // for the next row; strip 1 has no bytes; strip 2 begins without Clear
    // and uses entry 258 of its own table.
    const Bytes first = codes({256, 'a', 'b', 258});
    const Bytes third = codes({'x', 'y', 258, 257});
    Bytes file = first;
    file.insert(file.end(), third.begin(), third.end());
    const std::vector<handsrc::Strip> strips = {{0, uint32_t(first.size())},
                                                {uint32_t(file.size()), 0},
                                                {uint32_t(first.size()), uint32_t(third.size())}};
    const Decoded d = decode(file, strips, lzwPage(3, 6, 2));
    EXPECT_EQ(d.bytes, Bytes({'a', 'b', 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'x', 'y', 0, 0}));
    EXPECT_EQ(d.results, std::vector<int32_t>({0, 1, -1, -1, 4, 5}));
    EXPECT_EQ(d.problems, "");
}

TEST(LzwRows, SixteenClearsInARowAreReadAndSeventeenEndTheData) {
    for (int clears : {16, 17}) {
        SCOPED_TRACE(clears);
        samples::LzwWriter w;
        w.codes({256, 'a'});
        for (int i = 0; i < clears; ++i) w.code(256);
        w.codes({'b', 257});
        const Decoded d = decodeStrip(w.bytes(), lzwPage(2, 1));
        EXPECT_EQ(d.bytes, clears == 16 ? text("ab") : Bytes({'a', 0}));
    }
}

TEST(LzwRows, AFullTableTakesCodesWithoutMakingEntries) {
    // 3839 one-byte codes make entries 258 to 4095: entry k is bytes k - 258
    // and k - 257.  The codes after them name entries as they stand.
    samples::LzwWriter w;
    w.code(256);
    Bytes want;
    auto literal = [](int i) { return uint32_t((i * 7 + i / 256) & 0xFF); };
    for (int i = 0; i < 3839; ++i) {
        w.code(literal(i));
        want.push_back(uint8_t(literal(i)));
    }
    ASSERT_EQ(w.nextEntry(), 4096);
    w.codes({4095, 300, 4095, 257});
    for (int k : {4095, 300, 4095}) {
        if (k < 256) {
            want.push_back(uint8_t(k));
            continue;
        }
        want.push_back(uint8_t(literal(k - 258)));
        want.push_back(uint8_t(literal(k - 257)));
    }
    const int32_t rowBytes = int32_t(want.size());
    const Decoded d = decodeStrip(w.bytes(), lzwPage(rowBytes, 1));
    EXPECT_EQ(d.bytes, want);
    EXPECT_EQ(d.results, std::vector<int32_t>({0}));
}

// Pictures coded by the test coder come back whole through windows that
// end anywhere and rows of any size, so that codes and strings cross both
// edges at every offset; in both bit orders.
TEST(LzwRows, RoundTripsAcrossWindowAndRowEdges) {
    std::vector<std::pair<const char *, Bytes>> pictures;
    pictures.push_back({"mixed", samples::samplesOf(97, 61, 8, 3)});
    Bytes runs;
    for (int i = 0; i < 9000; ++i) runs.push_back(uint8_t((i / 700) % 2 ? 0xFF : i % 251 == 0 ? 0x11 : 0x00));
    pictures.push_back({"long runs", runs});
    Bytes noise(7000);
    uint32_t seed = 99;
    for (uint8_t &b : noise) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
    pictures.push_back({"noise: tables fill and Clear", noise});
    for (const auto &[name, data] : pictures)
        for (bool oldOrder : {false, true})
            for (int32_t rowBytes : {1, 3, 17, 300})
                for (int32_t capacity : {1, 7, 130, tifsrc::kWindowData}) {
                    SCOPED_TRACE(testing::Message() << name << (oldOrder ? ", old order" : "") << ", rows of "
                                                    << rowBytes << ", window " << capacity);
                    const int32_t rows = int32_t(data.size()) / rowBytes;
                    const Bytes want(data.begin(), data.begin() + rows * rowBytes);
                    const Decoded d = decodeStrip(samples::codeLzw(data, oldOrder), lzwPage(rowBytes, rows), capacity);
                    ASSERT_EQ(d.bytes, want);
                    ASSERT_EQ(d.results, indices(rows));
                    ASSERT_EQ(d.problems, "");
                }
}

TEST(LzwRows, ThePredictorLeavesTheFillOfAPartialRow) {
    // Rows of 6 grey bytes, differenced; the second row's data ends after
    // 4 bytes: those are summed, the 2 after them stay fill.
    const Bytes pixels = {10, 20, 30, 40, 50, 60, 7, 7, 9, 200, 201, 202};
    const Bytes stored = samples::differenced(pixels, 6, 1);
    samples::LzwWriter w;
    w.code(256);
    for (int i = 0; i < 10; ++i) w.code(stored[size_t(i)]);
    w.code(257);
    handsrc::PageShape shape = lzwPage(6, 2);
    shape.horizontalPredictor = true;
    const Decoded d = decodeStrip(w.bytes(), shape);
    EXPECT_EQ(d.bytes, Bytes({10, 20, 30, 40, 50, 60, 7, 7, 9, 200, 0, 0}));
    EXPECT_EQ(d.results, std::vector<int32_t>({0, 1}));
}

TEST(LzwRows, AStateThatCannotBeMadeLeavesNothing) {
    const Bytes strip = codes({256, 'a', 257});
    HandSource h(strip, {{0, uint32_t(strip.size())}});
    refhost::FaultPlan plan;
    plan.failAllocation = h.services.allocationCalls() + 1;
    h.services.setPlan(plan);
    EXPECT_FALSE(h.startPage(lzwPage(1, 1)));
    EXPECT_EQ(h.src->decoding.block, nullptr);
    EXPECT_EQ(h.releaseAll(), "");
}
