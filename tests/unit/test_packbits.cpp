// PackBits rows: runs, no-op headers, runs that cross a row's end, refills
// inside a run, and the ends of the data.
#include <gtest/gtest.h>

#include <cstring>

#include "decoders/row_decoders.h"
#include "hand_source.h"

using handsrc::HandSource;
using tifsrc::decodePackBitsRow;
using tifsrc::setUpPackBits;
using Bytes = std::vector<uint8_t>;

namespace {

// Decodes `rows` rows of rowBytes bytes (8-bit pixels) from one strip; each
// delivered row is preceded in the result by the decoder's return value.
struct Decoded {
    std::vector<int32_t> results;
    std::vector<Bytes> rows;
    std::string problems;
};

Decoded decode(const Bytes &strip, int32_t rowBytes, int32_t rows, int32_t calls, int32_t fillOrder = 1) {
    Decoded d;
    HandSource h(strip, {{0, int32_t(strip.size())}});
    h.src.fillOrder = fillOrder;
    EXPECT_TRUE(h.startPage(rowBytes, rows, 8));
    EXPECT_EQ(setUpPackBits(&h.src), 1);
    for (int32_t i = 0; i < calls; ++i) {
        Bytes row;
        d.results.push_back(h.row(decodePackBitsRow, row));
        d.rows.push_back(row);
    }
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

TEST(PackBits, MalformedRunsCrossingSmallRowsWriteNothingPastTheBuffer) {
    // A 128-byte run in a row of 1 or 2 bytes reaches far beyond packRow's
    // 2 x rowBytes; the accounting's guard behind the block catches a write there.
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

TEST(PackBits, LiteralRunCutShortByTheStripEndGetsBlankBytes) {
    // The literal run asks for 4 bytes where the strip holds 1: after the
    // refill the window holds it, then the strip read again (header and
    // byte), and the run's last byte is no data.  It comes out 0 on this
    // 8-bit page, never as what an earlier use left in the window.
    HandSource h({0x03, 0xAB}, {{0, 2}});
    std::memset(h.src.window, 0xEE, tifsrc::kWindowSize);
    h.src.fillByte = 0xFF;
    ASSERT_TRUE(h.startPage(4, 1, 8));
    ASSERT_EQ(setUpPackBits(&h.src), 1);
    Bytes row;
    EXPECT_EQ(h.row(decodePackBitsRow, row), 0);
    EXPECT_EQ(row, Bytes({0xAB, 0x03, 0xAB, 0x00}));
}

TEST(PackBits, FillOrderTwoReversesHeadersAndDataAlike) {
    const Bytes stored = {reversed(0xFD), reversed(0xAA), reversed(0x01), reversed(0x12), reversed(0x34)};
    const Decoded d = decode(stored, 6, 1, 1, 2);
    EXPECT_EQ(d.rows[0], Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0x12, 0x34}));
}

TEST(PackBits, AfterTheLastRowThePreviousRowComesAgainWithMinusOne) {
    const Decoded d = decode({0x01, 5, 6, 0xFF, 7}, 2, 2, 4);
    EXPECT_EQ(d.results, std::vector<int32_t>({0, 1, -1, -1}));
    EXPECT_EQ(d.rows[2], Bytes({7, 7}));
    EXPECT_EQ(d.rows[3], Bytes({7, 7}));
}

TEST(PackBits, DataThatEndsGivesMinusOneAndNoCallRunsWithoutEnd) {
    // Only no-op headers: the last strip is read again and again, so each row
    // has to give up by itself.  An empty strip ends every row at once.
    struct Case {
        const char *what;
        Bytes strip;
    };
    const Case cases[] = {{"no-op headers only", Bytes(300, 0x80)}, {"empty strip", Bytes()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.strip, 4, 3, 4);
        EXPECT_EQ(d.results, std::vector<int32_t>({-1, -1, -1, -1}));
        EXPECT_EQ(d.problems, "");
    }
}

TEST(PackBits, FillRowsAreMadeInTheRowBuffer) {
    HandSource h({0x01, 0xF0, 0x0F}, {{0, 3}});
    ASSERT_TRUE(h.startPage(13, 1, 1));
    ASSERT_EQ(setUpPackBits(&h.src), 1);
    h.src.extraRows = 1;
    h.src.extraBits = 3;
    h.src.fillByte = 0xFF;
    Bytes row;
    EXPECT_EQ(h.row(decodePackBitsRow, row), 0);
    EXPECT_EQ(row, Bytes({0xF0, 0x0F}));
    EXPECT_EQ(h.row(decodePackBitsRow, row), 1);
    EXPECT_EQ(row, Bytes({0xFF, 0xFF}));
    EXPECT_EQ(h.row(decodePackBitsRow, row, 0), -1);
    EXPECT_EQ(row, Bytes({0xFF, 0xFF}));
}

TEST(PackBits, ExtraSamplesAreDroppedAfterUnpacking) {
    // RGB stored with a fourth sample: rows of 2 pixels, 8 stored bytes.
    HandSource h({0xFE, 9, 0x01, 1, 2, 0xFF, 3, 0x00, 4}, {{0, 9}});
    h.src.storedSamples = 4;
    h.src.bitsPerSample = 8;
    h.src.storedRowBytes = 8;
    ASSERT_TRUE(h.startPage(2, 1, 24));
    ASSERT_EQ(setUpPackBits(&h.src), 1);
    EXPECT_EQ(h.services.liveBytes(), size_t(tifsrc::kWindowSize) + 16) << "packRow holds 2 stored rows";
    Bytes row;
    EXPECT_EQ(h.row(decodePackBitsRow, row), 0);
    EXPECT_EQ(row, Bytes({9, 9, 9, 2, 3, 3}));
}

TEST(PackBits, SetUpReplacesTheBufferAndFailsCleanly) {
    HandSource h({0}, {{0, 1}});
    ASSERT_TRUE(h.startPage(10, 1, 8));
    ASSERT_EQ(setUpPackBits(&h.src), 1);
    ASSERT_EQ(setUpPackBits(&h.src), 1);
    EXPECT_EQ(h.services.liveBlocks(), 2u) << "the window and one row buffer";
    EXPECT_EQ(h.services.liveBytes(), size_t(tifsrc::kWindowSize) + 20);

    refhost::FaultPlan plan;
    plan.failAllocation = h.services.allocationCalls() + 1;
    h.services.setPlan(plan);
    EXPECT_EQ(setUpPackBits(&h.src), 0);
    EXPECT_EQ(h.src.packRow, nullptr);
    EXPECT_EQ(h.services.liveBlocks(), 1u);
    EXPECT_EQ(h.releaseAll(), "");
}
