// The stream header made from old-style JPEG table entries: the tables of
// real streams (libjpeg's, cjpeg's with optimised tables and restart
// markers, ImageMagick's), written back as a header and followed by the
// stream's own entropy-coded data, decode with libjpeg to the very pixels
// of the original stream; the corpus's old-style pages, their entries made
// into a header, decode to libtiff's samples.  Entries that cannot make a
// stream are named.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <tiffio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codecs/old_jpeg_header.h"
#include "libtiff_writer.h"
#include "old_jpeg_writer.h"
#include "reference_host.h"
#include "test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ojpeg::Colour;
using tifsrc::OldJpegTables;
using tifsrc::OldJpegTablesFault;

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// libjpeg's pixels of a stream into `out` (RGB for three components);
// false when libjpeg fails.
bool decodeInto(jpeg_decompress_struct &d, Errors &errors, const Bytes &stream, Bytes &out) {
    if (setjmp(errors.back) != 0) return false;
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    const size_t rowBytes = size_t(d.output_width) * size_t(d.output_components);
    out.resize(rowBytes * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + rowBytes * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    return true;
}

// The pixels, empty when libjpeg fails.
Bytes decode(const Bytes &stream) {
    jpeg_decompress_struct d{};
    Errors errors{};
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors *>(c->err)->back, 1); };
    jpeg_create_decompress(&d);
    Bytes out;
    if (!decodeInto(d, errors, stream, out)) out.clear();
    jpeg_destroy_decompress(&d);
    return out;
}

// The entries a stream's tables make: a table for each component, as the
// directory lists them.
OldJpegTables entriesOf(const ojpeg::StreamParts &p) {
    OldJpegTables t;
    t.width = p.width;
    t.height = p.height;
    t.components = p.components;
    t.sampling[0] = p.across;
    t.sampling[1] = p.down;
    t.restartInterval = p.restartInterval;
    t.qTables = t.dcTables = t.acTables = p.components;
    for (int c = 0; c < p.components; ++c) {
        const Bytes &q = p.q[size_t(p.qOf[size_t(c)])], &dc = p.dc[size_t(p.dcOf[size_t(c)])],
                    &ac = p.ac[size_t(p.acOf[size_t(c)])];
        t.q[c] = q.data();
        t.qBytes[c] = int32_t(q.size());
        t.dc[c] = dc.data();
        t.dcBytes[c] = int32_t(dc.size());
        t.ac[c] = ac.data();
        t.acBytes[c] = int32_t(ac.size());
    }
    return t;
}

// The header from the entries, then the stream's scan data and EOI.
Bytes rebuilt(const Bytes &stream, const ojpeg::StreamParts &p, const OldJpegTables &t) {
    Bytes out(size_t(tifsrc::kOldJpegHeaderMax));
    const int32_t n = tifsrc::writeOldJpegHeader(t, out.data(), int32_t(out.size()));
    EXPECT_GT(n, 0);
    out.resize(size_t(n));
    out.insert(out.end(), stream.begin() + long(p.scanData), stream.end());
    return out;
}

void expectSamePixels(const Bytes &stream) {
    const ojpeg::StreamParts p = ojpeg::takeApart(stream);
    ASSERT_TRUE(p.ok);
    const Bytes original = decode(stream);
    ASSERT_FALSE(original.empty());
    const Bytes made = decode(rebuilt(stream, p, entriesOf(p)));
    EXPECT_TRUE(made == original) << "the stream from the entries decodes otherwise";
}

Bytes libjpegStream(Colour colour, int across, int down, int restartMcus, bool oneSet = false) {
    const int w = 203, h = 77, samples = colour == Colour::Grey ? 1 : 3;
    return ojpeg::encode(ojpeg::picture(w, h, samples, 3), w, h, colour, across, down, 85, restartMcus, oneSet);
}

struct Made {
    const char *name;
    Colour colour;
    int across, down, restartMcus;
};

const Made kLibjpeg[] = {
    {"ycbcr_2x2", Colour::YCbCr, 2, 2, 0},   {"ycbcr_2x1", Colour::YCbCr, 2, 1, 0},
    {"ycbcr_1x1", Colour::YCbCr, 1, 1, 0},   {"ycbcr_4x2", Colour::YCbCr, 4, 2, 0},
    {"ycbcr_restarts", Colour::YCbCr, 2, 2, 3}, {"grey", Colour::Grey, 1, 1, 0},
    {"grey_restarts", Colour::Grey, 1, 1, 7},
};

