// Separate-plane RGB pages whose planes' strips do not all hold what the rows
// need: strips of different lengths per plane, a short strip, a strip past
// the end of the file, a plane missing from the strip table.  Each delivered
// row takes what every plane's data holds and fill for the rest; a row no
// plane reaches is a fill row the decoder returns -1 for.  Every case runs
// under the reference host's accounting, whose stream also reports any read
// outside the file.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "boundary/source_record.h"
#include "reference_host.h"
#include "tiff_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 5, kHeight = 6, kRowsPerStrip = 2, kPlanes = 3;
constexpr uint32_t kStripsPerPlane = kHeight / kRowsPerStrip;

// Sample of plane p, row y, pixel x: every one different.
uint8_t sampleOf(uint32_t p, uint32_t y, uint32_t x) { return uint8_t(0x40 * (p + 1) + 8 * y + x); }

// What one strip of the file holds, before a case changes it.
struct Strip {
    Bytes data;            // the stored rows (kWidth bytes each)
    bool listed = true;    // in the strip table at all
    uint32_t offset = 0;   // non-zero: the offset the table gives instead of the blob's
};

using Strips = std::vector<Strip>; // plane after plane, kStripsPerPlane each

Strips wholeStrips() {
    Strips out;
    for (uint32_t p = 0; p < kPlanes; ++p)
        for (uint32_t s = 0; s < kStripsPerPlane; ++s) {
            Strip strip;
            for (uint32_t y = s * kRowsPerStrip; y < (s + 1) * kRowsPerStrip; ++y)
                for (uint32_t x = 0; x < kWidth; ++x) strip.data.push_back(sampleOf(p, y, x));
            out.push_back(strip);
        }
    return out;
}

Bytes build(const Strips &strips) {
    fixture::Tiff tiff('I');
    std::vector<uint64_t> offsets, counts;
    std::vector<int> blobs;
    for (const Strip &s : strips) blobs.push_back(tiff.blob(s.data.empty() ? Bytes{0} : s.data));
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::SHORT, {kWidth}).add(257, fixture::SHORT, {kHeight}).add(258, fixture::SHORT, {8, 8, 8});
    d.add(262, fixture::SHORT, {2}).add(277, fixture::SHORT, {kPlanes}).add(278, fixture::SHORT, {kRowsPerStrip});
    d.add(284, fixture::SHORT, {2});
    for (size_t i = 0; i < strips.size(); ++i) {
        if (!strips[i].listed) continue;
        offsets.push_back(strips[i].offset != 0 ? strips[i].offset : tiff.blobOffset(blobs[i]));
        counts.push_back(strips[i].data.size());
    }
    d.add(273, fixture::LONG, offsets).add(279, fixture::LONG, counts);
    return tiff.build();
}

// The delivered rows the strips make: each plane's bytes as far as its strip
// holds them, 0 after; and each row's decoder result.
void expected(const Strips &strips, Bytes &pixels, std::vector<int32_t> &results) {
    pixels.assign(size_t(kWidth) * 3 * kHeight, 0);
    results.clear();
    for (uint32_t y = 0; y < kHeight; ++y) {
        bool any = false;
        for (uint32_t p = 0; p < kPlanes; ++p) {
            const Strip &s = strips[p * kStripsPerPlane + y / kRowsPerStrip];
            const size_t first = size_t(y % kRowsPerStrip) * kWidth;
            const bool read = s.listed && s.offset == 0;
            for (uint32_t x = 0; x < kWidth; ++x)
                if (read && first + x < s.data.size()) {
                    pixels[(size_t(y) * kWidth + x) * 3 + p] = s.data[first + x];
                    any = true;
                }
        }
        results.push_back(any ? int32_t(y) : -1);
    }
}

struct Case {
    const char *what;
    std::function<void(Strips &)> change;
};

TEST(SeparatePlanes, RowsAsFarAsEachPlaneHoldsThenFill) {
    const Case cases[] = {
        {"every strip whole", [](Strips &) {}},
        {"plane strips of different lengths", [](Strips &s) {
             s[1 * kStripsPerPlane + 0].data.resize(14, 0xEE); // 4 bytes past its rows
             s[2 * kStripsPerPlane + 1].data.resize(6);        // a row and a byte
         }},
        {"a plane whose last strip is short", [](Strips &s) { s[2 * kStripsPerPlane + 2].data.resize(3); }},
        {"a first-plane strip that is empty", [](Strips &s) { s[0 * kStripsPerPlane + 1].data.clear(); }},
        {"every plane's last strip empty", [](Strips &s) {
             for (uint32_t p = 0; p < kPlanes; ++p) s[p * kStripsPerPlane + 2].data.clear();
         }},
        {"a strip past the end of the file", [](Strips &s) { s[1 * kStripsPerPlane + 1].offset = 0x7FFFFF00; }},
        {"the last plane missing from the strip table", [](Strips &s) {
             for (uint32_t k = 0; k < kStripsPerPlane; ++k) s[2 * kStripsPerPlane + k].listed = false;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Strips strips = wholeStrips();
        c.change(strips);
        Bytes pixels;
        std::vector<int32_t> results;
        expected(strips, pixels, results);
        results.push_back(-1); // the call after the last row

        std::string problems;
        const refhost::DeliveredDocument doc = refhost::deliverAll(
            refhost::linkedPlugin(), refhost::Stream::fromBytes(build(strips)), {}, {}, &problems);
        EXPECT_EQ(problems, "");
        ASSERT_EQ(doc.pages.size(), 1u);
        const refhost::DeliveredPage &page = doc.pages[0];
        EXPECT_EQ(page.bitsPerPixel, 24);
        EXPECT_EQ(page.results, results);
        EXPECT_EQ(page.pixels, pixels);
    }
}

// The report tells a row that some plane's data left short from a whole one.
TEST(SeparatePlanes, ReportedRowStatusCombinesThePlanes) {
    Strips strips = wholeStrips();
    strips[2 * kStripsPerPlane + 0].data.resize(7);   // row 0 whole in plane 2, row 1 partly
    strips[1 * kStripsPerPlane + 2].data.clear();     // rows 4 and 5 missing in plane 1
    for (uint32_t p : {0u, 2u}) strips[p * kStripsPerPlane + 2].data.resize(kWidth); // and row 5 in all
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(build(strips)));
    ASSERT_TRUE(doc.open());
    SrcReport report{};
    report.size = sizeof report;
    doc.source()->report = &report;
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
    const int32_t want[kHeight] = {SRC_ROW_DATA, SRC_ROW_PARTIAL, SRC_ROW_DATA, SRC_ROW_DATA, SRC_ROW_PARTIAL,
                                   SRC_ROW_MISSING};
    Bytes row(size_t(image->rowBytes));
    for (uint32_t y = 0; y < kHeight; ++y) {
        image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row.data());
        EXPECT_EQ(report.rowStatus, want[y]) << "row " << y;
    }
    EXPECT_EQ(report.rowsLacking, 3);
    doc.source()->report = nullptr;
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

} // namespace
