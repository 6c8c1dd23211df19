// Old-style JPEG pages (compression 6): the three pages of the corpus and
// the hand-made fixtures of every form (tests/support/old_jpeg_writer.h),
// streams libjpeg coded and taken apart.  Where libtiff's RGBA interface
// reads a page, every delivered pixel must equal it; where libtiff decodes a
// form wrongly or refuses one the plug-in reads, the page must come out near
// the source picture; damaged forms are delivered with their rows reported,
// or refused with a named reason.  All under the reference host's
// accounting.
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
#include "old_jpeg_writer.h"
#include "test_paths.h"
#include "tiff_builder.h"
#include "walk.h"

namespace {

using ojpeg::Colour;
using ojpeg::Damage;
using ojpeg::Form;
using oracle::MadeFile;

using oracle::Delivered;
using oracle::deliver;

// Every row of the page called for and reported, nothing leaked.
void expectClean(const Delivered &d) {
    EXPECT_EQ(d.problems, "");
    for (const refhost::DeliveredPage &p : d.pages) {
        const size_t reported = size_t(std::count_if(p.rowStatus.begin(), p.rowStatus.end(), [](int32_t s) {
            return s == SRC_ROW_DATA || s == SRC_ROW_PARTIAL || s == SRC_ROW_MISSING;
        }));
        EXPECT_EQ(reported, size_t(p.height));
    }
}

// The page delivered whole, from the data, with the form and subsampling
// the report names.
void expectWhole(const Delivered &d, int32_t form, int32_t across, int32_t down) {
    ASSERT_TRUE(d.opened);
    ASSERT_EQ(d.pages.size(), 1u) << "refusal " << d.report.refusal << " value " << d.report.refusalValue;
    const refhost::DeliveredPage &page = d.pages.front();
    EXPECT_TRUE(page.complete);
    EXPECT_EQ(page.rowsLacking, 0);
    EXPECT_EQ(d.report.codecWarnings, 0);
    EXPECT_EQ(d.report.oldJpegForm, form);
    EXPECT_EQ(d.report.subsampling[0], across);
    EXPECT_EQ(d.report.subsampling[1], down);
    expectClean(d);
}

// Every pixel as libtiff's RGBA image of the page: YCbCr within a level
// (the page's YCbCr rules round as they do for uncompressed YCbCr).
void expectAsLibtiff(const std::string &path, const Delivered &d) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const std::vector<uint8_t> rgba = oracle::rgbaColours(tif, 0);
    TIFFClose(tif);
    ASSERT_FALSE(rgba.empty()) << "libtiff's RGBA interface refuses the page";
    const std::vector<uint8_t> shown = oracle::shownColours(d.pages.front());
    ASSERT_EQ(shown.size(), rgba.size());
    const int tolerance = photometric == PHOTOMETRIC_YCBCR ? 1 : 0;
    size_t off = 0, first = 0;
    int worst = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int diff = std::abs(int(shown[i]) - int(rgba[i]));
        if (diff > tolerance && off++ == 0) first = i;
        worst = std::max(worst, diff);
    }
    EXPECT_EQ(off, 0u) << "colours differ from libtiff's RGBA image first at pixel " << first / 3 << ": "
                       << int(shown[first]) << " for " << int(rgba[first]) << ", by up to " << worst;
}

// ---- The corpus's pages -------------------------------------------------

struct CorpusPage {
    const char *file;
    int32_t form, across, down;
};

const CorpusPage kCorpus[] = {
    {"peer-a/ojpeg_chewey_subsamp21_multi_strip.tiff", SRC_OJPEG_HEADER_ONLY, 2, 1},
    {"peer-a/ojpeg_single_strip_no_rowsperstrip.tiff", SRC_OJPEG_TABLES, 2, 2},
    {"peer-a/ojpeg_zackthecat_subsamp22_single_strip.tiff", SRC_OJPEG_TABLES, 2, 2},
};

TEST(OldJpegCorpus, EveryPixelAsLibtiffShowsIt) {
    TIFSRC_REQUIRE_CORPUS();
    oracle::quietLibtiff();
    for (const CorpusPage &c : kCorpus) {
        SCOPED_TRACE(c.file);
        const std::string path = testpaths::corpusDir() + "/" + c.file;
        const Delivered d = deliver(refhost::Stream::fromFile(path));
        expectWhole(d, c.form, c.across, c.down);
        expectAsLibtiff(path, d);
    }
}

// ---- The fixtures -------------------------------------------------------

