// LZW pages from real encoders and from code streams made by hand, read by
// the plug-in and by libtiff: every delivered pixel must be what libtiff
// decodes, under the reference host's accounting.
//
// The encoders: libtiff's tiffcp (-c lzw, -c lzw:2; default strips, a strip
// per row, one strip) and ImageMagick's convert (-compress LZW, with and
// without -define tiff:predictor=2), recoding uncompressed pictures that
// libtiff wrote here: bi-level, 4- and 8-bit grey and palette, RGB, RGB with
// alpha, 16-bit grey and RGB, widths that are no multiple of 8, bottom-up
// rows.  The hand-made
// streams take the table to its edges: the widths changing with the newest
// entry named right after each change, a Clear in mid-strip, a full table
// that goes on without Clear, the reversed bit order of old encoders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_pictures.h"
#include "expect_pages.h"
#include "libtiff_pages.h"

namespace {

// The pages of a file as the plug-in delivers them beside libtiff's
// decoding; returns the pages compared (every page libtiff decodes).
int expectAsLibtiff(const std::string &path) {
    oracle::quietLibtiff();
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    EXPECT_TRUE(doc.opened) << "the plug-in does not open it";
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        ADD_FAILURE() << "libtiff cannot open it";
        return 0;
    }
    int compared = 0;
    for (const refhost::DeliveredPage &page : doc.pages) {
        SCOPED_TRACE(testing::Message() << "page " << page.pageNumber);
        const oracle::OraclePage want = oracle::readPage(tif, tdir_t(page.pageNumber - 1));
        EXPECT_TRUE(want.decoded) << want.why;
        if (!want.decoded) continue;
        ++compared;
        EXPECT_EQ(page.width, int32_t(want.width));
        EXPECT_EQ(page.height, int32_t(want.height));
        EXPECT_EQ(page.topDown, want.orientation == ORIENTATION_BOTLEFT ? 0 : 1);
        EXPECT_TRUE(page.complete);
        oracle::expectPixels(page, want);
        if (want.photometric == PHOTOMETRIC_PALETTE) {
            EXPECT_EQ(page.palette, want.colormap);
        }
    }
    TIFFClose(tif);
    return compared;
}

// ---- Real encoders -----------------------------------------------------------

struct Source {
    const char *name;
    uint16_t bits, samples, photometric;
    uint32_t width, height;
    uint16_t orientation;
    const char *imageMagickType; // -type and -depth that keep the layout
};

const Source kSources[] = {
    {"bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, 1001, 67, ORIENTATION_TOPLEFT, "Bilevel -depth 1"},
    {"grey4", 4, 1, PHOTOMETRIC_MINISBLACK, 37, 23, ORIENTATION_TOPLEFT, "Grayscale -depth 4"},
    {"grey8", 8, 1, PHOTOMETRIC_MINISBLACK, 301, 97, ORIENTATION_TOPLEFT, "Grayscale -depth 8"},
    {"grey8_bottom_up", 8, 1, PHOTOMETRIC_MINISWHITE, 93, 41, ORIENTATION_BOTLEFT, "Grayscale -depth 8"},
    {"palette4", 4, 1, PHOTOMETRIC_PALETTE, 45, 31, ORIENTATION_TOPLEFT, "Palette -depth 4"},
    {"palette8", 8, 1, PHOTOMETRIC_PALETTE, 203, 61, ORIENTATION_TOPLEFT, "Palette -depth 8"},
    {"rgb", 8, 3, PHOTOMETRIC_RGB, 257, 83, ORIENTATION_TOPLEFT, "TrueColor -depth 8"},
    {"rgba", 8, 4, PHOTOMETRIC_RGB, 61, 47, ORIENTATION_TOPLEFT, "TrueColorAlpha -depth 8"},
    {"grey16", 16, 1, PHOTOMETRIC_MINISBLACK, 77, 29, ORIENTATION_TOPLEFT, "Grayscale -depth 16"},
    {"rgb48", 16, 3, PHOTOMETRIC_RGB, 53, 31, ORIENTATION_TOPLEFT, "TrueColor -depth 16"},
};

struct Recoding {
    const char *name;
    const char *tool; // "tiffcp" or "convert"
    const char *options;
    bool predictor;   // only for whole-byte samples
};

const Recoding kRecodings[] = {
    {"tiffcp_lzw", "tiffcp", "-c lzw", false},
    {"tiffcp_lzw_predictor", "tiffcp", "-c lzw:2", true},
    {"tiffcp_lzw_strip_per_row", "tiffcp", "-c lzw -r 1", false},
    {"tiffcp_lzw_predictor_strip_per_row", "tiffcp", "-c lzw:2 -r 1", true},
    {"tiffcp_lzw_one_strip", "tiffcp", "-c lzw -r 1000000", false},
    {"tiffcp_lzw_predictor_one_strip", "tiffcp", "-c lzw:2 -r 1000000", true},
    {"imagemagick_lzw", "convert", "-compress LZW", false},
    {"imagemagick_lzw_predictor", "convert", "-compress LZW -define tiff:predictor=2", true},
};

struct Case {
    Source source;
    Recoding recoding;
    std::string name;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Source &s : kSources)
        for (const Recoding &r : kRecodings)
            if (!r.predictor || s.bits % 8 == 0) out.push_back({s, r, std::string(s.name) + "_" + r.name});
    return out;
}

