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
#include <tuple>

#include "expect_pages.h"
#include "libtiff_pages.h"
#include "tiff_builder.h"

namespace {

using oracle::MadeFile;
using oracle::run;

// Delivers the file at `path` and compares every page with libtiff's.
void expectAsRule(const std::string &path, const oracle::WideFacts &facts = {}) {
    // deliverAll writes what it finds against the host's accounting into this string, so an empty
    // string after the run is part of the expected result, beside the pixels.
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), {}, {}, &problems);
    // A failed ASSERT returns only from this helper, not from the test that called it. Callers
    // that go on afterwards must not assume that the file opened.
    ASSERT_TRUE(doc.opened);
    EXPECT_EQ(problems, "");
    ASSERT_FALSE(doc.pages.empty());
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    for (const refhost::DeliveredPage &page : doc.pages) {
        SCOPED_TRACE(testing::Message() << "page " << page.pageNumber);
        // Delivered pages count from 1 and libtiff's directories from 0, so page 1 is compared
        // with directory 0. The facts carry tag values that the test hands to the oracle itself,
        // and by default nothing is given.
        const oracle::OraclePage want = oracle::readPage(tif, tdir_t(page.pageNumber - 1), facts);
        ASSERT_TRUE(want.decoded) << want.why;
        EXPECT_EQ(page.width, int32_t(want.width));
        EXPECT_EQ(page.rowBytes, want.rowBytes);
        EXPECT_TRUE(page.complete);
        oracle::expectPixels(page, want);
        // Only pages of 8 bits a pixel have their palette compared. A palette picture must bring
        // its own colour map. Other pages must bring a grey ramp, with the flag set for
        // min-is-white, so that the stored indexes and the palette are checked as a pair.
        if (page.bitsPerPixel == 8) {
            const bool palette = want.photometric == PHOTOMETRIC_PALETTE;
            EXPECT_EQ(page.palette, palette ? want.colormap : oracle::greyRamp(8, want.photometric == PHOTOMETRIC_MINISWHITE));
        }
    }
    TIFFClose(tif);
}

// A linear congruential generator. The multiplication wraps modulo 2^32 by unsigned arithmetic,
// and the shift drops the low 8 bits, which repeat with short periods in such a generator. The
// result lies in 0 to 2^24 - 1, and the caller's state moves on with each call, so one seed
// replays one sequence.
uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// ---- Pictures libtiff writes from generated samples.

struct Picture {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as googletest demands.
    std::string name;
    // These three have no defaults and must be given. The table fills the fields by position, so
    // moving or inserting a field here changes the meaning of the rows in pictures().
    uint16_t bits, samples, photometric;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    // 'I' is little-endian and 'M' big-endian, the letters that open a TIFF file.
    char byteOrder = 'I';
    uint16_t predictor = PREDICTOR_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // The 16 used in the table is the smallest tile size TIFF allows. At a width of 37 it gives
    // three tile columns, the last with only 5 real pixels.
    uint32_t tile = 0; // tile width and length; 0: strips of 5 rows
    // Odd sizes reach the edges: 37 samples of 3 bits are 111 bits, which end inside the 14th
    // byte, and 23 rows in strips of 5 leave a last strip of 3 rows.
    uint32_t width = 37, height = 23;
};

constexpr uint16_t kGrey = PHOTOMETRIC_MINISBLACK, kWhite = PHOTOMETRIC_MINISWHITE, kRgb = PHOTOMETRIC_RGB;
constexpr uint16_t kPalette = PHOTOMETRIC_PALETTE, kCmyk = PHOTOMETRIC_SEPARATED;
constexpr uint16_t kUint = SAMPLEFORMAT_UINT, kInt = SAMPLEFORMAT_INT, kFloat = SAMPLEFORMAT_IEEEFP;
constexpr uint16_t kNone = COMPRESSION_NONE, kLzw = COMPRESSION_LZW, kZip = COMPRESSION_ADOBE_DEFLATE;
constexpr uint16_t kPackBits = COMPRESSION_PACKBITS, kPlanes = PLANARCONFIG_SEPARATE, kContig = PLANARCONFIG_CONTIG;

// The list is built anew on each call, and tests refer to it by index. The index also feeds the
// seed of the samples, so inserting a row in the middle changes the pictures of the rows after it;
// appending leaves them as they were.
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
    // The value is narrowed to float first, so the pattern is that of the nearest float and not a
    // cut-down double. NaN and the infinities pass through here and through the 64-bit case; the
    // code for 16 and 24 bits below takes only finite values.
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
    // Zero needs its own way out. frexp gives it exponent 0, and the general formula would then
    // store exponent field bias - 1 with an empty fraction, which reads back as 0.5.
    if (v == 0) return sign << (bits - 1);
    int exp = 0;
    const double f = std::frexp(v, &exp); // v = f * 2^exp, 0.5 <= f < 1
    // Scaling by 2^(fbits + 1) puts the leading 1 just above the fraction, and the mask removes it
    // because it is implied. Bits below the fraction are cut off, not rounded. For 250.5 in 16
    // bits, f * 2^8 with f = 0.978515625 gives 2004, and 2004 - 1024 = 980.
    const uint64_t frac = uint64_t(std::ldexp(f, fbits + 1)) & ((uint64_t(1) << fbits) - 1);
    // frexp's mantissa is below 1 while the stored one starts at 1, hence exp - 1. For 250.5 in 16
    // bits the field is 8 - 1 + 15 = 22, and the whole pattern 22 * 1024 + 980 = 0x5BD4. In 16
    // bits the magnitude must be at least 2^-14 and below 65536, or the field runs out of its
    // range.
    return sign << (bits - 1) | uint64_t(exp - 1 + bias) << fbits | frac;
}

