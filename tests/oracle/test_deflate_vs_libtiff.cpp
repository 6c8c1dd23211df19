// Deflate pages written by real encoders: libtiff's tiffcp (its zlib and
// libdeflate coders, levels, strips of one row, default strips and one
// strip, the horizontal predictor, FillOrder 2, big-endian files), libtiff
// itself for compression 32946, and ImageMagick (with and without the
// predictor).  Every delivered pixel must equal libtiff's decoding of the
// same file, under the reference host's accounting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libtiff_pages.h"

namespace {

namespace fs = std::filesystem;

struct Source {
    const char *name;
    uint16_t bits, samples, photometric;
    uint32_t width, height;
    bool alpha = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
};

const Source kSources[] = {
    {"bilevel_text", 1, 1, PHOTOMETRIC_MINISWHITE, 1728, 220},
    {"grey8", 8, 1, PHOTOMETRIC_MINISBLACK, 500, 300},
    {"grey8_bottom_up", 8, 1, PHOTOMETRIC_MINISBLACK, 211, 90, false, ORIENTATION_BOTLEFT},
    {"palette4", 4, 1, PHOTOMETRIC_PALETTE, 333, 100},
    {"rgb", 8, 3, PHOTOMETRIC_RGB, 400, 250},
    {"rgba", 8, 4, PHOTOMETRIC_RGB, 300, 120, true},
};

// Sample values like those of a scan or a photograph: smooth gradients with
// a little noise, and for 1 bit lines of "text" (short runs) on white.
uint8_t sampleAt(const Source &s, uint32_t x, uint32_t y, int c, uint32_t &noise) {
    noise = noise * 1664525u + 1013904223u;
    if (s.bits == 1) return (y % 24 < 14 && x % 400 < 330 && ((x / 3 + y / 2 + (noise >> 30)) % 5 < 2)) ? 1 : 0;
    const uint32_t v = (x * 3 + y * 2 + uint32_t(c) * 70 + (noise >> 28)) & 0xFF;
    return uint8_t(s.bits == 8 ? v : v >> 4);
}

std::vector<uint8_t> storedRow(const Source &s, uint32_t y, uint32_t &noise) {
    std::vector<uint8_t> row((size_t(s.width) * s.bits * s.samples + 7) / 8, 0);
    for (uint32_t x = 0; x < s.width; ++x)
        for (int c = 0; c < s.samples; ++c) {
            const uint64_t bit = (uint64_t(x) * s.samples + uint64_t(c)) * s.bits;
            const uint8_t v = sampleAt(s, x, y, c, noise);
            row[bit / 8] |= uint8_t(v << (8 - s.bits - bit % 8));
        }
    return row;
}

// Writes the source picture with libtiff: uncompressed, or Deflate under the
// compression code given, with or without the predictor.
bool writeSource(const Source &s, const std::string &path, uint16_t compression, uint16_t predictor = 1) {
    oracle::PictureTags t = oracle::pictureOf(s.width, s.height, s.bits, s.samples, s.photometric);
    t.orientation = s.orientation;
    t.compression = compression;
    t.predictor = predictor;
    t.rowsPerStrip = 16;
    if (s.alpha) t.extra = EXTRASAMPLE_UNASSALPHA;
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        t.colormap.resize(3 * 16);
        for (size_t i = 0; i < t.colormap.size(); ++i) t.colormap[i] = uint16_t(i * 4099 + 77);
    }
    uint32_t noise = 12345;
    return oracle::writePictureFile(path, t, [&](uint32_t y, uint16_t) { return storedRow(s, y, noise); });
}

class Scratch {
public:
    Scratch() {
        std::string dir = (fs::temp_directory_path() / "tifsrc-deflate-XXXXXX").string();
        if (mkdtemp(dir.data()) != nullptr) path_ = dir;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

using oracle::run;

// The file's first page: Deflate under `compression`, with `predictor`.
void expectCoding(const std::string &path, uint16_t compression, uint16_t predictor) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t c = 0, p = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &c);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &p);
    TIFFClose(tif);
    EXPECT_EQ(c, compression);
    EXPECT_EQ(p, predictor);
}

