// Tiled pages written by real encoders: tiffcp -t copies of pictures libtiff
// writes (every compression the plug-in reads, tiles of 16 to 1024 pixels,
// images whose sizes are not multiples of the tile size, separate planes,
// the mapped pixel layouts) and ImageMagick's tiled pictures.  Every
// delivered pixel must equal libtiff's decoding of the tiles, and all of it
// runs under the reference host's accounting, whose peak bytes must stay
// within the page's bound: never the whole page, at most one band or the
// tile columns' windows and states.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ccitt_encoder.h"
#include "expect_pages.h"
#include "libtiff_pages.h"
#include "tiff_builder.h"
#include "walk.h"

namespace {

using oracle::MadeFile;
using oracle::run;

// What the source may hold for a tiled page at most: the bound every page
// has, and one band of delivered rows or the further tile columns' windows
// and states, whichever is smaller, beside a window and a state per plane
// (a state: at most 8 bytes a pixel of a tile row and 64 KiB, 48 KiB more
// where ISA-L inflates Deflate: its state lies in the codec's block).
size_t holdBound(TIFF *tif, size_t entryBytes) {
    uint32_t width = 0, height = 0, tw = 0, tl = 0;
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool colour = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_SEPARATED;
    const size_t planes = planar == PLANARCONFIG_SEPARATE && colour ? (photometric == PHOTOMETRIC_RGB ? 3 : 4) : 1;
    const size_t delivered = colour ? 24 : bits == 16 ? 8 : bits == 2 ? 4 : bits;
    const size_t rowBytes = (size_t(width) * delivered + 7) / 8;
    const size_t tileRow = (size_t(tw) * bits * (planar == PLANARCONFIG_SEPARATE ? 1 : samples) + 7) / 8;
    const size_t stream = 20480 + 8 * size_t(tw) + tileRow + 65536 + (TIFSRC_INFLATE_ISAL ? 48 * 1024 : 0);
    const size_t across = (width + tw - 1) / tw;
    const size_t band = size_t(std::min(tl, height)) * (rowBytes + 1), columns = (across - 1) * planes * stream;
    return 65536 + 12 * size_t(width) + entryBytes + std::min(band, columns) + planes * (stream + 3 * tileRow);
}

// 12 bytes per entry of the first directory.
size_t entryBytes(const std::vector<uint8_t> &b) {
    const bool big = b[0] == 'M';
    auto value = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n && at + size_t(i) < b.size(); ++i)
            v |= uint32_t(b[at + size_t(i)]) << (8 * (big ? n - 1 - i : i));
        return v;
    };
    return 12 * size_t(value(value(4, 4), 2));
}

// libtiff's RGBA interface shows other values than its tiles hold in the
// last tile column of a 16-bit grey page that the image cuts (values that
// change from run to run): such pages are compared with the tiles only.
bool rgbaMisreads(TIFF *tif, const oracle::OraclePage &p) {
    uint32_t tw = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    const bool grey = p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE;
    return grey && p.bitsPerSample == 16 && p.samples == 1 && tw > 0 && p.width % tw != 0;
}

// The file's one page, delivered and compared with libtiff's decoding of its tiles.
void expectAsLibtiff(const std::string &path) {
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(path));
    refhost::WalkPlan plan;
    plan.storeRows = true;
    refhost::Walk walk(doc, plan);
    while (walk.next()) {
    }
    ASSERT_TRUE(walk.opened());
    ASSERT_EQ(walk.pages().size(), 1u);
    const refhost::DeliveredPage &page = walk.pages().front();
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_TRUE(TIFFIsTiled(tif));
    const oracle::OraclePage want = oracle::readPage(tif, 0);
    ASSERT_TRUE(want.decoded) << want.why;
    EXPECT_EQ(page.width, int32_t(want.width));
    EXPECT_EQ(page.height, int32_t(want.height));
    EXPECT_EQ(page.rowBytes, want.rowBytes);
    EXPECT_TRUE(page.complete);
    oracle::expectPixels(page, want);
    if (want.photometric == PHOTOMETRIC_PALETTE) {
        EXPECT_EQ(page.palette, want.colormap);
    }
    if (oracle::shownAsRgba(want) && !rgbaMisreads(tif, want)) oracle::expectRgbaColours(page, tif, 0);
    EXPECT_LE(doc.services().peakBytes(), holdBound(tif, entryBytes(refhost::readFileBytes(path))));
    TIFFClose(tif);
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