// Smooth shading, flat areas and noise, so that the coders make long and
// short strings alike.
uint32_t sampleAt(const Source &s, uint32_t x, uint32_t y, uint32_t c, uint32_t &random) {
    random = random * 1664525u + 1013904223u;
    const uint32_t levels = 1u << s.bits;
    if (y < s.height / 3) return (x / 8 + c * 3) * 4099u % levels;          // bands
    if (y < 2 * s.height / 3) return (x * (levels / s.width) + y) % levels; // ramps
    return (random >> 8) % levels;                                           // noise
}

// Row y of the source picture (16-bit samples in the machine's order).
std::vector<uint8_t> storedRow(const Source &s, uint32_t y, uint32_t &random) {
    std::vector<uint8_t> row((size_t(s.width) * s.bits * s.samples + 7) / 8, 0);
    size_t bit = 0;
    for (uint32_t x = 0; x < s.width; ++x)
        for (uint32_t c = 0; c < s.samples; ++c, bit += s.bits) {
            const uint32_t v = sampleAt(s, x, y, c, random);
            if (s.bits == 16) {
                const uint16_t word = uint16_t(v);
                std::memcpy(&row[bit / 8], &word, 2);
            } else {
                row[bit / 8] |= uint8_t(v << (8 - s.bits - bit % 8));
            }
        }
    return row;
}

// An uncompressed picture written by libtiff, in strips of 7 rows.
bool writeSource(const Source &s, const std::string &path) {
    oracle::PictureTags t = oracle::pictureOf(s.width, s.height, s.bits, s.samples, s.photometric);
    t.orientation = s.orientation;
    t.rowsPerStrip = 7;
    if (s.samples == 4) t.extra = EXTRASAMPLE_UNASSALPHA;
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        t.colormap.resize(3u << s.bits);
        for (size_t i = 0; i < t.colormap.size(); ++i) t.colormap[i] = uint16_t(i * 40503u);
    }
    uint32_t random = 7;
    return oracle::writePictureFile(path, t, [&](uint32_t y, uint16_t) { return storedRow(s, y, random); });
}

std::string scratchDir(const std::string &name) {
    const std::string dir = testing::TempDir() + "tifsrc-lzw-" + name + "-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    return dir;
}

class RealEncoders : public ::testing::TestWithParam<Case> {};

