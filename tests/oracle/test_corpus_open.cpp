// Opening the real files of the corpus.  Each file has its expected outcome:
// it opens with a page count and a page-1 size, every page of it selected,
// or it is refused with the refusal the report names (code, tag, value).
// For the files that open, libtiff must agree on the page count and on the
// size of every page.  Every open, selection and close runs under the
// reference host's accounting.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "libtiff_writer.h"
#include "reference_host.h"
#include "refusals.h"
#include "test_paths.h"

namespace {

using fixture::entryRefused;
using fixture::kRead;
using fixture::Refused;
using fixture::refusedBy;

// One row of the expectation table. It is an aggregate, so a row for a file that opens stops after
// why and takes kRead as its refusal, while a refused file gives zeros for pages, width and height
// and names the refusal last.
struct Outcome {
    const char *path;  // under the corpus directory
    // Also decides whether the open must succeed at all: the test compares the result of the open
    // with pages > 0.
    int32_t pages;     // 0: the open is refused
    // Size of page 1 only, checked against the document info. The sizes of later pages are taken
    // from libtiff during the test, so they need no column here.
    int32_t width, height;
    const char *why;   // what refuses it, or what makes it worth opening
    // The open's refusal: of the file as a whole for NOT_TIFF and NO_PAGE,
    // of page 1 for the others.
    Refused refused = kRead;
};

// The page number the report must carry after the open. No refusal and a refusal of the whole file
// both give 0; a refusal found while reading page 1 gives 1. For example, the LogLuv row is
// refused for its compression, so its report must name page 1, while the BigTIFF row with
// SRC_REFUSAL_NO_PAGE must name page 0.
int32_t refusedPage(const Refused &r) {
    if (r.code == SRC_REFUSAL_NONE) return 0;
    return r.code == SRC_REFUSAL_NOT_TIFF || r.code == SRC_REFUSAL_NO_PAGE ? 0 : 1;
}

// Paths are matched as exact strings against the corpus listing, and they also become test names
// once punctuation is replaced by underscores. Two paths that differ only in punctuation would
// therefore collide, and gtest needs unique names.
const Outcome kOutcomes[] = {
    {"peer-a/32bpp-None-jpeg.tiff", 1, 162, 20, "PackBits RGB"},
    {"peer-a/32bpp-None.tiff", 1, 162, 20, "RGB with a fourth sample"},
    {"peer-a/custom_dir_EXIF_GPS.tiff", 1, 1, 1, "EXIF and GPS directories are not in the chain"},
    {"peer-a/deflate-last-strip-extra-data.tiff", 1, 500, 500, "Deflate, bytes after the last strip's stream"},
    {"peer-a/logluv-3c-16b.tiff", 0, 0, 0, "LogLuv", refusedBy(SRC_REFUSAL_COMPRESSION, 34676)},
    {"peer-a/lzw-single-strip.tiff", 1, 7795, 3122, "LZW bi-level, one strip"},
    {"peer-a/minisblack-1c-16b.tiff", 1, 157, 151, "16-bit grey"},
    {"peer-a/minisblack-1c-8b.tiff", 1, 157, 151, "grey"},
    {"peer-a/minisblack-2c-8b-alpha.tiff", 1, 64, 64, "grey and alpha in separate planes: the grey plane"},
    {"peer-a/miniswhite-1c-1b.tiff", 1, 157, 151, "bi-level"},
    {"peer-a/ojpeg_chewey_subsamp21_multi_strip.tiff", 1, 392, 575, "old-style JPEG: interchange header, scan in the strips"},
    {"peer-a/ojpeg_single_strip_no_rowsperstrip.tiff", 1, 234, 213, "old-style JPEG: tables in the directory, one strip"},
    {"peer-a/ojpeg_zackthecat_subsamp22_single_strip.tiff", 1, 234, 213, "old-style JPEG: tables in the directory, one tile"},
    {"peer-a/palette-1c-1b.tiff", 1, 157, 151, "palette"},
    {"peer-a/palette-1c-4b.tiff", 1, 157, 151, "palette"},
    {"peer-a/palette-1c-8b.tiff", 1, 157, 151, "palette"},
    {"peer-a/quad-lzw-compat.tiff", 1, 512, 384, "LZW codes least significant bit first"},
    {"peer-a/quad-tile.jpg.tiff", 1, 512, 384, "JPEG tiles, YCbCr 2x2"},
    {"peer-a/rgb-3c-16b.tiff", 1, 157, 151, "16-bit RGB"},
    {"peer-a/rgb-3c-8b.tiff", 1, 157, 151, "RGB"},
    {"peer-a/test_float64_predictor2_be_lzw.tif", 1, 20, 20, "64-bit floating point, horizontal predictor"},
    {"peer-a/test_float64_predictor2_le_lzw.tif", 1, 20, 20, "64-bit floating point, horizontal predictor"},
    {"peer-a/test_ifd_loop_subifd.tif", 5, 1, 1, "a chain that loops back: stops at the loop"},
    {"peer-a/test_ifd_loop_to_first.tif", 2, 1, 1, "a chain back to the first directory"},
    {"peer-a/test_ifd_loop_to_self.tif", 1, 20, 20, "a directory that names itself as next"},
    {"peer-a/test_two_ifds.tif", 2, 1, 1, "two pages"},
    {"peer-a/testfax3_bug54_1dnoEOL.tif", 1, 1728, 2320, "Group 3"},
    {"peer-a/testfax3_bug_513.tiff", 1, 32, 2, "Group 3"},
    {"peer-a/testfax4.tiff", 1, 2453, 3369, "Group 4"},
    {"peer-a/tiff_with_subifd_chain.tif", 2, 1024, 512, "LZW tiles; the SubIFDs are not in the chain"},
    {"peer-a/webp_lossless_rgba_alpha_fully_opaque.tif", 0, 0, 0, "WebP", refusedBy(SRC_REFUSAL_COMPRESSION, 50001)},
    {"peer-b/12bit.cropped.tif", 1, 100, 100, "12-bit grey"},
    {"peer-b/12in16bit.tif", 1, 100, 100, "12-bit values in 16-bit samples"},
    {"peer-b/16_bit_binary_pgm.tiff", 1, 20, 100, "32-bit signed grey, read as unsigned"},
    {"peer-b/16_bit_noise.tif", 1, 32, 32, "16-bit grey"},
    {"peer-b/16bit.MM.cropped.tif", 1, 64, 64, "16-bit grey, big-endian"},
    {"peer-b/16bit.MM.deflate.tif", 1, 64, 64, "16-bit grey, Deflate, big-endian"},
    {"peer-b/16bit.cropped.tif", 1, 64, 64, "16-bit grey"},
    {"peer-b/16bit.deflate.tif", 1, 64, 64, "16-bit grey, Deflate"},
    {"peer-b/16bit.s.tif", 1, 10, 10, "16-bit signed grey, read as unsigned"},
    {"peer-b/compression.tif", 2, 10, 10, "two pages"},
    {"peer-b/copyleft.tiff", 1, 220, 220, "bi-level"},
    {"peer-b/crash-0c7e0e8e11ce787078f00b5b0ca409a167f070e0.tif", 1, 480, 360, "JPEG, a YCbCrSubSampling entry of another type"},
    {"peer-b/crash-0e16d3bfb83be87356d026d66919deaefca44dac.tif", 1, 300, 225, "JPEG, strips past the end of the file"},
    {"peer-b/crash-1185209cf7655b5aed8ae5e77784dfdd18ab59e9.tif", 1, 480, 360, "JPEG, a YCbCrSubSampling entry of another type"},
    {"peer-b/crash-338516dbd2f0e83caddb8ce256c22db3bd6dc40f.tif", 1, 300, 225, "JPEG, strips past the end of the file"},
    {"peer-b/crash-63b1dffefc8c075ddc606c0a2f5fdc15ece78863.tif", 0, 0, 0, "a directory of garbage", entryRefused(279)},
    {"peer-b/crash-86214e58da443d2b80820cff9677a38a33dcbbca.tif", 1, 300, 225, "JPEG tiles"},
    {"peer-b/g4-fillorder-test.tif", 1, 218, 84, "Group 4, FillOrder 2"},
    {"peer-b/hopper.iccprofile.tif", 1, 128, 128, "RGB"},
    {"peer-b/hopper.tif", 1, 128, 128, "RGB"},
    {"peer-b/hopper_bigtiff.tif", 1, 128, 128, "BigTIFF RGB"},
    {"peer-b/hopper_float_dpi_None.tif", 1, 128, 128, "RGB"},
    {"peer-b/hopper_g4.tif", 1, 128, 128, "Group 4"},
    {"peer-b/hopper_lzw.tif", 1, 128, 128, "LZW RGB with the horizontal predictor"},
    {"peer-b/libtiff_segfault.tif", 0, 0, 0, "65535 samples per pixel: rows beyond the bounds", refusedBy(SRC_REFUSAL_SIZE)},
    {"peer-b/multipage-lastframe.tif", 1, 20, 20, "Group 4"},
    {"peer-b/multipage-mmap.tiff", 3, 10, 10, "three pages"},
    {"peer-b/multipage.tiff", 3, 10, 10, "three pages"},
    {"peer-b/oom-225817ca0f8c663be7ab4b9e717b02c661e66834.tif", 0, 0, 0, "a directory of 11 entries in a file of 88 bytes", refusedBy(SRC_REFUSAL_NO_PAGE)},
    {"peer-b/pil136.tiff", 1, 55, 43, "PackBits"},
    {"peer-b/pil168.tif", 1, 256, 256, "JPEG RGB"},
    {"peer-b/rdf.tif", 1, 518, 556, "LZW palette with alpha"},
    {"peer-b/seek_too_large.tif", 0, 0, 0, "BigTIFF whose first directory stands past 4 GiB", refusedBy(SRC_REFUSAL_NO_PAGE)},
    {"peer-b/separate_planar_extra_samples.tiff", 1, 50, 50, "Deflate, grey and alpha in separate planes"},
    {"peer-b/tiff_16bit_RGB.tiff", 1, 100, 40, "16-bit RGB, Deflate, in one tile larger than the image"},
    {"peer-b/tiff_strip_raw.tif", 1, 278, 374, "RGB"},
    {"peer-b/uint16_1_4660.tif", 1, 10, 10, "16-bit grey"},
};


// A file of the corpus without an expected outcome would go untested.
TEST(CorpusOpen, EveryFileHasAnOutcome) {
    TIFSRC_REQUIRE_CORPUS();
    const std::vector<std::string> files = testpaths::corpusTiffFiles();
    // With an empty listing the loop below would check nothing and still pass.
    EXPECT_FALSE(files.empty());
    for (const std::string &f : files) {
        const bool listed = std::any_of(std::begin(kOutcomes), std::end(kOutcomes),
                                        [&](const Outcome &o) { return f == o.path; });
        // EXPECT rather than ASSERT, so that one run names all the unlisted files.
        EXPECT_TRUE(listed) << f;
    }
}

class CorpusOpen : public ::testing::TestWithParam<Outcome> {};

// The refusal report and the accounting are checked for refused files too. For files that open,
// the table is checked first, then libtiff walks the same pages beside the plug-in, so a wrong row
// and a wrong page show up as different failures.
TEST_P(CorpusOpen, OpensAsExpectedAndAgreesWithLibtiff) {
    TIFSRC_REQUIRE_CORPUS();
    const Outcome &want = GetParam();
    SCOPED_TRACE(want.why);
    const std::string path = testpaths::corpusDir() + "/" + want.path;
    auto stream = refhost::Stream::fromFile(path);
    ASSERT_NE(stream, nullptr);
    refhost::Document doc(refhost::linkedPlugin(), std::move(stream));
    // Asked for before the open, and the same pointer is read afterwards: for the outcome of the
    // open, and for the refusal code if a page selection fails.
    const SrcReport *report = doc.askForReport();
    const bool opened = doc.open();
    // Fatal, because the document info and the page loop below only make sense when the open went
    // as the table says.
    ASSERT_EQ(opened, want.pages > 0);
    // Runs for opened files as well: their report must hold kRead and page 0, so a refusal left
    // behind by a successful open fails here.
    fixture::expectReported(*report, want.refused, refusedPage(want.refused));
    if (opened) {
        EXPECT_EQ(doc.docInfo().pageCount, want.pages);
        EXPECT_EQ(doc.docInfo().docWidth, want.width);
        EXPECT_EQ(doc.docInfo().docHeight, want.height);

        // Null handlers silence libtiff, whose messages about the damaged files would fill the
        // test output. The handlers are global to the process, so they stay off for later tests.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        // libtiff follows the directory chain itself here, so for the looping files both readers
        // must stop at the same directory.
        EXPECT_EQ(int32_t(TIFFNumberOfDirectories(tif)), want.pages);
        for (int32_t n = 1; n <= want.pages; ++n) {
            SCOPED_TRACE(n);
            // Pages count from 1 in the plug-in and directories from 0 in libtiff: page 1 is
            // directory 0.
            ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(n - 1)));
            // Start at zero because TIFFGetField leaves its output untouched when the tag is
            // absent.
            uint32_t width = 0, height = 0;
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
            // Must succeed before the description is read, since that description belongs to the
            // page just selected.
            ASSERT_EQ(doc.gotoPage(n), 1) << "refusal " << report->refusal << " of page " << n;
            EXPECT_EQ(doc.source()->page.description.width, int32_t(width));
            EXPECT_EQ(doc.source()->page.description.height, int32_t(height));
        }
        TIFFClose(tif);
    }
    // Outside the branch, so a refused document is closed too. The problems are read only after
    // the close, which lets the accounting cover the close itself.
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

