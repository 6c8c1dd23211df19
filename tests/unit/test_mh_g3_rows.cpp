// Modified Huffman and one-dimensional Group 3 rows on bit-level fixtures:
// clamping, EOLs in the place of a black run, the end-of-row alignment and
// skipEOLtail for each t4Options case, run-out data and bounded work.  Each
// runs on the table-driven and on the bit-at-a-time path; positions are the
// bits the reader has taken from the strip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/ccitt/one_d.h"
#include "hand_source.h"
#include "tiff_builder.h"

using handsrc::HandSource;
using namespace tifsrc;

namespace {

enum Coding { MH, G3 };

// A one-strip bi-level page over the given bits, ready for its first row.
struct FaxPage : HandSource {
    FaxPage(Coding coding, const std::string &bits, int32_t width, int32_t height, uint32_t t4Options = 0,
            int exact = 0, uint8_t fill = 0)
        : HandSource(fixture::bits(bits), {{0, uint32_t(fixture::bits(bits).size())}}) {
        handsrc::PageShape shape;
        shape.width = width;
        shape.height = height;
        shape.compression = coding == MH ? Compression::CcittRle : Compression::CcittFax3;
        shape.t4Options = t4Options;
        shape.exact = exact != 0;
        shape.fillByte = fill;
        started = startPage(shape);
    }
    bool started = false;
    BitReader &in() { return static_cast<OneDimensionalCodec::State *>(src->decoding.block)->in; }
    int64_t at() { return in().position(); }
};

using Bytes = std::vector<uint8_t>;

} // namespace

class OneDimensionalRows : public ::testing::TestWithParam<int> {}; // 0: table-driven, 1: exact

TEST_P(OneDimensionalRows, MHClampsAnOverlongRunAndStartsTheNextRowOnTheNextByte) {
    // Width 40: white 50, then a black code that is never read; next row white 40.
    FaxPage p(MH, "01010011 00101001", 40, 2, 0, GetParam());
    Bytes row;
    EXPECT_EQ(p.row(row), 0);
    EXPECT_EQ(row, Bytes(5, 0x00));
    EXPECT_EQ(p.at(), 8);
    EXPECT_EQ(p.row(row), 1);
    EXPECT_EQ(row, Bytes(5, 0x00));
    EXPECT_EQ(p.at(), 16);
}