// One stored row of a plane: integers random over their whole range (runs
// every third row, for PackBits), floats a smooth field with noise.
std::vector<uint8_t> storedRow(const Picture &pic, uint32_t y, uint32_t &random) {
    // With separate planes a row holds one sample a pixel, and storedRows calls this once for each
    // plane and row.
    const int samples = pic.planar == kPlanes ? 1 : pic.samples;
    const size_t count = size_t(pic.width) * samples;
    // Rows are packed to the bit and rounded up to a whole byte. Contiguous RGB of 10 bits has 111
    // samples, 1110 bits, so 139 bytes with 2 bits left over.
    const size_t bytes = (count * pic.bits + 7) / 8;
    std::vector<uint8_t> row(bytes, 0);
    // Depths of 16, 24, 32 and 64 are built sample by sample, because libtiff takes them as
    // numbers in the machine's order and swaps them when the file's order differs. The other
    // depths are plain packed bits, filled as bytes below.
    if (pic.bits % 8 == 0 && pic.bits > 8) {
        const size_t n = pic.bits / 8;
        for (size_t i = 0; i < count; ++i) {
            // Three 24-bit numbers placed at bits 40, 16 and 0 cover all 64 bits, overlapping in
            // bits 16 to 23. Narrower samples take the low bytes.
            uint64_t v = uint64_t(nextRandom(random)) << 40 ^ uint64_t(nextRandom(random)) << 16 ^ nextRandom(random);
            // The random integer is reused as noise of 0 to 99 on a sine of amplitude 1000. The
            // values stay within about -1000 to 1099, well inside what 16-bit floats can hold.
            if (pic.format == kFloat) v = floatBits(std::sin(double(i) * 0.3 + y * 0.2) * 1000.0 + (v % 100), pic.bits);
            // In rows 0, 3, 6 and so on, the first four of each seven samples are equal. Integers
            // repeat the row number in each byte, so row 3 gives 0x0303 at 16 bits; the row number
            // stays below 256, so no byte carries into the next.
            if (y % 3 == 0 && i % 7 < 4) v = pic.format == kFloat ? floatBits(250.5, pic.bits) : uint64_t(y) * 0x0101010101010101u;
            // Copies the first n bytes of v as they lie in memory. These are the low-order bytes
            // on a little-endian machine, which this copy relies on.
            std::memcpy(row.data() + i * n, &v, n); // the machine's order: libtiff writes the file's
        }
        return row;
    }
    // In every third row 25 of each 40 bytes share one value, y * 37 modulo 256, for example 111
    // in row 3. No random number is drawn for those bytes.
    for (size_t i = 0; i < bytes; ++i) row[i] = (y % 3 == 0 && i % 40 < 25) ? uint8_t(y * 37) : uint8_t(nextRandom(random));
    const unsigned pad = unsigned(bytes * 8 - count * pic.bits);
    // Clears the bits after the last sample. For 12-bit grey, 37 samples take 444 of 448 bits, so
    // pad is 4 and the mask 0xF0. With no padding the mask is 0xFF and changes nothing. The row
    // must not be empty.
    row.back() &= uint8_t(0xFF << pad);
    return row;
}

// Must run before any sample is written, since libtiff fixes the layout of strips or tiles from
// these tags at the first write. The generator is used only for a palette's colour map.
void setTags(TIFF *tif, const Picture &pic, uint32_t &random) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pic.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pic.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, pic.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, pic.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, pic.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, pic.photometric);
    // Has to come before the predictor tag below: libtiff knows that tag only once a codec that
    // supports it, such as LZW or Deflate, has been chosen.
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
    // Samples beyond the colours count as extra ones. Just one is declared, so a picture may have
    // at most one more sample than its colours, as grey10_alpha has 2 against 1.
    const int colours = pic.photometric == kCmyk ? 4 : pic.photometric == kRgb ? 3 : 1;
    if (pic.samples > colours) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (pic.photometric == kPalette) {
        // libtiff reads 2^bits entries from each of the three arrays, so BitsPerSample must
        // already be set and the map must have that size: 8 entries a colour for palette3, 65536
        // for palette16.
        const size_t n = size_t(1) << pic.bits;
        std::vector<uint16_t> map(3 * n);
        for (auto &v : map) v = uint16_t(nextRandom(random));
        // Red, green and blue lie one after another in the one vector. libtiff keeps its own copy,
        // so the vector may go when this block ends.
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
}

// The stored rows of the picture, [plane][row].
std::vector<std::vector<std::vector<uint8_t>>> storedRows(const Picture &pic, uint32_t seed) {
    // One generator runs through all planes and rows in turn, so the planes differ from each other
    // and the content depends on the order of the loops.
    uint32_t random = seed;
    const int planes = pic.planar == kPlanes ? pic.samples : 1;
    // Braces around a size_t make that many empty planes here, not a list of one element, because
    // a number does not convert implicitly to a vector.
    std::vector<std::vector<std::vector<uint8_t>>> rows{size_t(planes)};
    for (int p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < pic.height; ++y) rows[p].push_back(storedRow(pic, y, random));
    return rows;
}

// Each tile of each plane from the stored rows (pixels past the image 0).
bool writeTiles(TIFF *tif, const Picture &pic, const std::vector<std::vector<std::vector<uint8_t>>> &rows) {
    const int samples = pic.planar == kPlanes ? 1 : pic.samples;
    const uint64_t pixelBits = uint64_t(pic.bits) * samples;
    // Each row of a tile starts on a byte. One pixel of 12 bits gives 16 * 12 / 8 = 24 bytes a
    // row.
    const size_t tileRow = (pic.tile * pixelBits + 7) / 8;
    for (size_t p = 0; p < rows.size(); ++p)
        for (uint32_t y0 = 0; y0 < pic.height; y0 += pic.tile)
            for (uint32_t x0 = 0; x0 < pic.width; x0 += pic.tile) {
                // Tiles at the right and bottom edges are written at full size too, so the buffer
                // starts as zeros and only the part inside the picture is filled.
                std::vector<uint8_t> tile(tileRow * pic.tile, 0);
                // Rows stop at the picture's end and bits at its right edge. In the column at x0 =
                // 32 only 37 - 32 = 5 pixels remain, which for 12-bit grey are 60 bits copied from
                // bit 384 of the stored row. Such a piece can end inside a byte, hence the copy by
                // bits.
                for (uint32_t y = y0; y < std::min(pic.height, y0 + pic.tile); ++y)
                    for (uint64_t b = 0; b < std::min<uint64_t>(pic.tile, pic.width - x0) * pixelBits; ++b)
                        oracle::copyBit(rows[p][y].data(), x0 * pixelBits + b, tile.data() + (y - y0) * tileRow, b);
                if (TIFFWriteTile(tif, tile.data(), x0, y0, 0, uint16_t(p)) < 0) return false;
            }
    return true;
}

