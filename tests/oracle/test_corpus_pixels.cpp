// Every corpus file that the plug-in opens: each delivered page whose
// compression is in kComparedCompressions and that libtiff decodes must come
// out pixel for pixel as libtiff reads it, with the palette a reader shows.
//
// To add pages: put their compression into kComparedCompressions, and name
// the files that must compare pages in kExpectedFiles (so that a file the
// plug-in stops opening, or a page it stops delivering, fails loudly).
#include <gtest/gtest.h>


#include <algorithm>
#include <set>

#include "expect_pages.h"
#include "libtiff_pages.h"
#include "test_paths.h"

namespace {

// Pages with another compression are skipped without a failure, and they do not count as compared,
// so they must not be listed in kExpectedFiles either.
const std::set<uint16_t> kComparedCompressions = {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW,
                                                   COMPRESSION_ADOBE_DEFLATE, COMPRESSION_DEFLATE};

struct ExpectedFile {
    const char *path;          // under the corpus directory
    // In delivery order, because the whole vector is compared with the pages the test went
    // through.
    std::vector<int> pages;    // 1-based pages whose pixels are compared
};

// Being listed adds a demand, not the comparison itself: an unlisted file that opens still has its
// eligible pages compared, but nothing requires that there be any.
const ExpectedFile kExpectedFiles[] = {
    {"peer-a/32bpp-None-jpeg.tiff", {1}},
    {"peer-a/32bpp-None.tiff", {1}},
    {"peer-a/custom_dir_EXIF_GPS.tiff", {1}},
    {"peer-a/deflate-last-strip-extra-data.tiff", {1}},
    {"peer-a/lzw-single-strip.tiff", {1}},
    {"peer-a/minisblack-1c-16b.tiff", {1}},
    {"peer-a/minisblack-1c-8b.tiff", {1}},
    {"peer-a/minisblack-2c-8b-alpha.tiff", {1}},
    {"peer-a/miniswhite-1c-1b.tiff", {1}},
    {"peer-a/palette-1c-1b.tiff", {1}},
    {"peer-a/palette-1c-4b.tiff", {1}},
    {"peer-a/palette-1c-8b.tiff", {1}},
    {"peer-a/quad-lzw-compat.tiff", {1}},
    {"peer-a/rgb-3c-16b.tiff", {1}},
    {"peer-a/rgb-3c-8b.tiff", {1}},
    {"peer-a/test_float64_predictor2_be_lzw.tif", {1}},
    {"peer-a/test_float64_predictor2_le_lzw.tif", {1}},
    {"peer-a/test_ifd_loop_subifd.tif", {1, 2, 3, 4, 5}},
    {"peer-a/test_ifd_loop_to_first.tif", {1, 2}},
    {"peer-a/test_ifd_loop_to_self.tif", {1}},
    {"peer-a/test_two_ifds.tif", {1, 2}},
    {"peer-a/tiff_with_subifd_chain.tif", {1, 2}},
    {"peer-b/12bit.cropped.tif", {1}},
    {"peer-b/12in16bit.tif", {1}},
    {"peer-b/16_bit_binary_pgm.tiff", {1}},
    {"peer-b/16_bit_noise.tif", {1}},
    {"peer-b/16bit.MM.cropped.tif", {1}},
    {"peer-b/16bit.MM.deflate.tif", {1}},
    {"peer-b/16bit.cropped.tif", {1}},
    {"peer-b/16bit.deflate.tif", {1}},
    {"peer-b/16bit.s.tif", {1}},
    {"peer-b/compression.tif", {2}},
    {"peer-b/copyleft.tiff", {1}},
    {"peer-b/hopper.iccprofile.tif", {1}},
    {"peer-b/hopper.tif", {1}},
    {"peer-b/hopper_float_dpi_None.tif", {1}},
    {"peer-b/hopper_lzw.tif", {1}},
    {"peer-b/multipage-lastframe.tif", {1}},
    {"peer-b/multipage-mmap.tiff", {1, 2, 3}},
    {"peer-b/multipage.tiff", {1, 2, 3}},
    {"peer-b/pil136.tiff", {1}},
    {"peer-b/rdf.tif", {1}},
    {"peer-b/tiff_16bit_RGB.tiff", {1}},
    {"peer-b/tiff_strip_raw.tif", {1}},
    {"peer-b/uint16_1_4660.tif", {1}},
};


// Null means that no particular pages are required of the file. Otherwise the pointer refers into
// the static table and stays valid.
const ExpectedFile *expectation(const std::string &path) {
    for (const ExpectedFile &f : kExpectedFiles)
        if (path == f.path) return &f;
    return nullptr;
}

// The palette a reader shows for a page of this kind, or empty when the
// comparison does not apply.
std::vector<uint8_t> shownPalette(const oracle::OraclePage &p) {
    // Palette pages use the file's own colour map. Grey pages get a ramp for their bit depth,
    // reversed for MINISWHITE. Other kinds, such as RGB, return empty and the caller skips the
    // palette check.
    if (p.photometric == PHOTOMETRIC_PALETTE) return p.colormap;
    if (p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK)
        return oracle::greyRamp(p.bitsPerSample, p.photometric == PHOTOMETRIC_MINISWHITE);
    return {};
}

class CorpusPixels : public ::testing::TestWithParam<std::string> {};

// Delivers the whole document first, then reads the same pages through libtiff and compares them
// one by one. The numbers of the compared pages are collected on the way and checked against the
// table at the end.
TEST_P(CorpusPixels, DeliveredPagesMatchLibtiff) {
    TIFSRC_REQUIRE_CORPUS();
    oracle::quietLibtiff();
    const std::string path = testpaths::corpusDir() + "/" + GetParam();
    const ExpectedFile *expected = expectation(GetParam());
    auto stream = refhost::Stream::fromFile(path);
    ASSERT_NE(stream, nullptr);
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), std::move(stream), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    // A refused file is acceptable here only when the table does not list it.
    if (!doc.opened) {
        EXPECT_EQ(expected, nullptr) << "the plug-in no longer opens this file";
        return;
    }
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) {
        EXPECT_EQ(expected, nullptr) << "libtiff cannot open this file";
        return;
    }
    std::vector<int> compared;
    for (const refhost::DeliveredPage &page : doc.pages) {
        SCOPED_TRACE(testing::Message() << "page " << page.pageNumber);
        const oracle::OraclePage want = oracle::readPage(tif, tdir_t(page.pageNumber - 1));
        // Skipping comes before the page is recorded. A listed page that libtiff stops decoding is
        // therefore missing from compared and fails the final check instead of passing unnoticed.
        if (!want.decoded || !kComparedCompressions.count(want.compression)) continue;
        compared.push_back(page.pageNumber);
        EXPECT_EQ(page.width, int32_t(want.width));
        EXPECT_EQ(page.height, int32_t(want.height));
        EXPECT_EQ(page.rowBytes, want.rowBytes);
        // Only bottom-left orientation is expected as bottom-up; other orientations must be
        // reported as top-down.
        EXPECT_EQ(page.topDown, want.orientation == ORIENTATION_BOTLEFT ? 0 : 1);
        EXPECT_TRUE(page.complete);
        oracle::expectPixels(page, want);
        const std::vector<uint8_t> palette = shownPalette(want);
        if (!palette.empty()) {
            EXPECT_EQ(page.palette.size(), palette.size()) << "palette size differs";
            EXPECT_TRUE(page.palette == palette) << "palette differs";
        }
        // An extra check of the final colours for pages of this kind. It reads through tif again,
        // so the file must stay open until the loop ends.
        if (oracle::shownAsRgba(want)) oracle::expectRgbaColours(page, tif, tdir_t(page.pageNumber - 1));
    }
    TIFFClose(tif);
    if (expected != nullptr) {
        // Exact equality, so an extra page fails as well as a missing one: {1, 3} does not satisfy
        // {1, 2, 3}.
        EXPECT_EQ(compared, expected->pages);
    }
}

// The parameters come from the corpus listing, not from kExpectedFiles, so a newly added file is
// compared without being listed.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPixels, ::testing::ValuesIn(testpaths::corpusTiffFiles()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
