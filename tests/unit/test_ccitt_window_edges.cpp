// Every CCITT coding read through strip windows of 1 to 64 bytes (and of
// 20 480): with a one-byte window every byte of a strip stands at the
// window's end once, so each row start, EOL and run of fill bits meets the
// edge at each of its bytes, and the bit reader refills inside every code
// word it looks up.  Every row must be the picture's and come wholly from the
// data, on the table-driven and on the bit-at-a-time path, under the
// reference host's accounting.  A read the stream refuses in the middle of a
// strip ends that strip's data there, and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_pictures.h"
#include "hand_source.h"

using namespace tifsrc;

namespace {

using samples::Pixels;

struct Coding {
    const char *name;
    Compression compression;
    uint32_t t4Options;
    std::vector<uint8_t> (*code)(const std::vector<Pixels> &);
};

const Coding kCodings[] = {
    {"modified Huffman", Compression::CcittRle, 0, samples::codeMH},
    {"Group 3", Compression::CcittFax3, 0, [](const std::vector<Pixels> &r) { return samples::codeG3(r, false); }},
    {"Group 3 fill bits", Compression::CcittFax3, 4, [](const std::vector<Pixels> &r) { return samples::codeG3(r, true); }},
    {"Group 3 2-D", Compression::CcittFax3, 1, [](const std::vector<Pixels> &r) { return samples::codeG3TwoD(r, false); }},
    {"Group 3 2-D fill bits", Compression::CcittFax3, 5,
     [](const std::vector<Pixels> &r) { return samples::codeG3TwoD(r, true); }},
    {"Group 4", Compression::CcittFax4, 0, samples::codeG4},
};

// The page's strips coded one after another, with bytes between them that
// belong to no strip.
struct CodedPage {
    std::vector<uint8_t> bytes;
    std::vector<handsrc::Strip> strips;
};

CodedPage codePage(const Coding &c, const std::vector<Pixels> &rows, int rowsPerStrip) {
    CodedPage page;
    for (const auto &strip : samples::splitRows(rows, rowsPerStrip)) {
        const std::vector<uint8_t> coded = c.code(strip);
        page.strips.push_back({uint32_t(page.bytes.size()), uint32_t(coded.size())});
        page.bytes.insert(page.bytes.end(), coded.begin(), coded.end());
        page.bytes.insert(page.bytes.end(), 5, 0xA5);
    }
    return page;
}

// The page through a window of `capacity` bytes: "" when every row is the
// picture's and none lacked data.
std::string readThrough(const Coding &c, const CodedPage &page, const std::vector<Pixels> &rows, int rowsPerStrip,
                        int32_t capacity, bool exact) {
    const int32_t width = int32_t(rows[0].size()), height = int32_t(rows.size());
    handsrc::HandSource h(page.bytes, page.strips);
    h.src->window.capacity = capacity;
    SrcReport report{};
    report.size = sizeof report;
    h.src->report = &report;
    handsrc::PageShape shape;
    shape.width = width;
    shape.height = height;
    shape.rowsPerStrip = rowsPerStrip;
    shape.compression = c.compression;
    shape.t4Options = c.t4Options;
    shape.exact = exact;
    if (!h.startPage(shape)) return "the page did not start";
    const std::vector<uint8_t> want = samples::packBilevel(rows);
    const int32_t rowBytes = (width + 7) / 8;
    const uint8_t lastMask = uint8_t(0xFF << ((8 - width % 8) % 8));
    std::vector<uint8_t> got;
    for (int32_t r = 0; r < height; ++r) {
        if (h.row(got) != r) return "row " + std::to_string(r) + ": wrong index";
        const uint8_t *w = want.data() + size_t(r) * size_t(rowBytes);
        if (!std::equal(got.begin(), got.end() - 1, w) || (got.back() & lastMask) != (w[rowBytes - 1] & lastMask))
            return "row " + std::to_string(r) + " differs";
        if (report.rowsLacking != 0) return "row " + std::to_string(r) + " lacked data";
    }
    h.src->report = nullptr;
    const std::string problems = h.releaseAll();
    return problems.empty() ? "" : "accounting: " + problems;
}

} // namespace

TEST(CcittWindowEdges, EveryRowStartEolAndFillRunMeetsTheWindowsEndAtEachByte) {
    ASSERT_TRUE(samples::RunCodes::get().loaded);
    struct Picture {
        int width, height, rowsPerStrip;
        std::vector<int32_t> capacities;
    };
    std::vector<int32_t> small;
    for (int32_t c = 1; c <= 64; ++c) small.push_back(c);
    small.push_back(kWindowData);
    const Picture pictures[] = {
        {61, 120, 60, small},                          // short rows: many row starts per window
        {1728, 24, 12, {1, 2, 3, 5, 8, 13, 64, 1000, kWindowData}}, // long rows, long make-up chains
    };
    for (const Picture &p : pictures) {
        const std::vector<Pixels> rows = samples::bilevel(p.width, p.height, 7);
        for (const Coding &c : kCodings) {
            const CodedPage page = codePage(c, rows, p.rowsPerStrip);
            for (bool exact : {false, true})
                for (int32_t capacity : p.capacities)
                    EXPECT_EQ(readThrough(c, page, rows, p.rowsPerStrip, capacity, exact), "")
                        << c.name << ", width " << p.width << ", window of " << capacity << " bytes"
                        << (exact ? ", bit at a time" : "");
        }
    }
}

TEST(CcittWindowEdges, AReadRefusedInsideAStripEndsItsDataThere) {
    // Windows of 7 bytes, the k-th read refused (read 1 primes the first
    // strip): every row of that strip is still delivered (fill where the
    // data is lost), the next strip decodes whole, and the accounting stays
    // clean.
    const std::vector<Pixels> rows = samples::bilevel(61, 120, 7);
    for (const Coding &c : kCodings) {
        const CodedPage page = codePage(c, rows, 60);
        for (uint64_t k = 2; k < 8; ++k) {
            refhost::FaultPlan plan;
            plan.failRead = k;
            handsrc::HandSource h(page.bytes, page.strips, plan);
            h.src->window.capacity = 7;
            handsrc::PageShape shape;
            shape.width = 61;
            shape.height = 120;
            shape.rowsPerStrip = 60;
            shape.compression = c.compression;
            shape.t4Options = c.t4Options;
            ASSERT_TRUE(h.startPage(shape)) << c.name;
            const std::vector<uint8_t> want = samples::packBilevel(rows);
            std::vector<uint8_t> got;
            for (int32_t r = 0; r < 120; ++r) {
                ASSERT_EQ(h.row(got), r) << c.name << ", read " << k << " refused, row " << r;
                if (r >= 60) {
                    const uint8_t *w = want.data() + size_t(r) * 8;
                    EXPECT_TRUE(std::equal(got.begin(), got.end() - 1, w)) << c.name << ", strip 2 row " << r;
                }
            }
            EXPECT_EQ(h.releaseAll(), "") << c.name << ", read " << k << " refused";
        }
    }
}