// Writes the picture through the open handle as one directory. False means that libtiff refused a
// step, and the test then stops instead of comparing a partial file.
bool write(oracle::TempTiff &out, const Picture &pic, uint32_t seed) {
    TIFF *tif = out.tif();
    if (tif == nullptr) return false;
    // The colour map gets its own sequence, separate from the one storedRows starts from the plain
    // seed. A palette therefore does not shift the samples.
    uint32_t random = seed ^ 0x5A5A;
    setTags(tif, pic, random);
    const auto rows = storedRows(pic, seed);
    if (pic.tile != 0) return writeTiles(tif, pic, rows) && TIFFWriteDirectory(tif) != 0;
    for (size_t p = 0; p < rows.size(); ++p)
        for (uint32_t y = 0; y < pic.height; ++y) {
            // libtiff may swap bytes or apply the predictor in the buffer it is given, so it gets
            // a copy and the stored rows stay as they were.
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
    // The seed comes from the index: 5 for the first picture, 7924 for the second. A failing
    // picture can so be made again by running its test alone.
    ASSERT_TRUE(write(out, pic, uint32_t(GetParam() * 7919 + 5))) << "libtiff could not write the picture";
    out.bytes();
    expectAsRule(out.path());
}

// The parameters are indexes and not pictures, so the name function looks the picture up again.
// The list must have the same length and order on each call.
INSTANTIATE_TEST_SUITE_P(Written, SampleFormatsVsLibtiff, ::testing::Range(size_t(0), pictures().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return pictures()[info.param].name; });

// ---- Floating-point pages with the tags libtiff's tools do not write
// (SMin and SMax as doubles, GDAL_NODATA), NaN, infinities and constant
// pages, written by the test.

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

struct FloatPage {
    const char *name;
    int bits = 32;
    int samples = 1;
    std::vector<double> values{}; // one row's samples, repeated down the page with an offset per row
    std::vector<double> sMin{}, sMax{};
    // Written to the tag exactly as it stands, spaces included. floatFile also reads it with atof
    // to know which values to leave alone, so it must agree with the number given in facts.
    const char *noData = nullptr;
    // Filled in by hand beside the tags and not derived from them. Changing a bound or the no-data
    // text means changing this as well.
    oracle::WideFacts facts{};     // what the rule takes from those tags
    // Asks for a second check in the test that does not depend on the oracle.
    bool allZero = false;        // hi <= lo: every pixel 0
};

// The page: 8 rows of the values, each row's finite values raised by its index.
std::vector<uint8_t> floatFile(const FloatPage &f, char order) {
    // The number of values must be a multiple of the samples per pixel. Twelve values with three
    // samples make a page 4 pixels wide.
    const uint32_t width = uint32_t(f.values.size() / f.samples), height = 8;
    std::vector<uint8_t> data;
    for (uint32_t y = 0; y < height; ++y)
        for (double v : f.values) {
            // NaN, infinities and the no-data value are repeated unchanged in each row. Raised by
            // the row's index, the no-data value would stop matching its tag from the second row
            // on.
            const bool special = !std::isfinite(v) || (f.noData != nullptr && v == std::atof(f.noData));
            const uint64_t b = floatBits(special ? v : v + y, f.bits);
            // NaN is written as one fixed quiet pattern, so the file does not depend on which NaN
            // the machine produces. In little-endian order the bytes are 00 00 C0 7F.
            if (f.bits == 32 && std::isnan(v)) {
                const uint32_t nan = 0x7FC00000u;
                for (int k = 0; k < 4; ++k) data.push_back(uint8_t(order == 'I' ? nan >> (8 * k) : nan >> (24 - 8 * k)));
                continue;
            }
            // floatBits cannot encode NaN or the infinities in 16 bits, as it handles normal
            // values only, so their patterns are given here. At 32 and 64 bits the pattern from
            // floatBits is used.
            const uint64_t bits = f.bits == 16 && std::isnan(v) ? 0x7E00 : f.bits == 16 && std::isinf(v) ? (v < 0 ? 0xFC00 : 0x7C00) : b;
            const int n = f.bits / 8;
            // Little-endian sends the low byte first and big-endian the high one: with 2 bytes the
            // shifts are 0, 8 or 8, 0. Building the bytes by shifts makes this independent of the
            // machine's own order.
            for (int k = 0; k < n; ++k) data.push_back(uint8_t(order == 'I' ? bits >> (8 * k) : bits >> (8 * (n - 1 - k))));
        }
    fixture::Tiff tiff(order);
    const int strip = tiff.blob(data);
    fixture::Directory &d = tiff.addDirectory();
    // The tags are given by number and in ascending order, as TIFF requires of a directory: 256
    // and 257 are width and length, 258 the bits per sample, with one entry for each sample.
    d.add(256, fixture::SHORT, {width}).add(257, fixture::SHORT, {height});
    d.add(258, fixture::SHORT, std::vector<uint64_t>(size_t(f.samples), uint64_t(f.bits)));
    // Compression 1 is none; photometric 2 is RGB and 1 is min-is-black.
    d.add(259, fixture::SHORT, {1}).add(262, fixture::SHORT, {f.samples == 3 ? 2u : 1u});
    // All 8 rows lie in a single strip, so rows per strip equals the height and there is one
    // offset and one byte count.
    d.stripOffsets({strip}).add(277, fixture::SHORT, {uint64_t(f.samples)}).add(278, fixture::SHORT, {height});
    // Sample format 3 is IEEE floating point, repeated for each sample.
    d.stripByteCounts({strip}).add(339, fixture::SHORT, std::vector<uint64_t>(size_t(f.samples), 3));
    // The directory takes 64-bit integers, so doubles are handed over as their bit patterns.
    // Converting the numbers themselves would lose fractions and signs.
    auto doubles = [](const std::vector<double> &v) {
        std::vector<uint64_t> out;
        for (double x : v) out.push_back(bitsOf(x));
        return out;
    };
    if (!f.sMin.empty()) d.add(340, fixture::DOUBLE, doubles(f.sMin));
    if (!f.sMax.empty()) d.add(341, fixture::DOUBLE, doubles(f.sMax));
    if (f.noData != nullptr) d.ascii(42113, f.noData);
    return tiff.build();
}

// Each entry pairs the tags to write with the facts the oracle should use. The first five entries
// build on one another by changing p in place, and from there on p is replaced whole, so what an
// early entry leaves behind matters only to the next few.
std::vector<FloatPage> floatPages() {
    const double nan = NAN, inf = INFINITY;
    std::vector<FloatPage> out;
    FloatPage p{"nodata_nan_infinities"};
    p.values = {-40, 3.25, -9999, nan, inf, -inf, 12, 0, -9999, 50, 7.5, -3};
    p.noData = "-9999";
    p.facts.noDataGiven = true;
    p.facts.noData = -9999;
    out.push_back(p);
    // The same in rows of 60 (the map's groups of 16 and its tail), with
    // values beyond the range and on half steps.
    p.name = "nodata_nan_infinities_long_rows";
    p.values.clear();
    // Five copies of 12 values make 60, which is three groups of 16 and a tail of 12. The last
    // value of each copy steps through -3, -3.5, -4, -4.5 and -5.
    for (int k = 0; k < 5; ++k)
        p.values.insert(p.values.end(), {-40, 3.25, -9999, nan, inf, -inf, 12, 0, -9999, 50, 7.5, -3 - k * 0.5});
    // The span from -30 to 21 is 51, so one unit is 255 / 51 = 5 levels. The value -3.5 lies at
    // 26.5 * 5 = 132.5, halfway between two levels, while -40 and 50 fall outside the bounds.
    p.sMin = {-30};
    p.sMax = {21};
    p.facts.minGiven = p.facts.maxGiven = true;
    p.facts.min = -30;
    p.facts.max = 21;
    out.push_back(p);
    p.bits = 64;
    p.name = "nodata_nan_infinities_long_rows_float64";
    out.push_back(p);
    p.name = "nodata_nan_infinities_long_rows_page_range"; // the first pass's groups and tail
    p.bits = 32;
    p.sMin.clear();
    p.sMax.clear();
    // The facts must be withdrawn together with the tags. The numbers -30 and 21 stay in the
    // structure, but with both flags off they are not given.
    p.facts.minGiven = p.facts.maxGiven = false;
    out.push_back(p);
    p.bits = 64;
    p.name = "nodata_nan_infinities_long_rows_page_range_float64";
    out.push_back(p);
    // Assigning a braced list replaces the entire entry. Bits, samples, no-data text and facts
    // return to their defaults.
    p = {"smin_smax_given_values_beyond_clamped"};
    p.values = {-5, 0, 2.5, 5, 7.5, 10, 15, 1e30};
    p.sMin = {0};
    p.sMax = {10};
    p.facts = {true, true, false, 0, 10, 0};
    out.push_back(p);
    p = {"smin_only"};
    p.values = {-5, 0, 2.5, 5, 7.5, 10, 15};
    // Only the lower bound is given. In the first row -5 and 0 lie below it.
    p.sMin = {1};
    p.facts.minGiven = true;
    p.facts.min = 1;
    out.push_back(p);
    p = {"smin_not_finite_the_page_range"};
    p.values = {-5, 0, 2.5, 5};
    // The tag is written, yet the facts stay at their defaults: a bound that is not finite counts
    // as not given.
    p.sMin = {nan};
    out.push_back(p);
    p = {"smin_greater_than_smax"};
    p.values = {1, 2, 3, 4};
    p.sMin = {10};
    p.sMax = {0};
    // The bounds are passed on as they stand, 10 and 0, without being put in order. With the upper
    // one not above the lower there is no range, hence allZero.
    p.facts = {true, true, false, 10, 0, 0};
    p.allZero = true;
    out.push_back(p);
    p = {"rgb_one_bound_per_sample_least_and_greatest", 32, 3};
    p.values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 6.5, 8.25};
    p.sMin = {1, 0, 2};
    p.sMax = {5, 9, 7};
    // One range serves all three samples: the least of 1, 0, 2 is 0 and the greatest of 5, 9, 7 is
    // 9.
    p.facts = {true, true, false, 0, 9, 0};
    out.push_back(p);
    p = {"float16_nodata_in_the_sample_type", 16};
    p.values = {0.1, 1, 2, 3, 0.1, 4};
    // 0.1 has no exact 16-bit form; the stored sample 0x2E66 is about 0.099976. It matches the tag
    // only when the tag's number is brought to the sample's type before the comparison.
    p.noData = "0.1";
    p.facts.noDataGiven = true;
    p.facts.noData = 0.1;
    out.push_back(p);
    p = {"float64_nodata_largest_negative_with_spaces", 64};
    p.values = {-1.7976931348623157e308, 5, 6, -2, 8};
    p.noData = " -1.7976931348623157e+308 ";
    p.facts.noDataGiven = true;
    p.facts.noData = -1.7976931348623157e308;
    out.push_back(p);
    p = {"float64_range_wider_than_the_largest_double", 64};
    // The distance from -1.5e308 to 1.5e308 is 3e308, more than the largest double of about
    // 1.8e308. A plain greatest minus least would become infinite.
    p.values = {-1.5e308, 1.5e308, 0, 1e307, -7e307, 3};
    out.push_back(p);
    p = {"float32_nodata_largest_negative", 32};
    // The lowest finite float written as a double. Narrowing it in floatBits is exact, so the
    // stored sample and the tag name the same number.
    p.values = {-3.4028234663852886e38, 5, 6, -2, 8};
    p.noData = "-3.4028234663852886e+38";
    p.facts.noDataGiven = true;
    p.facts.noData = -3.4028234663852886e38;
    out.push_back(p);
    return out;
}