// A picture libtiff writes in strips, for tiffcp to tile.
struct Picture {
    const char *name;
    uint32_t width, height;
    uint16_t bits, samples, photometric;
    char byteOrder = 'I';
    uint16_t orientation = ORIENTATION_TOPLEFT;
};

const Picture kPictures[] = {
    {"bilevel", 203, 77, 1, 1, PHOTOMETRIC_MINISWHITE},
    {"grey8", 300, 201, 8, 1, PHOTOMETRIC_MINISBLACK},
    {"rgb8", 333, 150, 8, 3, PHOTOMETRIC_RGB, 'M'},
    {"rgba8", 100, 70, 8, 4, PHOTOMETRIC_RGB},
    {"rgb16", 130, 90, 16, 3, PHOTOMETRIC_RGB},
    {"grey16_mm", 97, 61, 16, 1, PHOTOMETRIC_MINISBLACK, 'M'},
    {"grey4", 77, 40, 4, 1, PHOTOMETRIC_MINISBLACK},
    {"grey2", 90, 33, 2, 1, PHOTOMETRIC_MINISWHITE},
    {"palette8", 120, 80, 8, 1, PHOTOMETRIC_PALETTE},
    {"cmyk", 70, 45, 8, 4, PHOTOMETRIC_SEPARATED},
    {"mirrored_grey8", 100, 50, 8, 1, PHOTOMETRIC_MINISBLACK, 'I', ORIENTATION_TOPRIGHT},
    {"bottom_up_rgb8", 90, 70, 8, 3, PHOTOMETRIC_RGB, 'I', ORIENTATION_BOTLEFT},
    {"wide_bilevel", 2479, 300, 1, 1, PHOTOMETRIC_MINISWHITE},
    // Tall bands: read by tile columns.
    {"tall_bilevel", 1000, 1100, 1, 1, PHOTOMETRIC_MINISWHITE},
    {"wide_rgb8", 900, 300, 8, 3, PHOTOMETRIC_RGB},
    {"wide_rgb16", 600, 300, 16, 3, PHOTOMETRIC_RGB, 'M'},
    {"wide_grey2", 700, 300, 2, 1, PHOTOMETRIC_MINISBLACK},
    {"wide_mirrored_cmyk", 500, 300, 8, 4, PHOTOMETRIC_SEPARATED, 'I', ORIENTATION_TOPRIGHT},
};

const Picture &pictureNamed(const std::string &name) {
    for (const Picture &p : kPictures)
        if (name == p.name) return p;
    return kPictures[0];
}

uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Rows of runs, shapes and noise: the CCITT coders and PackBits see runs,
// Deflate and the predictor see both.
std::vector<uint8_t> storedRow(const Picture &pic, uint32_t y, uint32_t &random) {
    const size_t bytes = (size_t(pic.width) * pic.bits * pic.samples + 7) / 8;
    std::vector<uint8_t> row(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const bool run = (i / 7 + y / 5) % 3 != 0;
        row[i] = pic.bits == 1 ? uint8_t(run ? (y % 9 < 4 ? 0x00 : 0xF0) : nextRandom(random))
                               : uint8_t(run ? y * 11 + i / 30 : nextRandom(random));
    }
    const unsigned pad = unsigned(bytes * 8 - size_t(pic.width) * pic.bits * pic.samples);
    row.back() &= uint8_t(0xFF << pad);
    return row;
}

// In strips of 16 rows; RGB with a fourth sample has it as associated alpha.
bool write(oracle::TempTiff &out, const Picture &pic) {
    oracle::PictureTags t = oracle::pictureOf(pic.width, pic.height, pic.bits, pic.samples, pic.photometric);
    t.orientation = pic.orientation;
    t.rowsPerStrip = 16;
    if (pic.samples == 4 && pic.photometric == PHOTOMETRIC_RGB) t.extra = EXTRASAMPLE_ASSOCALPHA;
    uint32_t random = pic.width * 31 + pic.height;
    if (pic.photometric == PHOTOMETRIC_PALETTE) {
        t.colormap.resize(3 * 256);
        for (auto &v : t.colormap) v = uint16_t(nextRandom(random));
    }
    return oracle::writePicture(out.tif(), t, [&](uint32_t y, uint16_t) { return storedRow(pic, y, random); });
}

struct Tiling {
    const char *name;
    const char *picture;
    const char *options; // tiffcp's, -t given
};

