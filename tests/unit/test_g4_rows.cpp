// Group 4 rows on bit-level fixtures: the mode codes, the modes against the
// reference line, the ends of a strip's data (a row that ends short keeps
// what it decoded, the rest of its strip is fill rows), strips and fill
// rows, the state's set-up and release under the reference host's
// accounting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/ccitt/g4_modes.h"
#include "codecs/ccitt/two_d.h"
#include "hand_source.h"
#include "tiff_builder.h"

using handsrc::HandSource;
using namespace tifsrc;

namespace {

const std::string kEOFB = "000000000001 000000000001";

// A Group 4 page set up by hand: strips laid one after another in the
// stream; setUp() starts the page image and makes the Group 4 state.
struct G4Page {
    std::unique_ptr<HandSource> h;
    handsrc::PageShape shape;
    bool exact = false;
    std::vector<uint8_t> out;

    static std::vector<handsrc::Strip> layout(const std::vector<std::vector<uint8_t>> &strips) {
        std::vector<handsrc::Strip> table;
        uint32_t at = 16;
        for (const auto &s : strips) {
            table.push_back({at, uint32_t(s.size())});
            at += uint32_t(s.size()) + 16;
        }
        return table;
    }

    static std::vector<uint8_t> stream(const std::vector<std::vector<uint8_t>> &strips) {
        std::vector<uint8_t> bytes(16, 0xEE);
        for (const auto &s : strips) {
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.insert(bytes.end(), 16, 0xEE); // never data: a decoder that reads it shows
        }
        return bytes;
    }

    G4Page(const std::vector<std::string> &stripBits, int32_t width, int32_t height, int32_t rowsPerStrip,
           uint8_t fillByte = 0xFF, const refhost::FaultPlan &plan = {}) {
        std::vector<std::vector<uint8_t>> strips;
        for (const auto &b : stripBits) strips.push_back(fixture::bits(b));
        h = std::make_unique<HandSource>(stream(strips), layout(strips), plan);
        shape.width = width;
        shape.height = height;
        shape.rowsPerStrip = rowsPerStrip;
        shape.compression = Compression::CcittFax4;
        shape.fillByte = fillByte;
    }

    TIFSrc &src() { return *h->src; }
    TwoDState &g() { return *static_cast<TwoDState *>(h->src->decoding.block); }
    bool setUp() {
        shape.exact = exact;
        return h->startPage(shape);
    }
    int32_t row() { return h->row(out); }
    std::string finish() { return h->releaseAll(); }
};

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

} // namespace

TEST(G4Modes, EachCodeGivesItsModeAndTakesExactlyItsBits) {
    // Bits that begin no mode code (extension codes, EOL, bad codes) are
    // left unread: the row ends before them.
    struct Case {
        const char *bits;
        G4Mode mode;
        int32_t length;
    };
    const Case cases[] = {
        {"1", G4Mode::V0, 1},
        {"011", G4Mode::VR1, 3},
        {"000011", G4Mode::VR2, 6},
        {"0000011", G4Mode::VR3, 7},
        {"010", G4Mode::VL1, 3},
        {"000010", G4Mode::VL2, 6},
        {"0000010", G4Mode::VL3, 7},
        {"001", G4Mode::Horizontal, 3},
        {"0001", G4Mode::Pass, 4},
        {"0000001111", G4Mode::None, 0},
        {"0000001000", G4Mode::None, 0},
        {"000000000001", G4Mode::None, 0},
        {"00000001", G4Mode::None, 0},
        {"000000000000", G4Mode::None, 0},
    };
    for (int32_t exact : {0, 1}) {
        for (const Case &c : cases) {
            // The code, then 1 bits, so that a reader that takes too many shows.
            std::string text = std::string(c.bits) + "1111111111111111";
            handsrc::BitSource b(fixture::bits(text), 10, 1);
            EXPECT_EQ(exact ? exactReadMode(b->in) : readMode(b->in), int32_t(c.mode)) << c.bits;
            EXPECT_EQ(b.consumed(), c.length) << c.bits;
        }
    }
}

TEST(G4Modes, LookupTableAgreesWithTheBitAtATimeReader) {
    for (int32_t k = 0; k < (1 << kModeLookupBits); ++k) {
        std::string text;
        for (int32_t i = kModeLookupBits - 1; i >= 0; --i) text += ((k >> i) & 1) ? '1' : '0';
        text += "11111111";
        handsrc::BitSource exact(fixture::bits(text)), table(fixture::bits(text));
        EXPECT_EQ(exactReadMode(exact->in), readMode(table->in)) << text;
        EXPECT_EQ(exact.consumed(), table.consumed()) << text;
        EXPECT_EQ(table.consumed(), modeLookup.entries[k].length) << text;
    }
}