TEST_P(OneDimensionalRows, MHReadsOneMoreWhiteRunAfterAnEolInThePlaceOfBlack) {
    // White 2, an EOL where black is expected, white 3: the row ends short,
    // and the pixels it lacks are fill.
    FaxPage p(MH, "0111 000000000001 1000 0000", 40, 1, 0, GetParam(), 0xFF);
    Bytes row;
    EXPECT_EQ(p.row(row, 0xA5), 0);
    EXPECT_EQ(row, (Bytes{0x07, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(p.at(), 24) << "the next row begins at the byte after the white 3 code";
}

TEST_P(OneDimensionalRows, MHPassesOverAnEolWhereWhiteIsExpected) {
    // White 2, black 3, EOL, white 5, black 30 on width 40.
    FaxPage p(MH, "0111 10 000000000001 1100 000001101000", 40, 1, 0, GetParam());
    Bytes row;
    EXPECT_EQ(p.row(row), 0);
    EXPECT_EQ(row, (Bytes{0x38, 0x3F, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(p.at(), 40);
}

TEST_P(OneDimensionalRows, G3EndsTheRowAtAnEolInThePlaceOfBlack) {
    FaxPage p(G3, "0111 000000000001 1000 0000", 40, 1, 0, GetParam());
    Bytes row;
    EXPECT_EQ(p.row(row, 0xA5), 0);
    EXPECT_EQ(row, (Bytes{0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(p.at(), 16) << "no white run after the EOL";
}

TEST_P(OneDimensionalRows, G3BlackCompletedRowWithFillBitsIsAlignedAndTheSplitEolConsumed) {
    // Fill bits declared (4, and 6 with the uncompressed-mode bit), width 12:
    // white 2, black 10, five 0 bits, 0x01, then a row of white 12.
    for (uint32_t options : {4u, 6u}) {
        FaxPage p(G3, "0111 0000100 00000 00000001 001000 00", 12, 2, options, GetParam());
        Bytes row;
        EXPECT_EQ(p.row(row), 0);
        EXPECT_EQ(row, (Bytes{0x3F, 0xFF})) << "the black run wrote its last byte whole";
        EXPECT_EQ(p.at(), 24) << "skipEOLtail consumed the 0x01";
        EXPECT_EQ(p.row(row), 1);
        EXPECT_EQ(row, (Bytes{0x00, 0x00}));
    }
}

TEST_P(OneDimensionalRows, G3RowsWithoutFillBitsEndWhereTheirLastCodeEnds) {
    // t4Options 0 and 2, width 12: rows completed by a black run, each
    // followed by an EOL that may stand at any bit position (0 to 7 zeros
    // before the first EOL shift them all).  Aligning would cut into the EOL;
    // every row ends where its last code ends and the next row passes over
    // its EOL.
    const std::string rowB = "0111 0000100"; // white 2, black 10
    const std::string eol = "000000000001";
    for (uint32_t options : {0u, 2u}) {
        for (int shift = 0; shift < 8; ++shift) {
            SCOPED_TRACE("options " + std::to_string(options) + " shift " + std::to_string(shift));
            FaxPage p(G3, std::string(size_t(shift), '0') + eol + rowB + eol + rowB + eol + rowB + eol, 12, 3, options,
                      GetParam());
            Bytes row;
            for (int32_t r = 0; r < 3; ++r) {
                EXPECT_EQ(p.row(row), r);
                EXPECT_EQ(row, (Bytes{0x3F, 0xFF})) << "row " << r;
                const int32_t end = shift + (r + 1) * (12 + 11);
                EXPECT_EQ(p.at(), end) << "row " << r;
            }
        }
    }
}

TEST_P(OneDimensionalRows, G3WhiteCompletedRowWithOptionsZeroIsNotAligned) {
    // Width 10: white 5, black 3, white 2 end at bit 2 of byte 1; the same row
    // again from there.
    FaxPage p(G3, "1100 10 0111 1100 10 0111 0000", 10, 2, 0, GetParam());
    Bytes row;
    EXPECT_EQ(p.row(row), 0);
    EXPECT_EQ(row, (Bytes{0x07, 0x00}));
    EXPECT_EQ(p.at(), 10);
    EXPECT_EQ(p.row(row), 1);
    EXPECT_EQ(row, (Bytes{0x07, 0x00}));
}

TEST_P(OneDimensionalRows, G3WhiteCompletedRowWithOtherOptionsReadsOneMoreBlackCode) {
    // t4Options 2: the EOL after the row is read as the black code and ends
    // it unaligned; the next row decodes from the bit after the EOL.
    FaxPage p(G3, "1100 10 0111 000000000001 1100 10 0111 000000000001", 10, 2, 2, GetParam());
    Bytes row;
    EXPECT_EQ(p.row(row), 0);
    EXPECT_EQ(row, (Bytes{0x07, 0x00}));
    EXPECT_EQ(p.at(), 22);
    EXPECT_EQ(p.row(row), 1);
    EXPECT_EQ(row, (Bytes{0x07, 0x00}));
}

TEST_P(OneDimensionalRows, G3FillBitsRowsDecodeExactly) {
    // Fill bits before every EOL make it end on a byte boundary; width 12.
    // Row 0 (white 5, black 3, white 4) ends with a white run, rows 1 and 2
    // (white 2, black 10) with a black run.  With options 4 row 0 is aligned;
    // with 6 (also the uncompressed-mode bit) one more black code is read
    // after it, which takes the fill and the EOL and ends the row.
    const std::string eol = "000000000001";
    for (uint32_t options : {4u, 6u}) {
        SCOPED_TRACE("options " + std::to_string(options));
        FaxPage p(G3, "0000" + eol + "1100 10 1011" + "0000000000" + eol + "0111 0000100" + "0" + eol + "0111 0000100" +
                      "0" + eol,
                  12, 3, options, GetParam());
        Bytes row;
        EXPECT_EQ(p.row(row), 0);
        EXPECT_EQ(row, (Bytes{0x07, 0x00}));
        if (options == 4)
            EXPECT_EQ(p.at(), 32) << "a zero byte followed by 0x01 is left to the next row";
        else
            EXPECT_EQ(p.at(), 48) << "the black reader ended the row at the EOL's last bit";
        EXPECT_EQ(p.row(row), 1);
        EXPECT_EQ(row, (Bytes{0x3F, 0xFF}));
        EXPECT_EQ(p.at(), 72) << "the EOL's last byte is consumed";
        EXPECT_EQ(p.row(row), 2);
        EXPECT_EQ(row, (Bytes{0x3F, 0xFF}));
        EXPECT_EQ(p.at(), 96);
        EXPECT_FALSE(p.in().pastEnd());
    }
}

TEST_P(OneDimensionalRows, RowsAfterTheDataRanOutAreFillRowsWithoutReading) {
    // Fourteen bits: a row of 10 pixels, then the data runs out inside the
    // next white code.  That row keeps its pixels; every later row is a
    // fill row that takes no bit and no read.
    for (Coding coding : {MH, G3}) {
        FaxPage p(coding, "0111 10 0111 10", 16, 3, 0, GetParam(), 0xFF);
        Bytes row;
        EXPECT_EQ(p.row(row, 0x00), 0);
        EXPECT_EQ(row, (Bytes{0x39, 0xFF}));
        EXPECT_TRUE(p.in().pastEnd());
        const int64_t at = p.at();
        const uint64_t reads = p.stream->readCalls();
        for (int32_t r = 1; r < 3; ++r) {
            EXPECT_EQ(p.row(row, 0x00), r);
            EXPECT_EQ(row, Bytes(2, 0xFF));
        }
        EXPECT_EQ(p.at(), at);
        EXPECT_EQ(p.stream->readCalls(), reads);
        EXPECT_EQ(p.row(row), -1);
    }
}

TEST_P(OneDimensionalRows, AShortPageEndsInFillRowsAndReadsNothingAgain) {
    // Three MH rows of width 16 in a one-strip page of height 6: once the
    // strip's data is spent, rows 3 to 5 are fill rows, and the strip is not
    // read again.
    FaxPage p(MH, "0111 10 01000 00000"            // white 2, black 3, white 11
              "00110101 0000010111 000000"     // white 0, black 16
              "10011 000101 00000",            // white 8, black 8
              16, 6, 0, GetParam());
    const Bytes expected[3] = {{0x38, 0x00}, {0xFF, 0xFF}, {0x00, 0xFF}};
    Bytes row;
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(p.row(row), r);
        EXPECT_EQ(row, expected[r]) << "row " << r;
    }
    const uint64_t reads = p.stream->readCalls();
    for (int32_t r = 3; r < 6; ++r) {
        EXPECT_EQ(p.row(row), r);
        EXPECT_EQ(row, Bytes(2, 0x00)) << "row " << r;
    }
    EXPECT_EQ(p.stream->readCalls(), reads);
}

TEST_P(OneDimensionalRows, EndlessDataEndsEveryRow) {
    // A strip of zero bytes, and one of endless zero-length runs: every call
    // ends and delivers its row (a fill row once the data is spent).
    const std::string zeros(64 * 8, '0');
    const std::string zeroRuns = "00110101 0000110111 00110101 0000110111 00110101 0000110111 00110101 0000110111";
    for (const std::string &bits : {zeros, zeroRuns}) {
        for (Coding coding : {MH, G3}) {
            FaxPage p(coding, bits, 1728, 3, 0, GetParam());
            Bytes row;
            for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(p.row(row), r);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, OneDimensionalRows, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) { return info.param ? "Exact" : "Table"; });

TEST(SkipEOLtail, ConsumesTheRestOfASplitEolOrALoneZeroByte) {
    // The reader stands after an aligned byte; the bytes after it are the
    // segment's, also when the window ends right after that byte (windows of
    // one and two bytes): what the window holds never changes the result.
    struct Case {
        uint32_t t4Options;
        int32_t droppedZeros;
        Bytes after; // bytes after the current one
        bool consumed;
    };
    const Case cases[] = {
        {4, 7, {0x00, 0x01}, false}, {4, 7, {0x00, 0x02}, true},  {0, 7, {0x00, 0x1F}, false},
        {0, 7, {0x00, 0x20}, true},  {2, 0, {0x00, 0x20}, true},  {2, 0, {0x00, 0x1F}, false},
        {0, 3, {0x01, 0x00}, false}, {0, 4, {0x01, 0x00}, true},  {0, 7, {0x02, 0x00}, false},
        {0, 7, {0x80}, false},       {0, 7, {0x00}, false},       {0, 7, {}, false},
        {4, 5, {0x01}, true},
    };
    for (const Case &c : cases) {
        for (int32_t capacity : {1, 2, kWindowData}) {
            Bytes bytes = {0x55}; // the current byte
            bytes.insert(bytes.end(), c.after.begin(), c.after.end());
            handsrc::BitSource b(bytes, 10, capacity);
            b->in.ensure(8);
            b->in.consume(8);
            skipEOLtail(b->in, ccittOptionsOf(c.t4Options), c.droppedZeros);
            EXPECT_EQ(b.consumed(), c.consumed ? 16 : 8) << "t4Options " << c.t4Options << " dropped zeros "
                                                         << c.droppedZeros << " bytes " << c.after.size()
                                                         << " window " << capacity;
        }
    }
}
