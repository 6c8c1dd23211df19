// The table-driven and the bit-at-a-time way through modified Huffman and
// Group 3 rows must agree on every row and leave the bit reader at the same
// position of the strip, each through a window of its own size (the one
// small enough to put the window's edge anywhere, the other not): neither
// the way nor the window may change a row.  Inputs are valid pages coded
// here, and adversarial bytes: random, all zeros, all ones, truncated.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/ccitt/codes.h"
#include "codecs/ccitt/one_d.h"
#include "ccitt_encoder.h"
#include "hand_source.h"

using handsrc::HandSource;
using namespace tifsrc;

namespace {

// ---- Valid fixtures, from the reference host's CCITT test encoder ----------

enum class Coding { MH, G3Plain, G3Fill, G3NoEol };

// Codes rows of runs (each row's runs alternate from white and sum to width),
// the Group 3 codings ending with six EOLs.
std::vector<uint8_t> codeRows(const std::vector<std::vector<int>> &rows, Coding coding) {
    using refhost::ccitt::OneD;
    const OneD way = coding == Coding::MH        ? OneD::MH
                     : coding == Coding::G3Plain ? OneD::G3
                     : coding == Coding::G3Fill  ? OneD::G3Fill
                                                 : OneD::G3NoEol;
    const bool eols = coding == Coding::G3Plain || coding == Coding::G3Fill;
    return refhost::ccitt::encodeRuns(rows, way, eols ? 6 : 0);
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
        page.strips.push_back({uint32_t(page.bytes.size()), uint32_t(coded.size())});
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

// A hand-made one-dimensional page, read through a window of `capacity` bytes.
struct OneDPage : HandSource {
    OneDPage(const std::vector<uint8_t> &data, const std::vector<handsrc::Strip> &strips, int32_t capacity,
             uint32_t compression, uint32_t t4Options, int32_t width, int32_t height, int32_t rowsPerStrip, bool exact,
             uint8_t fill = 0)
        : HandSource(data, strips) {
        src->window.capacity = capacity;
        handsrc::PageShape shape;
        shape.width = width;
        shape.height = height;
        shape.rowsPerStrip = rowsPerStrip;
        shape.compression = Compression(compression);
        shape.t4Options = t4Options;
        shape.exact = exact;
        shape.fillByte = fill;
        started = startPage(shape);
    }
    bool started = false;
    const BitReader &in() const { return static_cast<const OneDimensionalCodec::State *>(src->decoding.block)->in; }
};

// The same row from both ways, with the reader at the same place after it.
void expectSame(const OneDPage &fast, const OneDPage &exact, const std::string &what) {
    ASSERT_EQ(fast.in().position(), exact.in().position()) << what;
    ASSERT_EQ(fast.in().pastEnd(), exact.in().pastEnd()) << what;
    ASSERT_EQ(fast.src->decoding.segment, exact.src->decoding.segment) << what;
}

// The bit-at-a-time way reads through a window of another size.
int32_t otherCapacity(int32_t capacity) { return capacity < 64 ? tifsrc::kWindowData : 7; }

void compareWays(const std::vector<uint8_t> &data, const std::vector<handsrc::Strip> &strips, int32_t capacity,
                 int32_t rowsPerStrip, int32_t width, int32_t height, uint32_t compression, uint32_t t4Options,
                 const std::string &what) {
    OneDPage fast(data, strips, capacity, compression, t4Options, width, height, rowsPerStrip, false);
    OneDPage exact(data, strips, otherCapacity(capacity), compression, t4Options, width, height, rowsPerStrip, true);
    ASSERT_TRUE(fast.started && exact.started) << what;
    std::vector<uint8_t> a, b;
    for (int32_t r = 0; r < height; ++r) {
        const int32_t ra = fast.row(a, 0x5A);
        const int32_t rb = exact.row(b, 0x5A);
        ASSERT_EQ(ra, rb) << what << " row " << r;
        ASSERT_EQ(a, b) << what << " row " << r;
        expectSame(fast, exact, what + " row " + std::to_string(r));
    }
    EXPECT_EQ(fast.releaseAll(), "");
    EXPECT_EQ(exact.releaseAll(), "");
}

std::vector<handsrc::Strip> oneStrip(const std::vector<uint8_t> &data) { return {{0, uint32_t(data.size())}}; }

// The data cut into strips of `stripBytes` bytes.
std::vector<handsrc::Strip> cutStrips(size_t size, size_t stripBytes) {
    std::vector<handsrc::Strip> strips;
    for (size_t at = 0; at < size || strips.empty(); at += stripBytes) {
        const size_t n = std::min(stripBytes, size - std::min(size, at));
        strips.push_back({uint32_t(at), uint32_t(n)});
    }
    return strips;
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
            // One strip read through windows of a few bytes (their edges
            // anywhere), and strips of 1 and 7 rows coded apart.
            const auto data = codeRows(rows, way.coding);
            for (int32_t capacity : {3, 61, tifsrc::kWindowData})
                compareWays(data, oneStrip(data), capacity, height + 3, width, height + 3, way.compression,
                            way.t4Options, what + " window of " + std::to_string(capacity));
            for (size_t rowsPerStrip : {size_t(1), size_t(7)}) {
                const StripPage page = codeStrips(rows, way.coding, rowsPerStrip, 3);
                compareWays(page.bytes, page.strips, 61, int32_t(rowsPerStrip), width, height, way.compression,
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
                const std::string what = name + ", compression " + std::to_string(way.compression) + " options " +
                                         std::to_string(way.t4Options) + " width " + std::to_string(width);
                for (int32_t capacity : {5, 97, tifsrc::kWindowData})
                    compareWays(data, oneStrip(data), capacity, 12, width, 12, way.compression, way.t4Options,
                                what + " window of " + std::to_string(capacity));
                // One row a strip, each strip 97 bytes of the data.
                compareWays(data, cutStrips(data.size(), 97), 61, 1, width, 12, way.compression, way.t4Options,
                            what + " strips of 97 bytes");
            }
        }
    }
}

TEST(CcittDifferential, RunOutDataAgrees) {
    // The strip's data ends mid-row, and every later row is a fill row in both ways.
    std::mt19937 rng(5);
    auto data = codeRows(randomRows(rng, 300, 30), Coding::G3Plain);
    data.resize(data.size() / 2);
    for (const Way &way : kWays) {
        OneDPage fast(data, oneStrip(data), 61, way.compression, way.t4Options, 300, 40, 40, false, 0xFF);
        OneDPage exact(data, oneStrip(data), 61, way.compression, way.t4Options, 300, 40, 40, true, 0xFF);
        ASSERT_TRUE(fast.started && exact.started);
        std::vector<uint8_t> a, b;
        for (int32_t r = 0; r < 40; ++r) {
            ASSERT_EQ(fast.row(a), exact.row(b));
            ASSERT_EQ(a, b) << "row " << r;
            expectSame(fast, exact, "row " + std::to_string(r));
        }
        EXPECT_TRUE(fast.in().pastEnd());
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
                OneDPage h(page.bytes, page.strips, tifsrc::kWindowData, way.compression, way.t4Options, width, 20, 6,
                           exact != 0);
                ASSERT_TRUE(h.started);
                std::vector<uint8_t> got;
                for (int32_t r = 0; r < 20; ++r) {
                    ASSERT_EQ(h.row(got), r);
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
