// The row frame (row order, added rows and bits, the end of the page) and
// uncompressed rows, including rows longer than the window and stored pixels
// with samples that are not delivered.
#include <gtest/gtest.h>

#include <cstring>

#include "hand_source.h"

using handsrc::HandSource;
using handsrc::pattern;
using tifsrc::Compression;
using tifsrc::kWindowData;

namespace {

handsrc::PageShape page(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowsPerStrip = 0,
                        Compression compression = Compression::None) {
    handsrc::PageShape shape;
    shape.width = width;
    shape.height = height;
    shape.bitsPerPixel = bitsPerPixel;
    shape.rowsPerStrip = rowsPerStrip;
    shape.compression = compression;
    return shape;
}

} // namespace

TEST(RowFrame, RowOrderAddedRowsAndTheEnd) {
    struct Case {
        bool bottomUp;
        int32_t height, extraRows;
        std::vector<int32_t> results; // then -1 for ever
    };
    const Case cases[] = {
        {false, 3, 5, {0, 1, 2, 3, 4, 5, 6, 7}},
        {true, 3, 5, {7, 6, 5, 4, 3, 2, 1, 0}},
        {false, 4, 0, {0, 1, 2, 3}},
        {true, 4, 0, {3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bottom-up " << c.bottomUp << " extraRows " << c.extraRows);
        for (Compression compression : {Compression::None, Compression::CcittFax3}) {
            HandSource h(pattern(100), {{0, 100}});
            handsrc::PageShape shape = page(8, c.height, 1, 0, compression);
            shape.bottomUp = c.bottomUp;
            shape.t4Options = tifsrc::kT4TwoDimensional;
            shape.fillByte = 0xFF;
            ASSERT_TRUE(h.startPage(shape));
            h.src->decoding.frame.extraRows = c.extraRows;
            std::vector<uint8_t> row;
            std::vector<int32_t> got;
            for (size_t i = 0; i < c.results.size() + 3; ++i) got.push_back(h.row(row));
            std::vector<int32_t> want = c.results;
            want.insert(want.end(), 3, -1);
            EXPECT_EQ(got, want);
            EXPECT_EQ(h.src->decoding.frame.rowIndex, c.height + c.extraRows);
            EXPECT_EQ(h.releaseAll(), "");
        }
    }
}

TEST(RowFrame, FillRowsAndAddedBitsTakeTheFillByte) {
    // Width 13 made 16: three added bits; two data rows, one added row.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(fill));
        std::vector<uint8_t> file = {0xAA, 0xAA, 0x55, 0x55};
        HandSource h(file, {{0, 4}});
        handsrc::PageShape shape = page(13, 2, 1);
        shape.fillByte = fill;
        ASSERT_TRUE(h.startPage(shape));
        h.src->decoding.frame.extraRows = 1;
        h.src->decoding.frame.extraBits = 3;
        std::vector<uint8_t> row;
        const uint8_t ends[2] = {0xAA, 0x55};
        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(h.row(row), r);
            EXPECT_EQ(row[0], ends[r]);
            EXPECT_EQ(row[1], fill ? uint8_t(ends[r] | 0x07) : uint8_t(ends[r] & 0xF8));
        }
        EXPECT_EQ(h.row(row), 2);
        EXPECT_EQ(row, std::vector<uint8_t>(2, fill));
        // After the end nothing is delivered, but the added bits are still set.
        EXPECT_EQ(h.row(row, 0x5A), -1);
        EXPECT_EQ(row[1], fill ? 0x5F : 0x58);
        EXPECT_EQ(h.releaseAll(), "");
    }
}

TEST(RawRows, RowsStraddlingARefillComeWhole) {
    // rowBytes 30 in one strip of 30000 bytes: the 683rd row finds 20 bytes
    // left, and the refill appends the strip's last 9520 bytes.
    const auto file = pattern(30100, 3);
    HandSource h(file, {{100, 30000}});
    ASSERT_TRUE(h.startPage(page(30, 1000, 8)));
    std::vector<uint8_t> row;
    for (int32_t r = 0; r < 1000; ++r) {
        ASSERT_EQ(h.row(row), r);
        ASSERT_EQ(row, std::vector<uint8_t>(file.begin() + 100 + r * 30, file.begin() + 130 + r * 30)) << r;
        if (r == 682) {
            EXPECT_EQ(h.window().held(), 20 + 9520 - 30);
        }
    }
    EXPECT_EQ(h.releaseAll(), "");
}