class FloatTags : public ::testing::TestWithParam<size_t> {};

TEST_P(FloatTags, EveryPixelByTheRule) {
    oracle::quietLibtiff();
    const FloatPage f = floatPages()[GetParam()];
    // Both byte orders carry the same values and are held to the same facts. The order is part of
    // the file's name, so the two files are distinct.
    for (char order : {'I', 'M'}) {
        SCOPED_TRACE(order);
        MadeFile file(std::string(f.name) + order + ".tif");
        const std::vector<uint8_t> bytes = floatFile(f, order);
        FILE *out = std::fopen(file.path().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        expectAsRule(file.path(), f.facts);
        if (f.allZero) {
            // expectAsRule does not hand back its document, so the file is delivered once more to
            // look at the pixels. Comparing the number of zero bytes with the size of the buffer
            // demands that each one is 0.
            const refhost::DeliveredDocument doc = refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(file.path()));
            ASSERT_EQ(doc.pages.size(), 1u);
            EXPECT_EQ(std::count(doc.pages[0].pixels.begin(), doc.pages[0].pixels.end(), 0), long(doc.pages[0].pixels.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tagged, FloatTags, ::testing::Range(size_t(0), floatPages().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return floatPages()[info.param].name; });

// A page of 9 by 8 32-bit floats, little-endian, uncompressed, in one strip
// placed last; `cutAt` cuts the file inside it.
std::vector<uint8_t> plainFloatPage(const std::vector<float> &values, size_t cutAt = SIZE_MAX) {
    fixture::Tiff tiff('I');
    std::vector<uint8_t> data(values.size() * 4);
    // The floats are copied as they lie in memory, which matches the little-endian file on a
    // little-endian machine. The page is declared as 9 by 8, so callers pass 72 values.
    std::memcpy(data.data(), values.data(), data.size());
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::SHORT, {9}).add(257, fixture::SHORT, {8}).add(258, fixture::SHORT, {32});
    d.add(259, fixture::SHORT, {1}).add(262, fixture::SHORT, {1}).add(339, fixture::SHORT, {3});
    const int strip = tiff.blob(data, tiff.layoutEnd() + 64);
    d.stripOffsets({strip}).stripByteCounts({strip});
    // The cut is counted from the start of the strip and turned into a length of the file.
    // SIZE_MAX stands for no cut and must not have the offset added, since the sum would wrap
    // round to a small number.
    return tiff.build(cutAt == SIZE_MAX ? SIZE_MAX : tiff.blobOffset(strip) + cutAt);
}

// Pages whose every value is NaN, or one value: no range, every pixel 0.
TEST(FloatPages, NoRangeDeliversZeros) {
    // NaN leaves no value to take a range from, and a page of only 3.5 has equal bounds, so
    // scaling would divide by zero. Both must still deliver a complete page of 72 zero bytes.
    for (float v : {float(NAN), 3.5f}) {
        SCOPED_TRACE(v);
        std::string problems;
        const refhost::DeliveredDocument doc = refhost::deliverAll(
            refhost::linkedPlugin(), refhost::Stream::fromBytes(plainFloatPage(std::vector<float>(72, v))), {}, {}, &problems);
        EXPECT_EQ(problems, "");
        ASSERT_EQ(doc.pages.size(), 1u);
        EXPECT_TRUE(doc.pages[0].complete);
        EXPECT_EQ(std::count(doc.pages[0].pixels.begin(), doc.pages[0].pixels.end(), 0), 72);
    }
}

// A floating-point page whose data ends early: the first pass ends where the
// data does (each of its rows bounded as any row call), the range is that of
// the rows that came, and the rows the data did not reach come as missing.
TEST(FloatPages, DataEndingEarlyEndsTheFirstPass) {
    // The values are 0 to 71 in reading order, so a pixel's index is also its value. The cut at 4
    // * 9 * 3 = 108 bytes keeps exactly the first three rows, 0 to 26.
    std::vector<float> values(72);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
    std::string problems;
    const refhost::DeliveredDocument doc = refhost::deliverAll(
        refhost::linkedPlugin(), refhost::Stream::fromBytes(plainFloatPage(values, 4 * 9 * 3)), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(doc.pages.size(), 1u);
    const refhost::DeliveredPage &page = doc.pages[0];
    ASSERT_GE(page.results.size(), 8u); // and the call past the last row
    // The rows that came answer with their own index, and the other five of the eight with -1. The
    // calls after the eighth are left out of the count.
    EXPECT_EQ(std::vector<int32_t>(page.results.begin(), page.results.begin() + 3), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(std::count(page.results.begin(), page.results.begin() + 8, -1), 5);
    // The three rows that came span 0 to 26: the first pixel 0, the last 255.
    EXPECT_EQ(page.pixels[0], 0);
    // Index 26 is the last pixel of the third row, as rows of 9 bytes follow one another. Its 255
    // shows which range was used: scaled by the full 0 to 71 it would be only about 93.
    EXPECT_EQ(page.pixels[26], 255);
}

// ---- YCbCr written by hand (libtiff's tools write no subsampled YCbCr
// without JPEG) and CIE L*a*b*, against libtiff's RGBA image.

struct Converted {
    const char *name;
    uint16_t photometric = PHOTOMETRIC_YCBCR;
    // The number of pixels across and down that share one pair of chroma samples; 1 by 1 is no
    // subsampling.
    uint16_t h = 1, v = 1;
    uint16_t compression = kNone;
    char byteOrder = 'I';
    uint16_t planar = kContig;
    // With 4, writeConverted declares the last sample as associated alpha.
    uint16_t samples = 3;
    bool ownCoefficients = false; // YCbCrCoefficients and ReferenceBlackWhite of the page's own
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t width = 37, height = 23;
};

// Filled by position, and the index feeds the seed as in pictures(). The default 37 by 23 is no
// multiple of 2 or 4, so subsampled pages end in partial blocks except where the sizes are given.
std::vector<Converted> convertedPages() {
    return {
        {"ycbcr_1x1"},
        {"ycbcr_2x1_lzw", PHOTOMETRIC_YCBCR, 2, 1, kLzw},
        {"ycbcr_2x2", PHOTOMETRIC_YCBCR, 2, 2},
        {"ycbcr_2x2_mm_zip", PHOTOMETRIC_YCBCR, 2, 2, kZip, 'M'},
        {"ycbcr_4x2_packbits", PHOTOMETRIC_YCBCR, 4, 2, kPackBits},
        {"ycbcr_4x4", PHOTOMETRIC_YCBCR, 4, 4},
        {"ycbcr_4x1", PHOTOMETRIC_YCBCR, 4, 1},
        {"ycbcr_1x2", PHOTOMETRIC_YCBCR, 1, 2},
        {"ycbcr_2x2_own_coefficients", PHOTOMETRIC_YCBCR, 2, 2, kNone, 'I', kContig, 3, true},
        {"ycbcr_1x1_own_coefficients_lzw", PHOTOMETRIC_YCBCR, 1, 1, kLzw, 'M', kContig, 3, true},
        {"ycbcr_2x2_width_and_height_of_whole_blocks", PHOTOMETRIC_YCBCR, 2, 2, kNone, 'I', kContig, 3, false,
         ORIENTATION_TOPLEFT, 36, 24},
        {"ycbcr_4x4_five_by_nine", PHOTOMETRIC_YCBCR, 4, 4, kNone, 'I', kContig, 3, false,
         ORIENTATION_TOPLEFT, 5, 9},
        {"ycbcr_1x1_planes", PHOTOMETRIC_YCBCR, 1, 1, kPackBits, 'I', kPlanes},
        {"ycbcr_2x2_mirrored", PHOTOMETRIC_YCBCR, 2, 2, kNone, 'I', kContig, 3, false, ORIENTATION_TOPRIGHT},
        {"lab", PHOTOMETRIC_CIELAB},
        {"lab_mm_lzw", PHOTOMETRIC_CIELAB, 1, 1, kLzw, 'M'},
    };
}

// Rows per strip: two blocks of rows.
bool writeConverted(oracle::TempTiff &out, const Converted &c, uint32_t seed) {
    TIFF *tif = out.tif();
    if (tif == nullptr) return false;
    uint32_t random = seed;
    // A multiple of v, so that no block is split between two strips. With v = 4 the 23 rows fall
    // into strips of 8, 8 and 7.
    const uint32_t rowsPerStrip = 2u * c.v;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, c.planar);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, c.orientation);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (c.samples == 4) {
        const uint16_t extra[1] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (c.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, c.h, c.v);
        if (c.ownCoefficients) {
            // The luma weights of Rec. 709, and below them black and white pairs for the narrow
            // video range: 16 to 235 for luma, 128 to 240 for each chroma.
            float luma[3] = {0.2126f, 0.7152f, 0.0722f};
            float reference[6] = {16, 235, 128, 240, 128, 240};
            TIFFSetField(tif, TIFFTAG_YCBCRCOEFFICIENTS, luma);
            TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, reference);
        }
    }
    const uint32_t blocksAcross = (c.width + c.h - 1) / c.h;
    // A block stores its h * v luma samples, then one Cb and one Cr. For 2 by 2, 37 pixels need 19
    // blocks of 6 bytes, 114 bytes for two rows of pixels.
    const size_t blockRowBytes = size_t(blocksAcross) * (c.h * c.v + 2u);
    const size_t rowBytes = size_t(c.width) * (c.planar == kPlanes ? 1 : c.samples);
    const bool subsampled = c.h * c.v > 1;
    const int planes = c.planar == kPlanes ? c.samples : 1;
    for (int p = 0; p < planes; ++p)
        for (uint32_t y0 = 0, strip = 0; y0 < c.height; y0 += rowsPerStrip, ++strip) {
            const uint32_t rows = std::min(rowsPerStrip, c.height - y0);
            // A partial block row at the bottom is stored in full. For 2 by 2 the last strip has 3
            // rows, which take 2 block rows, 228 bytes.
            const size_t bytes = subsampled ? blockRowBytes * ((rows + c.v - 1) / c.v) : rowBytes * rows;
            std::vector<uint8_t> data(bytes);
            // At most 199 + 40 = 239, so the sum fits a byte. For pages without subsampling these
            // values are all replaced by the loop below.
            for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(nextRandom(random) % 200 + (i % 3) * 20);
            // Samples that are not subsampled: a function of the pixel, so
            // that the same picture can be written in other layouts.
            for (size_t i = 0; !subsampled && i < bytes; ++i) {
                // rowBytes / width is the number of bytes a pixel takes in this layout, 1 in
                // planes. In contiguous pages of 3 samples, byte 115 of a strip is 4 bytes into
                // its second row: x = 1, y = y0 + 1, sample 1.
                const size_t x = (i % rowBytes) / (rowBytes / c.width), y = y0 + i / rowBytes;
                // In planes the plane's number takes the place of the position within the pixel,
                // so both layouts give the same colour. A fourth sample gets its own value and
                // leaves the first three unchanged.
                const size_t sample = planes > 1 ? size_t(p) : (i % rowBytes) % c.samples;
                data[i] = uint8_t((x * 53 + y * 31 + sample * 97 + x * y * 7) * 2654435761u >> 13);
            }
            // Strips are numbered through one plane after another. With 2 rows a strip, 23 rows
            // make 12 strips, so the second plane starts at strip 12.
            const uint32_t index = uint32_t(p) * ((c.height + rowsPerStrip - 1) / rowsPerStrip) + strip;
            if (TIFFWriteEncodedStrip(tif, index, data.data(), tmsize_t(bytes)) < 0) return false;
        }
    return TIFFWriteDirectory(tif) != 0;
}

class ConvertedVsRgba : public ::testing::TestWithParam<size_t> {};

TEST_P(ConvertedVsRgba, EveryPixelWithinALevel) {
    oracle::quietLibtiff();
    const Converted c = convertedPages()[GetParam()];
    oracle::TempTiff out(c.byteOrder);
    ASSERT_TRUE(writeConverted(out, c, uint32_t(GetParam() * 131 + 7))) << "libtiff could not write the page";
    out.bytes();
    expectAsRule(out.path());
}

INSTANTIATE_TEST_SUITE_P(Written, ConvertedVsRgba, ::testing::Range(size_t(0), convertedPages().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return convertedPages()[info.param].name; });

// Subsampled YCbCr in planes (which libtiff's RGBA interface does not
// convert) comes out as the same samples in blocks, which it does.
bool writeYCbCrValues(oracle::TempTiff &out, uint16_t h, uint16_t v, bool planar, uint16_t compression) {
    TIFF *tif = out.tif();
    if (tif == nullptr) return false;
    const uint32_t width = 37, height = 23, rowsPerStrip = 2u * v;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? kPlanes : kContig);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, h, v);
    // Both functions depend only on the position in the picture, so the two layouts get identical
    // samples. In blocks, luma is also asked for past the right and bottom edges, which the planes
    // do not store.
    auto luma = [](uint32_t x, uint32_t y) { return uint8_t((x * 7 + y * 13 + x * y) * 2654435761u >> 20); };
    // The value lies in 28 to 227. Positions are counted in blocks, and c chooses Cb (0) or Cr
    // (1).
    auto chroma = [](uint32_t bx, uint32_t by, int c) { return uint8_t(((bx * 31 + by * 17 + c * 101) * 2246822519u >> 22) % 200 + 28); };
    const uint32_t across = (width + h - 1) / h, strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    for (uint32_t s = 0; s < strips; ++s) {
        // The number of block rows is rounded up: for v = 2 the last strip has 3 rows and 2 block
        // rows.
        const uint32_t y0 = s * rowsPerStrip, rows = std::min(rowsPerStrip, height - y0), down = (rows + v - 1) / v;
        if (!planar) {
            std::vector<uint8_t> data;
            for (uint32_t by = 0; by < down; ++by)
                for (uint32_t bx = 0; bx < across; ++bx) {
                    // The order within a block: luma row by row, then Cb, then Cr. y0 / v is exact
                    // because a strip starts on a multiple of v.
                    for (uint32_t j = 0; j < v; ++j)
                        for (uint32_t i = 0; i < h; ++i) data.push_back(luma(bx * h + i, y0 + by * v + j));
                    data.push_back(chroma(bx, y0 / v + by, 0));
                    data.push_back(chroma(bx, y0 / v + by, 1));
                }
            if (TIFFWriteEncodedStrip(tif, s, data.data(), tmsize_t(data.size())) < 0) return false;
            continue;
        }
        // Planes hold luma at full size without filling up blocks, and chroma at one sample a
        // block. A full strip for 2 by 2 has 37 * 4 = 148 luma bytes and 19 * 2 = 38 bytes in each
        // chroma plane.
        std::vector<uint8_t> plane[3];
        for (uint32_t y = y0; y < y0 + rows; ++y)
            for (uint32_t x = 0; x < width; ++x) plane[0].push_back(luma(x, y));
        for (int c = 0; c < 2; ++c)
            for (uint32_t by = 0; by < down; ++by)
                for (uint32_t bx = 0; bx < across; ++bx) plane[c + 1].push_back(chroma(bx, y0 / v + by, c));
        // The index jumps from plane to plane, for example 0, 6, 12 and then 1, 7, 13 with six
        // strips a plane. Each call writes a whole encoded strip, so strips need not come in
        // rising order.
        for (int p = 0; p < 3; ++p)
            if (TIFFWriteEncodedStrip(tif, p * strips + s, plane[p].data(), tmsize_t(plane[p].size())) < 0) return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

TEST(ConvertedLayouts, SubsampledYCbCrInPlanesAsInBlocks) {
    oracle::quietLibtiff();
    for (const auto &[h, v, compression] : {std::tuple<uint16_t, uint16_t, uint16_t>{2, 2, kNone}, {4, 2, kLzw},
                                            {2, 1, kLzw}, {4, 4, kZip}, {1, 2, kNone}}) {
        SCOPED_TRACE(testing::Message() << h << " by " << v << ", compression " << compression);
        // The two files differ in byte order as well as in layout, and the pixels must still be
        // the same.
        oracle::TempTiff blocks('I'), planes('M');
        ASSERT_TRUE(writeYCbCrValues(blocks, h, v, false, compression));
        ASSERT_TRUE(writeYCbCrValues(planes, h, v, true, compression));
        blocks.bytes();
        planes.bytes();
        expectAsRule(blocks.path()); // the blocks against libtiff's RGBA image
        std::string problems;
        // The blocks have just been checked against libtiff, so their delivered pixels can serve
        // as the reference for the planes, which the oracle's RGBA image does not cover.
        const refhost::DeliveredDocument want =
            refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(blocks.path()));
        const refhost::DeliveredDocument got =
            refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(planes.path()), {}, {}, &problems);
        EXPECT_EQ(problems, "");
        ASSERT_EQ(got.pages.size(), 1u);
        ASSERT_EQ(want.pages.size(), 1u);
        EXPECT_TRUE(got.pages[0].complete);
        EXPECT_TRUE(got.pages[0].pixels == want.pages[0].pixels);
    }
}