TEST_P(RealEncoders, EveryPixelAsLibtiffDecodes) {
    const Case &c = GetParam();
    const std::string dir = scratchDir(c.name);
    const std::string in = dir + "/in.tif", out = dir + "/out.tif";
    ASSERT_TRUE(writeSource(c.source, in));
    const std::string tool = c.recoding.tool;
    const std::string options = tool == "convert" ? std::string("-type ") + c.source.imageMagickType + " " +
                                                        c.recoding.options
                                                  : c.recoding.options;
    const std::string command = tool == "convert" ? "convert '" + in + "' " + options + " '" + out + "'"
                                                  : "tiffcp " + options + " '" + in + "' '" + out + "'";
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command << " (scripts/setup.sh installs it)";
    TIFF *tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t compression = 0, bits = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(tif);
    EXPECT_EQ(compression, COMPRESSION_LZW) << command;
    EXPECT_EQ(bits, c.source.bits) << command << " changed the layout";
    EXPECT_EQ(expectAsLibtiff(out), 1) << command;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Recoded, RealEncoders, ::testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// ---- Code streams made by hand -----------------------------------------------

// One page of 8-bit grey whose single strip is `strip`; libtiff decodes it.
std::string writeStreamPage(const std::string &dir, const std::vector<uint8_t> &strip, uint32_t width,
                            uint32_t height) {
    const std::string path = dir + "/stream.tif";
    const std::vector<uint8_t> file = fixture::simplePage(width, height, 8, 1, 1, 5, {strip});
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return path;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return path;
}

uint32_t literalAt(uint32_t i) { return (i * 37 + i / 200) & 0xFF; }

struct Stream {
    const char *name;
    std::vector<uint8_t> (*make)();
    uint32_t width;
    uint32_t rows; // libtiff decodes at least this many rows of it
};

// Literals until the next entry is 511, 1023 and 2047: right after each
// change the code of the entry about to be made, at the new width, and then
// the newest entries before and after the change.
std::vector<uint8_t> widthChanges() {
    samples::LzwWriter w;
    w.code(256);
    uint32_t i = 0;
    for (int change : {511, 1023, 2047}) {
        while (w.nextEntry() < change) w.code(literalAt(i++));
        w.code(uint32_t(w.nextEntry()));
        w.code(uint32_t(change - 1));
        w.code(uint32_t(w.nextEntry() - 1));
    }
    for (int k = 0; k < 40; ++k) w.code(literalAt(i++));
    w.code(257);
    return w.bytes();
}

// A Clear while codes are 10 bits wide, and the codes after it at 9.
std::vector<uint8_t> clearInMidStrip() {
    samples::LzwWriter w;
    w.code(256);
    for (uint32_t i = 0; i < 600; ++i) w.code(literalAt(i));
    w.codes({700, 256, 'a', 'b', 'c', 258, 259, 261, 257});
    return w.bytes();
}

// The table filled to its last entry without a Clear, then codes that name
// entries as they stand.
std::vector<uint8_t> fullTableWithoutClear() {
    samples::LzwWriter w;
    w.code(256);
    for (uint32_t i = 0; w.nextEntry() < 4096; ++i) w.code(literalAt(i));
    w.codes({4095, 'x', 3000, 257});
    return w.bytes();
}

// 6000 bytes of noise and runs: the widths change, the table fills and
// Clears; in both bit orders.
std::vector<uint8_t> noiseAndRuns() {
    std::vector<uint8_t> data(6000);
    uint32_t random = 5;
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (i / 500) % 2 ? uint8_t((random = random * 1664525u + 1013904223u) >> 24) : uint8_t(i / 97);
    return data;
}
std::vector<uint8_t> everyWidth() { return samples::codeLzw(noiseAndRuns()); }
std::vector<uint8_t> oldBitOrder() { return samples::codeLzw(noiseAndRuns(), true); }

const Stream kStreams[] = {
    {"every_width_and_a_full_table", everyWidth, 250, 24},
    {"old_bit_order", oldBitOrder, 250, 24},
    {"width_changes", widthChanges, 257, 6},
    {"clear_in_mid_strip", clearInMidStrip, 51, 12},
    {"full_table_without_clear", fullTableWithoutClear, 331, 11},
};

class HandMadeStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(HandMadeStreams, DecodeAsLibtiffDecodes) {
    const Stream &s = GetParam();
    const std::string dir = scratchDir(s.name);
    const std::vector<uint8_t> strip = s.make();
    // The page is as many whole rows as libtiff decodes from the stream.
    oracle::quietLibtiff();
    TIFF *tif = TIFFOpen(writeStreamPage(dir, strip, s.width, 4096).c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::vector<uint8_t> row(s.width);
    uint32_t rows = 0;
    while (rows < 4096 && TIFFReadScanline(tif, row.data(), rows, 0) == 1) ++rows;
    TIFFClose(tif);
    ASSERT_GE(rows, s.rows);
    EXPECT_EQ(expectAsLibtiff(writeStreamPage(dir, strip, s.width, rows)), 1);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Streams, HandMadeStreams, ::testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<Stream> &info) { return std::string(info.param.name); });

} // namespace
