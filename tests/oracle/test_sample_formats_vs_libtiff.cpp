// The wider sample formats (docs/sample-formats.md) written by real
// encoders: libtiff itself, tiffcp, raw2tiff and ImageMagick.  Every
// delivered pixel must equal libtiff's decoding of the stored samples mapped
// by the rule (libtiff_pages.h writes the rules out plainly), or for YCbCr and
// CIE L*a*b* libtiff's RGBA image within one level; all of it runs under the
// reference host's accounting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "expect_pages.h"
#include "libtiff_pages.h"
#include "tiff_builder.h"

namespace {

using oracle::MadeFile;
using oracle::run;

// Delivers the file at `path` and compares every page with libtiff's.
void expectAsRule(const std::string &path, const oracle::WideFacts &facts = {}) {
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), {}, {}, &problems);
    ASSERT_TRUE(doc.opened);
    EXPECT_EQ(problems, "");
    ASSERT_FALSE(doc.pages.empty());
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    for (const refhost::DeliveredPage &page : doc.pages) {
        SCOPED_TRACE(testing::Message() << "page " << page.pageNumber);
        const oracle::OraclePage want = oracle::readPage(tif, tdir_t(page.pageNumber - 1), facts);
        ASSERT_TRUE(want.decoded) << want.why;
        EXPECT_TRUE(want.wide);
        EXPECT_EQ(page.width, int32_t(want.width));
        EXPECT_EQ(page.rowBytes, want.rowBytes);
        EXPECT_TRUE(page.complete);
        oracle::expectPixels(page, want);
        if (page.bitsPerPixel == 8) {
            const bool palette = want.photometric == PHOTOMETRIC_PALETTE;
            EXPECT_EQ(page.palette, palette ? want.colormap : oracle::greyRamp(8, want.photometric == PHOTOMETRIC_MINISWHITE));
        }
    }
    TIFFClose(tif);
}

uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// ---- Pictures libtiff writes from generated samples.

struct Picture {
    std::string name;
    uint16_t bits, samples, photometric;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    char byteOrder = 'I';
    uint16_t predictor = PREDICTOR_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t tile = 0; // tile width and length; 0: strips of 5 rows
    uint32_t width = 37, height = 23;
};

constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK, kWhite = PHOTOMETRIC_MINISWHITE, kRgb = PHOTOMETRIC_RGB;
constexpr uint16_t kPalette = PHOTOMETRIC_PALETTE, kCmyk = PHOTOMETRIC_SEPARATED;
constexpr uint16_t kUint = SAMPLEFORMAT_UINT, kInt = SAMPLEFORMAT_INT, kFloat = SAMPLEFORMAT_IEEEFP;
constexpr uint16_t kNone = COMPRESSION_NONE, kLzw = COMPRESSION_LZW, kZip = COMPRESSION_ADOBE_DEFLATE;
constexpr uint16_t kPackBits = COMPRESSION_PACKBITS, kPlanes = PLANARCONFIG_SEPARATE, kContig = PLANARCONFIG_CONTIG;