TEST(G4Rows, AllWhitePageIsOneV0PerRow) {
    for (int32_t exact : {0, 1}) {
        G4Page p({"1 1 1" + kEOFB}, 20, 3, 3);
        p.exact = exact != 0;
        ASSERT_TRUE(p.setUp());
        for (int32_t r = 0; r < 3; ++r) {
            EXPECT_EQ(p.row(), r);
            EXPECT_EQ(p.out, bytes({0x00, 0x00, 0x00}));
        }
        EXPECT_EQ(p.finish(), "");
    }
}

// Rows given as modes, and the pixels they must give.
struct RowsCase {
    const char *name;
    int32_t width;
    std::string code;
    std::vector<std::vector<uint8_t>> rows;
};

TEST(G4Rows, ModesAgainstTheReferenceLine) {
    const RowsCase cases[] = {
        // Row 0 against the all-white line: horizontal, white 0, black 5,
        // then V0 to the end.  Row 1 against it: V0 finds b1 in column 0
        // (the search does not move while a0 is 0), then V0, V0.
        {"black in column 0", 16, "001 00110101 0011  1" "1 1 1",
         {{0xF8, 0x00}, {0xF8, 0x00}}},
        // Row 0: black at 2-3 and 6-7.  Row 1: pass (white up to b2 = 4,
        // colour unchanged), V0 white to 6, V0 black to 8, V0.  Row 2: V0
        // white to 6, then pass in black to b2 = the row's end.
        {"pass mode", 16, "001 0111 11 001 0111 11 1" "0001 1 1 1" "1 0001",
         {{0x33, 0x00}, {0x03, 0x00}, {0x03, 0xFF}}},
        // Vertical offsets against a change at 8 on row 0: VR1, VR2, VR3,
        // VL1, VL2, VL3 each move the change, and V0 to the end.
        {"vertical modes", 16,
         "001 10011 000101"       // row 0: white 8, black 8: black 8-15
         "011 1"                  // VR1: change at 9
         "000011 1"               // VR2: 11
         "0000011 1"              // VR3: 14
         "010 1"                  // VL1: 13
         "000010 1"               // VL2: 11
         "0000010 1",             // VL3: 8
         {{0x00, 0xFF}, {0x00, 0x7F}, {0x00, 0x1F}, {0x00, 0x03}, {0x00, 0x07}, {0x00, 0x1F}, {0x00, 0xFF}}},
        // Row 0 begins with horizontal white 0, black 0, so a0 is back at 0
        // after a mode; row 1 is V0 onto that change in column 0, then VL3
        // against the next black-to-white change right of a0 (8, not the
        // one at 0): black 0-4.
        {"a0 at 0 after a mode", 16, "001 00110101 0000110111 001 1000 0011 1" "1 0000010 1",
         {{0x1F, 0x00}, {0xF8, 0x00}}},
        // A width that is not a multiple of 8: the white run at the end
        // clears the bits past the width.
        {"width 13", 13, "001 1000 000101 1" "1 1 1",
         {{0x1F, 0xE0}, {0x1F, 0xE0}}},
        // Horizontal white 10, black 20 at width 13: the black run passes
        // the width and is dropped, the row white from 10.  Row 1 (V0, V0)
        // is coded against a change at 10 and the row's end: black 10-12.
        {"horizontal run past the width", 13, "001 00111 00001101000" "1 1",
         {{0x00, 0x00}, {0x00, 0x38}}},
        // Row 0: black 4-5 and 7-11.  Row 1: pass to b2 = 6 leaves b1 at 7;
        // VL2 lands at 5, left of b0 (that b1), so the search steps back to
        // the change at 6: V0 paints 1 black pixel, V0 1 white, V0 black to
        // 12, V0 to the end.
        {"VL2 left of b0 after pass", 16, "001 1011 11 001 000111 0011 1" "0001 000010 1 1 1 1",
         {{0x0D, 0xF0}, {0x02, 0xF8}}},
        // Row 2 (V0) closes with its final entries over the longer row
        // 0 in the same array; row 3 takes the second one as b2: VL3 to 13,
        // pass in black to 16.
        {"pass onto the second final entry", 16,
         "001 0111 11 001 0111 11 1" "001 101010 0000110111" "1" "0000010 0001",
         {{0x33, 0x00}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x07}}},
        // Row 2 ([2, 5, 9, 9], then pass to the end) lies over row 0's
        // eight changes in the same array.  Row 3: V0, V0, VR3 to 12, then
        // pass in black: b1 is the line's second final entry, b2 its third
        // (the row's end), not the change of row 0 behind it; black 12-15.
        {"pass from the second final entry", 16,
         "001 000111 010 001 000111 010 001 000111 010 001 000111 010 001 10011 0000110111"
         "001 101010 0000110111" "001 0111 10 001 1011 0000110111 0001" "1 1 0000011 0001",
         {{0x55, 0x00}, {0x00, 0x00}, {0x38, 0x00}, {0x38, 0x0F}}},
    };
    for (const RowsCase &c : cases) {
        for (int32_t exact : {0, 1}) {
            const int32_t height = int32_t(c.rows.size());
            G4Page p({c.code + kEOFB}, c.width, height, height);
            p.exact = exact != 0;
            ASSERT_TRUE(p.setUp());
            for (int32_t r = 0; r < height; ++r) {
                EXPECT_EQ(p.row(), r) << c.name;
                EXPECT_EQ(p.out, c.rows[size_t(r)]) << c.name << " row " << r << " exact " << exact;
            }
            EXPECT_EQ(p.finish(), "") << c.name;
        }
    }
}

