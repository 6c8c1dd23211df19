// Modified Huffman and Group 3 pages written by libtiff: every delivered row
// must equal the picture, under the reference host's accounting.  The same
// strips also go through the table-driven and the exact decoder side by side.
// The corpus's MH and Group 3 pages must give libtiff's own pixels.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "codecs/ccitt/one_d.h"
#include "reference_host.h"
#include "expect_pages.h"
#include "fax_pages.h"
#include "test_paths.h"
#include "tiff_builder.h"

namespace {

using namespace faxpages;

std::string tempPath(const std::string &name) { return testpaths::buildDir() + "/fax1d_" + name + ".tif"; }

// The first `width` bits of each delivered row, one byte per pixel.
Picture delivered(const refhost::DeliveredPage &page) {
    Picture p = blank(page.width, page.height, 0);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            p.at(x, y) = (page.pixels[size_t(y) * size_t(page.rowBytes) + size_t(x / 8)] >> (7 - x % 8)) & 1;
    return p;
}

// Runs a file through the plug-in linked into this program; the page and
// what the accounting found.
refhost::DeliveredDocument deliver(const std::string &path, std::string &problems) {
    return refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), {}, {}, &problems);
}

int firstDifference(const Picture &a, const Picture &b) {
    if (a.width != b.width || a.height != b.height) return -2;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) return y;
    return -1;
}

// The table-driven and the exact decoder on the same page, row by row in
// lockstep: same rows, same bit reader state after every row.
void compareWays(const std::string &path, const Picture &p, const Coding &, const Layout &) {
    refhost::Document fast(refhost::linkedPlugin(), refhost::Stream::fromFile(path));
    refhost::Document exact(refhost::linkedPlugin(), refhost::Stream::fromFile(path));
    ASSERT_TRUE(fast.open() && exact.open());
    exact.source()->exactBits = 1;
    int32_t kf = 0, ke = 0;
    auto *a = reinterpret_cast<SrcImageObject *>(fast.nextObject(&kf));
    auto *b = reinterpret_cast<SrcImageObject *>(exact.nextObject(&ke));
    ASSERT_EQ(kf, SRC_OBJECT_PAGE_IMAGE);
    ASSERT_EQ(ke, SRC_OBJECT_PAGE_IMAGE);
    using State = tifsrc::OneDimensionalCodec::State;
    const tifsrc::BitReader &fs = static_cast<const State *>(fast.source()->decoding.block)->in;
    const tifsrc::BitReader &es = static_cast<const State *>(exact.source()->decoding.block)->in;
    std::vector<uint8_t> ra(size_t(a->rowBytes)), rb(size_t(b->rowBytes));
    for (int y = 0; y < p.height; ++y) {
        ASSERT_EQ(a->rowDecoder(&a->originX, ra.data()), b->rowDecoder(&b->originX, rb.data()));
        ASSERT_EQ(ra, rb) << "row " << y;
        ASSERT_EQ(fs.position(), es.position()) << "row " << y;
        ASSERT_EQ(fs.pastEnd(), es.pastEnd()) << "row " << y;
    }
    fast.close();
    exact.close();
    EXPECT_EQ(fast.problems(), "");
    EXPECT_EQ(exact.problems(), "");
}

const Coding kCodings[] = {
    {"mh", COMPRESSION_CCITTRLE, 0},
    {"g3", COMPRESSION_CCITTFAX3, 0},
    {"g3fill", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
};

} // namespace

TEST(Fax1dVsLibtiff, EveryPictureComesBackPixelForPixel) {
    std::mt19937 rng(1234);
    struct Named {
        std::string name;
        Picture picture;
    };
    std::vector<Named> pictures;
    pictures.push_back({"random", randomRuns(rng, 6007, 30)});
    pictures.push_back({"document", documentLike(rng, 1728, 300)});
    pictures.push_back({"narrow", randomRuns(rng, 13, 40)});
    pictures.push_back({"white", blank(1728, 20, 0)});
    pictures.push_back({"black", blank(2600, 20, 1)});
    pictures.push_back({"column", randomRuns(rng, 1, 50)});
    pictures.push_back({"odd", documentLike(rng, 301, 90)});

    const Layout layouts[] = {
        {},
        {FILLORDER_LSB2MSB, PHOTOMETRIC_MINISWHITE, 0},
        {FILLORDER_MSB2LSB, PHOTOMETRIC_MINISBLACK, 7},
        {FILLORDER_LSB2MSB, PHOTOMETRIC_MINISBLACK, 1},
    };
    for (const Coding &c : kCodings) {
        for (const Named &n : pictures) {
            for (size_t li = 0; li < std::size(layouts); ++li) {
                const Layout &l = layouts[li];
                const std::string what = std::string(c.name) + "_" + n.name + "_" + std::to_string(li);
                SCOPED_TRACE(what);
                const std::string path = tempPath(what);
                ASSERT_TRUE(writeTiff(path, n.picture, c, l));
                std::string problems;
                const auto doc = deliver(path, problems);
                EXPECT_EQ(problems, "");
                ASSERT_TRUE(doc.opened);
                ASSERT_EQ(doc.pages.size(), 1u);
                EXPECT_TRUE(doc.pages[0].complete);
                EXPECT_EQ(firstDifference(delivered(doc.pages[0]), n.picture), -1);
                compareWays(path, n.picture, c, l);
                std::remove(path.c_str());
            }
        }
    }
}