std::vector<Picture> pictures() {
    return {
        // Integers of the depths scaled to 8 bits, and RGB of 1, 2 and 4.
        {"grey3", 3, 1, kGrey},
        {"grey5_packbits", 5, 1, kGrey, kUint, kPackBits},
        {"grey6_mm", 6, 1, kGrey, kUint, kNone, kContig, 'M'},
        {"grey7_lzw", 7, 1, kGrey, kUint, kLzw},
        {"white9", 9, 1, kWhite},
        {"grey10_alpha", 10, 2, kGrey},
        {"grey12_mm_lzw", 12, 1, kGrey, kUint, kLzw, kContig, 'M'},
        {"grey14_zip", 14, 1, kGrey, kUint, kZip},
        {"grey24", 24, 1, kGrey},
        {"grey24_mm", 24, 1, kGrey, kUint, kNone, kContig, 'M'},
        {"grey32_signed_mm", 32, 1, kGrey, kInt, kNone, kContig, 'M'},
        {"grey32_lzw_predictor", 32, 1, kGrey, kUint, kLzw, kContig, 'I', PREDICTOR_HORIZONTAL},
        {"grey64", 64, 1, kGrey},
        {"grey64_mm_zip_predictor", 64, 1, kGrey, kUint, kZip, kContig, 'M', PREDICTOR_HORIZONTAL},
        {"rgb1", 1, 3, kRgb},
        {"rgb2_packbits", 2, 3, kRgb, kUint, kPackBits},
        {"rgb4_mm", 4, 3, kRgb, kUint, kNone, kContig, 'M'},
        {"rgb10", 10, 3, kRgb},
        {"rgba12_lzw", 12, 4, kRgb, kUint, kLzw},
        {"rgb12_planes_mm", 12, 3, kRgb, kUint, kNone, kPlanes, 'M'},
        {"rgb24_mm", 24, 3, kRgb, kUint, kNone, kContig, 'M'},
        {"rgb32_planes_zip_predictor", 32, 3, kRgb, kUint, kZip, kPlanes, 'I', PREDICTOR_HORIZONTAL},
        {"rgb64_mm", 64, 3, kRgb, kUint, kNone, kContig, 'M'},
        {"grey12_mirrored", 12, 1, kGrey, kUint, kNone, kContig, 'I', PREDICTOR_NONE, ORIENTATION_TOPRIGHT},
        {"rgb12_half_turn", 12, 3, kRgb, kUint, kNone, kContig, 'M', PREDICTOR_NONE, ORIENTATION_BOTRIGHT},
        {"grey12_tiled", 12, 1, kGrey, kUint, kLzw, kContig, 'I', PREDICTOR_NONE, ORIENTATION_TOPLEFT, 16},
        {"rgb10_tiled_planes", 10, 3, kRgb, kUint, kNone, kPlanes, 'M', PREDICTOR_NONE, ORIENTATION_TOPLEFT, 16},
        // 16-bit CMYK, other CMYK depths, palettes of other depths.
        {"cmyk16", 16, 4, kCmyk},
        {"cmyk16_mm_planes", 16, 4, kCmyk, kUint, kPackBits, kPlanes, 'M'},
        {"cmyk16_zip_predictor", 16, 4, kCmyk, kUint, kZip, kContig, 'I', PREDICTOR_HORIZONTAL},
        {"cmyk4", 4, 4, kCmyk},
        {"palette3", 3, 1, kPalette},
        {"palette7_mm", 7, 1, kPalette, kUint, kNone, kContig, 'M'},
        {"palette16", 16, 1, kPalette},
        {"palette16_mm_lzw", 16, 1, kPalette, kUint, kLzw, kContig, 'M'},
        {"palette16_alpha_tiled", 16, 2, kPalette, kUint, kNone, kContig, 'I', PREDICTOR_NONE, ORIENTATION_TOPLEFT, 16},
        // Floating point, with each predictor.
        {"float16", 16, 1, kGrey, kFloat},
        {"float24_mm", 24, 1, kGrey, kFloat, kNone, kContig, 'M'},
        {"float32", 32, 1, kGrey, kFloat},
        {"float32_mm_lzw", 32, 1, kGrey, kFloat, kLzw, kContig, 'M'},
        {"float64_zip", 64, 1, kGrey, kFloat, kZip},
        {"white_float32", 32, 1, kWhite, kFloat},
        {"float32_predictor2", 32, 1, kGrey, kFloat, kLzw, kContig, 'I', PREDICTOR_HORIZONTAL},
        {"float64_mm_predictor2", 64, 1, kGrey, kFloat, kZip, kContig, 'M', PREDICTOR_HORIZONTAL},
        {"float16_predictor3", 16, 1, kGrey, kFloat, kLzw, kContig, 'I', PREDICTOR_FLOATINGPOINT},
        {"float24_predictor3_mm", 24, 1, kGrey, kFloat, kZip, kContig, 'M', PREDICTOR_FLOATINGPOINT},
        {"float32_predictor3", 32, 1, kGrey, kFloat, kZip, kContig, 'I', PREDICTOR_FLOATINGPOINT},
        {"float64_predictor3_mm", 64, 1, kGrey, kFloat, kLzw, kContig, 'M', PREDICTOR_FLOATINGPOINT},
        {"rgb_float32", 32, 3, kRgb, kFloat},
        {"rgba_float32_predictor3", 32, 4, kRgb, kFloat, kLzw, kContig, 'I', PREDICTOR_FLOATINGPOINT},
        {"rgb_float32_planes_predictor3_mm", 32, 3, kRgb, kFloat, kZip, kPlanes, 'M', PREDICTOR_FLOATINGPOINT},
        {"rgb_float16_planes", 16, 3, kRgb, kFloat, kNone, kPlanes},
        {"cmyk_float32", 32, 4, kCmyk, kFloat},
        {"float32_tiled_predictor3", 32, 1, kGrey, kFloat, kZip, kContig, 'I', PREDICTOR_FLOATINGPOINT,
         ORIENTATION_TOPLEFT, 16},
        {"float64_mirrored", 64, 1, kGrey, kFloat, kNone, kContig, 'M', PREDICTOR_NONE, ORIENTATION_BOTRIGHT},
    };
}