const Tiling kTilings[] = {
    // Bi-level pages in every compression, tiles of 16 to 512.
    {"bilevel_none_16x16", "bilevel", "-c none -w 16 -l 16"},
    {"bilevel_packbits_64x32", "bilevel", "-c packbits -w 64 -l 32"},
    {"bilevel_g3_64x16", "bilevel", "-c g3 -w 64 -l 16"},
    {"bilevel_g3_fill_48x80", "bilevel", "-c g3:fill -w 48 -l 80"},
    {"bilevel_g4_128x64", "bilevel", "-c g4 -w 128 -l 64"},
    {"bilevel_g4_fill_order_2", "bilevel", "-c g4 -f lsb2msb -w 32 -l 32"},
    {"bilevel_deflate_256x256", "bilevel", "-c zip -w 256 -l 256"},
    {"bilevel_lzw_32x48", "bilevel", "-c lzw -w 32 -l 48"},
    {"bilevel_g3_2d_64x16", "bilevel", "-c g3:2d -w 64 -l 16"},
    {"bilevel_g3_2d_fill_96x32", "bilevel", "-c g3:2d:fill -w 96 -l 32"},
    {"wide_bilevel_g4_256x256", "wide_bilevel", "-c g4 -w 256 -l 256"},
    {"wide_bilevel_none_512x16", "wide_bilevel", "-c none -w 512 -l 16"},
    // Grey and colour, as the tiles fall.
    {"grey8_none_16x16", "grey8", "-c none -w 16 -l 16"},
    {"grey8_packbits_256x256", "grey8", "-c packbits -w 256 -l 256"},
    {"grey8_deflate_predictor_48x32", "grey8", "-c zip:2 -w 48 -l 32"},
    {"grey8_none_512x512", "grey8", "-c none -w 512 -l 512"},
    {"rgb8_none_64x16", "rgb8", "-c none -w 64 -l 16"},
    {"rgb8_deflate_predictor_128x128", "rgb8", "-c zip:2 -w 128 -l 128"},
    {"rgb8_packbits_32x160", "rgb8", "-c packbits -w 32 -l 160"},
    {"rgba8_deflate_predictor_16x64", "rgba8", "-c zip:2 -w 16 -l 64"},
    {"grey4_packbits_32x16", "grey4", "-c packbits -w 32 -l 16"},
    {"palette8_deflate_80x48", "palette8", "-c zip -w 80 -l 48"},
    {"grey8_lzw_16x16", "grey8", "-c lzw -w 16 -l 16"},
    {"grey8_lzw_predictor_256x256", "grey8", "-c lzw:2 -w 256 -l 256"},
    {"rgb8_lzw_predictor_64x32", "rgb8", "-c lzw:2 -w 64 -l 32"},
    {"palette8_lzw_112x16", "palette8", "-c lzw -w 112 -l 16"},
    // The mapped layouts.
    {"rgb16_deflate_predictor_32x48", "rgb16", "-c zip:2 -w 32 -l 48"},
    {"rgb16_none_256x16", "rgb16", "-c none -w 256 -l 16"},
    {"grey16_mm_packbits_16x32", "grey16_mm", "-c packbits -w 16 -l 32"},
    {"grey2_none_16x16", "grey2", "-c none -w 16 -l 16"},
    {"grey2_packbits_64x64", "grey2", "-c packbits -w 64 -l 64"},
    {"cmyk_none_16x16", "cmyk", "-c none -w 16 -l 16"},
    {"cmyk_deflate_64x32", "cmyk", "-c zip -w 64 -l 32"},
    {"mirrored_grey8_packbits_32x32", "mirrored_grey8", "-c packbits -w 32 -l 32"},
    {"bottom_up_rgb8_none_32x48", "bottom_up_rgb8", "-c none -w 32 -l 48"},
    // Separate planes, a window and state per plane (and per tile column).
    {"rgb8_planes_none_32x32", "rgb8", "-p separate -c none -w 32 -l 32"},
    {"rgb8_planes_packbits_256x64", "rgb8", "-p separate -c packbits -w 256 -l 64"},
    {"rgb8_planes_deflate_predictor_64x64", "rgb8", "-p separate -c zip:2 -w 64 -l 64"},
    {"cmyk_planes_packbits_16x16", "cmyk", "-p separate -c packbits -w 16 -l 16"},
    {"rgba8_planes_none_48x16", "rgba8", "-p separate -c none -w 48 -l 16"},
    // Tile columns of their own.
    {"tall_bilevel_g3_256x1024", "tall_bilevel", "-c g3 -w 256 -l 1024"},
    {"tall_bilevel_g4_fill_order_2_256x1024", "tall_bilevel", "-c g4 -f lsb2msb -w 256 -l 1024"},
    {"tall_bilevel_none_128x512", "tall_bilevel", "-c none -w 128 -l 512"},
    {"wide_rgb8_planes_packbits_128x256", "wide_rgb8", "-p separate -c packbits -w 128 -l 256"},
    // Tile rows narrower than a run's 128 bytes: PackBits runs copied whole
    // spill into the columns to the right, which are written after them.
    {"wide_rgb8_packbits_32x256", "wide_rgb8", "-c packbits -w 32 -l 256"},
    {"wide_rgb8_none_48x256", "wide_rgb8", "-c none -w 48 -l 256"},
    {"wide_rgb8_deflate_predictor_256x256", "wide_rgb8", "-c zip:2 -w 256 -l 256"},
    {"wide_rgb16_deflate_predictor_256x256", "wide_rgb16", "-c zip:2 -w 256 -l 256"},
    {"wide_rgb16_lzw_predictor_128x256", "wide_rgb16", "-c lzw:2 -w 128 -l 256"},
    {"wide_rgb8_planes_lzw_predictor_256x256", "wide_rgb8", "-p separate -c lzw:2 -w 256 -l 256"},
    {"tall_bilevel_g3_2d_256x1024", "tall_bilevel", "-c g3:2d -w 256 -l 1024"},
    {"wide_grey2_packbits_256x256", "wide_grey2", "-c packbits -w 256 -l 256"},
    {"wide_mirrored_cmyk_none_256x256", "wide_mirrored_cmyk", "-c none -w 256 -l 256"},
};

