// JPEG pages (compression 7) written by real encoders: libtiff (tiffcp -c
// jpeg, YCbCr and RGB, quality settings, strip sizes, tiles, separate
// planes, orientations) and ImageMagick (grey, RGB, CMYK).  Every delivered
// pixel must equal libtiff's RGBA image of the page, under the reference
// host's accounting.  Damaged streams (cut short, bytes flipped, tables
// missing, a strip of another size) must be delivered without a crash or a
// leak, their rows reported; frames the plug-in does not decode are refused
// with a named reason.  Streams of whole encoders in pages built here:
// cjpeg's arithmetic coding and ImageMagick's YCCK (CMYK with Adobe's
// transform 2), the latter recoded by jpegtran -arithmetic too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../fuzz/contract_walk.h"
#include "delivered.h"
#include "fault_sweep.h"
#include "expect_pages.h"
#include "libtiff_pages.h"
#include "tiff_builder.h"
#include "walk.h"

namespace {

using oracle::MadeFile;
using oracle::run;

uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A photograph's kind of content: smooth gradients, hard edges and some
// noise, so that every DCT coefficient band and both Huffman tables matter.
uint8_t photoSample(uint32_t x, uint32_t y, uint32_t c, uint32_t &random) {
    const uint32_t smooth = (x * (c + 2) + y * (3 - c % 3)) / 3;
    const bool edge = ((x / 37) + (y / 23)) % 4 == 0;
    return uint8_t(smooth + (edge ? 90 : 0) + nextRandom(random) % 12);
}

// An uncompressed picture for tiffcp and ImageMagick to code.
bool writePicture(const std::string &path, uint32_t width, uint32_t height, uint16_t samples,
                  uint16_t orientation = ORIENTATION_TOPLEFT) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 samples == 1 ? PHOTOMETRIC_MINISBLACK : samples == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    uint32_t random = width * 7 + height;
    std::vector<uint8_t> row(size_t(width) * samples);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < samples; ++c) row[size_t(x) * samples + c] = photoSample(x, y, c, random);
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif) != 0;
    TIFFClose(tif);
    return ok;
}

// What the walk of a one-page file gave.
using oracle::Delivered;
using oracle::deliver;

Delivered deliverFile(const std::string &path) { return deliver(refhost::Stream::fromFile(path)); }
Delivered deliverBytes(const std::vector<uint8_t> &bytes) { return deliver(refhost::Stream::fromBytes(bytes)); }

// The file's one page is delivered whole, every pixel as libtiff's RGBA
// image shows it, with the colour form and subsampling the report names.
void expectAsLibtiff(const std::string &path, int32_t colourForm, int32_t across, int32_t down) {
    const Delivered d = deliverFile(path);
    ASSERT_TRUE(d.opened);
    ASSERT_EQ(d.pages.size(), 1u);
    const refhost::DeliveredPage &page = d.pages.front();
    EXPECT_TRUE(page.complete);
    EXPECT_EQ(page.rowsLacking, 0);
    EXPECT_EQ(d.report.codecWarnings, 0);
    EXPECT_EQ(d.report.colourForm, colourForm);
    EXPECT_EQ(d.report.subsampling[0], across);
    EXPECT_EQ(d.report.subsampling[1], down);
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const std::vector<uint8_t> rgba = oracle::rgbaColours(tif, 0);
    ASSERT_FALSE(rgba.empty()) << "libtiff's RGBA interface refuses the page";
    oracle::expectRgbaColours(page, tif, 0);
    TIFFClose(tif);
    EXPECT_EQ(d.problems, "");
}

struct Coding {
    const char *name;
    uint32_t width, height;
    uint16_t samples;      // of the picture: 1 grey, 3 RGB, 4 CMYK
    const char *tiffcp;    // tiffcp's options
    int32_t colourForm, across, down;
    uint16_t orientation = ORIENTATION_TOPLEFT;
};

