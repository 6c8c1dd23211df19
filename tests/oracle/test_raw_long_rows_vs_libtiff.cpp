// Uncompressed pages with rows long enough to be read past the strip window:
// rows come from the window, then from the stream straight into the host's
// row, across strip boundaries, in both fill orders.  libtiff writes the
// pages; every delivered pixel must be what it was given.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "libtiff_pages.h"

namespace {

struct LongRowPage {
    const char *name;
    uint16_t bits, samples, photometric, fillOrder;
    uint32_t width, height, rowsPerStrip;
};

constexpr uint16_t kFo1 = FILLORDER_MSB2LSB, kFo2 = FILLORDER_LSB2MSB;

// Rows of 3000 bytes: the window's first 20480 bytes end inside the seventh
// row, which takes its rest from the stream.  Strips of 5 rows fit the
// window; strips of 9 do not; the last strip of 23 rows is short.
const LongRowPage kPages[] = {
    {"rgb_one_strip", 8, 3, PHOTOMETRIC_RGB, kFo1, 1000, 20, 20},
    {"rgb_one_strip_fill_order_2", 8, 3, PHOTOMETRIC_RGB, kFo2, 1000, 20, 20},
    {"rgb_strips_of_5_fill_order_2", 8, 3, PHOTOMETRIC_RGB, kFo2, 1000, 23, 5},
    {"rgb_strips_of_9", 8, 3, PHOTOMETRIC_RGB, kFo1, 1000, 23, 9},
    {"grey_strips_of_9_fill_order_2", 8, 1, PHOTOMETRIC_MINISBLACK, kFo2, 2500, 23, 9},
    {"bilevel_strips_of_4_fill_order_2", 1, 1, PHOTOMETRIC_MINISWHITE, kFo2, 20000, 19, 4},
};

struct WrittenPage {
    std::vector<uint8_t> file;
    std::vector<uint8_t> rows; // top row first
};

WrittenPage writePage(const LongRowPage &page) {
    WrittenPage w;
    oracle::TempTiff out('I');
    oracle::PictureTags t = oracle::pictureOf(page.width, page.height, page.bits, page.samples, page.photometric);
    t.orientation = 0;
    t.fillOrder = page.fillOrder;
    t.rowsPerStrip = page.rowsPerStrip;
    const size_t rowBytes = (size_t(page.width) * page.bits * page.samples + 7) / 8;
    uint32_t random = 12345;
    const bool written = oracle::writePicture(out.tif(), t, [&](uint32_t, uint16_t) {
        std::vector<uint8_t> row(rowBytes);
        for (size_t i = 0; i < rowBytes; ++i) {
            random = random * 1664525u + 1013904223u;
            row[i] = uint8_t(random >> 24);
        }
        w.rows.insert(w.rows.end(), row.begin(), row.end());
        return row;
    });
    if (!written) return WrittenPage{};
    w.file = out.bytes();
    return w;
}

// Every object of the file through the reference host, which must see no fault.
refhost::DeliveredDocument deliverUnfaulted(const std::vector<uint8_t> &file) {
    std::string problems;
    refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromBytes(file), {}, {}, &problems);
    EXPECT_TRUE(doc.opened);
    EXPECT_EQ(problems, "");
    return doc;
}

class RawLongRowsVsLibtiff : public ::testing::TestWithParam<size_t> {};

TEST_P(RawLongRowsVsLibtiff, EveryPixelAsWritten) {
    oracle::quietLibtiff();
    const LongRowPage &page = kPages[GetParam()];
    const WrittenPage w = writePage(page);
    ASSERT_FALSE(w.file.empty()) << "libtiff could not write the page";

    const refhost::DeliveredDocument doc = deliverUnfaulted(w.file);
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_TRUE(doc.pages[0].complete);
    EXPECT_EQ(doc.pages[0].results.back(), -1);
    EXPECT_TRUE(doc.pages[0].pixels == w.rows) << "delivered pixels differ from what libtiff wrote";
}

INSTANTIATE_TEST_SUITE_P(Written, RawLongRowsVsLibtiff, ::testing::Range(size_t(0), std::size(kPages)),
                         [](const testing::TestParamInfo<size_t> &info) { return kPages[info.param].name; });

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(RawLongRowsVsLibtiff, AStripCutByTheEndOfTheStreamEndsInBlankBytes) {
    // The page's one strip is moved to the last 23500 bytes of the file: the
    // eighth row gets 2500 bytes and 500 blank ones, the ninth none.  With
    // FillOrder 1 the rows after the seventh are read from the stream
    // straight into the host's row, with FillOrder 2 through the window.
    oracle::quietLibtiff();
    for (const uint16_t fillOrder : {kFo1, kFo2}) {
        SCOPED_TRACE(fillOrder);
        const LongRowPage page = {"", 8, 3, PHOTOMETRIC_RGB, fillOrder, 1000, 20, 20};
        WrittenPage w = writePage(page);
        ASSERT_FALSE(w.file.empty());
        const uint32_t held = 23500;
        const uint32_t offset = uint32_t(w.file.size()) - held;
        const size_t ifd = le32(w.file, 4);
        const size_t entries = size_t(w.file[ifd]) | size_t(w.file[ifd + 1]) << 8;
        bool moved = false;
        for (size_t e = 0; e < entries; ++e) {
            const size_t at = ifd + 2 + 12 * e;
            if ((w.file[at] | w.file[at + 1] << 8) != TIFFTAG_STRIPOFFSETS) continue;
            for (int i = 0; i < 4; ++i) w.file[at + 8 + size_t(i)] = uint8_t(offset >> (8 * i));
            moved = true;
        }
        ASSERT_TRUE(moved);

        // FillOrder 2: the plug-in delivers the stored bytes with their bits reversed.
        const size_t rowBytes = 3000;
        std::vector<uint8_t> expected(8 * rowBytes, 0);
        for (uint32_t i = 0; i < held; ++i) {
            const uint8_t b = w.file[offset + i];
            uint8_t r = b;
            if (fillOrder == kFo2) {
                r = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (b & (1 << bit)) r = uint8_t(r | (0x80 >> bit));
            }
            expected[i] = r;
        }

        const refhost::DeliveredDocument doc = deliverUnfaulted(w.file);
        ASSERT_EQ(doc.pages.size(), 1u);
        const std::vector<int32_t> &results = doc.pages[0].results;
        ASSERT_GE(results.size(), 9u);
        for (int32_t r = 0; r < 8; ++r) EXPECT_EQ(results[size_t(r)], r);
        EXPECT_EQ(results[8], -1);
        const std::vector<uint8_t> &pixels = doc.pages[0].pixels;
        ASSERT_GE(pixels.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels.begin()))
            << "delivered pixels differ from the stream's bytes";
    }
}

} // namespace
