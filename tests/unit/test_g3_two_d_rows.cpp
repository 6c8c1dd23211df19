// Two-dimensional Group 3 rows on bit-level fixtures: the row-start rules
// (an EOL and a tag bit before every row, a strip's first row against the
// all-white line, a missing tag bit), rows that end short (their pixels kept,
// the rest fill, decoding picked up at the next EOL, the next row coded
// against the row as delivered), uncompressed mode, and bounded work on data
// without EOLs.  Each runs on the table-driven and the bit-at-a-time path,
// with the report telling what every row came to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/ccitt/two_d.h"
#include "hand_source.h"
#include "tiff_builder.h"

using namespace tifsrc;

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kEOL = "000000000001";

// Rows of width 16: a one-dimensional row (tag 1) of white 4, black 8,
// white 4; a two-dimensional row (tag 0) of V0 three times.
const std::string kRow1D = kEOL + "1" + "1011 000101 1011";
const std::string kRowV0 = kEOL + "0" + "1 1 1";

struct Expected {
    Bytes row;
    int32_t status; // SrcRowStatus
};

// A page of width 16 over hand-made strips, its rows checked against
// `want`, on both paths; "" when all is as expected.
std::string check(const std::vector<std::string> &stripBits, int32_t rowsPerStrip, const std::vector<Expected> &want,
                  uint32_t t4Options = 1, uint8_t fill = 0x00) {
    std::string found;
    for (bool exact : {false, true}) {
        std::vector<Bytes> strips;
        for (const std::string &b : stripBits) strips.push_back(fixture::bits(b));
        Bytes bytes;
        std::vector<handsrc::Strip> table;
        for (const Bytes &s : strips) {
            table.push_back({uint32_t(bytes.size()), uint32_t(s.size())});
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.insert(bytes.end(), 3, 0xFF); // never data
        }
        handsrc::HandSource h(bytes, table);
        SrcReport report{};
        report.size = sizeof report;
        h.src->report = &report;
        handsrc::PageShape shape;
        shape.width = 16;
        shape.height = int32_t(want.size());
        shape.rowsPerStrip = rowsPerStrip;
        shape.compression = Compression::CcittFax3;
        shape.t4Options = t4Options;
        shape.fillByte = fill;
        shape.exact = exact;
        if (!h.startPage(shape)) return "the page did not start";
        Bytes got;
        for (size_t r = 0; r < want.size(); ++r) {
            const std::string at = (exact ? "bit at a time, row " : "table-driven, row ") + std::to_string(r);
            if (h.row(got) != int32_t(r)) found += at + ": wrong index\n";
            if (got != want[r].row) found += at + ": wrong pixels\n";
            if (report.rowStatus != want[r].status) found += at + ": status " + std::to_string(report.rowStatus) + "\n";
        }
        h.src->report = nullptr;
        const std::string problems = h.releaseAll();
        if (!problems.empty()) found += "accounting: " + problems;
    }
    return found;
}

constexpr int32_t kData = SRC_ROW_DATA, kPartial = SRC_ROW_PARTIAL, kMissing = SRC_ROW_MISSING;

} // namespace

TEST(G3TwoDRows, TagBitsChooseTheRowsCoding) {
    // Tag 1, 0, 1: runs; VR1, VL1, V0 against the row above; runs again.
    EXPECT_EQ(check({kRow1D + kEOL + "0" + "011 010 1" + kEOL + "1" + "101010"}, 3,
                    {{{0x0F, 0xF0}, kData}, {{0x07, 0xE0}, kData}, {{0x00, 0x00}, kData}}),
              "");
}

TEST(G3TwoDRows, EveryStripStartsAgainstTheAllWhiteLine) {
    // The first row of each strip is two-dimensional: horizontal white 4
    // black 8, V0 to the end; the next strip's first row is V0 against white.
    const std::string first = kEOL + "0" + "001 1011 000101 1";
    EXPECT_EQ(check({first + kRowV0, kRowV0 + kRowV0}, 2,
                    {{{0x0F, 0xF0}, kData}, {{0x0F, 0xF0}, kData}, {{0x00, 0x00}, kData}, {{0x00, 0x00}, kData}}),
              "");
}

