// The table-driven and the exact (bit-at-a-time) way through modified
// Huffman and Group 3 rows must agree on every row and leave the bit reader
// in the same state: readPtr, bitPos, zeroRun, dataEnd, dataExhausted.  Inputs
// are valid pages coded here, and adversarial bytes: random, all zeros, all
// ones, truncated, with strips small enough to put the window's edge anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decoders/ccitt_codes.h"
#include "decoders/ccitt_runs.h"
#include "decoders/row_decoders.h"
#include "hand_source.h"

using handsrc::HandSource;
using namespace tifsrc;

namespace {

// ---- A small T.4 one-dimensional coder for valid fixtures ----------------

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void put(uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    void code(const T4Code &c) { put(c.bits, c.length); }
    void alignTo(size_t boundary) {
        while (bits % boundary != 0) put(0, 1);
    }
};

void putRun(BitWriter &w, int run, bool black) {
    const T4Code *terminating = black ? blackTerminatingCodes : whiteTerminatingCodes;
    const T4Code *makeUp = black ? blackMakeUpCodes : whiteMakeUpCodes;
    while (run >= 2560 + 64) {
        w.code(extendedMakeUpCodes[12]);
        run -= 2560;
    }
    if (run >= 64) {
        const int m = run / 64; // 1 .. 40
        w.code(m <= 27 ? makeUp[m - 1] : extendedMakeUpCodes[m - 28]);
        run -= m * 64;
    }
    w.code(terminating[run]);
}

enum class Coding { MH, G3Plain, G3Fill, G3NoEol };

// Codes rows of runs (each row's runs alternate from white and sum to width).
std::vector<uint8_t> codeRows(const std::vector<std::vector<int>> &rows, Coding coding) {
    BitWriter w;
    for (const auto &runs : rows) {
        if (coding == Coding::G3Fill) {
            while ((w.bits + 12) % 8 != 0) w.put(0, 1);
        }
        if (coding == Coding::G3Plain || coding == Coding::G3Fill) w.put(kEolBits, kEolLength);
        bool black = false;
        for (int r : runs) {
            putRun(w, r, black);
            black = !black;
        }
        if (coding == Coding::MH) w.alignTo(8);
    }
    if (coding == Coding::G3Plain || coding == Coding::G3Fill)
        for (int i = 0; i < 6; ++i) w.put(kEolBits, kEolLength);
    return w.bytes;
}

// A page laid out as TIFF strips: each strip of `rowsPerStrip` rows coded on
// its own, so that it begins on a byte boundary (the last may be shorter).
struct StripPage {
    std::vector<uint8_t> bytes;
    std::vector<handsrc::Strip> strips;
};

StripPage codeStrips(const std::vector<std::vector<int>> &rows, Coding coding, size_t rowsPerStrip, size_t gap) {
    StripPage page;
    for (size_t first = 0; first < rows.size(); first += rowsPerStrip) {
        const std::vector<std::vector<int>> part(rows.begin() + long(first),
                                                 rows.begin() + long(std::min(rows.size(), first + rowsPerStrip)));
        const auto coded = codeRows(part, coding);
        page.strips.push_back({uint32_t(page.bytes.size()), int32_t(coded.size())});
        page.bytes.insert(page.bytes.end(), coded.begin(), coded.end());
        page.bytes.insert(page.bytes.end(), gap, 0xA5); // bytes that belong to no strip
    }
    return page;
}

// Random rows that look like documents: long white runs, short black ones,
// now and then a very long run.
std::vector<std::vector<int>> randomRows(std::mt19937 &rng, int width, int height) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<int> runs;
        int left = width;
        bool black = false;
        const int style = int(rng() % 4);
        while (left > 0) {
            int r;
            if (style == 0)
                r = int(rng() % 3000);
            else if (black)
                r = 1 + int(rng() % (style == 1 ? 6 : 40));
            else
                r = int(rng() % (style == 1 ? 12 : 200));
            if (runs.empty() && !black && rng() % 5 == 0) r = 0;
            if (r > left) r = left;
            if (r == 0 && !runs.empty()) r = 1;
            runs.push_back(r);
            left -= r;
            black = !black;
        }
        rows.push_back(runs);
    }
    return rows;
}

// ---- Running both ways side by side ------------------------------------------

std::vector<handsrc::Strip> cutStrips(size_t size, size_t stripBytes) {
    std::vector<handsrc::Strip> strips;
    for (size_t at = 0; at < size || strips.empty(); at += stripBytes) {
        const size_t n = std::min(stripBytes, size - std::min(size, at));
        strips.push_back({uint32_t(at), int32_t(n)});
    }
    return strips;
}