// The rows of the first plane of a separate-planes page as libtiff reads
// them (sample 0 of every pixel).
std::vector<uint8_t> firstPlane(const std::string &path, uint32_t *width, uint32_t *height) {
    // An empty result is the failure signal, both when the file does not open and when a row fails
    // to decode.
    std::vector<uint8_t> rows;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return rows;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, height);
    // With separate planes, libtiff's scanline size is that of one plane's row, not of all samples
    // together.
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < *height; ++y) {
        // The last argument picks plane 0. Rows are asked for in rising order because libtiff
        // cannot seek freely within a compressed strip. A failed row discards the earlier ones, so
        // a partial plane is never compared.
        if (TIFFReadScanline(tif, line.data(), y, 0) != 1) {
            rows.clear();
            break;
        }
        // Takes one byte per pixel, which holds only for 8-bit samples; the caller checks for 8
        // bits per pixel on the delivered side.
        rows.insert(rows.end(), line.begin(), line.begin() + long(*width));
    }
    TIFFClose(tif);
    return rows;
}

// A fatal assertion in here returns from this helper only, so the caller still goes on to remove
// its temporary file and try the next one.
void expectFirstPlaneDelivered(const std::string &path) {
    SCOPED_TRACE(path);
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> want = firstPlane(path, &width, &height);
    ASSERT_FALSE(want.empty());
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    // This and the page count are fatal because pages[0] is read next.
    ASSERT_TRUE(doc.opened);
    ASSERT_EQ(doc.pages.size(), 1u);
    const refhost::DeliveredPage &page = doc.pages[0];
    EXPECT_EQ(page.width, int32_t(width));
    EXPECT_EQ(page.height, int32_t(height));
    // Grey and alpha delivered together would take 16 bits per pixel.
    EXPECT_EQ(page.bitsPerPixel, 8);
    EXPECT_TRUE(page.complete);
    // Vector equality also compares length, so the rows must come without padding: a 37 by 23 page
    // is exactly 851 bytes. Wrapping it in EXPECT_TRUE keeps a mismatch from printing both
    // buffers.
    EXPECT_TRUE(page.pixels == want) << "the grey plane differs from libtiff's";
}