enum class Expect {
    AsLibtiff,  // every pixel as libtiff's RGBA interface shows it
    NearSource, // whole and near the source picture (libtiff decodes it wrongly or refuses it)
    Lacking,    // delivered, the damage reported (rows lacking or the codec's warnings)
    Refused,    // the page refused with the code and value given
};

struct Case {
    const char *name;
    ojpeg::Options options;
    int32_t form;
    Expect expect;
    int32_t refusal = 0, value = 0, tag = 0;
};

struct Make {
    ojpeg::Options o;
    explicit Make(Form form, Colour colour = Colour::YCbCr, int across = 2, int down = 2) {
        o.form = form;
        o.colour = colour;
        o.across = across;
        o.down = down;
    }
    Make &damage(Damage d) { return o.damage = d, *this; }
    Make &tiles(int width, int length) { return o.tileWidth = width, o.tileLength = length, *this; }
    Make &strips(int rows) { return o.rowsPerStrip = rows, *this; }
    Make &restarts(int mcus) { return o.restartMcus = mcus, *this; }
    Make &listed(int n, bool oneSet) { return o.tablesListed = n, o.oneTableSet = oneSet, *this; }
    Make &bigEndian() { return o.byteOrder = 'M', *this; }
    Make &size(int width, int height) { return o.width = width, o.height = height, *this; }
    operator ojpeg::Options() const { return o; }
};

constexpr int32_t kInterchange = SRC_OJPEG_INTERCHANGE, kStrips = SRC_OJPEG_STRIP_STREAMS,
                  kHeader = SRC_OJPEG_HEADER_ONLY, kTables = SRC_OJPEG_TABLES,
                  kInStrips = SRC_OJPEG_STREAM_IN_STRIPS;