// A floating-point sample of `bits` of the value v, in the machine's order.
uint64_t floatBits(double v, int bits) {
    if (bits == 32) {
        const float f = float(v);
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    if (bits == 64) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return b;
    }
    // 16 and 24 bits: 1 sign, 5 or 7 exponent bits, normal values only here.
    const int e = bits == 16 ? 5 : 7, fbits = bits - 1 - e, bias = (1 << (e - 1)) - 1;
    const uint64_t sign = v < 0 ? 1 : 0;
    v = std::fabs(v);
    if (v == 0) return sign << (bits - 1);
    int exp = 0;
    const double f = std::frexp(v, &exp); // v = f * 2^exp, 0.5 <= f < 1
    const uint64_t frac = uint64_t(std::ldexp(f, fbits + 1)) & ((uint64_t(1) << fbits) - 1);
    return sign << (bits - 1) | uint64_t(exp - 1 + bias) << fbits | frac;
}

// One stored row of a plane: integers random over their whole range (runs
// every third row, for PackBits), floats a smooth field with noise.
std::vector<uint8_t> storedRow(const Picture &pic, uint32_t y, uint32_t &random) {
    const int samples = pic.planar == kPlanes ? 1 : pic.samples;
    const size_t count = size_t(pic.width) * samples;
    const size_t bytes = (count * pic.bits + 7) / 8;
    std::vector<uint8_t> row(bytes, 0);
    if (pic.bits % 8 == 0 && pic.bits > 8) {
        const size_t n = pic.bits / 8;
        for (size_t i = 0; i < count; ++i) {
            uint64_t v = uint64_t(nextRandom(random)) << 40 ^ uint64_t(nextRandom(random)) << 16 ^ nextRandom(random);
            if (pic.format == kFloat) v = floatBits(std::sin(double(i) * 0.3 + y * 0.2) * 1000.0 + (v % 100), pic.bits);
            if (y % 3 == 0 && i % 7 < 4) v = pic.format == kFloat ? floatBits(250.5, pic.bits) : uint64_t(y) * 0x0101010101010101u;
            std::memcpy(row.data() + i * n, &v, n); // the machine's order: libtiff writes the file's
        }
        return row;
    }
    for (size_t i = 0; i < bytes; ++i) row[i] = (y % 3 == 0 && i % 40 < 25) ? uint8_t(y * 37) : uint8_t(nextRandom(random));
    const unsigned pad = unsigned(bytes * 8 - count * pic.bits);
    row.back() &= uint8_t(0xFF << pad);
    return row;
}