class HeaderFromLibjpeg : public ::testing::TestWithParam<Made> {};

TEST_P(HeaderFromLibjpeg, DecodesAsTheOriginal) {
    const Made &m = GetParam();
    expectSamePixels(libjpegStream(m.colour, m.across, m.down, m.restartMcus));
}

INSTANTIATE_TEST_SUITE_P(Libjpeg, HeaderFromLibjpeg, ::testing::ValuesIn(kLibjpeg),
                         [](const ::testing::TestParamInfo<Made> &i) { return std::string(i.param.name); });

// Whole encoders: cjpeg with optimised Huffman tables (every table its own
// length) and restart markers, ImageMagick with its own sampling.
TEST(HeaderFromEncoders, DecodesAsTheOriginal) {
    const int w = 190, h = 83;
    const Bytes rgb = ojpeg::picture(w, h, 3, 5);
    oracle::MadeFile ppm("old-jpeg-header.ppm");
    {
        FILE *f = std::fopen(ppm.path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "P6\n%d %d\n255\n", w, h);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }
    oracle::MadeFile jpeg("old-jpeg-header.jpg");
    const std::string cjpeg = "cjpeg -outfile " + jpeg.path() + " ";
    const std::string tools[] = {
        cjpeg + "-optimize -restart 2 -sample 2x1 -quality 70 " + ppm.path(),
        cjpeg + "-optimize -grayscale " + ppm.path(),
        cjpeg + "-sample 1x1 -restart 1B " + ppm.path(),
#ifdef TIFSRC_IMAGEMAGICK
        std::string(TIFSRC_IMAGEMAGICK) + " " + ppm.path() + " -quality 92 -sampling-factor 2x2 " + jpeg.path(),
#endif
    };
    for (const std::string &tool : tools) {
        SCOPED_TRACE(tool);
        ASSERT_TRUE(oracle::run(tool));
        expectSamePixels(refhost::readFileBytes(jpeg.path()));
    }
}

// Fewer tables listed than components: the later components take the last one.
TEST(HeaderTables, FewerThanComponentsTakeTheLast) {
    const Bytes one = libjpegStream(Colour::YCbCr, 2, 2, 0, true);
    const ojpeg::StreamParts p1 = ojpeg::takeApart(one);
    OldJpegTables t = entriesOf(p1);
    t.qTables = t.dcTables = t.acTables = 1;
    EXPECT_EQ(decode(rebuilt(one, p1, t)), decode(one));

    const Bytes two = libjpegStream(Colour::YCbCr, 2, 1, 0);
    const ojpeg::StreamParts p2 = ojpeg::takeApart(two);
    t = entriesOf(p2);
    t.qTables = t.dcTables = t.acTables = 2;
    EXPECT_EQ(decode(rebuilt(two, p2, t)), decode(two));
}

// Grey takes 1x1 sampling whatever YCbCrSubSampling says.
TEST(HeaderTables, GreyIsNeverSubsampled) {
    const Bytes grey = libjpegStream(Colour::Grey, 1, 1, 0);
    const ojpeg::StreamParts p = ojpeg::takeApart(grey);
    OldJpegTables t = entriesOf(p);
    t.sampling[0] = t.sampling[1] = 2;
    EXPECT_EQ(decode(rebuilt(grey, p, t)), decode(grey));
}

// The largest header: three components, each with tables of its own, each
// Huffman table of 256 values.
TEST(HeaderTables, TheLargestFitsTheBound) {
    Bytes q(64, 1), huffman(16 + 256, 0);
    huffman[15] = 255;
    huffman[14] = 1;
    OldJpegTables t;
    t.width = t.height = 16;
    t.components = 3;
    t.sampling[0] = t.sampling[1] = 2;
    t.restartInterval = 4;
    t.qTables = t.dcTables = t.acTables = 3;
    for (int c = 0; c < 3; ++c) {
        t.q[c] = q.data();
        t.qBytes[c] = 64;
        t.dc[c] = t.ac[c] = huffman.data();
        t.dcBytes[c] = t.acBytes[c] = int32_t(huffman.size());
    }
    Bytes out(size_t(tifsrc::kOldJpegHeaderMax) + 16, 0xEE);
    EXPECT_EQ(tifsrc::writeOldJpegHeader(t, out.data(), tifsrc::kOldJpegHeaderMax), tifsrc::kOldJpegHeaderMax);
    EXPECT_EQ(out[size_t(tifsrc::kOldJpegHeaderMax)], 0xEE) << "written past the bound";
    EXPECT_EQ(tifsrc::oldJpegTablesFault(t, tifsrc::kOldJpegHeaderMax - 1), OldJpegTablesFault::Capacity);
    EXPECT_EQ(tifsrc::writeOldJpegHeader(t, out.data(), tifsrc::kOldJpegHeaderMax - 1), 0);
}

