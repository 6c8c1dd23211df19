// PackBits rows: runs, no-op headers, runs that cross a row's end, refills
// inside a run, and the ends of the data.
#include <gtest/gtest.h>

#include <cstring>

#include "hand_source.h"

using handsrc::HandSource;
using Bytes = std::vector<uint8_t>;

namespace {

handsrc::PageShape packBitsPage(int32_t width, int32_t height, int32_t bitsPerPixel = 8) {
    handsrc::PageShape shape;
    shape.width = width;
    shape.height = height;
    shape.bitsPerPixel = bitsPerPixel;
    shape.compression = tifsrc::Compression::PackBits;
    return shape;
}

// Decodes `rows` rows of rowBytes bytes (8-bit pixels) from one strip.
struct Decoded {
    std::vector<int32_t> results;
    std::vector<Bytes> rows;
    std::string problems;
    uint64_t reads = 0; // stream reads after the open's
};

Decoded decode(const Bytes &strip, int32_t rowBytes, int32_t rows, int32_t calls, bool reversed = false) {
    Decoded d;
    HandSource h(strip, {{0, uint32_t(strip.size())}});
    handsrc::PageShape shape = packBitsPage(rowBytes, rows);
    shape.fillOrderReversed = reversed;
    EXPECT_TRUE(h.startPage(shape));
    const uint64_t before = h.stream->readCalls();
    for (int32_t i = 0; i < calls; ++i) {
        Bytes row;
        d.results.push_back(h.row(row));
        d.rows.push_back(row);
    }
    d.reads = h.stream->readCalls() - before;
    d.problems = h.releaseAll();
    return d;
}

uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

} // namespace

TEST(PackBits, RunsMakeRows) {
    struct Case {
        const char *what;
        int32_t rowBytes;
        Bytes strip;
        std::vector<Bytes> rows;
    };
    const Case cases[] = {
        {"one literal run fills the row", 8, {7, 1, 2, 3, 4, 5, 6, 7, 8}, {{1, 2, 3, 4, 5, 6, 7, 8}}},
        {"repeat run", 4, {0xFD, 0xAA}, {{0xAA, 0xAA, 0xAA, 0xAA}}},
        {"no-op header between runs", 4, {0x01, 9, 8, 0x80, 0xFF, 7}, {{9, 8, 7, 7}}},
        {"repeat past the row's end is dropped", 4, {0xF9, 0x33, 0x03, 1, 2, 3, 4}, {{0x33, 0x33, 0x33, 0x33}, {1, 2, 3, 4}}},
        {"literal past the row's end is dropped", 2, {0x03, 1, 2, 3, 4, 0xFF, 5}, {{1, 2}, {5, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.strip, c.rowBytes, int32_t(c.rows.size()), int32_t(c.rows.size()));
        EXPECT_EQ(d.rows, c.rows);
        for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(d.results[r], int32_t(r));
        EXPECT_EQ(d.problems, "");
    }
}

TEST(PackBits, MalformedRunsCrossingSmallRowsWriteNothingPastTheRow) {
    // A 128-byte run in a row of 1 or 2 bytes: the guard behind the host's
    // row catches a write past it.
    Bytes strip = {0x7F};
    for (int i = 0; i < 128; ++i) strip.push_back(uint8_t(i));
    strip.push_back(0x81);
    strip.push_back(0xEE);
    strip.push_back(0x00);
    strip.push_back(0x44);
    for (int32_t rowBytes : {1, 2}) {
        SCOPED_TRACE(rowBytes);
        const Decoded d = decode(strip, rowBytes, 3, 3);
        EXPECT_EQ(d.problems, "");
        EXPECT_EQ(d.rows[0], Bytes(strip.begin() + 1, strip.begin() + 1 + rowBytes));
        EXPECT_EQ(d.rows[1], Bytes(size_t(rowBytes), 0xEE));
        EXPECT_EQ(d.rows[2][0], 0x44);
    }
}

TEST(PackBits, RepeatHeaderAsTheLastByteInTheWindowRefillsForItsValue) {
    // A 3-byte literal row, then rows of "0xFF v" pairs: the header of the
    // row after 10238 pairs stands at byte 20479, its value is the strip's
    // first byte beyond the window.
    const int32_t pairs = 10300;
    Bytes strip = {0x01, 0xA0, 0xA1};
    for (int32_t i = 0; i < pairs; ++i) {
        strip.push_back(0xFF);
        strip.push_back(uint8_t(i * 3 + 1));
    }
    ASSERT_EQ(strip[20479], 0xFF);
    const Decoded d = decode(strip, 2, pairs + 1, pairs + 1);
    // Row 0 is the literal's first two bytes; its third byte is dropped.
    EXPECT_EQ(d.rows[0], Bytes({0xA0, 0xA1}));
    bool allRight = true;
    for (int32_t i = 0; i < pairs; ++i) {
        const uint8_t v = uint8_t(i * 3 + 1);
        if (d.results[size_t(i + 1)] != i + 1 || d.rows[size_t(i + 1)] != Bytes({v, v})) {
            ADD_FAILURE() << "row " << i + 1;
            allRight = false;
            break;
        }
    }
    EXPECT_TRUE(allRight);
}

TEST(PackBits, LiteralRunsLongerThanTheWindowHoldsAreCopiedPieceByPiece) {
    // A window of 5 bytes: every literal of 16 bytes crosses several refills.
    Bytes strip, want;
    for (int r = 0; r < 6; ++r) {
        strip.push_back(15);
        for (int i = 0; i < 16; ++i) {
            strip.push_back(uint8_t(r * 16 + i));
            want.push_back(uint8_t(r * 16 + i));
        }
    }
    HandSource h(strip, {{0, uint32_t(strip.size())}});
    h.src->window.capacity = 5;
    ASSERT_TRUE(h.startPage(packBitsPage(16, 6)));
    Bytes row;
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(h.row(row), r);
        EXPECT_EQ(row, Bytes(want.begin() + r * 16, want.begin() + r * 16 + 16)) << "row " << r;
    }
    EXPECT_EQ(h.releaseAll(), "");
}

TEST(PackBits, ALiteralCutShortByTheStripEndEndsInBlankBytes) {
    // The literal run asks for 4 bytes where the strip holds 1: the byte it
    // had is kept, the rest is blank (0 on this 8-bit page), never what an
    // earlier use left in the window, and the strip is not read again.
    HandSource h({0x03, 0xAB}, {{0, 2}});
    std::memset(h.src->window.buffer, 0xEE, tifsrc::kWindowData);
    ASSERT_TRUE(h.startPage(packBitsPage(4, 2)));
    Bytes row;
    EXPECT_EQ(h.row(row), 0);
    EXPECT_EQ(row, Bytes({0xAB, 0x00, 0x00, 0x00}));
    const uint64_t reads = h.stream->readCalls();
    EXPECT_EQ(h.row(row), -1) << "a row the data never reached";
    EXPECT_EQ(row, Bytes(4, 0x00));
    EXPECT_EQ(h.stream->readCalls(), reads);
    EXPECT_EQ(h.releaseAll(), "");
}

TEST(PackBits, FillOrderTwoReversesHeadersAndDataAlike) {
    const Bytes stored = {reversed(0xFD), reversed(0xAA), reversed(0x01), reversed(0x12), reversed(0x34)};
    const Decoded d = decode(stored, 6, 1, 1, true);
    EXPECT_EQ(d.rows[0], Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0x12, 0x34}));
}