// Subsampled YCbCr in tiles (block rows of the tile's width): as the same
// blocks in one strip, and as libtiff's RGBA image where that agrees with
// its own reading of the strip (its tiles of 4 by 4 blocks show the last
// tile column's later block rows with other blocks' chroma).
bool writeYCbCrBlocks(oracle::TempTiff &out, uint16_t h, uint16_t v, uint32_t tile, uint16_t compression) {
    TIFF *tif = out.tif();
    if (tif == nullptr) return false;
    // 45 rows and 37 columns end inside a tile and a block for the tile sizes used, 3 by 3 tiles
    // of 16 or 2 by 2 of 32.
    const uint32_t width = 37, height = 45;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, h, v);
    // Block (bx, by)'s samples, the same whichever way they are stored.
    auto block = [&](uint32_t bx, uint32_t by, std::vector<uint8_t> &to) {
        // k runs over the luma samples and then Cb and Cr, so one call appends a complete block.
        // Values lie in 16 to 235.
        for (uint32_t k = 0; k < h * v + 2u; ++k) to.push_back(uint8_t(((bx * 131 + by * 71 + k * 29) * 2654435761u >> 23) % 220 + 16));
    };
    // A tile size of 0 asks for one strip over the full height, the layout the tiled files are
    // compared with.
    if (tile == 0) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
        std::vector<uint8_t> data;
        for (uint32_t by = 0; by < (height + v - 1) / v; ++by)
            for (uint32_t bx = 0; bx < (width + h - 1) / h; ++bx) block(bx, by, data);
        return TIFFWriteEncodedStrip(tif, 0, data.data(), tmsize_t(data.size())) >= 0 && TIFFWriteDirectory(tif);
    }
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    for (uint32_t ty = 0; ty < (height + tile - 1) / tile; ++ty)
        for (uint32_t tx = 0; tx < (width + tile - 1) / tile; ++tx) {
            std::vector<uint8_t> data;
            // The tile size must be a multiple of both h and v. The block's number is counted over
            // the whole picture: in tiles of 16 with h = 2, tile column 2 starts at block 16,
            // pixel 32. Blocks past the edge are written too, as tiles have their full size.
            for (uint32_t by = 0; by < tile / v; ++by)
                for (uint32_t bx = 0; bx < tile / h; ++bx) block(tx * (tile / h) + bx, ty * (tile / v) + by, data);
            if (TIFFWriteTile(tif, data.data(), tx * tile, ty * tile, 0, 0) < 0) return false;
        }
    return TIFFWriteDirectory(tif) != 0;
}