const Case kCases[] = {
    // The forms libtiff reads.
    {"interchange", Make(Form::Interchange), kInterchange, Expect::AsLibtiff},
    {"interchange_2x1", Make(Form::Interchange, Colour::YCbCr, 2, 1), kInterchange, Expect::AsLibtiff},
    {"interchange_strip", Make(Form::InterchangeStrip), kInterchange, Expect::AsLibtiff},
    {"interchange_strips_restarts", Make(Form::InterchangeStrips), kInterchange, Expect::AsLibtiff},
    {"header_strips_2x1", Make(Form::HeaderStrips, Colour::YCbCr, 2, 1).strips(24), kHeader, Expect::AsLibtiff},
    {"header_strips_2x2", Make(Form::HeaderStrips), kHeader, Expect::AsLibtiff},
    {"stream_in_strips", Make(Form::StreamInStrips), kInStrips, Expect::AsLibtiff},
    {"tables_2x2", Make(Form::Tables), kTables, Expect::AsLibtiff},
    {"tables_2x1", Make(Form::Tables, Colour::YCbCr, 2, 1), kTables, Expect::AsLibtiff},
    {"tables_1x1", Make(Form::Tables, Colour::YCbCr, 1, 1), kTables, Expect::AsLibtiff},
    {"tables_4x2", Make(Form::Tables, Colour::YCbCr, 4, 2), kTables, Expect::AsLibtiff},
    {"tables_tall_strips", Make(Form::Tables).strips(48), kTables, Expect::AsLibtiff},
    {"tables_two_listed", Make(Form::Tables).listed(2, false), kTables, Expect::AsLibtiff},
    {"tables_one_listed_one_set", Make(Form::Tables).listed(1, true), kTables, Expect::AsLibtiff},
    {"tables_tiles_one_column", Make(Form::TablesTiles).tiles(160, 48), kTables, Expect::AsLibtiff},
    {"tile_stream_one_tile", Make(Form::TileStreams).tiles(160, 112), kInStrips, Expect::AsLibtiff},
    {"header_tiles_one_column", Make(Form::HeaderTiles).tiles(160, 32), kHeader, Expect::AsLibtiff},
    {"grey_header_tiles", Make(Form::HeaderTiles, Colour::Grey).tiles(160, 48), kHeader, Expect::AsLibtiff},
    {"grey_interchange", Make(Form::Interchange, Colour::Grey), kInterchange, Expect::AsLibtiff},
    {"grey_header_strips", Make(Form::HeaderStrips, Colour::Grey), kHeader, Expect::AsLibtiff},
    {"grey_tables", Make(Form::Tables, Colour::Grey), kTables, Expect::AsLibtiff},
    {"rgb_interchange_1x1", Make(Form::Interchange, Colour::Rgb, 1, 1), kInterchange, Expect::AsLibtiff},
    {"rgb_tables_2x2", Make(Form::Tables, Colour::Rgb, 2, 2), kTables, Expect::AsLibtiff},
    {"header_strips_no_huffman", Make(Form::HeaderStrips).damage(Damage::TablesMissing), kHeader, Expect::AsLibtiff},
    // Sizes that are not whole MCUs, across and down.
    {"interchange_odd_size", Make(Form::Interchange).size(37, 29), kInterchange, Expect::AsLibtiff},
    {"header_strips_odd_size", Make(Form::HeaderStrips, Colour::YCbCr, 2, 1).size(45, 53).strips(8), kHeader,
     Expect::AsLibtiff},
    {"tables_odd_size", Make(Form::Tables, Colour::YCbCr, 4, 2).size(61, 35), kTables, Expect::AsLibtiff},
    {"stream_in_strips_odd_size", Make(Form::StreamInStrips).size(23, 41), kInStrips, Expect::AsLibtiff},
    {"grey_tables_odd_size", Make(Form::Tables, Colour::Grey).size(19, 27).strips(8), kTables, Expect::AsLibtiff},
    // Forms libtiff decodes wrongly or refuses.
    {"tables_big_endian", Make(Form::Tables).bigEndian(), kTables, Expect::NearSource},
    {"interchange_strips_big_endian", Make(Form::InterchangeStrips).bigEndian(), kInterchange, Expect::NearSource},
    {"tables_restarts_within_strips", Make(Form::Tables).restarts(5), kTables, Expect::NearSource},
    {"tables_tiles_across", Make(Form::TablesTiles).tiles(64, 64), kTables, Expect::NearSource},
    {"strip_streams", Make(Form::StripStreams), kStrips, Expect::NearSource},
    {"tile_streams_rows", Make(Form::TileStreams).tiles(160, 48), kStrips, Expect::NearSource},
    // Damage.
    {"interchange_past_end", Make(Form::Interchange).damage(Damage::InterchangePastEnd), 0, Expect::Refused,
     SRC_REFUSAL_OLD_JPEG, kInterchange, 513},
    {"header_past_end", Make(Form::HeaderStrips).damage(Damage::InterchangePastEnd), 0, Expect::Refused,
     SRC_REFUSAL_OLD_JPEG, kTables, 519},
    {"interchange_cut", Make(Form::Interchange).damage(Damage::LengthCuts), kInterchange, Expect::Lacking},
    {"header_cut", Make(Form::HeaderStrips).damage(Damage::LengthCuts), kHeader, Expect::Lacking},
    {"tables_cut", Make(Form::Tables).damage(Damage::LengthCuts), kTables, Expect::Lacking},
    {"stream_in_strips_cut", Make(Form::StreamInStrips).damage(Damage::LengthCuts), kInStrips, Expect::Lacking},
    {"tables_strip_past_end", Make(Form::Tables).damage(Damage::SegmentPastEnd), kTables, Expect::Lacking},
    {"header_strip_past_end", Make(Form::HeaderStrips).damage(Damage::SegmentPastEnd), kHeader, Expect::Lacking},
    {"header_tile_past_end", Make(Form::HeaderTiles).tiles(160, 32).damage(Damage::SegmentPastEnd), kHeader,
     Expect::Lacking},
    {"tables_missing", Make(Form::Tables).damage(Damage::TablesMissing), 0, Expect::Refused, SRC_REFUSAL_OLD_JPEG,
     kTables, 521},
    {"table_short", Make(Form::Tables).damage(Damage::TableShort), 0, Expect::Refused, SRC_REFUSAL_OLD_JPEG, kTables},
    {"huffman_overfull", Make(Form::Tables).damage(Damage::HuffmanOverfull), 0, Expect::Refused,
     SRC_REFUSAL_OLD_JPEG, kTables},
    {"tables_strips_swapped", Make(Form::Tables).damage(Damage::StripsSwapped), kTables, Expect::Lacking},
    {"header_strips_swapped", Make(Form::HeaderStrips).damage(Damage::StripsSwapped), kHeader, Expect::Lacking},
    {"stream_in_strips_swapped", Make(Form::StreamInStrips).damage(Damage::StripsSwapped), 0, Expect::Refused,
     SRC_REFUSAL_OLD_JPEG, kTables, 519},
};

