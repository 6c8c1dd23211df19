// The pixel layouts that are mapped onto the delivered ones (16-bit samples,
// 2-bit pixels, CMYK, separate planes, mirrored orientations), written by
// real encoders: libtiff itself, tiffcp and ImageMagick.  Every delivered
// pixel must equal libtiff's decoding mapped by the rule, the colours a
// viewer shows must be those of libtiff's RGBA interface, and all of it runs
// under the reference host's accounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "expect_pages.h"
#include "libtiff_pages.h"

namespace {

// Every page of the file at `path`, delivered and compared with libtiff.
void expectAsLibtiff(const std::string &path, int32_t pages = 1) {
    // The ASSERT_ macros below return from this helper only, so it has to return void and a caller
    // should have no checks after it that rely on its success.
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), {}, {}, &problems);
    ASSERT_TRUE(doc.opened);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(doc.pages.size(), size_t(pages));
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    for (const refhost::DeliveredPage &page : doc.pages) {
        SCOPED_TRACE(testing::Message() << "page " << page.pageNumber);
        // Delivered pages count from 1 and libtiff's directories from 0, so page 1 is compared
        // with directory 0.
        const tdir_t dir = tdir_t(page.pageNumber - 1);
        const oracle::OraclePage want = oracle::readPage(tif, dir);
        ASSERT_TRUE(want.decoded) << want.why;
        EXPECT_EQ(page.width, int32_t(want.width));
        EXPECT_EQ(page.height, int32_t(want.height));
        EXPECT_EQ(page.rowBytes, want.rowBytes);
        // Only the two orientations whose first stored row is the bottom one expect 0. The
        // conditional operator binds more loosely than ||, so the whole "or" is its condition. A
        // top-right page, or a quarter turn such as right-top, still expects 1.
        EXPECT_EQ(page.topDown, want.orientation == ORIENTATION_BOTLEFT || want.orientation == ORIENTATION_BOTRIGHT ? 0 : 1);
        EXPECT_TRUE(page.complete);
        oracle::expectPixels(page, want);
        // The palette is compared only where the file has its own colour map; for the other
        // photometrics this helper leaves it unchecked.
        if (want.photometric == PHOTOMETRIC_PALETTE) {
            EXPECT_EQ(page.palette, want.colormap);
        }
        // A second comparison, against libtiff's RGBA reading of the same directory, for the pages
        // shownAsRgba accepts. It uses the handle that readPage used, so the file must stay open
        // until the loop ends.
        if (oracle::shownAsRgba(want)) oracle::expectRgbaColours(page, tif, dir);
    }
    TIFFClose(tif);
}

// A picture libtiff writes.
struct Picture {
    // pictures() fills these fields by position, so their order is part of its table: a field
    // moved or inserted shifts the values after it, mostly without a compile error. The fields
    // after extra are set by name instead.
    std::string name;
    uint16_t bits, samples, photometric;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    char byteOrder = 'I';
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t extra = 0; // the ExtraSamples value of the last sample, when there is one
    // With the default 23 rows this makes four strips of 5 rows and a last one of 3, so a short
    // last strip is the usual case. Zero stands for one strip over the whole height, which setTags
    // works out.
    uint32_t rowsPerStrip = 5;
    uint16_t predictor = PREDICTOR_NONE;
    // An odd width makes rows of small pixels end inside a byte: 37 pixels leave 3 spare bits at 1
    // bit each, 6 at 2 bits and 4 at 4 bits.
    uint32_t width = 37, height = 23;
};

constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK, kWhite = PHOTOMETRIC_MINISWHITE, kRgb = PHOTOMETRIC_RGB;
constexpr uint16_t kPalette = PHOTOMETRIC_PALETTE, kCmyk = PHOTOMETRIC_SEPARATED;
constexpr uint16_t kPackBits = COMPRESSION_PACKBITS, kSeparate = PLANARCONFIG_SEPARATE;
constexpr uint16_t kDeflate = COMPRESSION_ADOBE_DEFLATE, kDifferenced = PREDICTOR_HORIZONTAL;
constexpr uint16_t kAssoc = EXTRASAMPLE_ASSOCALPHA, kUnassoc = EXTRASAMPLE_UNASSALPHA;

