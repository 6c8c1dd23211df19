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

using ojpeg::Colour;
using ojpeg::Damage;
using ojpeg::Form;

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

// Reads: near the source (JPEG's loss at quality 80: a few levels).
// Damaged: read, but rows far from the source.  Refuses: nothing read.
enum class Libtiff { Reads, Damaged, Refuses };

struct Case {
    const char *name;
    ojpeg::Options options;
    Libtiff libtiff;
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
    operator ojpeg::Options() const { return o; }
};

const Case kCases[] = {
    // The forms libtiff reads.
    {"interchange", Make(Form::Interchange), Libtiff::Reads},
    {"interchange_2x1", Make(Form::Interchange, Colour::YCbCr, 2, 1), Libtiff::Reads},
    {"interchange_strip", Make(Form::InterchangeStrip), Libtiff::Reads},
    {"interchange_strips_restarts", Make(Form::InterchangeStrips), Libtiff::Reads},
    {"header_strips_2x1", Make(Form::HeaderStrips, Colour::YCbCr, 2, 1).strips(24), Libtiff::Reads},
    {"header_strips_2x2", Make(Form::HeaderStrips), Libtiff::Reads},
    {"stream_in_strips", Make(Form::StreamInStrips), Libtiff::Reads},
    {"tables_2x2", Make(Form::Tables), Libtiff::Reads},
    {"tables_2x1", Make(Form::Tables, Colour::YCbCr, 2, 1), Libtiff::Reads},
    {"tables_1x1", Make(Form::Tables, Colour::YCbCr, 1, 1), Libtiff::Reads},
    {"tables_4x2", Make(Form::Tables, Colour::YCbCr, 4, 2), Libtiff::Reads},
    {"tables_tall_strips", Make(Form::Tables).strips(48), Libtiff::Reads},
    {"tables_two_listed", Make(Form::Tables).listed(2, false), Libtiff::Reads},
    {"tables_one_listed_one_set", Make(Form::Tables).listed(1, true), Libtiff::Reads},
    {"tables_tiles_one_column", Make(Form::TablesTiles).tiles(160, 48), Libtiff::Reads},
    {"tile_stream_one_tile", Make(Form::TileStreams).tiles(160, 112), Libtiff::Reads},
    {"grey_interchange", Make(Form::Interchange, Colour::Grey), Libtiff::Reads},
    {"grey_header_strips", Make(Form::HeaderStrips, Colour::Grey), Libtiff::Reads},
    {"grey_tables", Make(Form::Tables, Colour::Grey), Libtiff::Reads},
    {"rgb_interchange_1x1", Make(Form::Interchange, Colour::Rgb, 1, 1), Libtiff::Reads},
    {"rgb_tables_2x2", Make(Form::Tables, Colour::Rgb, 2, 2), Libtiff::Reads},
    {"header_strips_no_huffman", Make(Form::HeaderStrips).damage(Damage::TablesMissing), Libtiff::Reads},
    // Forms libtiff decodes wrongly: the oracle shows rows far from the source.
    {"tables_big_endian", Make(Form::Tables).bigEndian(), Libtiff::Damaged},
    {"interchange_strips_big_endian", Make(Form::InterchangeStrips).bigEndian(), Libtiff::Damaged},
    {"tables_restarts_within_strips", Make(Form::Tables).restarts(5), Libtiff::Damaged},
    {"tables_tiles_across", Make(Form::TablesTiles).tiles(64, 64), Libtiff::Damaged},
    {"tables_one_listed", Make(Form::Tables).listed(1, false), Libtiff::Damaged},
    {"rgb_tables_1x1", Make(Form::Tables, Colour::Rgb, 1, 1), Libtiff::Damaged},
    // Forms libtiff refuses.
    {"strip_streams", Make(Form::StripStreams), Libtiff::Refuses},
    {"tile_streams_rows", Make(Form::TileStreams).tiles(160, 48), Libtiff::Refuses},
    // Damage.
    {"interchange_past_end", Make(Form::Interchange).damage(Damage::InterchangePastEnd), Libtiff::Refuses},
    {"header_past_end", Make(Form::HeaderStrips).damage(Damage::InterchangePastEnd), Libtiff::Refuses},
    {"interchange_cut", Make(Form::Interchange).damage(Damage::LengthCuts), Libtiff::Damaged},
    {"header_cut", Make(Form::HeaderStrips).damage(Damage::LengthCuts), Libtiff::Refuses},
    {"tables_cut", Make(Form::Tables).damage(Damage::LengthCuts), Libtiff::Damaged},
    {"stream_in_strips_cut", Make(Form::StreamInStrips).damage(Damage::LengthCuts), Libtiff::Damaged},
    {"tables_strip_past_end", Make(Form::Tables).damage(Damage::SegmentPastEnd), Libtiff::Damaged},
    {"header_strip_past_end", Make(Form::HeaderStrips).damage(Damage::SegmentPastEnd), Libtiff::Damaged},
    {"tables_missing", Make(Form::Tables).damage(Damage::TablesMissing), Libtiff::Refuses},
    {"table_short", Make(Form::Tables).damage(Damage::TableShort), Libtiff::Refuses},
    {"huffman_overfull", Make(Form::Tables).damage(Damage::HuffmanOverfull), Libtiff::Refuses},
    {"tables_strips_swapped", Make(Form::Tables).damage(Damage::StripsSwapped), Libtiff::Damaged},
    {"header_strips_swapped", Make(Form::HeaderStrips).damage(Damage::StripsSwapped), Libtiff::Refuses},
    {"stream_in_strips_swapped", Make(Form::StreamInStrips).damage(Damage::StripsSwapped), Libtiff::Refuses},
};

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

INSTANTIATE_TEST_SUITE_P(Forms, OldJpegFixture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