const Coding kCodings[] = {
    {"ycbcr_strips", 333, 250, 3, "-c jpeg -r 16", SRC_COLOUR_YCBCR, 2, 2},
    {"ycbcr_one_strip", 200, 120, 3, "-c jpeg -r 128", SRC_COLOUR_YCBCR, 2, 2},
    {"ycbcr_tall_strips_q30", 301, 197, 3, "-c jpeg:30 -r 64", SRC_COLOUR_YCBCR, 2, 2},
    {"ycbcr_q95", 160, 96, 3, "-c jpeg:95 -r 32", SRC_COLOUR_YCBCR, 2, 2},
    {"ycbcr_tiles_128x64", 333, 250, 3, "-c jpeg -t -w 128 -l 64", SRC_COLOUR_YCBCR, 2, 2},
    {"ycbcr_tiles_256", 700, 300, 3, "-c jpeg -t -w 256 -l 256", SRC_COLOUR_YCBCR, 2, 2},
    {"ycbcr_bottom_up", 150, 90, 3, "-c jpeg -r 16", SRC_COLOUR_YCBCR, 2, 2, ORIENTATION_BOTLEFT},
    {"ycbcr_mirrored", 150, 90, 3, "-c jpeg -r 16", SRC_COLOUR_YCBCR, 2, 2, ORIENTATION_TOPRIGHT},
    {"ycbcr_tiles_bottom_right", 150, 90, 3, "-c jpeg -t -w 64 -l 32", SRC_COLOUR_YCBCR, 2, 2, ORIENTATION_BOTRIGHT},
    {"rgb_strips", 333, 250, 3, "-c jpeg:r -r 16", SRC_COLOUR_RGB, 1, 1},
    {"rgb_tiles", 333, 250, 3, "-c jpeg:r -t -w 64 -l 64", SRC_COLOUR_RGB, 1, 1},
    {"rgb_separate_planes", 210, 100, 3, "-c jpeg:r -p separate -r 16", SRC_COLOUR_RGB, 1, 1},
    {"rgb_separate_tiles", 210, 100, 3, "-c jpeg:r -p separate -t -w 64 -l 32", SRC_COLOUR_RGB, 1, 1},
    {"grey_strips", 401, 222, 1, "-c jpeg -r 8", SRC_COLOUR_GREY, 1, 1},
    {"grey_tiles", 401, 222, 1, "-c jpeg -t -w 128 -l 128", SRC_COLOUR_GREY, 1, 1},
    {"cmyk_strips", 130, 70, 4, "-c jpeg -r 16", SRC_COLOUR_CMYK, 1, 1},
};

class JpegCodings : public ::testing::TestWithParam<Coding> {};

TEST_P(JpegCodings, EveryPixelAsLibtiffShowsIt) {
    oracle::quietLibtiff();
    const Coding &c = GetParam();
    MadeFile picture(std::string(c.name) + "-in.tif"), coded(std::string(c.name) + ".tif");
    ASSERT_TRUE(writePicture(picture.path(), c.width, c.height, c.samples, c.orientation));
    ASSERT_TRUE(run(std::string("tiffcp ") + c.tiffcp + " " + picture.path() + " " + coded.path()));
    expectAsLibtiff(coded.path(), c.colourForm, c.across, c.down);
}

INSTANTIATE_TEST_SUITE_P(Tiffcp, JpegCodings, ::testing::ValuesIn(kCodings),
                         [](const ::testing::TestParamInfo<Coding> &i) { return std::string(i.param.name); });

#ifdef TIFSRC_IMAGEMAGICK
struct MagickCoding {
    const char *name;
    const char *options;
    int32_t colourForm;
};

const MagickCoding kMagickCodings[] = {
    {"rgb", "", SRC_COLOUR_RGB},
    {"grey", "-colorspace Gray", SRC_COLOUR_GREY},
    {"cmyk", "-colorspace CMYK", SRC_COLOUR_CMYK},
    {"rgb_quality_40_tiles", "-quality 40 -define tiff:tile-geometry=128x128", SRC_COLOUR_RGB},
};

class JpegMagick : public ::testing::TestWithParam<MagickCoding> {};

TEST_P(JpegMagick, EveryPixelAsLibtiffShowsIt) {
    oracle::quietLibtiff();
    const MagickCoding &c = GetParam();
    MadeFile picture(std::string("magick-") + c.name + "-in.tif"), coded(std::string("magick-") + c.name + ".tif");
    ASSERT_TRUE(writePicture(picture.path(), 271, 180, 3));
    ASSERT_TRUE(run(std::string(TIFSRC_IMAGEMAGICK) + " " + picture.path() + " " + c.options + " -compress JPEG " +
                    coded.path()));
    expectAsLibtiff(coded.path(), c.colourForm, 1, 1);
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, JpegMagick, ::testing::ValuesIn(kMagickCodings),
                         [](const ::testing::TestParamInfo<MagickCoding> &i) { return std::string(i.param.name); });
#endif