TEST(G3TwoDRows, FillBitsAndFurtherEolsBeforeARowArePassedOver) {
    // Fill bits before the EOL, an EOL whose tag bit is missing (another
    // EOL follows it), an EOL after fill and the end of the strip's data.
    EXPECT_EQ(check({"0000000" + kEOL + "1 101010" + kEOL + "0000" + kEOL + "1 101010" + "0000" + kEOL},
                    3, {{{0x00, 0x00}, kData}, {{0x00, 0x00}, kData}, {{0xFF, 0xFF}, kMissing}}, 5, 0xFF),
              "");
}

TEST(G3TwoDRows, ARowThatEndsShortKeepsItsPixelsAndTheNextEolStartsTheNextRow) {
    struct Case {
        const char *name;
        std::string bits;
        std::vector<Expected> rows;
        uint32_t t4Options;
    };
    const Case cases[] = {
        // VR1 (white 0-4), then bits that begin no mode code, then junk: the
        // rest of the row is fill (black here); the next row, V0 V0, is coded
        // against the row as delivered (black from 5), its last V0 left over.
        {"bad mode code", kRow1D + kEOL + "0 011 00000001 1101" + kRowV0,
         {{{0x0F, 0xF0}, kData}, {{0x07, 0xFF}, kPartial}, {{0x07, 0xFF}, kData}}, 1},
        // An EOL inside a one-dimensional row: it begins the next row.
        {"EOL in the place of a white code", kEOL + "1 1011 10" + kEOL + "1 101010" + kRowV0,
         {{{0x0F, 0xFF}, kPartial}, {{0x00, 0x00}, kData}, {{0x00, 0x00}, kData}}, 1},
        {"EOL in horizontal mode", kRow1D + kEOL + "0 001 1011" + kEOL + "1 101010",
         {{{0x0F, 0xF0}, kData}, {{0x0F, 0xFF}, kPartial}, {{0x00, 0x00}, kData}}, 1},
        // Uncompressed mode is not decoded: its extension codes end the row.
        {"uncompressed mode, two-dimensional row", kRow1D + kEOL + "0 1 0000001111 1 01 0000001 0" + kRowV0,
         {{{0x0F, 0xF0}, kData}, {{0x0F, 0xFF}, kPartial}, {{0x0F, 0xFF}, kData}}, 3},
        {"uncompressed mode, one-dimensional row", kEOL + "1 1011 000000001111 1 01 0000001 0" + kRow1D,
         {{{0x0F, 0xFF}, kPartial}, {{0x0F, 0xF0}, kData}, {{0xFF, 0xFF}, kMissing}}, 3},
        // The strip's data ends inside a row and before the next.
        {"data cut short", kRow1D + kEOL + "0 011",
         {{{0x0F, 0xF0}, kData}, {{0x07, 0xFF}, kPartial}, {{0xFF, 0xFF}, kMissing}}, 1},
        {"data ends after an EOL, the tag bit missing", kRow1D + kEOL,
         {{{0x0F, 0xF0}, kData}, {{0xFF, 0xFF}, kMissing}, {{0xFF, 0xFF}, kMissing}}, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(check({c.bits}, 3, c.rows, c.t4Options, 0xFF), "") << c.name;
}

TEST(G3TwoDRows, DataWithoutEolsCostsBoundedWorkPerRow) {
    // No EOL in a strip of zeros or of ones: every row is a fill row, each
    // call looks at no more than 16 * width + 1024 bits, and the rows after
    // the data ran out read nothing.
    for (uint8_t value : {0x00, 0xFF}) {
        handsrc::HandSource h(Bytes(4000, value), {{0, 4000}});
        handsrc::PageShape shape;
        shape.width = 16;
        shape.height = 60;
        shape.compression = Compression::CcittFax3;
        shape.t4Options = 1;
        ASSERT_TRUE(h.startPage(shape));
        const TwoDState &g = *static_cast<const TwoDState *>(h.src->decoding.block);
        Bytes row;
        for (int32_t r = 0; r < 60; ++r) {
            ASSERT_EQ(h.row(row), r);
            EXPECT_EQ(row, Bytes(2, 0x00));
            EXPECT_LE(g.in.position(), int64_t(r + 1) * (16 * 16 + 1024) + 32) << "row " << r;
        }
        EXPECT_EQ(g.in.position(), 4000 * 8) << "the whole strip was passed over once";
        EXPECT_EQ(h.releaseAll(), "");
    }
}