namespace {

// libtiff's picture of a file's first page; false when libtiff cannot
// decode every row of it.
bool libtiffPicture(const std::string &path, Picture &out) {
    // libtiff's own complaints about the pages it refuses are not news here.
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
    struct Restore {
        TIFFErrorHandler w, e;
        ~Restore() {
            TIFFSetWarningHandler(w);
            TIFFSetErrorHandler(e);
        }
    } restore{warnings, errors};
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return false;
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    out = blank(int(w), int(h), 0);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
    bool ok = true;
    for (uint32_t y = 0; y < h && ok; ++y) {
        ok = TIFFReadScanline(t, line.data(), y, 0) == 1;
        for (uint32_t x = 0; x < w && ok; ++x) out.at(int(x), int(y)) = (line[x / 8] >> (7 - x % 8)) & 1;
    }
    TIFFClose(t);
    return ok;
}

// Page 1 of a file through the plug-in, the table-driven or the exact way.
refhost::DeliveredPage firstPage(const std::string &path, int exact, std::string &problems) {
    refhost::DeliveredPage page;
    {
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(path));
        if (!doc.open()) return page;
        doc.source()->exactBits = exact;
        int32_t kind = 0;
        SrcObject *object = doc.nextObject(&kind);
        if (kind == SRC_OBJECT_PAGE_IMAGE) {
            auto *image = reinterpret_cast<SrcImageObject *>(object);
            page = doc.takeRows(image, image->height + 1);
        }
        doc.close();
        problems = doc.services().problems();
    }
    return page;
}

} // namespace

TEST(Fax1dVsLibtiff, CorpusFaxPagesMatchLibtiffsDecoding) {
    TIFSRC_REQUIRE_CORPUS();
    // Every MH and Group 3 page of the corpus.  Where libtiff decodes the page
    // the pixels must be its pixels; libtiff refuses the two Group 3 pages
    // (one without EOLs, one with a row that overflows its width), and there
    // the page must still come whole and clean, the same both ways.
    const std::string files[] = {
        "peer-b/compression.tif",
        "peer-a/testfax3_bug54_1dnoEOL.tif",
        "peer-a/testfax3_bug_513.tiff",
    };
    for (const std::string &name : files) {
        SCOPED_TRACE(name);
        const std::string path = testpaths::corpusDir() + "/" + name;
        Picture want;
        const bool oracle = libtiffPicture(path, want);
        std::string problems[2];
        const refhost::DeliveredPage table = firstPage(path, 0, problems[0]);
        const refhost::DeliveredPage exact = firstPage(path, 1, problems[1]);
        EXPECT_EQ(problems[0], "");
        EXPECT_EQ(problems[1], "");
        EXPECT_TRUE(table.complete);
        EXPECT_EQ(table.pixels, exact.pixels);
        if (oracle)
            EXPECT_EQ(firstDifference(delivered(table), want), -1);
        else
            EXPECT_NE(name, "peer-b/compression.tif") << "libtiff decodes this page";
    }
}

TEST(Fax1dVsLibtiff, FaxPagesTiffcpMade) {
    // tiffcp's recoding of the corpus's Group 4 page: with fill bits it once
    // went wrong from row 3147 on, where a row's EOL began at a window refill.
    TIFSRC_REQUIRE_CORPUS();
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string out = dir.file("fax.tif");
    for (const char *coding : {"g3:fill", "g3", "g3:1d:fill"})
        for (const char *layout : {"-r 100000", "-r 7 -f lsb2msb"}) {
            const std::string what = std::string("testfax4.tiff as ") + coding + " " + layout;
            ASSERT_TRUE(run(std::string("tiffcp -c ") + coding + " " + layout + " " +
                            quoted(testpaths::corpusDir() + "/peer-a/testfax4.tiff") + " " + quoted(out)))
                << what;
            EXPECT_EQ(expectLibtiffsPixels(out, what), 2u) << what;
        }
}

