// Fax pages of PhotometricInterpretation 1 (black-is-zero), as libtiff writes
// and shows them: every delivered row holds libtiff's pixels and the
// palette makes them the colours libtiff's RGBA interface shows (the coded
// black runs white), in every fax coding and both fill orders.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "expect_pages.h"
#include "fax_pages.h"

namespace {

using faxpages::Coding;
using faxpages::Layout;

// Checks pixel values, palette and final colours separately, because inverted pixels under a
// swapped palette would still show the right colours and pass a colour check alone.
TEST(MinIsBlackFaxVsLibtiff, ShownAsLibtiffShowsThem) {
    // The fixed seed gives the same picture on every run. A width of 301 is 37 whole bytes and 5
    // bits, so rows packed at one bit per pixel end in a partly used byte.
    std::mt19937 rng(27);
    const faxpages::Picture picture = faxpages::documentLike(rng, 301, 60);
    const Coding codings[] = {{"modified Huffman", COMPRESSION_CCITTRLE, 0},
                              {"Group 3 1-D", COMPRESSION_CCITTFAX3, 0},
                              {"Group 3 2-D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
                              {"Group 4", COMPRESSION_CCITTFAX4, 0}};
    // With the four codings this makes 12 files. The last layout is min-is-white, so a palette
    // fixed for either photometric fails somewhere.
    const Layout layouts[] = {{FILLORDER_MSB2LSB, PHOTOMETRIC_MINISBLACK, 0},
                              {FILLORDER_LSB2MSB, PHOTOMETRIC_MINISBLACK, 7},
                              {FILLORDER_MSB2LSB, PHOTOMETRIC_MINISWHITE, 0}};
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Coding &c : codings)
        for (const Layout &l : layouts) {
            const std::string what = std::string(c.name) + ", photometric " + std::to_string(l.photometric) +
                                     ", fill order " + std::to_string(l.fillOrder);
            // Each pass reuses this path, so the handle opened below must be closed before the
            // next pass writes.
            const std::string path = dir.file("page.tif");
            ASSERT_TRUE(faxpages::writeTiff(path, picture, c, l)) << what;
            const std::vector<oracle::OraclePage> want = faxpages::libtiffPages(path);
            // Fatal, since want[0] is read next.
            ASSERT_EQ(want.size(), 1u) << what;
            ASSERT_TRUE(want[0].decoded) << what << ": " << want[0].why;
            const faxpages::Delivery got = faxpages::deliver(refhost::readFileBytes(path), false);
            EXPECT_EQ(got.problems, "") << what;
            ASSERT_EQ(got.pages.size(), 1u) << what;
            EXPECT_EQ(faxpages::firstDifference(got.pages[0], want[0]), -1) << what;
            // The palette is two RGB triples, for pixel values 0 and 1: min-is-black gives
            // 0,0,0,255,255,255 and min-is-white the reverse.
            const uint8_t zero = l.photometric == PHOTOMETRIC_MINISBLACK ? 0 : 255;
            EXPECT_EQ(got.pages[0].palette, (std::vector<uint8_t>{zero, zero, zero, uint8_t(255 - zero),
                                                                   uint8_t(255 - zero), uint8_t(255 - zero)}))
                << what;
            TIFF *tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr) << what;
            oracle::expectRgbaColours(got.pages[0], tif, 0);
            TIFFClose(tif);
        }
}

} // namespace