void compareWays(const std::vector<uint8_t> &data, const std::vector<handsrc::Strip> &strips, int32_t rowsPerStrip,
                 int32_t width, int32_t height, uint32_t compression, uint32_t t4Options, const std::string &what) {
    HandSource fast(data, strips), exact(data, strips);
    for (HandSource *h : {&fast, &exact}) {
        h->src.compression = int32_t(compression);
        h->src.t4Options = t4Options;
        ASSERT_TRUE(h->startPage(width, height, 1, rowsPerStrip));
    }
    exact.src.exactBits = 1;
    const RowDecoder decoder = compression == 2 ? decodeMHRow : decodeG3Row;
    std::vector<uint8_t> a, b;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t ra = fast.row(decoder, a, 0x5A);
        const int32_t rb = exact.row(decoder, b, 0x5A);
        ASSERT_EQ(ra, rb) << what << " row " << r;
        ASSERT_EQ(a, b) << what << " row " << r;
        ASSERT_EQ(fast.src.readPtr - fast.src.window, exact.src.readPtr - exact.src.window) << what << " row " << r;
        ASSERT_EQ(fast.src.bitPos, exact.src.bitPos) << what << " row " << r;
        ASSERT_EQ(fast.src.zeroRun, exact.src.zeroRun) << what << " row " << r;
        ASSERT_EQ(fast.src.dataEnd, exact.src.dataEnd) << what << " row " << r;
        ASSERT_EQ(fast.src.dataExhausted, exact.src.dataExhausted) << what << " row " << r;
        ASSERT_EQ(fast.src.stripIndex, exact.src.stripIndex) << what << " row " << r;
    }
    EXPECT_EQ(fast.releaseAll(), "");
    EXPECT_EQ(exact.releaseAll(), "");
}

struct Way {
    uint32_t compression;
    uint32_t t4Options;
    Coding coding;
};
const Way kWays[] = {{2, 0, Coding::MH},
                     {3, 0, Coding::G3Plain},
                     {3, 4, Coding::G3Fill},
                     {3, 2, Coding::G3Plain},
                     {3, 0, Coding::G3NoEol}};

} // namespace

TEST(CcittDifferential, ValidPagesAgreeRowByRow) {
    std::mt19937 rng(2026);
    const int32_t widths[] = {1, 7, 13, 200, 1728, 2592, 5000};
    for (const Way &way : kWays) {
        for (int32_t width : widths) {
            const int32_t height = width > 2000 ? 24 : 60;
            const auto rows = randomRows(rng, width, height);
            const std::string what = "valid, compression " + std::to_string(way.compression) + " options " +
                                     std::to_string(way.t4Options) + " width " + std::to_string(width);
            // One run of rows cut into pieces anywhere (strips without a
            // seam between them), and strips of 1 and 7 rows coded apart.
            const auto data = codeRows(rows, way.coding);
            for (size_t stripBytes : {size_t(3), size_t(61), size_t(30000)})
                compareWays(data, cutStrips(data.size(), stripBytes), height + 3, width, height + 3, way.compression,
                            way.t4Options, what + " cut every " + std::to_string(stripBytes));
            for (size_t rowsPerStrip : {size_t(1), size_t(7)}) {
                const StripPage page = codeStrips(rows, way.coding, rowsPerStrip, 3);
                compareWays(page.bytes, page.strips, int32_t(rowsPerStrip), width, height, way.compression,
                            way.t4Options, what + " strips of rows " + std::to_string(rowsPerStrip));
            }
        }
    }
}

TEST(CcittDifferential, AdversarialBytesAgreeRowByRow) {
    std::mt19937 rng(99);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    std::vector<uint8_t> noise(3000);
    for (auto &b : noise) b = uint8_t(rng());
    inputs.push_back({"random", noise});
    std::vector<uint8_t> sparse(3000); // mostly 0 bits: fill, EOLs, bad codes
    for (auto &b : sparse) b = rng() % 4 == 0 ? uint8_t(1u << (rng() % 8)) : 0;
    inputs.push_back({"sparse", sparse});
    inputs.push_back({"zeros", std::vector<uint8_t>(500, 0x00)});
    inputs.push_back({"ones", std::vector<uint8_t>(500, 0xFF)});
    auto valid = codeRows(randomRows(rng, 1728, 40), Coding::G3Fill);
    inputs.push_back({"truncated", std::vector<uint8_t>(valid.begin(), valid.begin() + long(valid.size() / 3))});
    auto flipped = valid;
    for (int i = 0; i < 40; ++i) flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
    inputs.push_back({"bit flips", flipped});

    for (const auto &[name, data] : inputs) {
        for (const Way &way : kWays) {
            for (int32_t width : {5, 300, 1728}) {
                for (size_t stripBytes : {size_t(5), size_t(97), size_t(30000)}) {
                    compareWays(data, cutStrips(data.size(), stripBytes), stripBytes == 97 ? 1 : 12, width, 12,
                                way.compression, way.t4Options,
                                name + ", compression " + std::to_string(way.compression) + " options " +
                                    std::to_string(way.t4Options) + " width " + std::to_string(width) +
                                    " strips of " + std::to_string(stripBytes));
                }
            }
        }
    }
}