class TiffcpTiles : public ::testing::TestWithParam<Tiling> {};

TEST_P(TiffcpTiles, EveryPixelAsLibtiffDecodesIt) {
    oracle::quietLibtiff();
    const Tiling &t = GetParam();
    const Picture &pic = pictureNamed(t.picture);
    oracle::TempTiff in(pic.byteOrder);
    ASSERT_TRUE(write(in, pic)) << "libtiff could not write the picture";
    in.bytes();
    MadeFile out(std::string(t.name) + ".tif");
    ASSERT_TRUE(run(std::string("tiffcp -t ") + t.options + " " + in.path() + " " + out.path())) << "tiffcp failed";
    expectAsLibtiff(out.path());
}

INSTANTIATE_TEST_SUITE_P(Tiled, TiffcpTiles, ::testing::ValuesIn(kTilings),
                         [](const testing::TestParamInfo<Tiling> &info) { return info.param.name; });

// ---- Tiles no writer here makes: widths whose rows do not end on a byte,
// tiles longer than the image, modified Huffman tiles.  Written by hand;
// libtiff reads them (with a warning) and is the oracle.

struct HandTiling {
    const char *name;
    uint32_t width, height;
    uint16_t bits, samples, photometric, compression;
    uint32_t tileWidth, tileLength;
};

constexpr uint16_t kNone = COMPRESSION_NONE, kPackBits = COMPRESSION_PACKBITS, kZip = COMPRESSION_ADOBE_DEFLATE;
constexpr uint16_t kMh = COMPRESSION_CCITTRLE, kG4 = COMPRESSION_CCITTFAX4;

const HandTiling kHandTilings[] = {
    {"bilevel_10x6", 23, 13, 1, 1, PHOTOMETRIC_MINISWHITE, kNone, 10, 6},
    {"bilevel_509x2000_by_columns", 1000, 2000, 1, 1, PHOTOMETRIC_MINISWHITE, kPackBits, 509, 2000},
    {"grey4_3x4", 27, 9, 4, 1, PHOTOMETRIC_MINISBLACK, kNone, 3, 4},
    {"grey2_5x3", 31, 7, 2, 1, PHOTOMETRIC_MINISBLACK, kPackBits, 5, 3},
    {"grey2_alpha_7x5", 19, 11, 2, 2, PHOTOMETRIC_MINISBLACK, kNone, 7, 5},
    {"rgb8_7x5", 17, 11, 8, 3, PHOTOMETRIC_RGB, kZip, 7, 5},
    {"grey8_tile_longer_than_image", 40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, kNone, 16, 1000},
    {"grey8_tile_wider_than_image", 40, 30, 8, 1, PHOTOMETRIC_MINISBLACK, kPackBits, 100, 7},
    {"bilevel_mh_64x16", 150, 40, 1, 1, PHOTOMETRIC_MINISWHITE, kMh, 64, 16},
    {"bilevel_mh_20x9", 150, 40, 1, 1, PHOTOMETRIC_MINISWHITE, kMh, 20, 9},
    {"bilevel_g4_20x9", 150, 40, 1, 1, PHOTOMETRIC_MINISWHITE, kG4, 20, 9},
};

