// Two-dimensional Group 3 pages written by libtiff (through its API and
// through tiffcp, with and without fill bits, in one strip, in its default
// strips and a row a strip, in either fill order) and by Ghostscript's
// tiffg32d device: every delivered row must be libtiff's, on the
// table-driven and on the bit-at-a-time path, with no row the data lacked,
// under the reference host's accounting.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fax_pages.h"
#include "test_paths.h"

using namespace faxpages;

TEST(G3TwoDVsLibtiff, PicturesLibtiffWrote) {
    std::mt19937 rng(2014);
    struct Named {
        std::string name;
        Picture picture;
    };
    const std::vector<Named> pictures = {
        {"random runs", randomRuns(rng, 6007, 30)}, // runs of every length, many beyond 2560
        {"document", documentLike(rng, 1728, 300)},
        {"white", blank(1728, 20, 0)},
        {"black", blank(2600, 20, 1)},
        {"narrow", randomRuns(rng, 13, 40)},
        {"column", randomRuns(rng, 1, 50)},
        {"odd width", documentLike(rng, 301, 90)},
    };
    const Coding codings[] = {{"2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
                              {"2d fill", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS}};
    const Layout layouts[] = {
        {},
        {FILLORDER_LSB2MSB, PHOTOMETRIC_MINISWHITE, 7},
        {FILLORDER_MSB2LSB, PHOTOMETRIC_MINISBLACK, 1},
    };
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Coding &c : codings)
        for (const Named &n : pictures)
            for (size_t li = 0; li < std::size(layouts); ++li) {
                const std::string what = std::string(c.name) + ", " + n.name + ", layout " + std::to_string(li);
                const std::string path = dir.file("picture.tif");
                ASSERT_TRUE(writeTiff(path, n.picture, c, layouts[li])) << what;
                EXPECT_EQ(expectLibtiffsPixels(path, what), 2u) << what;
            }
}

TEST(G3TwoDVsLibtiff, FaxPagesTiffcpMade) {
    // Group 4 fax pages of the corpus, recoded by tiffcp: each of the
    // options, in one strip, in tiffcp's default strips and a row a strip,
    // in either fill order.
    TIFSRC_REQUIRE_CORPUS();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string sources[] = {"peer-a/testfax4.tiff", "peer-b/g4-fillorder-test.tif", "peer-b/hopper_g4.tif"};
    const char *codings[] = {"g3:2d", "g3:2d:fill"};
    const char *layouts[] = {"", "-r 100000", "-r 1", "-f lsb2msb", "-r 1 -f lsb2msb"};
    size_t compared = 0;
    for (const std::string &source : sources)
        for (const char *coding : codings)
            for (const char *layout : layouts) {
                const std::string what = source + " as " + coding + " " + layout;
                const std::string out = dir.file("tiffcp.tif");
                ASSERT_TRUE(run(std::string("tiffcp -c ") + coding + " " + layout + " " +
                                quoted(testpaths::corpusDir() + "/" + source) + " " + quoted(out)))
                    << what;
                compared += expectLibtiffsPixels(out, what);
            }
    EXPECT_EQ(compared, 3u * 2u * 5u * 2u);
}

TEST(G3TwoDVsLibtiff, PagesGhostscriptRendered) {
    // A text page at fine and standard fax resolution, in one strip and in
    // strips of 8 KiB of pixels.
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const char *resolution : {"204x196", "204x98"})
        for (const char *strips : {" -dMaxStripSize=0", ""}) {
            const std::string what = std::string("tiffg32d at ") + resolution + strips;
            const std::string out = dir.file("gs.tif");
            ASSERT_TRUE(ghostscriptPage(dir, std::string("tiffg32d") + strips, resolution, out)) << what;
            EXPECT_EQ(expectLibtiffsPixels(out, what), 2u) << what;
        }
}