TEST(G4Rows, CodingLineBeginsWithItsChangeInColumnZero) {
    // Both ways of coding a row that begins black leave entry 1 at 0.
    G4Page p({"001 00110101 0011 1" "1 1 1" + kEOFB}, 16, 2, 2);
    ASSERT_TRUE(p.setUp());
    ASSERT_EQ(p.row(), 0);
    TwoDState *g = &p.g();
    const int32_t *refAfterRow0 = g->firstIsRef ? g->firstChanges : g->secondChanges;
    EXPECT_EQ(refAfterRow0[1], 0);
    EXPECT_EQ(refAfterRow0[2], 5);
    ASSERT_EQ(p.row(), 1);
    const int32_t *refAfterRow1 = g->firstIsRef ? g->firstChanges : g->secondChanges;
    EXPECT_EQ(refAfterRow1[1], 0);
    EXPECT_EQ(refAfterRow1[2], 5);
    EXPECT_EQ(refAfterRow1[3], 16);
    EXPECT_EQ(refAfterRow1[4], 16);
    EXPECT_EQ(p.finish(), "");
}

TEST(G4Rows, EndOfStripDataMakesTheRestOfTheStripFillRows) {
    // Strip 1 of each page: four rows of black 0-7, coded against the all-white line.
    const std::string blackHalf = "001 00110101 000101 1" "111 111 111" + kEOFB;
    struct Case {
        const char *name;
        std::string strip0;
        std::vector<uint8_t> row0;
        int32_t endRow; // the row whose data ends
    };
    const Case cases[] = {
        {"extension code after one row", "1 0000001111", {0x00, 0x00}, 1},
        {"other extension code after one row", "1 0000001010", {0x00, 0x00}, 1},
        // The row keeps the pixels decoded before its data turned bad.
        {"bad code after horizontal white 3 black 5", "001 1000 0011 00000001", {0x1F, 0xFF}, 0},
        {"EOL inside the first row", "001 1000 0011 000000000001", {0x1F, 0xFF}, 0},
        {"bad black code inside horizontal mode", "001 1000 0000000001000", {0x1F, 0xFF}, 0},
    };
    for (const Case &c : cases) {
        for (int32_t exact : {0, 1}) {
            G4Page p({c.strip0, blackHalf}, 16, 8, 4);
            p.exact = exact != 0;
            ASSERT_TRUE(p.setUp());
            for (int32_t r = 0; r < 4; ++r) {
                EXPECT_EQ(p.row(), r);
                EXPECT_EQ(p.out, r == 0 ? c.row0 : bytes({0xFF, 0xFF})) << c.name << " row " << r;
                // The rest of the strip is owed as fill rows.
                EXPECT_EQ(p.g().spent, r >= c.endRow) << c.name << " after row " << r;
            }
            for (int32_t r = 4; r < 8; ++r) {
                EXPECT_EQ(p.row(), r);
                EXPECT_EQ(p.out, bytes({0xFF, 0x00})) << c.name << " row " << r << " exact " << exact;
            }
            EXPECT_EQ(p.src().decoding.segment, 1);
            EXPECT_EQ(p.finish(), "") << c.name;
        }
    }
}