TEST(CcittDifferential, RunOutDataAgrees) {
    // The strip after the data lies past the end of the stream: the data runs
    // out mid-row, and every later row is a fill row in both ways.
    std::mt19937 rng(5);
    auto data = codeRows(randomRows(rng, 300, 30), Coding::G3Plain);
    data.resize(data.size() / 2);
    for (const Way &way : kWays) {
        HandSource fast(data, {{0, int32_t(data.size())}, {100000, 50}});
        HandSource exact(data, {{0, int32_t(data.size())}, {100000, 50}});
        for (HandSource *h : {&fast, &exact}) {
            h->src.t4Options = way.t4Options;
            h->src.fillByte = 0xFF;
            ASSERT_TRUE(h->startPage(300, 40, 1));
        }
        exact.src.exactBits = 1;
        const RowDecoder decoder = way.compression == 2 ? decodeMHRow : decodeG3Row;
        std::vector<uint8_t> a, b;
        for (int32_t r = 0; r < 40; ++r) {
            ASSERT_EQ(fast.row(decoder, a), exact.row(decoder, b));
            ASSERT_EQ(a, b) << "row " << r;
            ASSERT_EQ(fast.src.readPtr - fast.src.window, exact.src.readPtr - exact.src.window) << "row " << r;
            ASSERT_EQ(fast.src.bitPos, exact.src.bitPos) << "row " << r;
            ASSERT_EQ(fast.src.zeroRun, exact.src.zeroRun) << "row " << r;
            ASSERT_EQ(fast.src.dataEnd, exact.src.dataEnd) << "row " << r;
            ASSERT_EQ(fast.src.dataExhausted, exact.src.dataExhausted) << "row " << r;
        }
        EXPECT_EQ(fast.src.dataExhausted, 1);
        EXPECT_EQ(a, std::vector<uint8_t>(a.size(), 0xFF));
    }
}

TEST(CcittDifferential, ValidPagesDecodeToTheirRuns) {
    // Both ways also give the coded picture itself, also when the rows carry
    // no EOLs and every strip ends with padding bits.
    std::mt19937 rng(31);
    for (const Way &way : kWays) {
        if (way.t4Options == 2) continue; // a white-completed row reads the next EOL as its black code
        for (int32_t width : {9, 1728, 4000}) {
            const auto rows = randomRows(rng, width, 20);
            // Strips of 6 rows, each beginning on a byte boundary with bytes
            // between them that belong to no strip.
            const StripPage page = codeStrips(rows, way.coding, 6, 2);
            for (int exact = 0; exact < 2; ++exact) {
                HandSource h(page.bytes, page.strips);
                h.src.t4Options = way.t4Options;
                h.src.exactBits = exact;
                ASSERT_TRUE(h.startPage(width, 20, 1, 6));
                const RowDecoder decoder = way.compression == 2 ? decodeMHRow : decodeG3Row;
                std::vector<uint8_t> got;
                for (int32_t r = 0; r < 20; ++r) {
                    ASSERT_EQ(h.row(decoder, got), r);
                    std::vector<uint8_t> want(got.size(), 0);
                    int x = 0;
                    bool black = false;
                    for (int run : rows[size_t(r)]) {
                        if (black)
                            for (int i = x; i < x + run; ++i) want[size_t(i / 8)] |= uint8_t(0x80 >> (i % 8));
                        x += run;
                        black = !black;
                    }
                    // Bits past the width are as the last run left them.
                    const int spare = int(got.size()) * 8 - width;
                    if (spare > 0) {
                        const uint8_t mask = uint8_t((1u << spare) - 1);
                        want.back() = uint8_t((want.back() & ~mask) | (got.back() & mask));
                    }
                    ASSERT_EQ(got, want) << "width " << width << " row " << r << " exact " << exact;
                }
            }
        }
    }
}