TEST(RawRows, RowsLongerThanTheWindowComeInPieces) {
    // Rows of 25000 bytes in strips of one row, and in one strip for all rows.
    const int32_t rowBytes = 25000;
    const auto file = pattern(size_t(rowBytes) * 3 + 500, 5);
    std::vector<std::vector<handsrc::Strip>> layouts = {
        {{0, rowBytes}, {uint32_t(rowBytes) + 300, rowBytes}, {uint32_t(rowBytes) * 2 + 300, rowBytes}},
        {{0, rowBytes * 3}},
    };
    for (size_t l = 0; l < layouts.size(); ++l) {
        SCOPED_TRACE(l);
        HandSource h(file, layouts[l]);
        ASSERT_TRUE(h.startPage(page(rowBytes, 3, 8, l == 0 ? 1 : 3)));
        std::vector<uint8_t> row;
        for (int32_t r = 0; r < 3; ++r) {
            ASSERT_EQ(h.row(row), r);
            const size_t at = layouts[l].size() == 3 ? layouts[l][size_t(r)].offset : size_t(r) * rowBytes;
            EXPECT_TRUE(std::equal(row.begin(), row.end(), file.begin() + long(at))) << r;
            EXPECT_LE(h.window().end, h.window().buffer + kWindowData);
        }
        EXPECT_EQ(h.releaseAll(), "");
    }
}

TEST(RawRows, LongRowsStraightFromTheStreamKeepWhatACutStripHolds) {
    // Rows of 600 bytes go from the stream straight into the host's row once
    // the first strip is done.  The second strip is cut 400 bytes into its
    // second row: that row keeps those bytes and is blank after them, its
    // third row is a fill row, and the third strip goes on.  Both fill orders.
    const int32_t rowBytes = 600;
    const auto file = pattern(size_t(rowBytes) * 9, 11);
    const uint32_t stripBytes = uint32_t(rowBytes) * 3;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        HandSource h(file, {{0, stripBytes}, {stripBytes, stripBytes - 800}, {2 * stripBytes, stripBytes}});
        handsrc::PageShape shape = page(rowBytes, 9, 8, 3);
        shape.fillOrderReversed = reversed;
        ASSERT_TRUE(h.startPage(shape));
        std::vector<uint8_t> row;
        for (int32_t r = 0; r < 9; ++r) {
            const int32_t have = r == 4 ? 400 : r == 5 ? 0 : rowBytes;
            ASSERT_EQ(h.row(row), have > 0 ? r : -1) << r;
            std::vector<uint8_t> want(file.begin() + r * rowBytes, file.begin() + r * rowBytes + have);
            if (reversed) tifsrc::reverseBits(want.data(), int32_t(want.size()));
            want.resize(size_t(rowBytes), 0x00);
            ASSERT_EQ(row, want) << r;
        }
        EXPECT_EQ(h.releaseAll(), "");
    }
}