// Ghostscript's grey and RGB pages of a drawing (gradients, text, rules),
// coded by tiffcp.
TEST(JpegGhostscript, EveryPixelAsLibtiffShowsIt) {
    oracle::quietLibtiff();
    MadeFile ps("drawing.ps");
    {
        FILE *f = std::fopen(ps.path().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("%!PS\n0 1 99 { dup 100 div setgray 2 mul 10 add 10 2 180 rectfill } for\n"
                   "0.2 0.5 0.9 setrgbcolor 20 120 160 40 rectfill 0 setgray\n"
                   "/Helvetica findfont 18 scalefont setfont 20 60 moveto (JPEG pages) show\n"
                   "0.5 setlinewidth 10 10 moveto 190 190 lineto stroke showpage\n",
                   f);
        std::fclose(f);
    }
    const struct {
        const char *device, *options;
        int32_t colourForm, across, down;
    } cases[] = {{"tiffgray", "-c jpeg -r 16", SRC_COLOUR_GREY, 1, 1},
                 {"tiffscaled24", "-c jpeg -r 16", SRC_COLOUR_YCBCR, 2, 2},
                 {"tiffscaled24", "-c jpeg:r -t -w 64 -l 64", SRC_COLOUR_RGB, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.options);
        MadeFile page("gs-page.tif"), coded("gs-coded.tif");
        ASSERT_TRUE(run(std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -g200x200 -r72 -sDEVICE=") + c.device +
                        " -sOutputFile=" + page.path() + " " + ps.path()));
        ASSERT_TRUE(run(std::string("tiffcp ") + c.options + " " + page.path() + " " + coded.path()));
        expectAsLibtiff(coded.path(), c.colourForm, c.across, c.down);
    }
}

// ---- Damaged and refused streams --------------------------------------

// A coded page's bytes: the picture through tiffcp with `options`.
std::vector<uint8_t> codedPage(const char *name, uint32_t width, uint32_t height, uint16_t samples,
                               const std::string &options) {
    MadeFile picture(std::string(name) + "-in.tif"), coded(std::string(name) + ".tif");
    if (!writePicture(picture.path(), width, height, samples)) return {};
    if (!run("tiffcp " + options + " " + picture.path() + " " + coded.path())) return {};
    return refhost::readFileBytes(coded.path());
}

// Whatever the damage, the walk ends cleanly: nothing leaked or released
// twice, every row of every page called for and reported (a row the data
// did not reach returns -1).
void expectCleanDelivery(const Delivered &d, const std::string &what) {
    EXPECT_EQ(d.problems, "") << what;
    for (const refhost::DeliveredPage &p : d.pages) {
        EXPECT_GE(p.results.size(), size_t(p.height)) << what;
        const size_t reported = size_t(std::count_if(p.rowStatus.begin(), p.rowStatus.end(), [](int32_t s) {
            return s == SRC_ROW_DATA || s == SRC_ROW_PARTIAL || s == SRC_ROW_MISSING;
        }));
        EXPECT_EQ(reported, size_t(p.height)) << what;
        const size_t missing = size_t(std::count(p.results.begin(), p.results.end(), -1));
        EXPECT_EQ(missing - 1, size_t(std::count(p.rowStatus.begin(), p.rowStatus.end(), SRC_ROW_MISSING))) << what;
    }
}

// The value of entry `tag` of the first directory: the array's offset (or
// the value itself when it fits), its count, in a little-endian file.
struct EntryValues {
    size_t at = 0, count = 0;
    bool inlined = false;
};

uint32_t u32At(const std::vector<uint8_t> &f, size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

size_t entryAt(const std::vector<uint8_t> &file, uint16_t tag);

// The file as if its data ended at `cut` (libtiff writes the directory
// last, so the file itself is not cut): every strip or tile's byte count
// ends there.  The counts and offsets must be LONGs.
std::vector<uint8_t> dataCutAt(std::vector<uint8_t> file, size_t cut) {
    const bool tiled = entryAt(file, 324) != 0;
    const size_t offsets = entryAt(file, tiled ? 324 : 273), counts = entryAt(file, tiled ? 325 : 279);
    const size_t n = u32At(file, offsets + 4);
    const size_t offsetsAt = n == 1 ? offsets + 8 : u32At(file, offsets + 8);
    const size_t countsAt = n == 1 ? counts + 8 : u32At(file, counts + 8);
    for (size_t i = 0; i < n; ++i) {
        const size_t start = u32At(file, offsetsAt + 4 * i), count = u32At(file, countsAt + 4 * i);
        const size_t kept = cut <= start ? 0 : std::min(count, cut - start);
        for (int b = 0; b < 4; ++b) file[countsAt + 4 * i + size_t(b)] = uint8_t(kept >> (8 * b));
    }
    return file;
}

// The data cut at every few hundred bytes: what the cut leaves is
// delivered, the rest reported lacking (or the page is refused when not
// even its first stream's header is left).
TEST(JpegDamage, CutShort) {
    oracle::quietLibtiff();
    for (const char *options : {"-c jpeg -r 16", "-c jpeg -t -w 64 -l 64", "-c jpeg:r -p separate -r 16"}) {
        const std::vector<uint8_t> file = codedPage("cut", 190, 130, 3, options);
        ASSERT_FALSE(file.empty()) << options;
        const Delivered whole = deliverBytes(file);
        ASSERT_EQ(whole.pages.size(), 1u);
        int32_t lackingSeen = 0;
        for (size_t cut = 200; cut < file.size(); cut += 300) {
            const Delivered d = deliverBytes(dataCutAt(file, cut));
            expectCleanDelivery(d, std::string(options) + " cut at " + std::to_string(cut));
            if (!d.pages.empty()) lackingSeen += d.pages.front().rowsLacking > 0;
        }
        EXPECT_GT(lackingSeen, 0) << options << ": no cut left a page with rows reported lacking";
    }
}

// Bytes of the strip data flipped, one position at a time: corrupt data is
// counted as the codec's warnings and the rows it spoils are reported.
TEST(JpegDamage, FlippedBytes) {
    oracle::quietLibtiff();
    for (const char *options : {"-c jpeg -r 32", "-c jpeg:r -t -w 64 -l 64"}) {
        const std::vector<uint8_t> file = codedPage("flip", 170, 120, 3, options);
        ASSERT_FALSE(file.empty());
        int32_t warned = 0;
        for (size_t at = 700; at < file.size(); at += 97) {
            std::vector<uint8_t> bad = file;
            bad[at] ^= 0x5A;
            const Delivered d = deliverBytes(bad);
            expectCleanDelivery(d, std::string(options) + " byte " + std::to_string(at));
            if (!d.pages.empty() && d.report.codecWarnings > 0) {
                ++warned;
                EXPECT_GT(d.pages.front().rowsLacking, 0) << options << " byte " << at;
            }
        }
        EXPECT_GT(warned, 0) << options;
    }
}

// The position of the entry for `tag` in the first directory (little-endian
// files, as tiffcp writes them here), or 0.
size_t entryAt(const std::vector<uint8_t> &file, uint16_t tag) {
    auto u16 = [&](size_t at) { return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t dir = u32(4);
    for (uint32_t i = 0, n = u16(dir); i < n; ++i)
        if (u16(dir + 2 + 12 * i) == tag) return dir + 2 + 12 * i;
    return 0;
}

// Without its JPEGTables the strips' streams have no tables: every row is
// reported missing, and the streams that could not start are counted.
TEST(JpegDamage, TablesMissing) {
    oracle::quietLibtiff();
    std::vector<uint8_t> file = codedPage("notables", 150, 64, 3, "-c jpeg -r 16");
    const size_t entry = entryAt(file, 347);
    ASSERT_NE(entry, 0u);
    file[entry] = 0xE8; // tag 65000: an entry no reader interprets
    file[entry + 1] = 0xFD;
    const Delivered d = deliverBytes(file);
    expectCleanDelivery(d, "tables missing");
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages.front().rowsLacking, 64);
    EXPECT_GE(d.report.codecWarnings, 4);
}

// A stream of its own: one strip of an ImageMagick JPEG file (it carries
// its tables), as the strips of a page built here.
std::vector<uint8_t> interchangeStream(uint32_t width, uint32_t height, const char *options = "") {
#ifdef TIFSRC_IMAGEMAGICK
    MadeFile picture("stream-in.tif"), jpeg("stream.jpg");
    if (!writePicture(picture.path(), width, height, 1)) return {};
    if (!run(std::string(TIFSRC_IMAGEMAGICK) + " " + picture.path() + " " + options + " " + jpeg.path())) return {};
    return refhost::readFileBytes(jpeg.path());
#else
    (void)width, (void)height, (void)options;
    return {};
#endif
}

// A JPEG page of `width` x 16 * strips.size() whose strips are the streams
// given: grey, or of the photometric and samples given (YCbCr with its
// subsampling).
std::vector<uint8_t> pageOfStreams(uint32_t width, const std::vector<std::vector<uint8_t>> &strips,
                                   uint16_t photometric = 1, uint16_t samples = 1, uint16_t across = 1,
                                   uint16_t down = 1) {
    fixture::Tiff tiff('I');
    std::vector<int> blobs;
    for (const auto &s : strips) blobs.push_back(tiff.blob(s));
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::SHORT, {width}).add(257, fixture::SHORT, {16 * strips.size()});
    d.add(258, fixture::SHORT, std::vector<uint64_t>(samples, 8)).add(259, fixture::SHORT, {7});
    d.add(262, fixture::SHORT, {photometric});
    d.stripOffsets(blobs).add(277, fixture::SHORT, {samples}).add(278, fixture::SHORT, {16}).stripByteCounts(blobs);
    if (photometric == PHOTOMETRIC_YCBCR) d.add(530, fixture::SHORT, {across, down});
    return tiff.build();
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The frame marker of a stream: the first SOFn.
size_t frameAt(const std::vector<uint8_t> &s) {
    for (size_t i = 2; i + 4 < s.size();) {
        if (s[i] != 0xFF) return 0;
        const uint8_t m = s[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return i;
        i += 2 + (size_t(s[i + 2]) << 8 | s[i + 3]);
    }
    return 0;
}

// A second strip of another size is the damage of its own rows; a first
// one refuses the page, naming what disagrees.
TEST(JpegDamage, StripOfAnotherSize) {
    const std::vector<uint8_t> right = interchangeStream(64, 16), wide = interchangeStream(80, 16);
    if (right.empty()) GTEST_SKIP() << "needs ImageMagick";
    const Delivered mixed = deliverBytes(pageOfStreams(64, {right, wide, right}));
    expectCleanDelivery(mixed, "a strip of another width");
    ASSERT_EQ(mixed.pages.size(), 1u);
    EXPECT_EQ(mixed.pages.front().rowsLacking, 16);
    EXPECT_EQ(mixed.pages.front().firstLacking, 16);
    EXPECT_EQ(mixed.report.codecWarnings, 1);

    const Delivered first = deliverBytes(pageOfStreams(64, {wide, right}));
    EXPECT_TRUE(first.pages.empty());
    EXPECT_EQ(first.report.refusal, SRC_REFUSAL_JPEG_STREAM);
    EXPECT_EQ(first.report.refusalValue, SRC_JPEG_SIZE);
    EXPECT_EQ(first.problems, "");
}

// The stream bytes one row call may take (jpeg.h): libjpeg's row budget
// (4096 bytes and 16 a sample of the page's iMCU row), the window's block it
// is taken from, and the header's 1 MiB on a strip's first row.  A stream
// that is nothing but fill bytes, or restart markers, past its header must
// not make a row call read on.
TEST(JpegBounds, FillBytesAndRestartMarkersCannotMakeARowCallLong) {
    const std::vector<uint8_t> stream = interchangeStream(64, 16);
    if (stream.empty()) GTEST_SKIP() << "needs ImageMagick";
    size_t sos = 0;
    for (size_t i = 2; i + 4 < stream.size() && sos == 0;) {
        if (stream[i + 1] == 0xDA) sos = i + 2 + (size_t(stream[i + 2]) << 8 | stream[i + 3]);
        i += 2 + (size_t(stream[i + 2]) << 8 | stream[i + 3]);
    }
    ASSERT_NE(sos, 0u);
    std::vector<uint8_t> fill(stream.begin(), stream.begin() + long(sos)), restarts = fill;
    fill.resize(fill.size() + (4 << 20), 0xFF);
    for (int i = 0; i < (2 << 20); ++i) restarts.insert(restarts.end(), {0xFF, uint8_t(0xD0 + i % 8)});
    for (const auto *strip : {&fill, &restarts}) {
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(pageOfStreams(64, {*strip, *strip})));
        refhost::WalkPlan plan;
        refhost::Walk walk(doc, plan);
        uint64_t most = 0, rows = 0;
        while (walk.next())
            if (walk.step().kind == refhost::StepKind::Row && walk.step().expected >= 0) {
                most = std::max(most, walk.step().callBytes);
                ++rows;
            }
        EXPECT_EQ(rows, 32u);
        const uint64_t rowBudget = 4096 + 16 * 64 * 8;
        EXPECT_LE(most, (1u << 20) + rowBudget + 2 * 20480) << (strip == &fill ? "fill bytes" : "restart markers");
        doc.close();
        EXPECT_EQ(doc.problems(), "");
    }
}

// Every allocation, seek and read of JPEG pages of each form failed once in
// turn: the run ends cleanly under the reference host's accounting and, up
// to the fault, as the unfaulted one; a page image whose start failed is not
// delivered, and one that was delivered has every row of the unfaulted run
// (libjpeg takes no block after the page image starts).
TEST(JpegFaults, EveryCallFailsOnceCleanly) {
    oracle::quietLibtiff();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"ycbcr strips", codedPage("sweep-ycbcr", 40, 40, 3, "-c jpeg -r 16")},
        {"rgb tiles", codedPage("sweep-tiles", 40, 40, 3, "-c jpeg:r -t -w 16 -l 16")},
        {"rgb planes", codedPage("sweep-planes", 40, 24, 3, "-c jpeg:r -p separate -r 8")},
    };
    const std::vector<uint8_t> progressive = interchangeStream(32, 16, "-interlace Plane");
    if (!progressive.empty()) files.push_back({"progressive strips", pageOfStreams(32, {progressive, progressive})});
    for (const auto &[what, file] : files) {
        ASSERT_FALSE(file.empty()) << what;
        hostile::WalkOptions o;
        o.gotoPages = {1};
        const hostile::WalkResult clean = hostile::walkContract(file, o);
        ASSERT_TRUE(clean.errors.empty() && clean.problems.empty()) << what;
        for (const std::string &f : oracle::faultEveryCallOnce(file, o, clean)) ADD_FAILURE() << what << ", " << f;
    }
}