// The delivered page against the source picture: JPEG's loss at quality
// 80 is a few levels.
void expectNearSource(const refhost::DeliveredPage &page, const ojpeg::Fixture &f) {
    const std::vector<uint8_t> shown = oracle::shownColours(page);
    ASSERT_EQ(shown.size(), size_t(f.width) * size_t(f.height) * 3);
    double total = 0, worstRow = 0;
    for (int y = 0; y < f.height; ++y) {
        double row = 0;
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t p = size_t(y) * size_t(f.width) + size_t(x);
                row += std::abs(int(shown[p * 3 + size_t(c)]) -
                                int(f.picture[p * size_t(f.samples) + size_t(f.samples == 3 ? c : 0)]));
            }
        total += row;
        worstRow = std::max(worstRow, row / (3.0 * f.width));
    }
    EXPECT_LT(total / (3.0 * f.width * f.height), 7.0);
    EXPECT_LT(worstRow, 18.0);
}

class OldJpegFixtures : public ::testing::TestWithParam<Case> {};

TEST_P(OldJpegFixtures, DeliveredAsExpected) {
    oracle::quietLibtiff();
    const Case &c = GetParam();
    const ojpeg::Fixture f = ojpeg::make(c.options);
    ASSERT_FALSE(f.file.empty());
    const Delivered d = deliver(refhost::Stream::fromBytes(f.file));
    const bool ycbcr = c.options.colour == Colour::YCbCr;
    const int32_t across = ycbcr ? c.options.across : 1, down = ycbcr ? c.options.down : 1;
    switch (c.expect) {
    case Expect::AsLibtiff: {
        expectWhole(d, c.form, across, down);
        MadeFile file(std::string("old-jpeg-") + c.name + ".tif");
        ASSERT_TRUE(ojpeg::writeFile(f, file.path()));
        if (!d.pages.empty()) expectAsLibtiff(file.path(), d);
        break;
    }
    case Expect::NearSource:
        expectWhole(d, c.form, across, down);
        if (!d.pages.empty()) expectNearSource(d.pages.front(), f);
        break;
    case Expect::Lacking:
        ASSERT_EQ(d.pages.size(), 1u) << "refusal " << d.report.refusal << " value " << d.report.refusalValue;
        EXPECT_EQ(d.report.oldJpegForm, c.form);
        EXPECT_TRUE(d.pages.front().rowsLacking > 0 || d.report.codecWarnings > 0);
        expectClean(d);
        break;
    case Expect::Refused:
        EXPECT_TRUE(d.pages.empty());
        EXPECT_EQ(d.report.refusal, c.refusal);
        EXPECT_EQ(d.report.refusalValue, c.value);
        EXPECT_EQ(d.report.refusalTag, c.tag);
        expectClean(d);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, OldJpegFixtures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// JPEGInterchangeFormat ending with the scan header, the strips holding the
// scan's data alone, each strip one restart interval without its marker:
// libtiff reads it, and every pixel must be as it shows them.
TEST(OldJpegForms, InterchangeEndingWithTheScanHeader) {
    oracle::quietLibtiff();
    const int width = 64, height = 48, rows = 16;
    const std::vector<uint8_t> picture = ojpeg::picture(width, height, 3, 3);
    const std::vector<uint8_t> stream = ojpeg::encode(picture, width, height, Colour::YCbCr, 2, 2, 80, width / 16);
    const ojpeg::StreamParts parts = ojpeg::takeApart(stream);
    ASSERT_TRUE(parts.ok);
    ASSERT_EQ(parts.restarts.size(), size_t(height / rows - 1));
    fixture::Tiff t('I');
    fixture::Directory &d = t.addDirectory();
    const int header = t.blob(std::vector<uint8_t>(stream.begin(), stream.begin() + long(parts.scanData)));
    std::vector<int> strips;
    size_t from = parts.scanData;
    for (size_t r = 0; r <= parts.restarts.size(); ++r) {
        const size_t to = r < parts.restarts.size() ? parts.restarts[r] : parts.scanEnd;
        strips.push_back(t.blob(std::vector<uint8_t>(stream.begin() + long(from), stream.begin() + long(to))));
        from = to + 2;
    }
    d.add(256, fixture::SHORT, {uint64_t(width)}).add(257, fixture::SHORT, {uint64_t(height)});
    d.add(258, fixture::SHORT, {8, 8, 8}).add(259, fixture::SHORT, {6}).add(262, fixture::SHORT, {6});
    d.add(277, fixture::SHORT, {3}).add(278, fixture::SHORT, {uint64_t(rows)});
    d.stripOffsets(strips).stripByteCounts(strips);
    d.add(513, fixture::LONG, {t.blobOffset(header)}).add(514, fixture::LONG, {uint64_t(parts.scanData)});
    const std::vector<uint8_t> file = t.build();
    MadeFile made("old-jpeg-scan-header-in-513.tif");
    {
        FILE *f = std::fopen(made.path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    const Delivered delivered = deliver(refhost::Stream::fromBytes(file));
    expectWhole(delivered, SRC_OJPEG_HEADER_ONLY, 2, 2);
    if (!delivered.pages.empty()) expectAsLibtiff(made.path(), delivered);
}

// ---- Faults and cuts -----------------------------------------------------

ojpeg::Fixture small(Form form, Colour colour = Colour::YCbCr) {
    ojpeg::Options o;
    o.form = form;
    o.colour = colour;
    o.width = 40;
    o.height = 40;
    o.tileWidth = form == Form::HeaderTiles ? 48 : 16; // a header's scan runs through one column
    o.tileLength = 16;
    return ojpeg::make(o);
}

// Every allocation, seek and read failed once in turn, on a small page of
// each form: the run ends cleanly under the reference host's accounting and,
// up to the fault, as the unfaulted one (libjpeg takes no block after the
// page image starts).
TEST(OldJpegFaults, EveryCallFailsOnceCleanly) {
    const std::pair<const char *, ojpeg::Fixture> files[] = {
        {"interchange", small(Form::Interchange)},
        {"header strips", small(Form::HeaderStrips)},
        {"stream in strips", small(Form::StreamInStrips)},
        {"a stream in each strip", small(Form::StripStreams)},
        {"header tiles", small(Form::HeaderTiles)},
        {"tables", small(Form::Tables)},
        {"tables in tiles", small(Form::TablesTiles)},
        {"grey tables", small(Form::Tables, Colour::Grey)},
    };
    for (const auto &[what, fixture] : files) {
        ASSERT_FALSE(fixture.file.empty()) << what;
        hostile::WalkOptions o;
        o.gotoPages = {1};
        const hostile::WalkResult clean = hostile::walkContract(fixture.file, o);
        ASSERT_TRUE(clean.errors.empty() && clean.problems.empty()) << what;
        for (const std::string &f : oracle::faultEveryCallOnce(fixture.file, o, clean)) ADD_FAILURE() << what << ", " << f;
    }
}

// A byte flipped anywhere (headers, tables, data, directory): every such
// file is refused or delivered cleanly, within the work a row call may do,
// and some of the flips are reported as damage.
TEST(OldJpegFaults, FlippedBytes) {
    for (Form form : {Form::Interchange, Form::HeaderStrips, Form::Tables, Form::TablesTiles}) {
        const ojpeg::Fixture f = small(form);
        ASSERT_FALSE(f.file.empty());
        int reported = 0;
        for (size_t at = 8; at < f.file.size(); at += 7) {
            std::vector<uint8_t> bytes = f.file;
            bytes[at] ^= 0x5A;
            hostile::WalkOptions o;
            o.report = true;
            const hostile::WalkResult r = hostile::walkContract(bytes, o);
            EXPECT_TRUE(r.errors.empty()) << int(form) << " byte " << at << ": " << r.errors.front();
            EXPECT_EQ(r.problems, "") << int(form) << " byte " << at;
            const Delivered d = deliver(refhost::Stream::fromBytes(bytes));
            reported += d.pages.empty() || d.report.codecWarnings > 0 || d.pages.front().rowsLacking > 0;
        }
        EXPECT_GT(reported, 0) << int(form);
    }
}

// ---- Bounds ---------------------------------------------------------------

// A tables-form page of 64 x `height` whose strips are the given blobs, the
// tables those of a real stream.
std::vector<uint8_t> tablesPage(int height, int rowsPerStrip, const std::vector<std::vector<uint8_t>> &strips) {
    const std::vector<uint8_t> picture = ojpeg::picture(64, 16, 3, 7);
    const ojpeg::StreamParts parts = ojpeg::takeApart(ojpeg::encode(picture, 64, 16, Colour::YCbCr, 2, 2, 80, 0));
    fixture::Tiff t('I');
    fixture::Directory &d = t.addDirectory();
    std::vector<uint64_t> q, dc, ac;
    for (int c = 0; c < 3; ++c) {
        q.push_back(t.blobOffset(t.blob(parts.q[size_t(parts.qOf[size_t(c)])])));
        dc.push_back(t.blobOffset(t.blob(parts.dc[size_t(parts.dcOf[size_t(c)])])));
        ac.push_back(t.blobOffset(t.blob(parts.ac[size_t(parts.acOf[size_t(c)])])));
    }
    std::vector<int> blobs;
    for (const std::vector<uint8_t> &strip : strips) blobs.push_back(t.blob(strip));
    d.add(256, fixture::SHORT, {64}).add(257, fixture::SHORT, {uint64_t(height)}).add(258, fixture::SHORT, {8, 8, 8}).add(259, fixture::SHORT, {6});
    d.add(262, fixture::SHORT, {6}).add(277, fixture::SHORT, {3}).add(278, fixture::SHORT, {uint64_t(rowsPerStrip)});
    d.stripOffsets(blobs).stripByteCounts(blobs);
    d.add(519, fixture::LONG, q).add(520, fixture::LONG, dc).add(521, fixture::LONG, ac);
    return t.build();
}

// The most stream bytes one row call read, and the rows called for.
std::pair<uint64_t, uint64_t> heaviestRowCall(const std::vector<uint8_t> &file, std::string &problems) {
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    refhost::WalkPlan plan;
    refhost::Walk walk(doc, plan);
    uint64_t most = 0, rows = 0;
    while (walk.next())
        if (walk.step().kind == refhost::StepKind::Row && walk.step().expected >= 0) {
            most = std::max(most, walk.step().callBytes);
            ++rows;
        }
    doc.close();
    problems = doc.problems();
    return {most, rows};
}

// Fill bytes past the made header, and a page of a few rows whose strip
// arrays list far more strips than its rows need, all of them empty after
// the first: no row call reads on past the JPEG row budget (jpeg.h), the
// window's blocks and the header's 1 MiB.
TEST(OldJpegBounds, FillBytesAndListedStripsCannotMakeARowCallLong) {
    const uint64_t rowBudget = 4096 + 16 * 64 * 3 * 16;
    std::string problems;
    const auto [fill, fillRows] = heaviestRowCall(tablesPage(32, 16, {std::vector<uint8_t>(4 << 20, 0xFF), {0}}), problems);
    EXPECT_EQ(fillRows, 32u);
    EXPECT_LE(fill, (1u << 20) + rowBudget + 2 * 20480) << "fill bytes";
    EXPECT_EQ(problems, "");
    std::vector<std::vector<uint8_t>> strips(1, std::vector<uint8_t>{0xFF, 0xD0});
    strips.resize(200000);
    const auto [listed, listedRows] = heaviestRowCall(tablesPage(32, 16, strips), problems);
    EXPECT_EQ(listedRows, 32u);
    EXPECT_LE(listed, (1u << 20) + rowBudget + 2 * 20480) << "listed strips";
    EXPECT_EQ(problems, "");
}

// ---- Memory ---------------------------------------------------------------

// The JPEG bound (test_jpeg_vs_libtiff.cpp, JpegMemory: the page's 96 KiB,
// libjpeg's 40 KiB and an iMCU row of stored rows, the window) and the
// codec's state (the made header, the tables' bytes, 513's buffer: 9 KiB).
TEST(OldJpegMemory, PerSourceWithinTheJpegBound) {
    const struct {
        Form form;
        int across, down;
    } cases[] = {{Form::Interchange, 2, 2}, {Form::HeaderStrips, 2, 1}, {Form::Tables, 2, 2}, {Form::Tables, 1, 1}};
    for (const auto &c : cases) {
        ojpeg::Options o;
        o.form = c.form;
        o.across = c.across;
        o.down = c.down;
        o.width = 4096;
        o.height = 256;
        const ojpeg::Fixture f = ojpeg::make(o);
        ASSERT_FALSE(f.file.empty());
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(f.file));
        refhost::WalkPlan plan;
        refhost::Walk walk(doc, plan);
        while (walk.next()) {
        }
        ASSERT_EQ(walk.pages().size(), 1u);
        EXPECT_TRUE(walk.pages().front().complete);
        const size_t storedRow = size_t(o.width) * 3, bandRows = size_t(8 * c.down);
        const size_t bound = 96 * 1024 + 40 * 1024 + bandRows * storedRow + 20480 + 9 * 1024;
        EXPECT_LE(doc.services().peakBytes(), bound) << int(c.form) << " " << c.across << "x" << c.down;
        doc.close();
        EXPECT_EQ(doc.problems(), "");
    }
}

} // namespace
