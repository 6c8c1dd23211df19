// The table-driven and the bit-at-a-time paths of the two-dimensional
// decoders (Group 4, two-dimensional Group 3) on the same inputs: real Group
// 4 pages from the corpus, damaged copies of them, and bytes no encoder
// wrote, also read as two-dimensional Group 3.  After every row both must
// have delivered the same row and left the bit reader and the strip state
// the same.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "codecs/ccitt/two_d.h"
#include "reference_host.h"
#include "test_paths.h"
#include "tiff_builder.h"
#include "sample_pictures.h"

namespace {

// The cast holds only while the source's current page is coded in two dimensions, so
// compareInLockstep checks the compression before it comes here.
const tifsrc::TwoDState &stateOf(const TIFSrc *s) { return *static_cast<const tifsrc::TwoDState *>(s->decoding.block); }

// One document read on one decoding path. image belongs to the object fetched last and is null
// unless that object is a page image; row keeps what the last call left in it.
struct Reader {
    std::unique_ptr<refhost::Document> doc;
    SrcImageObject *image = nullptr;
    std::vector<uint8_t> row;

    Reader(const std::vector<uint8_t> &file, int32_t exactBits)
        : doc(std::make_unique<refhost::Document>(refhost::linkedPlugin(), refhost::Stream::fromBytes(file))) {
        // The path is chosen after the open, which must succeed first, and before any object is
        // fetched. A file that does not open leaves the choice unmade, and compareInLockstep tests
        // source() before going on.
        if (doc->open()) doc->source()->exactBits = exactBits;
    }
    bool next(int32_t *kind) {
        SrcObject *o = doc->nextObject(kind);
        image = *kind == SRC_OBJECT_PAGE_IMAGE ? reinterpret_cast<SrcImageObject *>(o) : nullptr;
        return o != nullptr;
    }
    // Needs a page image from the last next(), since image is used unchecked.
    int32_t call() {
        // The row is refilled before each call, so bytes the decoder leaves alone read 0x5A. A row
        // written on one path and left untouched on the other then differs, instead of matching
        // through an older row's pixels.
        row.assign(size_t(image->rowBytes), 0x5A);
        return image->rowDecoder(&image->originX, row.data());
    }
};

// Walks both sources object by object and row by row; returns the Group 4
// rows compared.
size_t compareInLockstep(const std::vector<uint8_t> &file, const std::string &what) {
    Reader table(file, 0), exact(file, 1);
    EXPECT_EQ(table.doc->source() != nullptr, exact.doc->source() != nullptr) << what;
    // When neither path opens the file there is no mismatch to report, only a count of 0. Tests
    // that need real coverage therefore check the count as well.
    if (table.doc->source() == nullptr || exact.doc->source() == nullptr) return 0;
    size_t rows = 0;
    // The limit ends the walk even if a source never reports its end.
    for (int32_t objects = 0; objects < 64; ++objects) {
        int32_t kt = 0, ke = 0;
        // Both sources advance in every round, even when one returns nothing, so they stay at the
        // same object until the check below stops the walk.
        const bool gotT = table.next(&kt), gotE = exact.next(&ke);
        EXPECT_EQ(kt, ke) << what;
        if (!gotT || !gotE || kt != ke || kt == SRC_OBJECT_END) break;
        const tifsrc::PageDescription &d = table.doc->source()->page.description;
        const bool twoD = d.compression == tifsrc::Compression::CcittFax4 ||
                          (d.compression == tifsrc::Compression::CcittFax3 && (d.t4Options & tifsrc::kT4TwoDimensional) != 0);
        // Other pages are passed over without taking rows: their decoding block must not be read
        // as a TwoDState.
        if (kt != SRC_OBJECT_PAGE_IMAGE || !twoD) continue;
        const TIFSrc *t = table.doc->source(), *e = exact.doc->source();
        // One call more than the page has rows, so that the answer past the end is compared too. A
        // page of 160 rows adds 161 to the count, which counts calls, whatever they returned.
        for (int32_t r = 0; r <= table.image->height; ++r) {
            const int32_t resT = table.call(), resE = exact.call();
            const std::string at = what + ", row " + std::to_string(r);
            EXPECT_EQ(resT, resE) << at;
            EXPECT_EQ(table.row, exact.row) << at;
            const tifsrc::TwoDState &gt = stateOf(t), &ge = stateOf(e);
            // Equal pixels are not enough: a path that took one bit too many could still give this
            // row correctly and go wrong only in a later one.
            EXPECT_EQ(gt.in.position(), ge.in.position()) << at;
            EXPECT_EQ(gt.spent, ge.spent) << at;
            EXPECT_EQ(gt.firstIsRef, ge.firstIsRef) << at;
            EXPECT_EQ(t->decoding.segment, e->decoding.segment) << at;
            // Stops at the first difference, because later rows are coded against this one and
            // would only repeat it. HasFailure looks at the whole test, so after one failure later
            // comparisons in that test also end at their first compared row. This return skips the
            // closing and accounting checks.
            if (::testing::Test::HasFailure()) return rows;
            ++rows;
        }
    }
    // Both documents are closed before their accounting is read, so that whatever the shutdown
    // leaves behind is included.
    table.doc->close();
    exact.doc->close();
    EXPECT_EQ(table.doc->services().problems(), "") << what;
    EXPECT_EQ(exact.doc->services().problems(), "") << what;
    return rows;
}

// A Group 4 page, or with t4Options >= 0 a Group 3 page of those options.
std::vector<uint8_t> g4Page(uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                            const std::vector<std::vector<uint8_t>> &strips, uint16_t fillOrder = 0,
                            int64_t t4Options = -1) {
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = width;
    page.height = height;
    // The sign of t4Options alone picks the compression: -1 gives Group 4, while 0 and above give
    // Group 3.
    page.compression = t4Options >= 0 ? 3 : 4;
    page.t4Options = t4Options;
    page.photometric = 0;
    page.strips = strips;
    page.rowsPerStrip = rowsPerStrip;
    page.fillOrder = fillOrder;
    fixture::addPage(tiff, page);
    return tiff.build();
}

std::vector<uint8_t> randomBytes(std::mt19937 &rng, size_t n) {
    std::vector<uint8_t> out(n);
    for (auto &b : out) b = uint8_t(rng());
    return out;
}

// Mode codes drawn at random, vertical ones most often, with horizontal runs
// of any length: data that looks like Group 4 but need not fit its lines.
std::vector<uint8_t> randomModes(std::mt19937 &rng, size_t codes) {
    // Entry 0 is V0, 1 to 6 are the other vertical codes and 7 is pass mode. The last three are
    // horizontal mode with white and black runs of 2 and 2, 0 and 0, and 66 and 66 (a make-up code
    // of 64, then 2).
    static const char *const modes[] = {"1", "011", "000011", "0000011", "010", "000010", "0000010", "0001",
                                        "001 0111 11", "001 00110101 0000110111", "001 11011 0111 0000001111 11"};
    std::string text;
    for (size_t i = 0; i < codes; ++i) {
        const uint32_t pick = rng() % 100;
        // Picks 0 to 39 give V0, 40 to 89 entries 1 to 7, and 90 to 99 entries 7 to 10. A pick of
        // 45 gives 1 + 45 % 7 = 4, "010"; a pick of 93 gives 7 + 93 % 4 = 8, a horizontal code.
        text += modes[pick < 40 ? 0 : pick < 90 ? 1 + (pick % 7) : 7 + (pick % 4)];
    }
    return fixture::bits(text);
}

std::vector<std::string> corpusG4Files() {
    const std::string dir = testpaths::corpusDir();
    return {dir + "/peer-a/testfax4.tiff", dir + "/peer-b/g4-fillorder-test.tif", dir + "/peer-b/hopper_g4.tif"};
}

} // namespace