// Frames libjpeg-turbo does not decode, refused by page with the feature
// named: a lossless frame marker, 12-bit samples in the frame.
TEST(JpegRefusals, FramesNotDecoded) {
    const std::vector<uint8_t> stream = interchangeStream(64, 16);
    if (stream.empty()) GTEST_SKIP() << "needs ImageMagick";
    const size_t sof = frameAt(stream);
    ASSERT_NE(sof, 0u);
    std::vector<uint8_t> lossless = stream, twelve = stream;
    lossless[sof + 1] = 0xC3;
    twelve[sof + 4] = 12;
    const struct {
        std::vector<uint8_t> strip;
        int32_t refusal, value;
    } cases[] = {{lossless, SRC_REFUSAL_JPEG_PROCESS, 0xFFC3}, {twelve, SRC_REFUSAL_JPEG_PRECISION, 12}};
    for (const auto &c : cases) {
        const Delivered d = deliverBytes(pageOfStreams(64, {c.strip}));
        EXPECT_TRUE(d.pages.empty());
        EXPECT_EQ(d.report.refusal, c.refusal);
        EXPECT_EQ(d.report.refusalValue, c.value);
        EXPECT_EQ(d.problems, "");
    }
}

// A progressive stream whose coefficients would pass 64 MiB (6000 x 6000
// grey: 750 x 750 blocks of 128 bytes, 69 MiB) is refused by page, without
// reading its scans.
TEST(JpegRefusals, CoefficientsPast64MiB) {
    const std::vector<uint8_t> huge = interchangeStream(6000, 6000, "-interlace Plane -quality 20");
    if (huge.empty()) GTEST_SKIP() << "needs ImageMagick";
    const Delivered d = deliverBytes(pageOfStreams(6000, {huge}));
    EXPECT_TRUE(d.pages.empty());
    EXPECT_EQ(d.report.refusal, SRC_REFUSAL_JPEG_BUFFER);
    EXPECT_EQ(d.report.refusalValue, 69);
    EXPECT_LT(d.peak, size_t(1) << 20);
    EXPECT_EQ(d.problems, "");
}