TEST(ConvertedLayouts, SubsampledYCbCrTiles) {
    oracle::quietLibtiff();
    for (const auto &[h, v, tile, compression, asRgba] :
         {std::tuple<uint16_t, uint16_t, uint32_t, uint16_t, bool>{2, 2, 16, kNone, true}, {4, 2, 32, kLzw, true},
          {2, 1, 16, kZip, true}, {4, 4, 16, kNone, false}, {1, 2, 16, kLzw, true}}) {
        SCOPED_TRACE(testing::Message() << h << " by " << v << ", tiles of " << tile << ", compression " << compression);
        oracle::TempTiff tiles('I'), strip('I');
        ASSERT_TRUE(writeYCbCrBlocks(tiles, h, v, tile, compression));
        // The strip is uncompressed whatever the tiles use; only the decoded blocks have to agree.
        ASSERT_TRUE(writeYCbCrBlocks(strip, h, v, 0, kNone));
        tiles.bytes();
        strip.bytes();
        expectAsRule(strip.path());
        // Where the flag is false, the comparison with the strip below is still made, and the
        // strip itself has been checked against libtiff.
        if (asRgba) expectAsRule(tiles.path());
        std::string problems;
        const refhost::DeliveredDocument want = refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(strip.path()));
        const refhost::DeliveredDocument got =
            refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(tiles.path()), {}, {}, &problems);
        EXPECT_EQ(problems, "");
        ASSERT_EQ(got.pages.size(), 1u);
        ASSERT_EQ(want.pages.size(), 1u);
        EXPECT_TRUE(got.pages[0].pixels == want.pages[0].pixels);
    }
}