// Tables spoilt in the ways entries are: the bytes of each.
struct Spoilt {
    Bytes shortDc;   // the last value missing
    Bytes dcPast15;  // a value no DC table holds
    Bytes overfull;  // counts that announce 255 values more
    Bytes noCodes;   // counts all 0
};

// Entries that cannot make a stream, each named.
TEST(HeaderTables, EntriesThatCannotMakeAStream) {
    const Bytes stream = libjpegStream(Colour::YCbCr, 2, 2, 0);
    const ojpeg::StreamParts p = ojpeg::takeApart(stream);
    Spoilt spoilt{Bytes(p.dc[0].begin(), p.dc[0].end() - 1), p.dc[0], p.ac[0], Bytes(16 + 4, 0)};
    spoilt.dcPast15.back() = 16;
    spoilt.overfull[15] = 255;
    spoilt.overfull.resize(16 + 512, 0);
    using F = OldJpegTablesFault;
    using Change = void (*)(OldJpegTables &, const Spoilt &);
    struct Fault {
        const char *name;
        Change change;
        F fault;
    } faults[] = {
        {"lossless", [](OldJpegTables &t, const Spoilt &) { t.process = 14; }, F::Process},
        {"two components", [](OldJpegTables &t, const Spoilt &) { t.components = 2; }, F::Components},
        {"four components", [](OldJpegTables &t, const Spoilt &) { t.components = 4; }, F::Components},
        {"no width", [](OldJpegTables &t, const Spoilt &) { t.width = 0; }, F::Size},
        {"too tall", [](OldJpegTables &t, const Spoilt &) { t.height = 65536; }, F::Size},
        {"sampling 3", [](OldJpegTables &t, const Spoilt &) { t.sampling[0] = 3; }, F::Sampling},
        {"restart past 16 bits", [](OldJpegTables &t, const Spoilt &) { t.restartInterval = 65536; }, F::Restart},
        {"no quantisation table", [](OldJpegTables &t, const Spoilt &) { t.qTables = 0; }, F::QTable},
        {"quantisation table short", [](OldJpegTables &t, const Spoilt &) { t.qBytes[2] = 63; }, F::QTable},
        {"five tables", [](OldJpegTables &t, const Spoilt &) { t.dcTables = 5; }, F::DcTable},
        {"DC table short",
         [](OldJpegTables &t, const Spoilt &s) {
             t.dc[1] = s.shortDc.data(), t.dcBytes[1] = int32_t(s.shortDc.size());
         },
         F::DcTable},
        {"DC counts only", [](OldJpegTables &t, const Spoilt &) { t.dcBytes[0] = 15; }, F::DcTable},
        {"DC value past 15",
         [](OldJpegTables &t, const Spoilt &s) {
             t.dc[0] = s.dcPast15.data(), t.dcBytes[0] = int32_t(s.dcPast15.size());
         },
         F::DcTable},
        {"AC counts past 256 values",
         [](OldJpegTables &t, const Spoilt &s) {
             t.ac[2] = s.overfull.data(), t.acBytes[2] = int32_t(s.overfull.size());
         },
         F::AcTable},
        {"AC table without codes",
         [](OldJpegTables &t, const Spoilt &s) {
             t.ac[0] = s.noCodes.data(), t.acBytes[0] = int32_t(s.noCodes.size());
         },
         F::AcTable},
        {"AC table absent", [](OldJpegTables &t, const Spoilt &) { t.ac[1] = nullptr; }, F::AcTable},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        OldJpegTables t = entriesOf(p);
        f.change(t, spoilt);
        EXPECT_EQ(tifsrc::oldJpegTablesFault(t), f.fault);
        Bytes out(size_t(tifsrc::kOldJpegHeaderMax));
        EXPECT_EQ(tifsrc::writeOldJpegHeader(t, out.data(), int32_t(out.size())), 0);
    }
    EXPECT_EQ(tifsrc::oldJpegTablesFault(entriesOf(p)), F::None);
}

} // namespace