// Every pixel of the file's first page as libtiff decodes it.
void expectLibtiffPixels(const std::string &path) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const oracle::OraclePage want = oracle::readPage(tif, 0);
    TIFFClose(tif);
    ASSERT_TRUE(want.decoded) << want.why;
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    ASSERT_TRUE(doc.opened);
    ASSERT_EQ(doc.pages.size(), 1u);
    const refhost::DeliveredPage &page = doc.pages[0];
    EXPECT_EQ(page.width, int32_t(want.width));
    EXPECT_EQ(page.height, int32_t(want.height));
    EXPECT_EQ(page.rowBytes, want.rowBytes);
    EXPECT_TRUE(page.complete);
    EXPECT_TRUE(page.pixels == want.rows) << "pixels differ from libtiff's";
    if (want.photometric == PHOTOMETRIC_PALETTE) {
        EXPECT_TRUE(page.palette == want.colormap) << "palette differs";
    }
}

struct Recoding {
    const char *name;
    std::string command; // IN and OUT stand for the files
    bool predictor;      // writes the horizontal predictor (whole-byte samples only)
};

std::string filled(std::string command, const std::string &in, const std::string &out) {
    command.replace(command.find("IN"), 2, "'" + in + "'");
    command.replace(command.find("OUT"), 3, "'" + out + "'");
    return command;
}

} // namespace

// tiffcp and ImageMagick recode every source picture; tiffcp's "s0" is its
// zlib coder, the default its libdeflate one.
TEST(DeflateVsLibtiff, RealEncodersEveryPixel) {
    oracle::quietLibtiff();
    ASSERT_TRUE(run("command -v tiffcp")) << "tiffcp is missing (scripts/setup.sh installs libtiff-tools)";
    ASSERT_TRUE(run("command -v convert")) << "ImageMagick is missing (scripts/setup.sh installs it)";
    const Recoding recodings[] = {
        {"tiffcp_zip", "tiffcp -c zip IN OUT", false},
        {"tiffcp_zip_one_strip", "tiffcp -c zip -r 100000 IN OUT", false},
        {"tiffcp_zip_strip_per_row", "tiffcp -c zip -r 1 IN OUT", false},
        {"tiffcp_zip_level_9", "tiffcp -c zip:p9 IN OUT", false},
        {"tiffcp_zip_zlib_level_1", "tiffcp -c zip:p1:s0 IN OUT", false},
        {"tiffcp_zip_fill_order_2", "tiffcp -c zip -f lsb2msb IN OUT", false},
        {"tiffcp_zip_big_endian", "tiffcp -c zip -B IN OUT", false},
        {"tiffcp_zip_predictor", "tiffcp -c zip:2 IN OUT", true},
        {"tiffcp_zip_predictor_one_strip", "tiffcp -c zip:2 -r 100000 IN OUT", true},
        {"tiffcp_zip_predictor_zlib_strip_per_row", "tiffcp -c zip:2:s0 -r 1 IN OUT", true},
        {"imagemagick_zip", "convert IN -compress Zip -define tiff:predictor=1 OUT", false},
        {"imagemagick_zip_predictor", "convert IN -compress Zip -define tiff:predictor=2 OUT", true},
    };
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    for (const Source &s : kSources) {
        const std::string in = dir.file(std::string(s.name) + ".tif");
        ASSERT_TRUE(writeSource(s, in, COMPRESSION_NONE)) << s.name;
        for (const Recoding &r : recodings) {
            if (r.predictor && s.bits % 8 != 0) continue;
            SCOPED_TRACE(testing::Message() << s.name << " by " << r.name);
            const std::string out = dir.file(std::string(s.name) + "-" + r.name + ".tif");
            ASSERT_TRUE(run(filled(r.command, in, out))) << filled(r.command, in, out);
            expectCoding(out, COMPRESSION_ADOBE_DEFLATE, r.predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
            expectLibtiffPixels(out);
        }
    }
}

// The older code 32946, which tiffcp does not write: libtiff writes it.
TEST(DeflateVsLibtiff, OldCodeEveryPixel) {
    oracle::quietLibtiff();
    Scratch dir;
    ASSERT_TRUE(dir.ok());
    for (const Source &s : kSources)
        for (const uint16_t predictor : {PREDICTOR_NONE, PREDICTOR_HORIZONTAL}) {
            if (predictor == PREDICTOR_HORIZONTAL && s.bits % 8 != 0) continue;
            SCOPED_TRACE(testing::Message() << s.name << ", predictor " << predictor);
            const std::string out = dir.file(std::string(s.name) + "-32946.tif");
            ASSERT_TRUE(writeSource(s, out, COMPRESSION_DEFLATE, predictor));
            expectCoding(out, COMPRESSION_DEFLATE, predictor);
            expectLibtiffPixels(out);
        }
}
