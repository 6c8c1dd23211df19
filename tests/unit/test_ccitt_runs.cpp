// The T.4 code tables against the shared list of code words, the run readers
// (both the table-driven and the bit-at-a-time way, through windows small
// enough to refill inside any code word) on bit-level fixtures, and the run
// painter against a pixel-at-a-time model.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "codecs/ccitt/codes.h"
#include "codecs/ccitt/paths.h"
#include "codecs/ccitt/runs.h"
#include "hand_source.h"
#include "tiff_builder.h"
#include "test_paths.h"

using namespace tifsrc;

namespace {

// "0111 1000" -> bytes, most significant bit first; spaces are ignored, the
// last byte is padded with 1 bits when `pad` is set, else with 0 bits.
std::vector<uint8_t> bitBytes(const std::string &bits, int pad = 0) {
    std::vector<uint8_t> out = fixture::bits(bits);
    const size_t n = size_t(std::count_if(bits.begin(), bits.end(), [](char c) { return c == '0' || c == '1'; }));
    if (n % 8 != 0 && pad) out.back() |= uint8_t(0xFF >> (n % 8));
    return out;
}

std::string bitsOf(const T4Code &c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i) s += ((c.bits >> i) & 1) ? '1' : '0';
    return s;
}

using Word = std::tuple<std::string, std::string, int, std::string>; // colour, kind, run, bits

template <int N>
void addWords(std::set<Word> &out, const char *colour, const char *kind, const T4Code (&codes)[N]) {
    for (const T4Code &c : codes) out.insert({colour, kind, c.run, bitsOf(c)});
}

} // namespace

TEST(CcittCodes, TablesHoldExactlyTheWordsOfT4) {
    std::ifstream in(testpaths::t4CodesPath());
    ASSERT_TRUE(in) << testpaths::t4CodesPath() << " not found";
    std::set<Word> listed;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string colour, kind, run, bits;
        std::getline(fields, colour, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, run, '\t');
        std::getline(fields, bits, '\t');
        listed.insert({colour, kind, std::stoi(run), bits});
    }
    ASSERT_EQ(listed.size(), 195u);

    std::set<Word> ours;
    addWords(ours, "white", "terminating", whiteTerminatingCodes);
    addWords(ours, "white", "makeup", whiteMakeUpCodes);
    addWords(ours, "black", "terminating", blackTerminatingCodes);
    addWords(ours, "black", "makeup", blackMakeUpCodes);
    addWords(ours, "both", "extended", extendedMakeUpCodes);

    for (const Word &w : listed) EXPECT_TRUE(ours.count(w)) << "missing: " << std::get<0>(w) << " " << std::get<2>(w);
    for (const Word &w : ours) EXPECT_TRUE(listed.count(w)) << "added: " << std::get<0>(w) << " " << std::get<2>(w);

    // The lookups hold these words and nothing else: every entry is a listed
    // word of its colour that begins the entry's bit string.
    auto checkLookup = [&](const auto &lookup, int bits, const std::string &colour) {
        size_t distinct = 0;
        for (int k = 0; k < (1 << bits); ++k) {
            const uint16_t e = lookup.entries[k];
            if (e == 0) continue;
            const int len = lookupLength(e);
            std::string prefix;
            for (int i = bits - 1; i >= bits - len; --i) prefix += ((k >> i) & 1) ? '1' : '0';
            const int run = lookupRun(e);
            const std::string kind = run < 64 ? "terminating" : run <= 1728 ? "makeup" : "extended";
            const std::string c = kind == "extended" ? "both" : colour;
            EXPECT_TRUE(listed.count({c, kind, run, prefix})) << colour << " entry " << k;
            if ((k & ((1 << (bits - len)) - 1)) == 0) ++distinct;
        }
        EXPECT_EQ(distinct, 64u + 27u + 13u) << colour;
    };
    checkLookup(whiteLookup, kWhiteLookupBits, "white");
    checkLookup(blackLookup, kBlackLookupBits, "black");
}