namespace {

// The SHORT and LONG values of a classic TIFF's first directory, by tag.
std::map<uint16_t, std::vector<uint32_t>> firstDirectory(const Bytes &f) {
    std::map<uint16_t, std::vector<uint32_t>> out;
    const bool big = f.size() > 8 && f[0] == 'M';
    const auto get = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(at + size_t(i) < f.size() ? f[at + size_t(i)] : 0)
                                         << (8 * (big ? n - 1 - i : i));
        return v;
    };
    const uint32_t ifd = get(4, 4);
    for (uint32_t e = 0, n = get(ifd, 2); e < n; ++e) {
        const size_t at = ifd + 2 + 12 * size_t(e);
        const uint32_t tag = get(at, 2), type = get(at + 2, 2), count = get(at + 4, 4);
        const int width = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (width == 0) continue;
        const size_t values = uint64_t(count) * uint64_t(width) <= 4 ? at + 8 : get(at + 8, 4);
        for (uint32_t i = 0; i < count; ++i) out[uint16_t(tag)].push_back(get(values + size_t(i) * size_t(width), width));
    }
    return out;
}

// The entries of a corpus page as the header takes them; each table's bytes
// run to the end of the file.
OldJpegTables entriesOfPage(const Bytes &file, std::map<uint16_t, std::vector<uint32_t>> &d, int32_t width,
                            int32_t height) {
    OldJpegTables t;
    t.width = width;
    t.height = height;
    t.components = int32_t(d[277].at(0));
    t.sampling[0] = d.count(530) ? int32_t(d[530][0]) : 2;
    t.sampling[1] = d.count(530) ? int32_t(d[530][1]) : 2;
    const auto tables = [&](uint16_t tag, const uint8_t **table, int32_t *bytes) {
        for (size_t c = 0; c < d[tag].size() && c < 4; ++c) {
            table[c] = file.data() + d[tag][c];
            bytes[c] = int32_t(file.size() - d[tag][c]);
        }
        return int32_t(d[tag].size());
    };
    t.qTables = tables(519, t.q, t.qBytes);
    t.dcTables = tables(520, t.dc, t.dcBytes);
    t.acTables = tables(521, t.ac, t.acBytes);
    return t;
}

Bytes headerOf(const OldJpegTables &t) {
    Bytes out(size_t(tifsrc::kOldJpegHeaderMax));
    out.resize(size_t(std::max<int32_t>(0, tifsrc::writeOldJpegHeader(t, out.data(), int32_t(out.size())))));
    return out;
}

// libjpeg's samples of a YCbCr stream as a TIFF strip packs them: for each
// block of across x down pixels, its luma then Cb and Cr.
bool rawInto(jpeg_decompress_struct &d, Errors &errors, const Bytes &stream, Bytes &out) {
    if (setjmp(errors.back) != 0) return false;
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    d.raw_data_out = TRUE;
    d.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&d);
    const size_t across = size_t(d.comp_info[0].h_samp_factor), down = size_t(d.comp_info[0].v_samp_factor);
    const size_t blocksAcross = (d.output_width + across - 1) / across;
    std::vector<Bytes> planes(3);
    std::vector<std::vector<JSAMPROW>> rows(3);
    for (size_t c = 0; c < 3; ++c) {
        const size_t w = d.comp_info[c].width_in_blocks * 8, h = size_t(d.comp_info[c].v_samp_factor) * 8;
        planes[c].resize(w * h);
        for (size_t r = 0; r < h; ++r) rows[c].push_back(planes[c].data() + r * w);
    }
    JSAMPARRAY image[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
    while (d.output_scanline < d.output_height) {
        const size_t y0 = d.output_scanline, band = down * 8;
        jpeg_read_raw_data(&d, image, JDIMENSION(band));
        for (size_t by = 0; by < band && y0 + by < d.output_height; by += down)
            for (size_t bx = 0; bx < blocksAcross; ++bx) {
                for (size_t v = 0; v < down; ++v)
                    for (size_t h = 0; h < across; ++h) out.push_back(rows[0][by + v][bx * across + h]);
                out.push_back(rows[1][by / down][bx]);
                out.push_back(rows[2][by / down][bx]);
            }
    }
    jpeg_abort_decompress(&d);
    return true;
}

Bytes rawSamples(const Bytes &stream) {
    jpeg_decompress_struct d{};
    Errors errors{};
    d.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors *>(c->err)->back, 1); };
    jpeg_create_decompress(&d);
    Bytes out;
    if (!rawInto(d, errors, stream, out)) out.clear();
    jpeg_destroy_decompress(&d);
    return out;
}