// The report names the colour form of the pages these rules convert, and
// YCbCr's subsampling.
TEST(ConvertedLayouts, ReportNamesTheColourForm) {
    oracle::quietLibtiff();
    oracle::TempTiff ycbcr('I'), lab('I');
    ASSERT_TRUE(writeYCbCrValues(ycbcr, 4, 2, true, kNone));
    ASSERT_TRUE(writeConverted(lab, Converted{"lab", PHOTOMETRIC_CIELAB}, 1));
    for (const auto &[bytes, form, across, down] :
         {std::tuple<std::vector<uint8_t>, int32_t, int32_t, int32_t>{ycbcr.bytes(), SRC_COLOUR_YCBCR, 4, 2},
          {lab.bytes(), SRC_COLOUR_LAB, 1, 1},
          {fixture::simplePage(8, 1, 8, 1, 1, 1, {std::vector<uint8_t>(8, 0)}), SRC_COLOUR_AS_PHOTOMETRIC, 1, 1}}) {
        SCOPED_TRACE(form);
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(bytes));
        // The report is asked for before the document opens and read only after gotoPage, which is
        // when it describes the page.
        SrcReport *report = doc.askForReport();
        ASSERT_TRUE(doc.open());
        ASSERT_EQ(doc.gotoPage(1), 1);
        EXPECT_EQ(report->colourForm, form);
        EXPECT_EQ(report->subsampling[0], across);
        EXPECT_EQ(report->subsampling[1], down);
    }
}

// Layouts libtiff's RGBA interface does not convert (L*a*b* in planes, or
// with an extra sample) come out as the same samples stored contiguously.
TEST(ConvertedLayouts, LabInPlanesOrWithAlphaAsContiguous) {
    oracle::quietLibtiff();
    // The samples of a page that is not subsampled depend on the position alone, so this twin and
    // the variants below hold the same colours in different layouts, compressions and byte orders.
    const Converted plain = {"lab", PHOTOMETRIC_CIELAB};
    oracle::TempTiff twin('I');
    ASSERT_TRUE(writeConverted(twin, plain, 1));
    twin.bytes();
    const refhost::DeliveredDocument want = refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(twin.path()));
    ASSERT_EQ(want.pages.size(), 1u);
    for (const Converted &c : {Converted{"planes", PHOTOMETRIC_CIELAB, 1, 1, kLzw, 'M', kPlanes},
                               Converted{"alpha", PHOTOMETRIC_CIELAB, 1, 1, kNone, 'I', kContig, 4}}) {
        SCOPED_TRACE(c.name);
        oracle::TempTiff out(c.byteOrder);
        ASSERT_TRUE(writeConverted(out, c, 1));
        out.bytes();
        std::string problems;
        const refhost::DeliveredDocument doc =
            refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(out.path()), {}, {}, &problems);
        EXPECT_EQ(problems, "");
        ASSERT_EQ(doc.pages.size(), 1u);
        // The buffers must be equal byte for byte, so for the page with alpha the extra sample
        // must leave no trace in the result.
        EXPECT_TRUE(doc.pages[0].pixels == want.pages[0].pixels);
    }
}

// ---- Files made by command-line encoders.

// raw2tiff: integers and floats from raw samples; tiffcp: the
// floating-point predictor under LZW and Deflate, and other strips.
struct Command {
    const char *name;
    // Besides those two, {raw}, {rawfloat} and {rawdouble} are the files of raw samples, and
    // {convert} is ImageMagick's program.
    const char *command; // {in} and {out} are the files
};