void setTags(TIFF *tif, const Picture &pic, uint32_t &random) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pic.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pic.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, pic.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, pic.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, pic.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, pic.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, pic.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, pic.planar);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, pic.orientation);
    if (pic.tile != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, pic.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, pic.tile);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
    }
    if (pic.photometric == kCmyk) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (pic.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, pic.predictor);
    const int colours = pic.photometric == kCmyk ? 4 : pic.photometric == kRgb ? 3 : 1;
    if (pic.samples > colours) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (pic.photometric == kPalette) {
        const size_t n = size_t(1) << pic.bits;
        std::vector<uint16_t> map(3 * n);
        for (auto &v : map) v = uint16_t(nextRandom(random));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
}

// The stored rows of the picture, [plane][row].
std::vector<std::vector<std::vector<uint8_t>>> storedRows(const Picture &pic, uint32_t seed) {
    uint32_t random = seed;
    const int planes = pic.planar == kPlanes ? pic.samples : 1;
    std::vector<std::vector<std::vector<uint8_t>>> rows{size_t(planes)};
    for (int p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < pic.height; ++y) rows[p].push_back(storedRow(pic, y, random));
    return rows;
}

// Each tile of each plane from the stored rows (pixels past the image 0).
bool writeTiles(TIFF *tif, const Picture &pic, const std::vector<std::vector<std::vector<uint8_t>>> &rows) {
    const int samples = pic.planar == kPlanes ? 1 : pic.samples;
    const uint64_t pixelBits = uint64_t(pic.bits) * samples;
    const size_t tileRow = (pic.tile * pixelBits + 7) / 8;
    for (size_t p = 0; p < rows.size(); ++p)
        for (uint32_t y0 = 0; y0 < pic.height; y0 += pic.tile)
            for (uint32_t x0 = 0; x0 < pic.width; x0 += pic.tile) {
                std::vector<uint8_t> tile(tileRow * pic.tile, 0);
                for (uint32_t y = y0; y < std::min(pic.height, y0 + pic.tile); ++y)
                    for (uint64_t b = 0; b < std::min<uint64_t>(pic.tile, pic.width - x0) * pixelBits; ++b)
                        oracle::copyBit(rows[p][y].data(), x0 * pixelBits + b, tile.data() + (y - y0) * tileRow, b);
                if (TIFFWriteTile(tif, tile.data(), x0, y0, 0, uint16_t(p)) < 0) return false;
            }
    return true;
}

bool write(oracle::TempTiff &out, const Picture &pic, uint32_t seed) {
    TIFF *tif = out.tif();
    if (tif == nullptr) return false;
    uint32_t random = seed ^ 0x5A5A;
    setTags(tif, pic, random);
    const auto rows = storedRows(pic, seed);
    if (pic.tile != 0) return writeTiles(tif, pic, rows) && TIFFWriteDirectory(tif) != 0;
    for (size_t p = 0; p < rows.size(); ++p)
        for (uint32_t y = 0; y < pic.height; ++y) {
            std::vector<uint8_t> row = rows[p][y];
            if (TIFFWriteScanline(tif, row.data(), y, uint16_t(p)) < 0) return false;
        }
    return TIFFWriteDirectory(tif) != 0;
}

class SampleFormatsVsLibtiff : public ::testing::TestWithParam<size_t> {};

TEST_P(SampleFormatsVsLibtiff, EveryPixelByTheRule) {
    oracle::quietLibtiff();
    const Picture pic = pictures()[GetParam()];
    oracle::TempTiff out(pic.byteOrder);
    ASSERT_TRUE(write(out, pic, uint32_t(GetParam() * 7919 + 5))) << "libtiff could not write the picture";
    out.bytes();
    expectAsRule(out.path());
}

INSTANTIATE_TEST_SUITE_P(Written, SampleFormatsVsLibtiff, ::testing::Range(size_t(0), pictures().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return pictures()[info.param].name; });

} // namespace