TEST(Fax1dVsLibtiff, PagesGhostscriptRendered) {
    // A text page through Ghostscript's Group 3 and modified Huffman
    // devices, at fine and standard resolution, in one strip and in strips.
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string out = dir.file("fax.tif");
    for (const char *device : {"tiffg3", "tiffcrle"})
        for (const char *resolution : {"204x196", "204x98"})
            for (const char *strips : {" -dMaxStripSize=0", ""}) {
                const std::string what = std::string(device) + " at " + resolution + strips;
                ASSERT_TRUE(ghostscriptPage(dir, std::string(device) + strips, resolution, out)) << what;
                EXPECT_EQ(expectLibtiffsPixels(out, what), 2u) << what;
            }
}

namespace {

// A row's codes as bits ("0101 0011": white 50); see faxRuns below.
struct CodedRow {
    const char *codes;
    bool pastWidth; // a run goes past the width
};

// Modified Huffman rows each on a byte of their own; Group 3 rows each
// after an EOL, with fill bits before it so that it ends on a byte, or not.
std::vector<uint8_t> faxRuns(const std::vector<CodedRow> &rows, uint16_t compression, uint32_t t4Options) {
    std::string bits;
    for (const CodedRow &row : rows) {
        if (compression == COMPRESSION_CCITTFAX3) {
            if (t4Options & GROUP3OPT_FILLBITS)
                while ((bits.size() + 12) % 8 != 0) bits += '0';
            bits += "000000000001";
        }
        for (const char *c = row.codes; *c != 0; ++c)
            if (*c == '0' || *c == '1') bits += *c;
        if (compression == COMPRESSION_CCITTRLE)
            while (bits.size() % 8 != 0) bits += '0';
    }
    return fixture::bits(bits);
}

} // namespace

TEST(Fax1dVsLibtiff, RunsPastTheWidthAreDamagedRowsWithLibtiffsPixels) {
    // Width 40.  Each row whose runs pass the width is reported partial (the
    // data is damaged); its pixels, cut at the width, are libtiff's.
    const std::vector<CodedRow> rows = {
        {"01010011", true},                              // white 50
        {"00101001", false},                             // white 40
        {"00111 000001010010", true},                    // white 10, black 50
        {"0001000 0000100 00000011", true},              // white 20, black 10, white 30
        {"0001000 00001101000", false},                  // white 20, black 20
        {"0111 11 10010 0001000 0000100 0000100", true}, // white 2, black 2, white 128 + 20 (past), black 10
    };
    struct Case {
        const char *name;
        uint16_t compression;
        uint32_t t4Options;
    };
    const Case cases[] = {
        {"mh", COMPRESSION_CCITTRLE, 0},
        {"g3", COMPRESSION_CCITTFAX3, 0},
        {"g3_fill_bits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
    };
    oracle::quietLibtiff();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fixture::PageSpec page;
        page.width = 40;
        page.height = uint32_t(rows.size());
        page.compression = c.compression;
        if (c.compression == COMPRESSION_CCITTFAX3) page.t4Options = c.t4Options;
        page.strips = {faxRuns(rows, c.compression, c.t4Options)};
        fixture::Tiff tiff('I');
        fixture::addPage(tiff, page);
        const std::vector<uint8_t> bytes = tiff.build();
        oracle::MadeFile file(std::string("runs-past-width-") + c.name + ".tif");
        FILE *f = std::fopen(file.path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        for (int exact : {0, 1}) {
            refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(file.path()));
            doc.askForReport();
            ASSERT_TRUE(doc.open());
            doc.source()->exactBits = exact;
            int32_t kind = 0;
            SrcObject *object = doc.nextObject(&kind);
            ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
            auto *image = reinterpret_cast<SrcImageObject *>(object);
            const refhost::DeliveredPage got = doc.takeRows(image, image->height + 1);
            for (size_t y = 0; y < rows.size(); ++y)
                EXPECT_EQ(got.rowStatus[y], rows[y].pastWidth ? SRC_ROW_PARTIAL : SRC_ROW_DATA) << "row " << y;
            EXPECT_EQ(got.rowsLacking, 4);
            TIFF *tif = TIFFOpen(file.path().c_str(), "r");
            ASSERT_NE(tif, nullptr);
            const oracle::OraclePage want = oracle::readPage(tif, 0);
            TIFFClose(tif);
            ASSERT_TRUE(want.decoded) << want.why;
            oracle::expectPixels(got, want);
            doc.close();
            EXPECT_EQ(doc.problems(), "");
        }
    }
}