namespace {

using Bits = handsrc::BitSource;

enum class Reader { White, Black, StrictWhite, StrictBlack };

// One run through the table-driven or the bit-at-a-time reader.
int32_t readRun(Bits &b, Reader reader, bool exact) {
    tifsrc::RunReader &r = b.r;
    switch (reader) {
    case Reader::White: return exact ? exactWhiteRun(r) : r.white();
    case Reader::Black: return exact ? exactBlackRun(r) : r.black();
    case Reader::StrictWhite: return exact ? exactStrictRun(r, false) : r.strict<false>();
    case Reader::StrictBlack: return exact ? exactStrictRun(r, true) : r.strict<true>();
    }
    return -1;
}

struct RunCase {
    const char *name;
    Reader reader;
    const char *bits;
    int32_t run;
    int32_t consumed; // bits
    bool ended;       // the row must end here
};

// Edge cases of the readers; each fixture is followed by 0xFF bytes.
const RunCase kRunCases[] = {
    {"white 0", Reader::White, "00110101", 0, 8, false},
    {"white 2", Reader::White, "0111", 2, 4, false},
    {"black 2", Reader::Black, "11", 2, 2, false},
    {"black 0", Reader::Black, "0000110111", 0, 10, false},
    {"white 64+2", Reader::White, "11011 0111", 66, 9, false},
    {"black 64+2", Reader::Black, "0000001111 11", 66, 12, false},
    {"white 1792", Reader::White, "00000001000 00110101", 1792, 19, false},
    {"white 2560+2560+2", Reader::White, "000000011111 000000011111 0111", 5122, 28, false},
    {"black 2560+1728+63", Reader::Black, "000000011111 0000001100101 000001100111", 4351, 37, false},
    {"white EOL passed over", Reader::White, "000000000001 0111", 2, 16, false},
    {"white fill before EOL", Reader::White, "00000000000000000000 1 0111", 2, 25, false},
    {"white 64, EOL, 3", Reader::White, "11011 000000000001 1000", 67, 21, false},
    {"white bad code resynchronises", Reader::White, "000000001000 00000000000 1 1000", 3, 28, false},
    {"white bad code, 1 bits before the EOL", Reader::White, "000000001111 0110 00000000000 1 0111", 2, 32, false},
    {"black EOL", Reader::Black, "000000000001", 0, 12, true},
    {"black 64 then EOL", Reader::Black, "0000001111 000000000001", 64, 22, true},
    {"black EOL after one more 0", Reader::Black, "0000000000001", 0, 13, true},
    {"black bad code", Reader::Black, "0000000001000 00000000000 1", 0, 13 + 12, true},
    {"black bad code then fill", Reader::Black, "0000000000000 000 1", 0, 17, true},
    // Two-dimensional rows: whatever begins no code word ends the row and
    // stays unread, for the next row's search for its EOL.
    {"strict white 2", Reader::StrictWhite, "0111", 2, 4, false},
    {"strict black 2560+1728+63", Reader::StrictBlack, "000000011111 0000001100101 000001100111", 4351, 37, false},
    {"strict white EOL", Reader::StrictWhite, "000000000001 0111", 0, 0, true},
    {"strict white 64 then fill", Reader::StrictWhite, "11011 0000000000000", 64, 5, true},
    {"strict black 64 then EOL", Reader::StrictBlack, "0000001111 000000000001", 64, 10, true},
    {"strict black bad code", Reader::StrictBlack, "0000000001000 1", 0, 0, true},
    {"strict white uncompressed-mode entrance", Reader::StrictWhite, "000000001111 1", 0, 0, true},
};

std::vector<uint8_t> withTail(const std::string &bits) {
    std::vector<uint8_t> bytes = bitBytes(bits, 1);
    bytes.insert(bytes.end(), 16, 0xFF);
    return bytes;
}

std::string repeated(const std::string &bits, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += bits;
    return out;
}

} // namespace

TEST(CcittRuns, ReadersMatchWordsAndConsumeTheStatedBits) {
    for (int exact = 0; exact < 2; ++exact) {
        for (const RunCase &c : kRunCases) {
            // Windows of 1 and 2 bytes put a refill inside every code word.
            for (int32_t capacity : {1, 2, tifsrc::kWindowData}) {
                SCOPED_TRACE(std::string(c.name) + (exact ? " (exact)" : " (table)") + " window " + std::to_string(capacity));
                Bits b(withTail(c.bits), 6000, capacity);
                EXPECT_EQ(readRun(b, c.reader, exact != 0), c.run);
                EXPECT_EQ(b.consumed(), c.consumed);
                EXPECT_EQ(b->ended(), c.ended);
                EXPECT_FALSE(b->in.pastEnd());
            }
        }
    }
}

TEST(CcittRuns, EveryCodeWordIsReadWithItsRunAndLength) {
    // Each word of a colour followed by that colour's 0 run, in both ways.
    struct Set {
        bool black;
        const T4Code *codes;
        int n;
    };
    const Set sets[] = {
        {false, whiteTerminatingCodes, 64}, {false, whiteMakeUpCodes, 27}, {false, extendedMakeUpCodes, 13},
        {true, blackTerminatingCodes, 64},  {true, blackMakeUpCodes, 27},  {true, extendedMakeUpCodes, 13},
    };
    for (int exact = 0; exact < 2; ++exact) {
        for (const Set &s : sets) {
            for (int i = 0; i < s.n; ++i) {
                const T4Code &c = s.codes[i];
                const std::string zero = s.black ? "0000110111" : "00110101";
                const std::string bits = bitsOf(c) + (c.run >= 64 ? zero : "");
                for (bool strict : {false, true}) {
                    Bits b(withTail(bits), 6000);
                    const Reader reader = s.black ? (strict ? Reader::StrictBlack : Reader::Black)
                                                  : (strict ? Reader::StrictWhite : Reader::White);
                    EXPECT_EQ(readRun(b, reader, exact != 0), c.run) << (s.black ? "black " : "white ") << bits;
                    EXPECT_EQ(b.consumed(), int32_t(bits.size())) << bits;
                }
            }
        }
    }
}

