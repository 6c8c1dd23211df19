// Pictures that libtiff writes, uncompressed, PackBits and LZW (with and
// without the horizontal predictor), in every pixel layout the plug-in
// delivers: every delivered pixel and palette entry must equal what was
// written, under the reference host's accounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "libtiff_pages.h"

namespace {

// The brace lists in pictures() fill these fields by position, so the order of the first six, name
// to byteOrder, matters. A later field left out of a list takes the default given here.
struct Picture {
    std::string name; // without the compression, which pictures() puts in front
    uint16_t bits, samples, photometric, compression;
    char byteOrder = 'I';
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint32_t rowsPerStrip = 0; // 0: one strip for the page
    uint32_t width = 37, height = 23;
    int pages = 1;
    bool alpha = false; // the last sample is an extra (alpha) sample
    uint16_t predictor = PREDICTOR_NONE;
};

constexpr uint16_t kRaw = COMPRESSION_NONE, kPackBits = COMPRESSION_PACKBITS, kLzw = COMPRESSION_LZW;
constexpr uint16_t kWhiteIsZero = PHOTOMETRIC_MINISWHITE, kBlackIsZero = PHOTOMETRIC_MINISBLACK;
constexpr uint16_t kRgb = PHOTOMETRIC_RGB, kPalette = PHOTOMETRIC_PALETTE;

// Takes its picture by value, so the caller's copy stays unnamed and can be changed further for
// the next case.
Picture with(Picture p, const char *name) {
    p.name = name;
    return p;
}

// The list must come out the same on each call: the suite's range, the test names and the test
// body each call this anew and meet only through the index. A picture's index also seeds its
// pixels, so inserting one changes the data of those after it.
std::vector<Picture> pictures() {
    std::vector<Picture> out;
    for (uint16_t c : {kRaw, kPackBits, kLzw}) {
        // Where this compression's pictures begin, so that the loop at the end puts the prefix on
        // these names alone and not again on those of the compression before.
        const size_t first = out.size();
        out.push_back({"1bit_white_is_zero", 1, 1, kWhiteIsZero, c});
        out.push_back({"1bit_black_is_zero_mm", 1, 1, kBlackIsZero, c, 'M'});
        out.push_back({"4bit_grey", 4, 1, kBlackIsZero, c});
        out.push_back({"8bit_grey_mm", 8, 1, kWhiteIsZero, c, 'M'});
        out.push_back({"4bit_palette", 4, 1, kPalette, c});
        out.push_back({"8bit_palette_mm", 8, 1, kPalette, c, 'M'});
        out.push_back({"rgb", 8, 3, kRgb, c});
        out.push_back({"rgb_mm", 8, 3, kRgb, c, 'M'});

        Picture p{"", 1, 1, kWhiteIsZero, c};
        // The rows write() expects are not bit-reversed for this fill order, so the plug-in has to
        // deliver them as if the page had the usual one.
        p.fillOrder = FILLORDER_LSB2MSB;
        out.push_back(with(p, "1bit_fill_order_2"));
        // Assigning a whole new picture puts every field not listed back to its default, so
        // settings of the case before do not leak into this one.
        p = {"", 8, 1, kPalette, c, 'M'};
        p.fillOrder = FILLORDER_LSB2MSB;
        out.push_back(with(p, "8bit_fill_order_2"));

        p = {"", 1, 1, kBlackIsZero, c};
        p.orientation = ORIENTATION_BOTLEFT;
        out.push_back(with(p, "1bit_bottom_up"));
        p = {"", 8, 3, kRgb, c, 'M'};
        p.orientation = ORIENTATION_BOTLEFT;
        p.rowsPerStrip = 4;
        out.push_back(with(p, "rgb_bottom_up_strips"));

        p = {"", 4, 1, kPalette, c};
        p.rowsPerStrip = 1;
        out.push_back(with(p, "4bit_strip_per_row"));
        p = {"", 8, 1, kBlackIsZero, c, 'M'};
        // 23 rows in strips of 7 make three full strips and a last one of 2 rows.
        p.rowsPerStrip = 7;
        p.pages = 3;
        out.push_back(with(p, "8bit_three_pages"));

        // Stored samples beyond the delivered ones are dropped.
        p = {"", 8, 4, kRgb, c};
        p.alpha = true;
        out.push_back(with(p, "rgba"));
        p = {"", 8, 2, kBlackIsZero, c, 'M'};
        p.alpha = true;
        out.push_back(with(p, "grey_alpha"));

        // Wide rows with alpha in strips of 16: rows mapped where the window
        // holds them and rows the window's end cuts, PackBits runs in bulk.
        for (uint16_t samples : {uint16_t(2), uint16_t(4)}) {
            p = {"", 8, samples, samples == 4 ? kRgb : kBlackIsZero, c};
            p.alpha = true;
            p.width = 1000;
            p.height = 40;
            p.rowsPerStrip = 16;
            out.push_back(with(p, samples == 4 ? "rgba_wide_strips" : "grey_alpha_wide_strips"));
        }

        // Rows longer than the strip window.
        p = {"", 8, 3, kRgb, c};
        // 8000 pixels of 3 bytes make rows of 24000 bytes.
        p.width = 8000;
        p.height = 3;
        out.push_back(with(p, "rgb_rows_beyond_the_window"));
        // No reset here: the picture keeps the 8000 x 3 size and differs from the last only in its
        // strips.
        p.rowsPerStrip = 1;
        out.push_back(with(p, "rgb_wide_strip_per_row"));
        const char *prefix = c == kPackBits ? "packbits_" : c == kLzw ? "lzw_" : "raw_";
        for (size_t i = first; i < out.size(); ++i) out[i].name = prefix + out[i].name;
    }
    // The horizontal predictor on every layout of whole-byte samples: the
    // differences run over every stored sample, extra ones included.
    const size_t coded = out.size();
    // The bound is the size before the loop, as the pictures added here are themselves 8-bit LZW
    // and would otherwise be copied without end.
    for (size_t i = 0; i < coded; ++i)
        if (out[i].compression == kLzw && out[i].bits == 8) {
            // A copy and not a reference, because push_back may move the vector's elements.
            Picture p = out[i];
            p.predictor = PREDICTOR_HORIZONTAL;
            // Drops the four characters of "lzw_" before the longer prefix goes on: "lzw_rgb"
            // becomes "lzw_predictor_rgb".
            p.name = "lzw_predictor_" + p.name.substr(4);
            out.push_back(p);
        }
    return out;
}

// An empty file means that libtiff failed to write the picture.
struct Written {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> rows;     // per page: delivered rows, top first
    std::vector<std::vector<uint8_t>> palettes; // per page: 3 bytes per colour, empty for RGB
};

// A linear congruential step modulo 2^32. The low eight bits are dropped because they repeat after
// at most 256 steps.
uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Every page of the picture, at 200 by 100 dots per inch, with the rows and
// palette the plug-in must deliver.
Written write(const Picture &pic, size_t caseIndex) {
    Written w;
    oracle::TempTiff out(pic.byteOrder);
    const int kept = pic.photometric == kRgb ? 3 : 1;
    // Rows are padded to whole bytes: 37 pixels of 4 bits are 148 bits, so 19 bytes.
    const size_t storedBytes = (size_t(pic.width) * pic.bits * pic.samples + 7) / 8;
    uint32_t random = uint32_t(caseIndex * 7919 + 1);
    oracle::PictureTags t = oracle::pictureOf(pic.width, pic.height, pic.bits, pic.samples, pic.photometric);
    t.compression = pic.compression;
    t.fillOrder = pic.fillOrder;
    t.orientation = pic.orientation;
    t.rowsPerStrip = pic.rowsPerStrip;
    t.xResolution = 200;
    t.yResolution = 100;
    t.predictor = pic.predictor;
    if (pic.alpha) t.extra = EXTRASAMPLE_UNASSALPHA;
    for (int page = 0; page < pic.pages; ++page) {
        std::vector<uint8_t> palette;
        if (pic.photometric == kPalette) {
            const size_t n = size_t(1) << pic.bits;
            t.colormap.assign(3 * n, 0);
            for (auto &v : t.colormap) v = uint16_t(nextRandom(random));
            // A TIFF colour map holds all reds, then all greens, then all blues, in 16 bits each.
            // With 16 colours, the green of colour 2 is entry 18. The expected palette is
            // interleaved and keeps the high byte.
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) palette.push_back(uint8_t(t.colormap[c * n + i] >> 8));
        } else if (pic.photometric != kRgb) {
            palette = oracle::greyRamp(pic.bits, pic.photometric == kWhiteIsZero);
        }
        std::vector<std::vector<uint8_t>> delivered;
        // Each row is recorded as it is handed to libtiff, so the expected page relies on rows
        // being asked for once each, in stored order.
        const bool written = oracle::writePicture(out.tif(), t, [&](uint32_t y, uint16_t) {
            // Runs and noise, so that PackBits makes both kinds of run.
            std::vector<uint8_t> row(storedBytes);
            for (size_t i = 0; i < storedBytes; ++i)
                row[i] = (y % 3 == 0 && i % 40 < 25) ? uint8_t(y) : uint8_t(nextRandom(random));
            // The comparison is of whole bytes, so the unused bits must be known. For 37 one-bit
            // pixels in 5 bytes, 3 bits are left and the mask is 0xF8; with none left it is 0xFF.
            const unsigned padBits = unsigned(storedBytes * 8 - size_t(pic.width) * pic.bits * pic.samples);
            row.back() &= uint8_t(0xFF << padBits);
            delivered.push_back(pic.samples == kept ? row
                                                    : oracle::dropSamples(row, pic.width, pic.bits, pic.samples, kept));
            return row;
        });
        if (!written) return Written{};
        // Stored row 0 is the bottom one in this orientation, while the expected rows run from the
        // top.
        if (pic.orientation == ORIENTATION_BOTLEFT) std::reverse(delivered.begin(), delivered.end());
        std::vector<uint8_t> all;
        for (const auto &r : delivered) all.insert(all.end(), r.begin(), r.end());
        w.rows.push_back(all);
        w.palettes.push_back(palette);
    }
    w.file = out.bytes();
    return w;
}