TEST(G4Rows, EachStripStartsAgainstTheAllWhiteLine) {
    // Three strips of 4 rows, each ending with an end-of-facsimile-block; the
    // strips differ, and each is coded as if it were the first.
    const std::string s0 = "001 00110101 000101 1" "111 111 111" + kEOFB; // black 0-7
    const std::string s1 = "001 10011 000101" "11 11 11" + kEOFB;         // black 8-15
    const std::string s2 = "1 1 1 1" + kEOFB;                             // white
    for (int32_t exact : {0, 1}) {
        G4Page p({s0, s1, s2}, 16, 12, 4);
        p.exact = exact != 0;
        ASSERT_TRUE(p.setUp());
        const std::vector<std::vector<uint8_t>> want = {{0xFF, 0x00}, {0x00, 0xFF}, {0x00, 0x00}};
        for (int32_t r = 0; r < 12; ++r) {
            ASSERT_EQ(p.row(), r);
            EXPECT_EQ(p.out, want[size_t(r / 4)]) << "row " << r << " exact " << exact;
            if (r == 3) {
                // Strip 0's end-of-facsimile-block is left unread.
                EXPECT_EQ(p.g().in.position(), 27);
                EXPECT_EQ(p.src().decoding.segment, 0);
            }
            if (r == 4) {
                EXPECT_EQ(p.src().decoding.segment, 1);
            }
        }
        EXPECT_EQ(p.finish(), "");
    }
}

TEST(G4Rows, StripCodingFewerRowsEndsWithFillRowsAndTheNextStripStartsAtItsFirstBit) {
    // Strip 0 codes 3 of its 4 rows.  Strip 1 begins with a 1 bit in the
    // most significant place of its first byte.
    for (int32_t exact : {0, 1}) {
        G4Page p({"1 1 1" + kEOFB, "001 00110101 000101 1" "111 111 111" + kEOFB}, 16, 8, 4);
        p.exact = exact != 0;
        ASSERT_TRUE(p.setUp());
        for (int32_t r = 0; r < 3; ++r) {
            ASSERT_EQ(p.row(), r);
            EXPECT_EQ(p.out, bytes({0x00, 0x00}));
        }
        ASSERT_EQ(p.row(), 3);
        EXPECT_EQ(p.out, bytes({0xFF, 0xFF})) << "the uncoded row is a fill row";
        EXPECT_TRUE(p.g().spent);
        for (int32_t r = 4; r < 8; ++r) {
            ASSERT_EQ(p.row(), r);
            EXPECT_EQ(p.out, bytes({0xFF, 0x00})) << "row " << r;
        }
        EXPECT_EQ(p.finish(), "");
    }
}

TEST(G4Rows, AddedRowsAreFillAndCallsPastTheImageWriteNothing) {
    G4Page p({"001 00110101 000101 1" "111" + kEOFB}, 16, 2, 2, 0x00);
    ASSERT_TRUE(p.setUp());
    p.src().decoding.frame.extraRows = 1;
    ASSERT_EQ(p.row(), 0);
    ASSERT_EQ(p.row(), 1);
    EXPECT_EQ(p.out, bytes({0xFF, 0x00}));
    EXPECT_EQ(p.row(), 2);
    EXPECT_EQ(p.out, bytes({0x00, 0x00}));
    EXPECT_EQ(p.row(), -1);
    EXPECT_EQ(p.out, bytes({0x5A, 0x5A}));
    EXPECT_EQ(p.finish(), "");
}

TEST(G4Rows, ARefusedSeekLeavesTheStripsRowsFillRows) {
    // Rows 0-3 in strip 0; the seek to strip 1 is refused (seek 1 is the
    // priming), so its rows are fill rows; strip 2 decodes.
    refhost::FaultPlan plan;
    plan.failSeek = 2;
    for (int32_t exact : {0, 1}) {
        G4Page p({"1 1 1 1", "001 00110101 000101 1 111 111 111", "001 00110101 000101 1 111 111 111"}, 16, 12, 4,
                 0xFF, plan);
        p.exact = exact != 0;
        ASSERT_TRUE(p.setUp());
        for (int32_t r = 0; r < 4; ++r) {
            ASSERT_EQ(p.row(), r);
            EXPECT_EQ(p.out, bytes({0x00, 0x00}));
        }
        for (int32_t r = 4; r < 8; ++r) {
            EXPECT_EQ(p.row(), r);
            EXPECT_EQ(p.out, bytes({0xFF, 0xFF})) << "row " << r;
        }
        for (int32_t r = 8; r < 12; ++r) {
            EXPECT_EQ(p.row(), r);
            EXPECT_EQ(p.out, bytes({0xFF, 0x00})) << "row " << r;
        }
        EXPECT_EQ(p.finish(), "");
    }
}