TEST(G4Differential, CorpusPages) {
    TIFSRC_REQUIRE_CORPUS();
    for (const std::string &path : corpusG4Files()) {
        const auto file = refhost::readFileBytes(path);
        ASSERT_FALSE(file.empty()) << path;
        EXPECT_GT(compareInLockstep(file, path), 0u) << path;
    }
}

TEST(G4Differential, DamagedCorpusPages) {
    TIFSRC_REQUIRE_CORPUS();
    // Bytes flipped inside the strips, and strips cut short.
    std::mt19937 rng(4);
    for (const std::string &path : corpusG4Files()) {
        const auto file = refhost::readFileBytes(path);
        ASSERT_FALSE(file.empty()) << path;
        refhost::Document probe(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
        ASSERT_TRUE(probe.open()) << path;
        TIFSrc *s = probe.source();
        // A reference into the probe's source, so the offsets are copied out before the probe
        // closes.
        tifsrc::StripTable &strips = s->page.strips;
        const uint32_t first = strips.get(s->file, 0).offset;
        const tifsrc::Segment lastStrip = strips.get(s->file, strips.segments - 1);
        // The damage stays between the first strip's start and the last strip's end, which takes
        // the strips to lie in the file in order.
        const uint32_t last = lastStrip.offset + lastStrip.byteCount;
        probe.close();
        for (int32_t trial = 0; trial < 12; ++trial) {
            // Each trial starts from the whole file, so damage does not pile up.
            auto damaged = file;
            const uint32_t span = last - first;
            if (trial % 3 == 2) {
                // Zeros from a point on: a strip that stops.
                const uint32_t from = first + uint32_t(rng() % span);
                std::memset(damaged.data() + from, 0, last - from);
            } else {
                // Flips 1 + trial bits: one in trial 0, eleven in trial 10. Trials 2, 5, 8 and 11
                // take the other branch.
                for (int32_t k = 0; k < 1 + trial; ++k) damaged[first + rng() % span] ^= uint8_t(1u << (rng() % 8));
            }
            // The count is ignored here; only agreement between the paths is asked for.
            compareInLockstep(damaged, path + " damaged #" + std::to_string(trial));
        }
    }
}

TEST(G4Differential, BytesNoEncoderWrote) {
    // The cases below draw from this one generator in the order written, so inserting or resizing
    // a random case changes the data of those after it.
    std::mt19937 rng(1234);
    std::string vl3; // the seven-bit code 0000010 over and over
    for (int32_t i = 0; i < 3000; ++i) vl3 += "0000010";
    struct Case {
        std::string name;
        // Each case lists one strip per rowsPerStrip rows: 100 rows at 25 need four, and there the
        // fourth is empty.
        uint32_t width, height, rowsPerStrip;
        std::vector<std::vector<uint8_t>> strips;
        uint16_t fillOrder;
    };
    const Case cases[] = {
        {"all zeros", 64, 20, 20, {std::vector<uint8_t>(64, 0x00)}, 0},
        {"all ones", 64, 20, 20, {std::vector<uint8_t>(64, 0xFF)}, 0},
        {"all ones, long strip", 1728, 300, 300, {std::vector<uint8_t>(30000, 0xFF)}, 0},
        {"VL3 forever", 200, 10, 5, {fixture::bits(vl3), randomModes(rng, 500)}, 0},
        {"random bytes", 1728, 100, 25, {randomBytes(rng, 3000), randomBytes(rng, 3000), randomBytes(rng, 10), {}}, 0},
        {"random bytes, fill order 2", 333, 60, 60, {randomBytes(rng, 5000)}, 2},
        {"random bytes over the window", 2600, 400, 400, {randomBytes(rng, 50000)}, 0},
        {"random modes, narrow", 1, 200, 50, {randomModes(rng, 600), randomModes(rng, 600), randomModes(rng, 5), randomModes(rng, 600)}, 0},
        {"random modes, width 13", 13, 300, 300, {randomModes(rng, 3000)}, 0},
        {"random modes, wide", 5000, 300, 100, {randomModes(rng, 20000), randomModes(rng, 20000), randomModes(rng, 20000)}, 0},
        {"random modes over the window", 1728, 2000, 2000, {randomModes(rng, 90000)}, 0},
    };
    for (const Case &c : cases) {
        // As Group 4, and as two-dimensional Group 3 without and with fill bits.
        for (int64_t t4Options : {int64_t(-1), int64_t(1), int64_t(5)}) {
            const auto file = g4Page(c.width, c.height, c.rowsPerStrip, c.strips, c.fillOrder, t4Options);
            EXPECT_GT(compareInLockstep(file, c.name), 0u) << c.name << ", t4Options " << t4Options;
        }
    }
}

TEST(G4Differential, TwoDimensionalGroup3PagesAndDamagedCopies) {
    // Pages coded here, whole and with bits flipped, cut short or with EOLs
    // and tag bits lost: the row starts resynchronise at EOLs.
    ASSERT_TRUE(samples::RunCodes::get().loaded);
    std::mt19937 rng(77);
    const std::vector<samples::Pixels> rows = samples::bilevel(700, 160, 3);
    for (bool fillBits : {false, true}) {
        std::vector<std::vector<uint8_t>> strips;
        for (const auto &strip : samples::splitRows(rows, 40)) strips.push_back(samples::codeG3TwoD(strip, fillBits, 3));
        // Bit 0 (value 1) marks two-dimensional coding and bit 2 (value 4) fill bits before EOLs,
        // hence 1 or 5.
        const int64_t options = fillBits ? 5 : 1;
        EXPECT_EQ(compareInLockstep(g4Page(700, 160, 40, strips, 0, options), "whole"), 161u);
        for (int32_t trial = 0; trial < 12; ++trial) {
            auto damaged = strips;
            for (auto &s : damaged) {
                // Trials 2, 5, 8 and 11 keep 3, 6, 9 and 12 sixteenths of each strip. The product
                // is formed before the division, so the fraction does not round to zero first.
                if (trial % 3 == 2) s.resize(s.size() * size_t(1 + trial) / 16);
                // Cut strips get flips too. The remainder needs a strip that is not empty after
                // the cut; at 3/16, that means at least 6 bytes before it.
                for (int32_t k = 0; k < 1 + trial; ++k) s[rng() % s.size()] ^= uint8_t(1u << (rng() % 8));
            }
            compareInLockstep(g4Page(700, 160, 40, damaged, 0, options), "damaged #" + std::to_string(trial));
        }
    }
}