// One tile's bytes as the compression codes them.
std::vector<uint8_t> codeTile(const HandTiling &h, const std::vector<uint8_t> &tile) {
    const size_t rowBytes = (size_t(h.tileWidth) * h.bits * h.samples + 7) / 8;
    switch (h.compression) {
    case kPackBits: return fixture::packBits(tile, rowBytes);
    case kZip: return fixture::zlibStream(tile);
    case kMh: case kG4: {
        std::vector<refhost::ccitt::Row> rows;
        for (size_t at = 0; at < tile.size(); at += rowBytes) {
            refhost::ccitt::Row row(h.tileWidth);
            for (uint32_t x = 0; x < h.tileWidth; ++x) row[x] = (tile[at + x / 8] >> (7 - x % 8)) & 1;
            rows.push_back(row);
        }
        return h.compression == kMh ? refhost::ccitt::encodeMH(rows) : refhost::ccitt::encodeG4(rows);
    }
    default: return tile;
    }
}

std::vector<uint8_t> handTiled(const HandTiling &h) {
    const Picture pic{h.name, h.width, h.height, h.bits, h.samples, h.photometric};
    uint32_t random = h.width * 7 + h.tileWidth;
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < h.height; ++y) {
        const std::vector<uint8_t> row = storedRow(pic, y, random);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = h.width;
    page.height = h.height;
    page.bitsPerSample = h.bits;
    page.samples = h.samples;
    page.photometric = h.photometric;
    page.compression = h.compression;
    page.tileWidth = h.tileWidth;
    page.tileLength = h.tileLength;
    for (const auto &tile : fixture::tilesOf(rows, h.width, h.height, h.bits * h.samples, h.tileWidth, h.tileLength))
        page.strips.push_back(codeTile(h, tile));
    fixture::Directory &d = fixture::addPage(tiff, page);
    if (h.samples == 2) d.add(338, fixture::SHORT, {EXTRASAMPLE_ASSOCALPHA});
    return tiff.build();
}

class HandTiles : public ::testing::TestWithParam<HandTiling> {};

TEST_P(HandTiles, EveryPixelAsLibtiffDecodesIt) {
    oracle::quietLibtiff();
    const HandTiling &h = GetParam();
    MadeFile out(std::string(h.name) + ".tif");
    const std::vector<uint8_t> bytes = handTiled(h);
    FILE *f = std::fopen(out.path().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    expectAsLibtiff(out.path());
}

INSTANTIATE_TEST_SUITE_P(Hand, HandTiles, ::testing::ValuesIn(kHandTilings),
                         [](const testing::TestParamInfo<HandTiling> &info) { return info.param.name; });

// ImageMagick's tiled pictures.
struct Made {
    const char *name;
    const char *input;   // a built-in picture
    const char *options; // before the output file
};

const Made kMade[] = {
    {"rose_256", "rose:", "-define tiff:tile-geometry=256x256"},
    {"logo_128_zip", "logo:", "-define tiff:tile-geometry=128x128 -compress Zip"},
    {"logo_64x32_rle", "logo:", "-define tiff:tile-geometry=64x32 -compress RLE"},
    {"logo_grey_zip_predictor", "logo:", "-colorspace Gray -define tiff:tile-geometry=96x80 -compress Zip -define tiff:predictor=2"},
    {"logo_group4", "logo:", "-monochrome -define tiff:tile-geometry=256x256 -compress Group4"},
    {"logo_lzw_predictor", "logo:", "-define tiff:tile-geometry=128x64 -compress LZW -define tiff:predictor=2"},
    {"rose_16bit_planes", "rose:", "-depth 16 -interlace Plane -define tiff:tile-geometry=16x16"},
};

class ImageMagickTiles : public ::testing::TestWithParam<Made> {};

TEST_P(ImageMagickTiles, EveryPixelAsLibtiffDecodesIt) {
#if !defined(TIFSRC_IMAGEMAGICK)
    GTEST_SKIP() << "ImageMagick's convert was not found at configure time";
#else
    oracle::quietLibtiff();
    const Made &m = GetParam();
    MadeFile out(std::string(m.name) + ".tif");
    ASSERT_TRUE(run(std::string(TIFSRC_IMAGEMAGICK) + " " + m.input + " " + m.options + " " + out.path()))
        << "convert failed";
    expectAsLibtiff(out.path());
#endif
}

INSTANTIATE_TEST_SUITE_P(Made, ImageMagickTiles, ::testing::ValuesIn(kMade),
                         [](const testing::TestParamInfo<Made> &info) { return info.param.name; });

} // namespace