TEST(CcittRuns, NoCodeWordHasMoreThanThreeTrailingZeros) {
    // So no chain of code words holds eleven 0 bits (seven lead a word at
    // most): an EOL can only be an EOL, and the alignment of a Group 3 row
    // finds an EOL's first 0 bits only among the bits it drops.
    for (const auto *set : {whiteTerminatingCodes, blackTerminatingCodes})
        for (int i = 0; i < 64; ++i) EXPECT_LE(trailingZeros(set[i].bits, set[i].length), 3) << i;
    for (const auto *set : {whiteMakeUpCodes, blackMakeUpCodes})
        for (int i = 0; i < 27; ++i) EXPECT_LE(trailingZeros(set[i].bits, set[i].length), 3) << i;
    for (const T4Code &c : extendedMakeUpCodes) EXPECT_LE(trailingZeros(c.bits, c.length), 3) << c.run;
}

TEST(CcittRuns, ResynchronisationStepsAndTheir128BitBounds) {
    // After a bad code: step one reads on while fewer than eleven 0 bits
    // stand in a row, step two up to the next 1 bit, each at most 128 bits.
    // One bit more or less in either step moves every later code.
    std::string alternating;
    for (int i = 0; i < 64; ++i) alternating += "01";
    const std::string zeros128(128, '0');
    struct Case {
        const char *name;
        Reader reader;
        std::string bits;
        int32_t run;
        int32_t consumed;
        bool ended;
    };
    const Case cases[] = {
        // Step one stops after 128 bits that never hold eleven 0 bits; step
        // two then takes the 1 bit right after them.
        {"white, step one bound", Reader::White, "000000001000" + alternating + "1" + "0111", 2, 12 + 128 + 1 + 4, false},
        // Step two finds no 1 bit in 128 bits; with data left the run goes on.
        {"white, step two bound", Reader::White, "000000000000" + zeros128 + "0111", 2, 12 + 128 + 4, false},
        {"black, step one bound", Reader::Black, "0000000001000" + alternating + "1", 0, 13 + 128 + 1, true},
        {"black, step two bound", Reader::Black, "0000000000000" + zeros128 + "1", 0, 13 + 128, true},
        // Step one passes over 1 bits and ten 0 bits; it ends at eleven.
        {"black, step one ends at eleven 0 bits", Reader::Black, "0000000001000 1 0000000000 1 00000000000 1", 0, 37, true},
        // The 0 bits that end the bad code count towards the eleven.
        {"white, the bad code's own 0 bits count", Reader::White, "000000001100 000000000 1 0111", 2, 12 + 9 + 1 + 4, false},
    };
    for (int exact = 0; exact < 2; ++exact) {
        for (const Case &c : cases) {
            for (int32_t capacity : {3, tifsrc::kWindowData}) {
                SCOPED_TRACE(std::string(c.name) + (exact ? " (exact)" : " (table)"));
                Bits b(withTail(c.bits), 6000, capacity);
                EXPECT_EQ(readRun(b, c.reader, exact != 0), c.run);
                EXPECT_EQ(b.consumed(), c.consumed);
                EXPECT_EQ(b->ended(), c.ended);
            }
        }
    }
}

TEST(CcittRuns, RunOutDataEndsTheWhiteReaderAtItsFirstFruitlessResynchronisation) {
    // White 64, then the data runs out: the 0 bits that follow make one bad
    // code whose resynchronisation finds no 1 bit, and the reader returns
    // there instead of reading code after code of nothing.
    for (int exact = 0; exact < 2; ++exact) {
        Bits b(bitBytes("11011 000"), 50);
        EXPECT_EQ(readRun(b, Reader::White, exact != 0), 64);
        EXPECT_EQ(b->codesLeft, 48) << "the make-up code and the one bad code";
        EXPECT_TRUE(b->in.pastEnd());
        EXPECT_TRUE(b->ended());
    }
}