std::vector<Picture> pictures() {
    std::vector<Picture> out = {
        {"grey16", 16, 1, kGrey},
        {"grey16_mm_packbits", 16, 1, kGrey, kPackBits, 1, 'M'},
        {"white16", 16, 1, kWhite},
        {"grey16_alpha", 16, 2, kGrey, 1, 1, 'I', 1, kAssoc},
        {"rgb16", 16, 3, kRgb},
        {"rgb16_mm_packbits", 16, 3, kRgb, kPackBits, 1, 'M'},
        {"rgba16_associated", 16, 4, kRgb, 1, 1, 'M', 1, kAssoc},
        {"rgba16_unassociated", 16, 4, kRgb, kPackBits, 1, 'I', 1, kUnassoc},
        {"grey2", 2, 1, kGrey},
        {"white2_packbits", 2, 1, kWhite, kPackBits},
        {"palette2", 2, 1, kPalette},
        {"palette2_mm", 2, 1, kPalette, 1, 1, 'M'},
        {"grey2_alpha", 2, 2, kGrey, 1, 1, 'I', 1, kAssoc},
        {"rgb8", 8, 3, kRgb},
        {"cmyk", 8, 4, kCmyk},
        {"cmyk_packbits_mm", 8, 4, kCmyk, kPackBits, 1, 'M'},
        {"cmyk_extra", 8, 5, kCmyk, 1, 1, 'I', 1, kUnassoc},
        {"rgb8_planes", 8, 3, kRgb, 1, kSeparate},
        {"rgb8_planes_packbits", 8, 3, kRgb, kPackBits, kSeparate},
        {"rgba8_planes", 8, 4, kRgb, 1, kSeparate, 'M', 1, kAssoc},
        {"rgb16_planes_mm", 16, 3, kRgb, 1, kSeparate, 'M'},
        {"rgb16_planes_packbits", 16, 3, kRgb, kPackBits, kSeparate},
        {"cmyk_planes", 8, 4, kCmyk, kPackBits, kSeparate},
        {"grey16_alpha_planes", 16, 2, kGrey, 1, kSeparate, 'I', 1, kAssoc},
        {"mirrored_bilevel", 1, 1, kWhite, 1, 1, 'I', ORIENTATION_TOPRIGHT},
        {"mirrored_grey4", 4, 1, kGrey, kPackBits, 1, 'I', ORIENTATION_TOPRIGHT},
        {"mirrored_grey8", 8, 1, kGrey, 1, 1, 'M', ORIENTATION_TOPRIGHT},
        {"mirrored_palette2", 2, 1, kPalette, 1, 1, 'I', ORIENTATION_TOPRIGHT},
        {"mirrored_rgb8", 8, 3, kRgb, 1, 1, 'I', ORIENTATION_TOPRIGHT},
        {"half_turn_bilevel", 1, 1, kGrey, kPackBits, 1, 'I', ORIENTATION_BOTRIGHT},
        {"half_turn_rgb16", 16, 3, kRgb, 1, 1, 'M', ORIENTATION_BOTRIGHT},
        {"half_turn_cmyk_planes", 8, 4, kCmyk, 1, kSeparate, 'I', ORIENTATION_BOTRIGHT},
        {"quarter_turn", 8, 3, kRgb, 1, 1, 'I', ORIENTATION_RIGHTTOP},
        {"quarter_turn_bilevel_mm", 1, 1, kWhite, kPackBits, 1, 'M', ORIENTATION_LEFTBOT},
    };
    // Deflate, with the horizontal predictor on 16-bit samples in either byte
    // order, on planes and on extra samples.
    Picture p = {"grey16_deflate_predictor_mm", 16, 1, kGrey, kDeflate, 1, 'M'};
    p.predictor = kDifferenced;
    out.push_back(p);
    p = {"rgba16_deflate_predictor", 16, 4, kRgb, kDeflate, 1, 'I', 1, kAssoc};
    p.predictor = kDifferenced;
    out.push_back(p);
    p = {"rgb16_planes_deflate_predictor_mm", 16, 3, kRgb, kDeflate, kSeparate, 'M'};
    p.predictor = kDifferenced;
    out.push_back(p);
    p = {"cmyk_planes_deflate_predictor", 8, 4, kCmyk, kDeflate, kSeparate};
    p.predictor = kDifferenced;
    out.push_back(p);
    out.push_back({"palette2_deflate_mirrored", 2, 1, kPalette, kDeflate, 1, 'I', ORIENTATION_TOPRIGHT});
    // Mirrored rows long enough for the vector loops and the whole PackBits
    // runs, rows that the window holds only in part, and a mirrored row
    // copied from the codec's row.
    const uint16_t kNone = COMPRESSION_NONE;
    for (Picture wide : {Picture{"mirrored_grey8_packbits_wide", 8, 1, kGrey, kPackBits, 1, 'I', ORIENTATION_TOPRIGHT},
                         Picture{"half_turn_grey8_packbits_wide", 8, 1, kGrey, kPackBits, 1, 'I', ORIENTATION_BOTRIGHT},
                         Picture{"mirrored_rgb8_rows_across_windows", 8, 3, kRgb, kNone, 1, 'I', ORIENTATION_TOPRIGHT},
                         Picture{"half_turn_rgb8_packbits_wide", 8, 3, kRgb, kPackBits, 1, 'I', ORIENTATION_BOTRIGHT},
                         Picture{"mirrored_grey8_deflate_wide", 8, 1, kGrey, kDeflate, 1, 'I', ORIENTATION_TOPRIGHT}}) {
        wide.width = wide.samples == 3 ? 2900 : 701; // RGB: 8700-byte rows, the window holds two and a part
        wide.height = 20;
        out.push_back(wide);
    }
    p = {"rgb16_rows_beyond_the_window", 16, 3, kRgb};
    p.width = 4000; // 24000-byte stored rows
    p.height = 3;
    p.rowsPerStrip = 2;
    out.push_back(p);
    p = {"rgb16_planes_strip_per_row", 16, 3, kRgb, kPackBits, kSeparate, 'M'};
    p.rowsPerStrip = 1;
    out.push_back(p);
    p = {"cmyk_one_strip", 8, 4, kCmyk, kPackBits};
    p.rowsPerStrip = 0;
    out.push_back(p);
    return out;
}