TEST(RawRows, ARowTheDataDoesNotReachIsAFillRowAndMinusOne) {
    // An empty strip, and a strip that runs on to the stream's end: once the
    // data is spent, every row is -1, delivered as a fill row.
    struct Case {
        const char *what;
        std::vector<handsrc::Strip> strips;
        int32_t dataRows;
    };
    const Case cases[] = {
        {"an empty strip", {{8, 0}, {12, 0}}, 0},
        {"to the stream's end", {{8, tifsrc::kOpenEnded}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HandSource h(pattern(16), c.strips);
        ASSERT_TRUE(h.startPage(page(4, 4, 8, 4)));
        std::vector<uint8_t> row;
        for (int32_t r = 0; r < 4; ++r) {
            EXPECT_EQ(h.row(row), r < c.dataRows ? r : -1);
            if (r >= c.dataRows) {
                EXPECT_EQ(row, std::vector<uint8_t>(4, 0x00)) << "a fill row, nothing stale";
            }
        }
        EXPECT_EQ(h.row(row), -1);
        EXPECT_EQ(h.src->decoding.frame.rowIndex, 4);
        EXPECT_EQ(h.releaseAll(), "");
    }
}

TEST(RawRows, BytesAStripThatEndsEarlyLacksAreBlankNotLeftovers) {
    // A 1-byte strip for rows of 4 bytes: the row's last three bytes are no
    // data.  They come out blank (the page's fill byte on 1-bit pages, 0
    // otherwise), never as what an earlier use left in the window, and the
    // strip is not read again.
    struct Case {
        int32_t width, bitsPerPixel;
        uint8_t blank;
    };
    for (const Case c : {Case{4, 8, 0x00}, Case{32, 1, 0xFF}}) {
        SCOPED_TRACE(c.bitsPerPixel);
        HandSource h({0x12}, {{0, 1}});
        std::memset(h.window().buffer, 0xEE, kWindowData);
        handsrc::PageShape shape = page(c.width, 1, c.bitsPerPixel);
        shape.fillByte = c.blank;
        ASSERT_TRUE(h.startPage(shape));
        std::vector<uint8_t> row;
        EXPECT_EQ(h.row(row), 0);
        EXPECT_EQ(row, std::vector<uint8_t>({0x12, c.blank, c.blank, c.blank}));
        EXPECT_EQ(h.releaseAll(), "");
    }
}

TEST(RawRows, ARefusedSeekLosesOneStripAndTheNextStripGoesOn) {
    const auto file = pattern(200);
    refhost::FaultPlan plan;
    plan.failSeek = 2;
    HandSource h(file, {{0, 4}, {100, 4}, {150, 4}}, plan);
    ASSERT_TRUE(h.startPage(page(4, 3, 8, 1)));
    std::vector<uint8_t> row;
    EXPECT_EQ(h.row(row), 0);
    EXPECT_EQ(h.row(row), -1);
    EXPECT_EQ(h.row(row), 2);
    EXPECT_EQ(row, std::vector<uint8_t>(file.begin() + 150, file.begin() + 154));
    EXPECT_EQ(h.releaseAll(), "");
}

TEST(RawRows, ExtraSamplesAreDroppedFromStoredRows) {
    struct Case {
        const char *what;
        int32_t storedSamples, bitsPerPixel, width;
        std::vector<uint8_t> stored; // one row
        std::vector<uint8_t> delivered;
    };
    const Case cases[] = {
        {"RGB with a fourth sample", 4, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
        {"8-bit grey with alpha", 2, 8, 3, {10, 0xFF, 20, 0xFF, 30, 0}, {10, 20, 30}},
        {"4-bit grey with alpha", 2, 4, 3, {0x1F, 0x2F, 0x3F}, {0x12, 0x30}},
        {"1-bit with alpha", 2, 1, 5, {0b10011011, 0b10000000}, {0b10111000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = c.stored;
        file.insert(file.end(), c.stored.begin(), c.stored.end());
        HandSource h(file, {{0, uint32_t(file.size())}});
        handsrc::PageShape shape = page(c.width, 2, c.bitsPerPixel);
        shape.storedSamples = c.storedSamples;
        ASSERT_TRUE(h.startPage(shape));
        ASSERT_EQ(h.src->page.description.rowBytes, int32_t(c.delivered.size()));
        ASSERT_EQ(h.src->page.description.storedRowBytes, int32_t(c.stored.size()));
        std::vector<uint8_t> row;
        for (int32_t r = 0; r < 2; ++r) {
            EXPECT_EQ(h.row(row), r);
            EXPECT_EQ(row, c.delivered);
        }
        EXPECT_EQ(h.releaseAll(), "");
    }
}

TEST(RawRows, ExtraSamplesInRowsLongerThanTheWindow) {
    const int32_t width = 6000; // 24000 stored bytes per row
    auto file = pattern(size_t(width) * 4 * 2, 9);
    HandSource h(file, {{0, uint32_t(file.size())}});
    handsrc::PageShape shape = page(width, 2, 24);
    shape.storedSamples = 4;
    ASSERT_TRUE(h.startPage(shape));
    std::vector<uint8_t> row;
    for (int32_t r = 0; r < 2; ++r) {
        ASSERT_EQ(h.row(row), r);
        std::vector<uint8_t> want;
        for (int32_t x = 0; x < width; ++x)
            for (int32_t s = 0; s < 3; ++s) want.push_back(file[size_t(r * width * 4 + x * 4 + s)]);
        EXPECT_EQ(row, want);
    }
    EXPECT_EQ(h.releaseAll(), "");
}