TEST(PackBits, AfterTheLastRowCallsReturnMinusOneAndWriteNothing) {
    const Decoded d = decode({0x01, 5, 6, 0xFF, 7}, 2, 2, 4);
    EXPECT_EQ(d.results, std::vector<int32_t>({0, 1, -1, -1}));
    EXPECT_EQ(d.rows[2], Bytes({0x5A, 0x5A}));
    EXPECT_EQ(d.rows[3], Bytes({0x5A, 0x5A}));
}

TEST(PackBits, DataThatEndsGivesMinusOneAndNoCallRunsWithoutEnd) {
    // Only no-op headers, or an empty strip: every row ends, and once the
    // strip's data is spent nothing is read again.
    struct Case {
        const char *what;
        Bytes strip;
    };
    const Case cases[] = {{"no-op headers only", Bytes(30000, 0x80)}, {"empty strip", Bytes()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.strip, 4, 3, 4);
        EXPECT_EQ(d.results, std::vector<int32_t>({-1, -1, -1, -1}));
        EXPECT_LE(d.reads, 1u);
        EXPECT_EQ(d.problems, "");
    }
}

TEST(PackBits, AddedRowsAreFillRows) {
    HandSource h({0x01, 0xF0, 0x0F}, {{0, 3}});
    ASSERT_TRUE(h.startPage(packBitsPage(13, 1, 1)));
    tifsrc::RowFrame &frame = h.src->decoding.frame;
    frame.extraRows = 1;
    frame.extraBits = 3;
    frame.fillByte = 0xFF;
    Bytes row;
    EXPECT_EQ(h.row(row), 0);
    EXPECT_EQ(row, Bytes({0xF0, 0x0F}));
    EXPECT_EQ(h.row(row), 1);
    EXPECT_EQ(row, Bytes({0xFF, 0xFF}));
    EXPECT_EQ(h.row(row, 0), -1);
    EXPECT_EQ(row, Bytes({0x00, 0x07})) << "only the added bits are set past the end";
    EXPECT_EQ(h.releaseAll(), "");
}

TEST(PackBits, ExtraSamplesAreDroppedAfterUnpacking) {
    // RGB stored with a fourth sample: rows of 2 pixels, 8 stored bytes,
    // unpacked into a stored row of their own.
    HandSource h({0xFE, 9, 0x01, 1, 2, 0xFF, 3, 0x00, 4}, {{0, 9}});
    handsrc::PageShape shape = packBitsPage(2, 1, 24);
    shape.storedSamples = 4;
    ASSERT_TRUE(h.startPage(shape));
    ASSERT_NE(h.src->decoding.storedRow, nullptr);
    Bytes row;
    EXPECT_EQ(h.row(row), 0);
    EXPECT_EQ(row, Bytes({9, 9, 9, 2, 3, 3}));
    EXPECT_EQ(h.releaseAll(), "");
}

TEST(PackBits, AStateThatCannotBeMadeLeavesNothing) {
    HandSource h({0}, {{0, 1}});
    refhost::FaultPlan plan;
    plan.failAllocation = h.services.allocationCalls() + 1;
    h.services.setPlan(plan);
    EXPECT_FALSE(h.startPage(packBitsPage(10, 1)));
    EXPECT_EQ(h.src->decoding.block, nullptr);
    EXPECT_EQ(h.releaseAll(), "");
}