// A linear congruential generator on unsigned arithmetic, which wraps at 32 bits by definition.
// The low 8 bits are dropped because they repeat after short periods; callers then keep the lowest
// 8 or 16 bits of the rest. The same seed gives the same picture on every run.
uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// One stored row of a plane (all samples when contiguous): runs and noise, so
// that PackBits makes both kinds of run and 16-bit values reach both ends.
std::vector<uint8_t> storedRow(const Picture &pic, uint32_t y, uint32_t &random) {
    const int samples = pic.planar == kSeparate ? 1 : pic.samples;
    // Rounded up to whole bytes: 37 pixels of 2 bits are 74 bits, and (74 + 7) / 8 gives 10 bytes.
    const size_t bytes = (size_t(pic.width) * pic.bits * samples + 7) / 8;
    std::vector<uint8_t> row(bytes);
    // In every third row the first 25 of each 40 bytes are one value, such as 111 in row 3 and 77
    // in row 9 (333 cut to a byte). All other bytes are noise. The generator advances only for
    // noise bytes.
    for (size_t i = 0; i < bytes; ++i) row[i] = (y % 3 == 0 && i % 40 < 25) ? uint8_t(y * 37) : uint8_t(nextRandom(random));
    const unsigned pad = unsigned(bytes * 8 - size_t(pic.width) * pic.bits * samples);
    // Clears the unused low bits of the last byte. With 10 bytes for 74 bits the pad is 6 and the
    // mask 0xC0, which keeps just the last pixel; with no padding the mask is 0xFF and changes
    // nothing.
    row.back() &= uint8_t(0xFF << pad);
    return row;
}