// Grey with alpha in separate planes is delivered as its grey plane.
TEST(CorpusOpen, SeparatePlanesDeliverTheFirstPlane) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    // libtiff writes grey and alpha planes of several strips each.
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_ADOBE_DEFLATE}) {
        // Declared inside the loop because mkstemp overwrites the X's, and a used name is no
        // longer a valid template.
        char name[] = "/tmp/tifsrc-planar-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // mkstemp has created the file, and only its name is needed from here: the writer and both
        // readers open it by path.
        close(fd);
        oracle::PictureTags t = oracle::pictureOf(37, 23, 8, 2, PHOTOMETRIC_MINISBLACK);
        t.extra = EXTRASAMPLE_UNASSALPHA;
        t.planar = PLANARCONFIG_SEPARATE;
        t.orientation = 0;
        t.compression = compression;
        // 23 rows in strips of 5 make five strips per plane, the last with 3 rows, so both the
        // strip boundaries and a short final strip are covered.
        t.rowsPerStrip = 5;
        // The two planes hold different values, so delivering the wrong one is noticed: at x = 10,
        // y = 2 the grey sample is 76 and the alpha sample 245. Larger grey sums wrap modulo 256.
        ASSERT_TRUE(oracle::writePictureFile(name, t, [&](uint32_t y, uint16_t sample) {
            std::vector<uint8_t> line(t.width);
            for (uint32_t x = 0; x < t.width; ++x) line[x] = uint8_t(sample ? 255 - x : x * 7 + y * 3);
            return line;
        }));
        expectFirstPlaneDelivered(name);
        std::remove(name);
    }
    // Stands after the generated files, which need no corpus.
    TIFSRC_REQUIRE_CORPUS();
    expectFirstPlaneDelivered(testpaths::corpusDir() + "/peer-a/minisblack-2c-8b-alpha.tiff");
    expectFirstPlaneDelivered(testpaths::corpusDir() + "/peer-b/separate_planar_extra_samples.tiff");
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusOpen, ::testing::ValuesIn(kOutcomes),
                         [](const testing::TestParamInfo<Outcome> &info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name, so peer-b/hopper.tif becomes peer_b_hopper_tif.
                             std::string name = info.param.path;
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