TEST(G4Rows, DataRunningOutMidRowEndsTheStripWithoutReadingAgain) {
    // A strip of 16 rows whose data stops after two rows.
    for (int32_t exact : {0, 1}) {
        G4Page p({"1 1"}, 16, 16, 16, 0xFF);
        p.exact = exact != 0;
        ASSERT_TRUE(p.setUp());
        ASSERT_EQ(p.row(), 0);
        ASSERT_EQ(p.row(), 1);
        // The rest of the byte and the spent data give 0 bits: a bad code;
        // the row and the rest of the strip are fill rows.
        EXPECT_EQ(p.row(), 2);
        EXPECT_EQ(p.out, bytes({0xFF, 0xFF}));
        EXPECT_TRUE(p.g().spent);
        const uint64_t seeks = p.h->stream->seekCalls();
        const uint64_t reads = p.h->stream->readCalls();
        for (int32_t r = 3; r < 16; ++r) {
            EXPECT_EQ(p.row(), r);
            EXPECT_EQ(p.out, bytes({0xFF, 0xFF}));
        }
        EXPECT_EQ(p.h->stream->seekCalls(), seeks);
        EXPECT_EQ(p.h->stream->readCalls(), reads);
        EXPECT_EQ(p.finish(), "");
    }
}

TEST(G4Rows, ModesThatLeaveTheChangeArraysEndTheStripAsABadCode) {
    // Row 0: all black (a change in column 0).  Row 1: VL3 at a0 = 0 takes
    // a0 to -3 and refPos back to 0, the second VL3 takes refPos below 0.
    const std::string belowZero = "001 00110101 0000010111" "0000010 0000010 1 1 1";
    // Row 0: VL3 to 13, then VL3 again and again: a0 stays put while the
    // search steps back and forth; the coding line grows to its end.
    std::string backAndForth = "0000010";
    for (int32_t i = 0; i < 400; ++i) backAndForth += " 0000010";
    struct Case {
        const char *name;
        std::string code;
        int32_t badRow;
        std::vector<uint8_t> bad; // the bad row: what came before the modes went wrong, then fill
    };
    const Case cases[] = {{"refPos below 0", belowZero, 1, {0xFF, 0xFF}},
                          {"coding line full", backAndForth, 0, {0x00, 0x07}}};
    for (const Case &c : cases) {
        for (int32_t exact : {0, 1}) {
            G4Page p({c.code + kEOFB, "1 1 1 1" + kEOFB}, 16, 8, 4);
            p.exact = exact != 0;
            ASSERT_TRUE(p.setUp());
            for (int32_t r = 0; r < 4; ++r) {
                ASSERT_EQ(p.row(), r) << c.name;
                if (r >= c.badRow) {
                    EXPECT_EQ(p.out, r == c.badRow ? c.bad : bytes({0xFF, 0xFF})) << c.name << " row " << r;
                }
            }
            for (int32_t r = 4; r < 8; ++r) {
                ASSERT_EQ(p.row(), r);
                EXPECT_EQ(p.out, bytes({0x00, 0x00})) << c.name << ": the next strip decodes";
            }
            EXPECT_EQ(p.finish(), "") << c.name;
        }
    }
}

TEST(TwoDState, OneBlockMadeAtTheImageStartAndGivenBackWithThePage) {
    // Allocations: the record, the window, the strip table, then the state.
    {
        G4Page p({"1"}, 16, 1, 1);
        refhost::FaultPlan plan;
        plan.failAllocation = 4;
        p.h->services.setPlan(plan);
        EXPECT_FALSE(p.setUp());
        EXPECT_EQ(p.src().decoding.block, nullptr);
        EXPECT_EQ(p.finish(), "");
    }
    G4Page p({"1"}, 16, 1, 1);
    ASSERT_TRUE(p.setUp());
    const TwoDState &g = p.g();
    EXPECT_EQ(g.arrayEntries, 16 + 256);
    EXPECT_EQ(g.firstIsRef, 1);
    EXPECT_EQ(g.firstChanges[0], 0);
    EXPECT_EQ(g.firstChanges[99], 16);
    EXPECT_EQ(g.secondChanges[1], 16);
    EXPECT_EQ(p.h->services.allocationNumber(p.src().decoding.block), 4u);
    tifsrc::releaseSelection(p.h->src);
    EXPECT_EQ(p.src().decoding.block, nullptr);
    EXPECT_EQ(p.h->services.releaseOrder(), (std::vector<uint64_t>{4, 3}));
    EXPECT_EQ(p.finish(), "");
}