// The picture's tags; a palette from the running random state.
oracle::PictureTags tagsOf(const Picture &pic, uint32_t &random) {
    oracle::PictureTags t = oracle::pictureOf(pic.width, pic.height, pic.bits, pic.samples, pic.photometric);
    t.compression = pic.compression;
    t.planar = pic.planar;
    t.orientation = pic.orientation;
    t.rowsPerStrip = pic.rowsPerStrip;
    t.predictor = pic.predictor;
    t.extra = pic.extra;
    if (pic.photometric == kPalette) {
        t.colormap.resize(3 * (size_t(1) << pic.bits));
        for (auto &v : t.colormap) v = uint16_t(nextRandom(random));
    }
    return t;
}

// Writes the picture, plane after plane for separate planes; false when libtiff fails.
bool write(oracle::TempTiff &out, const Picture &pic, uint32_t seed) {
    uint32_t random = seed;
    const oracle::PictureTags tags = tagsOf(pic, random);
    return oracle::writePicture(out.tif(), tags, [&](uint32_t y, uint16_t) { return storedRow(pic, y, random); });
}

class LayoutsVsLibtiff : public ::testing::TestWithParam<size_t> {};

TEST_P(LayoutsVsLibtiff, EveryPixelAsLibtiffMapsIt) {
    oracle::quietLibtiff();
    const Picture pic = pictures()[GetParam()];
    oracle::TempTiff out(pic.byteOrder);
    // The seed depends on the index, so pictures of the same layout still get different noise:
    // index 2 gives 15841. The rows are not kept; the expected pixels come from libtiff reading
    // the file back.
    ASSERT_TRUE(write(out, pic, uint32_t(GetParam() * 7919 + 3))) << "libtiff could not write the picture";
    out.bytes(); // closes the file
    expectAsLibtiff(out.path());
}

// The range excludes its end, so the indices are exactly those of the list.
INSTANTIATE_TEST_SUITE_P(Written, LayoutsVsLibtiff, ::testing::Range(size_t(0), pictures().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return pictures()[info.param].name; });

// ---- Files made by command-line encoders.

using oracle::MadeFile;
using oracle::run;

// tiffcp rewrites libtiff's pictures into separate planes, other
// compressions and strip sizes.
struct Rewrite {
    // Serves as the test's name and, with .tif added, as the name of the output file.
    const char *name;
    const char *picture; // the name of one of pictures()
    const char *options;
};

// Pictures by name, for the rewrites; false when none has the name.
bool pictureNamed(const std::string &name, Picture *picture) {
    for (const Picture &p : pictures())
        if (p.name == name) {
            *picture = p;
            return true;
        }
    return false;
}

// (tiffcp changes the planar configuration of 8-bit samples only.)
const Rewrite kRewrites[] = {
    {"rgb8_separate_none", "rgb8", "-p separate -c none"},
    {"rgb8_separate_packbits_rows", "rgb8", "-p separate -c packbits -r 1"},
    {"rgb8_contiguous_from_planes", "rgb8_planes", "-p contig -c packbits"},
    {"rgb16_planes_packbits_rows", "rgb16_planes_mm", "-c packbits -r 3"},
    {"cmyk_separate", "cmyk", "-p separate -c none -r 1"},
    {"cmyk_extra_separate", "cmyk_extra", "-p separate -c packbits"},
    {"grey2_packbits", "grey2", "-c packbits -r 2"},
    {"palette2_none", "palette2_mm", "-c none"},
    {"rgb16_deflate_predictor", "rgb16", "-c zip:2 -r 4"},
    {"grey16_deflate_predictor_mm", "grey16_mm_packbits", "-c zip:2"},
    {"rgb8_separate_deflate_predictor", "rgb8", "-p separate -c zip:2"},
    {"cmyk_deflate", "cmyk", "-c zip"},
};