// libtiff's stored samples of a page: every strip, or the first tile.
Bytes libtiffStored(const std::string &path) {
    oracle::quietLibtiff();
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return {};
    const bool tiled = TIFFIsTiled(tif) != 0;
    Bytes out, piece(size_t(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
    for (uint32_t i = 0, n = tiled ? 1 : TIFFNumberOfStrips(tif); i < n; ++i) {
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, 0, piece.data(), tmsize_t(piece.size()))
                                   : TIFFReadEncodedStrip(tif, i, piece.data(), tmsize_t(piece.size()));
        if (got <= 0) return {};
        out.insert(out.end(), piece.begin(), piece.begin() + got);
    }
    TIFFClose(tif);
    return out;
}

} // namespace

// The corpus's tables-form pages: a header from their entries, then the
// strip's (or the tile's) data, decodes to libtiff's pixels.
TEST(HeaderFromCorpus, TablesFormAsLibtiffShowsIt) {
    TIFSRC_REQUIRE_CORPUS();
    for (const char *name : {"peer-a/ojpeg_single_strip_no_rowsperstrip.tiff",
                             "peer-a/ojpeg_zackthecat_subsamp22_single_strip.tiff"}) {
        SCOPED_TRACE(name);
        const std::string path = testpaths::corpusDir() + "/" + name;
        const Bytes file = refhost::readFileBytes(path);
        auto d = firstDirectory(file);
        const bool tiled = d.count(324) != 0;
        const uint32_t offset = d[tiled ? 324 : 273].at(0), count = d[tiled ? 325 : 279].at(0);
        const int32_t width = int32_t(d[256].at(0)), height = int32_t(d[257].at(0));
        const int32_t streamWidth = tiled ? int32_t(d[322].at(0)) : width;
        const int32_t streamHeight = tiled ? int32_t(d[323].at(0)) : height;
        Bytes stream = headerOf(entriesOfPage(file, d, streamWidth, streamHeight));
        ASSERT_FALSE(stream.empty());
        stream.insert(stream.end(), file.begin() + offset, file.begin() + offset + count);
        stream.insert(stream.end(), {0xFF, 0xD9});
        const Bytes ours = rawSamples(stream), theirs = libtiffStored(path);
        ASSERT_FALSE(theirs.empty());
        EXPECT_TRUE(ours == theirs) << ours.size() << " samples beside libtiff's " << theirs.size();
    }
}

// The corpus page whose JPEGInterchangeFormat holds the tables and frame
// and whose strips hold the scan, one restart interval each without its
// marker, lists its tables in the entries too: a header from those, with
// the interval of a strip and the markers between strips, decodes to
// libtiff's samples.
TEST(HeaderFromCorpus, HeaderStripsFromTheirEntries) {
    TIFSRC_REQUIRE_CORPUS();
    const std::string path = testpaths::corpusDir() + "/peer-a/ojpeg_chewey_subsamp21_multi_strip.tiff";
    const Bytes file = refhost::readFileBytes(path);
    auto d = firstDirectory(file);
    const int32_t width = int32_t(d[256].at(0)), height = int32_t(d[257].at(0));
    OldJpegTables t = entriesOfPage(file, d, width, height);
    const int32_t mcuWidth = 8 * t.sampling[0], mcuHeight = 8 * t.sampling[1];
    t.restartInterval = int32_t(d[278].at(0)) / mcuHeight * ((width + mcuWidth - 1) / mcuWidth);
    Bytes stream = headerOf(t);
    ASSERT_FALSE(stream.empty());
    const std::vector<uint32_t> &offsets = d[273], &counts = d[279];
    for (size_t i = 0; i < offsets.size(); ++i) {
        // The first strip begins with the scan header, which the header has made.
        const size_t skip = i == 0 ? 2 + (size_t(file[offsets[0] + 2]) << 8 | file[offsets[0] + 3]) : 0;
        stream.insert(stream.end(), file.begin() + offsets[i] + long(skip), file.begin() + offsets[i] + counts[i]);
        if (i + 1 < offsets.size()) stream.insert(stream.end(), {0xFF, uint8_t(0xD0 + i % 8)});
    }
    const Bytes ours = rawSamples(stream), theirs = libtiffStored(path);
    ASSERT_FALSE(theirs.empty());
    EXPECT_TRUE(ours == theirs) << ours.size() << " samples beside libtiff's " << theirs.size();
}