// Progressive streams are read through their coefficient buffer; every
// pixel equals libjpeg's own decoding of the same stream (through libtiff).
TEST(JpegStreams, ProgressiveAsLibtiff) {
    oracle::quietLibtiff();
    const std::vector<uint8_t> a = interchangeStream(64, 16, "-interlace Plane"),
                               b = interchangeStream(64, 16, "-interlace Plane -quality 60");
    if (a.empty()) GTEST_SKIP() << "needs ImageMagick";
    MadeFile path("progressive.tif");
    ASSERT_TRUE(writeFile(path.path(), pageOfStreams(64, {a, b})));
    expectAsLibtiff(path.path(), SRC_COLOUR_GREY, 1, 1);
}

// A picture of `width` x 16 as a PGM (1 sample) or PPM (3) for the
// encoders that take those.
bool writePnm(const std::string &path, uint32_t width, uint16_t samples, uint32_t seed) {
    std::string bytes = (samples == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " 16\n255\n";
    uint32_t random = seed;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < samples; ++c) bytes += char(photoSample(x + seed, y, c, random));
    return writeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

struct StreamCoding {
    const char *name;
    const char *encoder;   // "cjpeg" with its options, or "magick" (ImageMagick) with its
    const char *options;
    bool arithmetic;       // the encoder's stream recoded by jpegtran -arithmetic
    uint8_t frame;         // the frame marker the stream must carry (0xC0 to 0xCA)
    uint16_t samples;      // of the picture
    uint16_t photometric, pageSamples;
    int32_t colourForm, across, down;
    int adobeTransform;    // the Adobe marker's transform the stream must carry, or -1
};

// Streams of whole encoders, each strip a complete stream of its own:
// arithmetic coding (sequential, with a restart every MCU row, progressive;
// grey, RGB and YCbCr 2x2), and YCCK, ImageMagick's CMYK JPEG (Adobe
// transform 2), Huffman and arithmetic coded.  Three strips of 77 columns,
// not a whole number of MCUs.
const StreamCoding kStreamCodings[] = {
    {"arithmetic_grey", "cjpeg", "-grayscale -arithmetic",
     false, 0xC9, 1, PHOTOMETRIC_MINISBLACK, 1, SRC_COLOUR_GREY, 1, 1, -1},
    {"arithmetic_ycbcr_2x2", "cjpeg", "-arithmetic -sample 2x2 -quality 80",
     false, 0xC9, 3, PHOTOMETRIC_YCBCR, 3, SRC_COLOUR_YCBCR, 2, 2, -1},
    {"arithmetic_ycbcr_restarts", "cjpeg", "-arithmetic -sample 2x2 -restart 1",
     false, 0xC9, 3, PHOTOMETRIC_YCBCR, 3, SRC_COLOUR_YCBCR, 2, 2, -1},
    {"arithmetic_ycbcr_progressive", "cjpeg", "-arithmetic -progressive -sample 2x2",
     false, 0xCA, 3, PHOTOMETRIC_YCBCR, 3, SRC_COLOUR_YCBCR, 2, 2, -1},
    {"arithmetic_rgb", "cjpeg", "-rgb -arithmetic",
     false, 0xC9, 3, PHOTOMETRIC_RGB, 3, SRC_COLOUR_RGB, 1, 1, 0},
    {"ycck", "magick", "-colorspace CMYK",
     false, 0xC0, 3, PHOTOMETRIC_SEPARATED, 4, SRC_COLOUR_YCCK, 1, 1, 2},
    {"ycck_arithmetic", "magick", "-colorspace CMYK",
     true, 0xC9, 3, PHOTOMETRIC_SEPARATED, 4, SRC_COLOUR_YCCK, 1, 1, 2},
};

// The transform byte of a stream's Adobe marker (APP14), or -1.
int adobeTransform(const std::vector<uint8_t> &s) {
    for (size_t i = 2; i + 16 < s.size() && s[i] == 0xFF && s[i + 1] != 0xDA;) {
        const size_t length = size_t(s[i + 2]) << 8 | s[i + 3];
        if (s[i + 1] == 0xEE && length >= 12 && std::equal(s.begin() + long(i) + 4, s.begin() + long(i) + 9, "Adobe"))
            return s[i + 15];
        i += 2 + length;
    }
    return -1;
}

// The coding's stream of a picture of `width` x 16 (`seed` varies it), or
// nothing when its encoder is not at hand.
std::vector<uint8_t> encodedStream(const StreamCoding &c, uint32_t width, uint32_t seed) {
    std::string encoder = c.encoder;
    if (encoder == "magick") {
#ifdef TIFSRC_IMAGEMAGICK
        encoder = TIFSRC_IMAGEMAGICK;
#else
        return {};
#endif
    }
    MadeFile picture(std::string(c.name) + "-in.pnm"), coded(std::string(c.name) + ".jpg"),
        recoded(std::string(c.name) + "-ac.jpg");
    if (!writePnm(picture.path(), width, c.samples, seed)) return {};
    const std::string command = std::string(c.encoder) == "cjpeg"
                                    ? encoder + " " + c.options + " -outfile " + coded.path() + " " + picture.path()
                                    : encoder + " " + picture.path() + " " + c.options + " " + coded.path();
    if (!run(command)) return {};
    if (c.arithmetic && !run("jpegtran -arithmetic -outfile " + recoded.path() + " " + coded.path())) return {};
    return refhost::readFileBytes(c.arithmetic ? recoded.path() : coded.path());
}

// The coding's page: three strips of 77 columns, not a whole number of
// MCUs, each one complete stream.
std::vector<uint8_t> encodedPage(const StreamCoding &c, std::vector<std::vector<uint8_t>> &strips) {
    for (uint32_t strip = 0; strip < 3; ++strip) {
        strips.push_back(encodedStream(c, 77, 11 + 57 * strip));
        if (strips.back().empty()) return {};
    }
    return pageOfStreams(77, strips, c.photometric, c.pageSamples, uint16_t(c.across), uint16_t(c.down));
}

class JpegStreamCodings : public ::testing::TestWithParam<StreamCoding> {};

TEST_P(JpegStreamCodings, EveryPixelAsLibtiffShowsIt) {
    oracle::quietLibtiff();
    const StreamCoding &c = GetParam();
#ifndef TIFSRC_IMAGEMAGICK
    if (std::string(c.encoder) == "magick") GTEST_SKIP() << "needs ImageMagick";
#endif
    std::vector<std::vector<uint8_t>> strips;
    const std::vector<uint8_t> file = encodedPage(c, strips);
    ASSERT_FALSE(file.empty()) << c.encoder << " " << c.options;
    for (const std::vector<uint8_t> &s : strips) {
        const size_t sof = frameAt(s);
        ASSERT_NE(sof, 0u);
        ASSERT_EQ(s[sof + 1], c.frame) << "the encoder wrote another coding";
        ASSERT_EQ(adobeTransform(s), c.adobeTransform);
    }
    MadeFile page(std::string(c.name) + ".tif");
    ASSERT_TRUE(writeFile(page.path(), file));
    expectAsLibtiff(page.path(), c.colourForm, c.across, c.down);
}

// Arithmetic-coded and YCCK pages cut short, and every allocation, seek
// and read failed once: rows reported, nothing leaked.
TEST(JpegStreamCodingsDamage, CutShortAndFaultedCleanly) {
    oracle::quietLibtiff();
    for (const StreamCoding &c : kStreamCodings) {
#ifndef TIFSRC_IMAGEMAGICK
        if (std::string(c.encoder) == "magick") continue;
#endif
        std::vector<std::vector<uint8_t>> strips;
        const std::vector<uint8_t> file = encodedPage(c, strips);
        ASSERT_FALSE(file.empty()) << c.name;
        int32_t lackingSeen = 0;
        for (size_t cut = 100; cut < file.size(); cut += 150) {
            const Delivered d = deliverBytes(dataCutAt(file, cut));
            expectCleanDelivery(d, std::string(c.name) + " cut at " + std::to_string(cut));
            if (!d.pages.empty()) lackingSeen += d.pages.front().rowsLacking > 0;
        }
        EXPECT_GT(lackingSeen, 0) << c.name << ": no cut left a page with rows reported lacking";
        hostile::WalkOptions o;
        o.gotoPages = {1};
        const hostile::WalkResult clean = hostile::walkContract(file, o);
        ASSERT_TRUE(clean.errors.empty() && clean.problems.empty()) << c.name;
        for (auto field : {&refhost::FaultPlan::failAllocation, &refhost::FaultPlan::failSeek, &refhost::FaultPlan::failRead}) {
            const uint64_t count = field == &refhost::FaultPlan::failAllocation ? clean.allocationCalls
                                   : field == &refhost::FaultPlan::failSeek     ? clean.seekCalls
                                                                                : clean.readCalls;
            for (uint64_t k = 1; k <= count; ++k) {
                hostile::WalkOptions f = o;
                f.plan.*field = k;
                const hostile::WalkResult faulted = hostile::walkContract(file, f);
                std::string found = hostile::compareFaulted(clean, faulted, f.plan);
                for (const std::string &e : faulted.errors) found += " " + e;
                EXPECT_EQ(found + faulted.problems, "") << c.name << ", call " << k << " failed";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, JpegStreamCodings, ::testing::ValuesIn(kStreamCodings),
                         [](const ::testing::TestParamInfo<StreamCoding> &i) { return std::string(i.param.name); });

// What a source holds for a JPEG page at most (docs/jpeg.md): the record,
// the window and the page's other blocks (96 KiB), and for every stream
// held at once libjpeg's tables and state (40 KiB), its iMCU row of every
// component (bandRows stored rows) and the stream's window.  Tiled pages
// hold a band of delivered rows or a stream per tile column, whichever is
// smaller, as the other codecs' tiles do.
size_t jpegBound(uint32_t width, uint32_t height, uint32_t samples, uint32_t planes, uint32_t bandRows,
                 uint32_t tileWidth = 0, uint32_t tileLength = 0) {
    const size_t pixels = tileWidth > 0 ? tileWidth : width;
    const size_t storedRow = pixels * samples / planes;
    const size_t stream = 40 * 1024 + bandRows * storedRow + 20480;
    if (tileWidth == 0) return 96 * 1024 + planes * stream;
    const size_t across = (width + tileWidth - 1) / tileWidth;
    const size_t band = size_t(std::min(tileLength, height)) * width * 3;
    return 96 * 1024 + std::min(band, (across - 1) * planes * stream) + planes * stream;
}

TEST(JpegMemory, PerSourceWithinTheStatedBound) {
    oracle::quietLibtiff();
    const struct {
        const char *options;
        uint32_t width, samples, planes, bandRows, tileWidth, tileLength;
    } cases[] = {
        {"-c jpeg -r 16", 4096, 3, 1, 16, 0, 0},
        {"-c jpeg:r -r 16", 4096, 3, 1, 8, 0, 0},
        {"-c jpeg -r 512", 1024, 3, 1, 16, 0, 0},
        {"-c jpeg:r -p separate -r 16", 4096, 3, 3, 8, 0, 0},
        {"-c jpeg -t -w 256 -l 256", 4096, 3, 1, 16, 256, 256},
        {"-c jpeg -t -w 128 -l 128", 1000, 3, 1, 16, 128, 128},
    };
    for (const auto &c : cases) {
        MadeFile picture("bound-in.tif"), coded("bound.tif");
        ASSERT_TRUE(writePicture(picture.path(), c.width, 512, 3));
        ASSERT_TRUE(run(std::string("tiffcp ") + c.options + " " + picture.path() + " " + coded.path()));
        const Delivered d = deliverFile(coded.path());
        ASSERT_EQ(d.pages.size(), 1u) << c.options;
        EXPECT_TRUE(d.pages.front().complete) << c.options;
        EXPECT_LE(d.peak, jpegBound(c.width, 512, c.samples, c.planes, c.bandRows, c.tileWidth, c.tileLength))
            << c.options << " " << c.width;
        EXPECT_EQ(d.problems, "");
    }
}

} // namespace