// Steps joined by && stop at the first failure. The line with {convert} uses a semicolon instead,
// because ImageMagick can report an error for floating-point pictures although the file is whole.
const Command kCommands[] = {
    {"raw2tiff_short", "raw2tiff -w 37 -l 23 -d short -c none {raw} {out}"},
    {"raw2tiff_long_rgb_lzw", "raw2tiff -w 37 -l 23 -b 3 -i pixel -d long -p rgb -c lzw {raw} {out}"},
    {"raw2tiff_slong", "raw2tiff -w 37 -l 23 -d slong -c packbits {raw} {out}"},
    {"raw2tiff_float", "raw2tiff -w 37 -l 23 -d float -c none {rawfloat} {out}"},
    {"raw2tiff_double_rgb", "raw2tiff -w 37 -l 23 -b 3 -i pixel -d double -p rgb -c zip {rawdouble} {out}"},
    {"tiffcp_float_lzw_predictor3", "raw2tiff -w 37 -l 23 -d float {rawfloat} {in} && tiffcp -c lzw:3 -r 4 {in} {out}"},
    {"tiffcp_float_zip_predictor3", "raw2tiff -w 37 -l 23 -d float {rawfloat} {in} && tiffcp -c zip:3 -B {in} {out}"},
    {"tiffcp_double_zip_predictor3_tiled",
     "raw2tiff -w 37 -l 23 -b 3 -i pixel -d double -p rgb {rawdouble} {in} && tiffcp -c zip:3 -t -w 16 -l 16 {in} {out}"},
    {"tiffcp_double_lzw_predictor2", "raw2tiff -w 37 -l 23 -d double {rawdouble} {in} && tiffcp -c lzw:2 {in} {out}"},
    // BigTIFF: SMin and SMax (as ImageMagick writes them) in 8-byte value fields.
    {"tiffcp_bigtiff_float_with_bounds",
     "{convert} rose: -define quantum:format=floating-point -depth 32 {in}; tiffcp -8 -c zip:3 {in} {out}"},
};

// Raw samples: bytes, floats and doubles of a smooth field with noise.
void writeRaw(const std::string &path, int kind) {
    FILE *f = std::fopen(path.c_str(), "wb");
    uint32_t random = 17;
    // Enough bytes for the widest use of kind 0: 37 * 23 * 3 * 8 = 20424, where RGB of 4-byte
    // integers needs 10212. The floating-point kinds stop earlier.
    for (size_t i = 0; i < size_t(37) * 23 * 3 * 8; ++i) {
        // 111 is one row of RGB samples (37 * 3), so the sine starts again at each such row. The
        // noise adds 0 to 49.
        const double v = std::sin(double(i % 111) * 0.1) * 500.0 + double(nextRandom(random) % 50);
        if (kind == 1) {
            const float x = float(v);
            std::fwrite(&x, 4, 1, f);
            if (i >= size_t(37) * 23 * 3) break;
        } else if (kind == 2) {
            std::fwrite(&v, 8, 1, f);
            // Tested after the write, so 2554 values are written, one more than the 37 * 23 * 3
            // samples of the RGB picture.
            if (i >= size_t(37) * 23 * 3) break;
        } else {
            const uint8_t b = uint8_t(nextRandom(random));
            std::fwrite(&b, 1, 1, f);
        }
    }
    std::fclose(f);
}

std::string substituted(std::string text, const std::string &key, const std::string &value) {
    // Searches from the start after each replacement, until the key is gone. The value must not
    // contain the key, or the loop would not end.
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

class MadeBySampleTools : public ::testing::TestWithParam<Command> {};

TEST_P(MadeBySampleTools, EveryPixelByTheRule) {
    oracle::quietLibtiff();
    const Command &c = GetParam();
    // The names are built from the command's name, so commands do not share files.
    MadeFile raw(std::string(c.name) + ".raw"), rawFloat(std::string(c.name) + ".f32"),
        rawDouble(std::string(c.name) + ".f64"), in(std::string(c.name) + ".in.tif"), out(std::string(c.name) + ".tif");
    writeRaw(raw.path(), 0);
    writeRaw(rawFloat.path(), 1);
    writeRaw(rawDouble.path(), 2);
    std::string command = substituted(c.command, "{rawfloat}", rawFloat.path());
    command = substituted(command, "{rawdouble}", rawDouble.path());
    // The key includes its closing brace, so {raw} does not match the start of {rawfloat} or
    // {rawdouble}, and the order of these replacements does not matter.
    command = substituted(command, "{raw}", raw.path());
    command = substituted(command, "{in}", in.path());
    command = substituted(command, "{out}", out.path());
#if defined(TIFSRC_IMAGEMAGICK)
    command = substituted(command, "{convert}", TIFSRC_IMAGEMAGICK);
#else
    // Only a command that needs ImageMagick is skipped; the others run in a build without it.
    if (command.find("{convert}") != std::string::npos) GTEST_SKIP() << "ImageMagick's convert was not found";
#endif
    ASSERT_TRUE(run(command)) << command;
    expectAsRule(out.path());
}

INSTANTIATE_TEST_SUITE_P(Made, MadeBySampleTools, ::testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<Command> &info) { return info.param.name; });

// ImageMagick's own pictures at the depths and formats it writes.
struct Made {
    const char *name;
    // Placed after "rose:", so these act on the picture already loaded and settle how it is
    // converted and stored.
    const char *options; // between the built-in picture and the output file
};

const Made kMade[] = {
    {"depth3", "-depth 3"},
    {"depth5_grey", "-colorspace Gray -depth 5"},
    {"depth10", "-depth 10 -compress LZW"},
    {"depth12_grey_msb", "-colorspace Gray -depth 12 -define tiff:endian=msb"},
    {"depth14_zip", "-depth 14 -compress Zip"},
    {"depth24", "-depth 24"},
    {"depth32_grey", "-colorspace Gray -depth 32"},
    {"float16", "-define quantum:format=floating-point -depth 16"},
    {"float32_grey", "-colorspace Gray -define quantum:format=floating-point -depth 32"},
    {"float32_zip_predictor3", "-define quantum:format=floating-point -depth 32 -compress Zip -define tiff:predictor=3"},
    {"float64", "-define quantum:format=floating-point -depth 64"},
    {"lab", "-colorspace Lab -depth 8"},
    {"lab_lzw", "-colorspace Lab -depth 8 -compress LZW"},
    {"ycbcr", "-colorspace YCbCr -depth 8"},
    {"cmyk16", "-colorspace CMYK -depth 16"},
};

class ImageMagickSamples : public ::testing::TestWithParam<Made> {};

TEST_P(ImageMagickSamples, EveryPixelByTheRule) {
#if !defined(TIFSRC_IMAGEMAGICK)
    GTEST_SKIP() << "ImageMagick's convert was not found at configure time";
#else
    oracle::quietLibtiff();
    const Made &m = GetParam();
    MadeFile out(std::string(m.name) + ".tif");
    // Floating-point pictures make ImageMagick's libtiff complain of the
    // predictor tag and exit with an error, the file written whole.
    run(std::string(TIFSRC_IMAGEMAGICK) + " rose: " + m.options + " " + out.path());
    // The exit status of the command above is ignored, so success is judged by whether the file
    // has any content. Whether that content is right is left to the comparison that follows.
    ASSERT_FALSE(refhost::readFileBytes(out.path()).empty()) << "convert failed";
    expectAsRule(out.path());
#endif
}

INSTANTIATE_TEST_SUITE_P(Made, ImageMagickSamples, ::testing::ValuesIn(kMade),
                         [](const testing::TestParamInfo<Made> &info) { return info.param.name; });

} // namespace
