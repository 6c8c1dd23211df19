// The old-style JPEG fixtures (tests/support/old_jpeg_writer.h) as libtiff
// reads them: each form libtiff reads comes out of its RGBA interface near
// the source picture, which proves the fixture is the form it claims; each
// damaged form gives what the writer's header says libtiff gives.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "libtiff_writer.h"
#include "old_jpeg_writer.h"

namespace {


// What libtiff's RGBA interface made of a page, beside the source picture.
struct Seen {
    bool read = false;
    double meanError = 0; // levels, over every sample
    double worstRow = 0;  // the mean error of the worst row
};

Seen readWithLibtiff(const ojpeg::Fixture &f, const std::string &name) {
    Seen s;
    oracle::MadeFile file("old-jpeg-" + name + ".tif");
    if (!ojpeg::writeFile(f, file.path())) return s;
    oracle::quietLibtiff();
    TIFF *tif = TIFFOpen(file.path().c_str(), "r");
    if (!tif) return s;
    std::vector<uint32_t> rgba(size_t(f.width) * size_t(f.height));
    s.read = TIFFReadRGBAImageOriented(tif, uint32_t(f.width), uint32_t(f.height), rgba.data(), ORIENTATION_TOPLEFT,
                                       0) != 0;
    TIFFClose(tif);
    double total = 0;
    for (int y = 0; y < f.height; ++y) {
        double row = 0;
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t p = size_t(y) * size_t(f.width) + size_t(x);
                const uint32_t px = rgba[p];
                const int got = int(c == 0 ? TIFFGetR(px) : c == 1 ? TIFFGetG(px) : TIFFGetB(px));
                row += std::abs(got - int(f.picture[p * size_t(f.samples) + size_t(f.samples == 3 ? c : 0)]));
            }
        total += row;
        s.worstRow = std::max(s.worstRow, row / (3.0 * f.width));
    }
    s.meanError = total / (3.0 * f.width * f.height);
    return s;
}

using ojpeg::Case;
using ojpeg::Libtiff;

class OldJpegFixture : public ::testing::TestWithParam<Case> {};

TEST_P(OldJpegFixture, LibtiffReadsItAsTheWriterSays) {
    const Case &c = GetParam();
    const ojpeg::Fixture f = ojpeg::make(c.options);
    ASSERT_FALSE(f.file.empty()) << "the form does not take this damage";
    const Seen s = readWithLibtiff(f, c.name);
    const std::string seen = "mean error " + std::to_string(s.meanError) + ", worst row " + std::to_string(s.worstRow);
    switch (c.libtiff) {
    case Libtiff::Reads:
        EXPECT_TRUE(s.read);
        EXPECT_LT(s.meanError, 7.0) << seen;
        EXPECT_LT(s.worstRow, 18.0) << seen;
        break;
    case Libtiff::Damaged:
        EXPECT_TRUE(s.read);
        EXPECT_GT(s.worstRow, 24.0) << seen;
        break;
    case Libtiff::Refuses:
        EXPECT_FALSE(s.read) << seen;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, OldJpegFixture, ::testing::ValuesIn(ojpeg::cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