TEST(CcittRuns, RunOutDataEndsEveryReaderWithoutWaiting) {
    // A run of 64 and then no more data in the strip: 0 bits past the end,
    // counted as such, and the row ends.
    for (int exact = 0; exact < 2; ++exact) {
        for (Reader reader : {Reader::White, Reader::Black, Reader::StrictWhite, Reader::StrictBlack}) {
            const bool black = reader == Reader::Black || reader == Reader::StrictBlack;
            Bits b(bitBytes(black ? "0000001111 000000" : "11011 00000000000"), 100);
            EXPECT_EQ(readRun(b, reader, exact != 0), 64);
            EXPECT_TRUE(b->ended());
            EXPECT_EQ(b->in.pastEnd(), reader == Reader::White || reader == Reader::Black);
        }
    }
}

TEST(CcittRuns, EndlessCodesAreCutByTheCodeBudget) {
    // Long strips of zero bytes, of endless white make-up codes and of EOLs:
    // each call ends once it has matched its codes.
    const std::vector<std::vector<uint8_t>> strips = {
        std::vector<uint8_t>(8192, 0x00),
        bitBytes(repeated("11011", 400)), // 64s
        bitBytes(repeated("000000000001", 400)),
    };
    for (int exact = 0; exact < 2; ++exact) {
        for (size_t i = 0; i < strips.size(); ++i) {
            Bits b(strips[i], 100);
            const int32_t run = readRun(b, Reader::White, exact != 0);
            EXPECT_EQ(b->codesLeft, 0) << i;
            EXPECT_TRUE(b->stop) << i;
            EXPECT_EQ(run, i == 1 ? 100 * 64 : 0) << i;
            EXPECT_FALSE(b->in.pastEnd()) << i;
            if (i != 1) continue;
            Bits strict(strips[i], 100);
            EXPECT_EQ(readRun(strict, Reader::StrictWhite, exact != 0), 100 * 64);
            EXPECT_TRUE(strict->stop);
        }
    }
}

namespace {

// The painter as a pixel-at-a-time model of the same rules.
void modelPaint(std::vector<uint8_t> &row, size_t &byte, int &bit, int n, bool black) {
    static const uint8_t left[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    if (bit != 0) {
        while (n > 0 && bit < 8) {
            if (black)
                row[byte] |= uint8_t(0x80 >> bit);
            else
                row[byte] &= left[bit];
            ++bit;
            --n;
        }
        if (bit == 8) {
            bit = 0;
            ++byte;
        }
    }
    while (n > 0) {
        row[byte] = black ? 0xFF : 0x00;
        if (n < 8) {
            bit = n;
            n = 0;
        } else {
            n -= 8;
            ++byte;
        }
    }
}

} // namespace

TEST(RowPainter, ExamplesOfPartialAndWholeBytes) {
    uint8_t row[12] = {0xAA, 0xAA, 0xAA, 0xAA};
    RowPainter p{row, 4};
    p.white(0, 3);
    EXPECT_EQ(row[0], 0x00);
    p.black(3, 2);
    EXPECT_EQ(row[0], 0x18) << "a black run inside one byte sets its own bits";
    EXPECT_EQ(row[1], 0xAA);

    uint8_t row2[3] = {0x00, 0x00, 0x5A};
    RowPainter q{row2, 3};
    q.black(0, 10);
    EXPECT_EQ(row2[0], 0xFF);
    EXPECT_EQ(row2[1], 0xFF) << "a black run writes its last byte whole";
    EXPECT_EQ(row2[2], 0x5A);
    q.white(10, 0);
    q.black(10, -5);
    EXPECT_EQ(row2[1], 0xFF) << "runs below 1 paint nothing";
}

// The runs of a row cover it: the painter is given the bytes they reach, and
// the bytes of the buffer after those are never written.
TEST(RowPainter, AgreesWithThePixelModelOnRandomRuns) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<int> runs;
        int pixels = 0;
        for (int left = 5000; left > 0;) {
            const int pick = int(rng() % 8);
            int n = pick < 4 ? int(rng() % 9) : pick < 7 ? int(rng() % 80) : int(rng() % 600);
            if (n > left) n = left;
            left -= n == 0 ? 1 : n;
            runs.push_back(n);
            pixels += n;
        }
        std::vector<uint8_t> ours(700), model(700);
        for (size_t i = 0; i < ours.size(); ++i) ours[i] = model[i] = uint8_t(rng());
        RowPainter p{ours.data(), (pixels + 7) / 8};
        size_t byte = 0;
        int bit = 0;
        int at = 0;
        bool black = false;
        for (const int n : runs) {
            if (black)
                p.black(at, n);
            else
                p.white(at, n);
            modelPaint(model, byte, bit, n, black);
            at += n;
            black = !black;
        }
        ASSERT_EQ(ours, model) << "trial " << trial;
    }
}