class TiffcpLayouts : public ::testing::TestWithParam<Rewrite> {};

TEST_P(TiffcpLayouts, EveryPixelAsLibtiffMapsIt) {
    oracle::quietLibtiff();
    const Rewrite &r = GetParam();
    Picture pic{};
    ASSERT_TRUE(pictureNamed(r.picture, &pic)) << "no picture is named " << r.picture;
    oracle::TempTiff in(pic.byteOrder);
    ASSERT_TRUE(write(in, pic, 11)) << "libtiff could not write the picture";
    in.bytes();
    MadeFile out(std::string(r.name) + ".tif");
    ASSERT_TRUE(run(std::string("tiffcp ") + r.options + " " + in.path() + " " + out.path())) << "tiffcp failed";
    expectAsLibtiff(out.path());
}

INSTANTIATE_TEST_SUITE_P(Rewritten, TiffcpLayouts, ::testing::ValuesIn(kRewrites),
                         [](const testing::TestParamInfo<Rewrite> &info) { return info.param.name; });

// ImageMagick's own pictures in each layout.
struct Made {
    const char *name;
    const char *options; // between the built-in picture and the output file
};

const Made kMade[] = {
    {"rgb16", "-depth 16"},
    {"rgb16_msb_packbits", "-depth 16 -define tiff:endian=msb -compress RLE"},
    {"rgba16", "-alpha on -channel A -evaluate set 60% +channel -depth 16"},
    {"grey16", "-colorspace Gray -depth 16"},
    {"cmyk", "-colorspace CMYK"},
    {"cmyk_packbits", "-colorspace CMYK -compress RLE"},
    {"palette2", "-colors 4 -type Palette -depth 2"},
    {"grey2", "-colorspace Gray -depth 2"},
    {"rgb8_planes", "-interlace Plane"},
    {"rgb16_planes_packbits", "-interlace Plane -depth 16 -compress RLE"},
    {"cmyk_planes", "-colorspace CMYK -interlace Plane"},
    {"orient_top_right", "-orient TopRight"},
    {"orient_bottom_right", "-orient BottomRight -compress RLE"},
    {"orient_bottom_right_grey2", "-colorspace Gray -depth 2 -orient BottomRight"},
    {"orient_left_top", "-orient LeftTop"},
    {"orient_right_bottom_grey2", "-colorspace Gray -depth 2 -orient RightBottom"},
    {"rgb16_zip_predictor", "-depth 16 -compress Zip -define tiff:predictor=2"},
    {"rgb16_planes_zip", "-interlace Plane -depth 16 -compress Zip"},
    {"cmyk_zip", "-colorspace CMYK -compress Zip"},
};

class ImageMagickLayouts : public ::testing::TestWithParam<Made> {};

TEST_P(ImageMagickLayouts, EveryPixelAsLibtiffMapsIt) {
#if !defined(TIFSRC_IMAGEMAGICK)
    // Ends the test as skipped. The branch below needs the macro as a string naming the program,
    // so it is compiled only when the macro is defined.
    GTEST_SKIP() << "ImageMagick's convert was not found at configure time";
#else
    oracle::quietLibtiff();
    const Made &m = GetParam();
    MadeFile out(std::string(m.name) + ".tif");
    // "rose:" is a picture built into ImageMagick, so no input file is needed. The options stand
    // before the output name because they act on the picture already read.
    ASSERT_TRUE(run(std::string(TIFSRC_IMAGEMAGICK) + " rose: " + m.options + " " + out.path())) << "convert failed";
    expectAsLibtiff(out.path());
#endif
}

INSTANTIATE_TEST_SUITE_P(Made, ImageMagickLayouts, ::testing::ValuesIn(kMade),
                         [](const testing::TestParamInfo<Made> &info) { return info.param.name; });

} // namespace