class PicturesVsLibtiff : public ::testing::TestWithParam<size_t> {};

TEST_P(PicturesVsLibtiff, EveryPixelAndPaletteEntryAsWritten) {
    oracle::quietLibtiff();
    // Copied out, since the vector is a temporary that is gone after this statement.
    const Picture pic = pictures()[GetParam()];
    const Written w = write(pic, GetParam());
    ASSERT_FALSE(w.file.empty()) << "libtiff could not write the picture";

    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromBytes(w.file), {}, {}, &problems);
    ASSERT_TRUE(doc.opened);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(doc.pageCount, pic.pages);
    // Must stop the test on a mismatch, as the loop below indexes doc.pages by the written page
    // count.
    ASSERT_EQ(doc.pages.size(), size_t(pic.pages));
    const int kept = pic.photometric == kRgb ? 3 : 1;
    for (int i = 0; i < pic.pages; ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i + 1);
        const refhost::DeliveredPage &page = doc.pages[size_t(i)];
        EXPECT_EQ(page.width, int32_t(pic.width));
        EXPECT_EQ(page.height, int32_t(pic.height));
        EXPECT_EQ(page.bitsPerPixel, pic.bits * kept);
        // Counted from the kept samples: an RGBA row of 1000 pixels is stored in 4000 bytes and
        // delivered in 3000.
        EXPECT_EQ(page.rowBytes, int32_t((pic.width * pic.bits * kept + 7) / 8));
        // A bottom-up page is to be reported as such, yet its pixels are still compared top row
        // first.
        EXPECT_EQ(page.topDown, pic.orientation == ORIENTATION_BOTLEFT ? 0 : 1);
        EXPECT_TRUE(page.complete);
        EXPECT_EQ(page.results.back(), -1);
        EXPECT_TRUE(page.pixels == w.rows[size_t(i)]) << "delivered pixels differ from what libtiff wrote";
        EXPECT_EQ(page.palette, w.palettes[size_t(i)]);
        // Three bytes a colour: 48 bytes are 16 colours, and an RGB page has none.
        EXPECT_EQ(page.paletteSize, int32_t(w.palettes[size_t(i)].size() / 3));
    }
}

// GoogleTest needs the names to be unique and made of letters, digits and underscores, which binds
// each name in pictures().
INSTANTIATE_TEST_SUITE_P(Written, PicturesVsLibtiff, ::testing::Range(size_t(0), pictures().size()),
                         [](const testing::TestParamInfo<size_t> &info) { return pictures()[info.param].name; });

} // namespace
