// Group 4 pages that libtiff wrote, and the corpus's Group 4 pages as libtiff
// decodes them: every delivered row must hold libtiff's pixels, on the
// table-driven and on the bit-at-a-time path, under the reference host's
// accounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "libtiff_pages.h"
#include "test_paths.h"

namespace {

// A bi-level picture, packed 1 bit per pixel, 1 = black, rows top first.
struct Picture {
    std::string name;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bits;

    // Members are initialised in the order they are declared, so width is already set when
    // rowBytes() sizes the buffer; declaring bits ahead of width would break this.
    Picture(std::string n, uint32_t w, uint32_t h) : name(std::move(n)), width(w), height(h), bits(size_t(rowBytes()) * h, 0) {}
    uint32_t rowBytes() const { return (width + 7) / 8; }
    uint8_t *row(uint32_t y) { return bits.data() + size_t(y) * rowBytes(); }
    // The leftmost pixel is the high bit of its byte: x = 10 sets 0x20 in byte 1. Neither x nor y
    // is checked here, so callers must stay inside the picture.
    void set(uint32_t x, uint32_t y) { row(y)[x / 8] |= uint8_t(0x80 >> (x % 8)); }
    // Blackens x0 up to but not including x1, clipped at the right edge, so the generators may
    // pass runs that overshoot. The row y is not clipped, and x1 <= x0 draws nothing.
    void span(uint32_t x0, uint32_t x1, uint32_t y) {
        for (uint32_t x = x0; x < x1 && x < width; ++x) set(x, y);
    }
};

Picture allOf(uint32_t width, uint32_t height, bool black) {
    Picture p(black ? "all black" : "all white", width, height);
    if (black)
        for (uint32_t y = 0; y < height; ++y) p.span(0, width, y);
    return p;
}

// Independent rows of runs of every length, up to beyond 2560 (make-up chains).
Picture randomRuns(uint32_t width, uint32_t height, uint32_t seed) {
    Picture p("random runs " + std::to_string(width), width, height);
    // The standard fixes the output sequence of mt19937, and the generators take plain remainders
    // instead of library distributions, so a seed gives the same picture with every standard
    // library.
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t x = 0;
        // A row that starts black makes the coder emit a white run of length 0 first whenever it
        // uses horizontal mode there.
        bool black = rng() % 2;
        while (x < width) {
            const uint32_t kind = rng() % 10;
            // Six runs in ten are 1 to 16 pixels long, three are 1 to 300 and one is 1 to 3000. A
            // run past 2560 also needs a picture wider than that, hence the widths 3000 and 2601
            // in the cases.
            const uint32_t run = kind < 6 ? 1 + rng() % 16 : kind < 9 ? 1 + rng() % 300 : 1 + rng() % 3000;
            if (black) p.span(x, x + run, y);
            x += run;
            black = !black;
        }
    }
    return p;
}

// A page of text-like lines, rules and a framed box: mostly vertical modes.
Picture documentPage(uint32_t width, uint32_t height, uint32_t seed) {
    Picture p("document " + std::to_string(width) + "x" + std::to_string(height), width, height);
    std::mt19937 rng(seed);
    const uint32_t margin = width / 12;
    // For 2200 rows, top starts at 220 and stays below 1940. Lines are 36 to 45 rows apart and
    // glyphs end before top + 24, so neighbouring lines never touch.
    for (uint32_t top = height / 10; top + 40 < height - height / 10; top += 36 + rng() % 10) {
        if (rng() % 9 == 0) {
            for (uint32_t y = top; y < top + 3; ++y) p.span(margin, width - margin, y); // a rule
            continue;
        }
        uint32_t x = margin;
        // The right end is ragged: at width 1728 it lies between 1009 and 1584. A width below 3
        // would make the remainder divide by zero.
        const uint32_t lineEnd = width - margin - rng() % (width / 3);
        while (x + 20 < lineEnd) {
            const uint32_t glyphs = 2 + rng() % 8;
            for (uint32_t g = 0; g < glyphs && x + 20 < lineEnd; ++g) {
                // The declarators are evaluated left to right, so the three draws come in a fixed
                // order. The smallest w is 6 and the largest stroke 3, so x + w - stroke stays
                // right of x; h is at most 23, so a glyph starts no higher than top + 1.
                const uint32_t w = 6 + rng() % 12, h = 14 + rng() % 10, stroke = 2 + rng() % 2;
                const uint32_t base = top + 24;
                for (uint32_t y = base - h; y < base; ++y) {
                    p.span(x, x + stroke, y);                                  // stem
                    // The speck draw happens only below the top bar, because the left operand
                    // short-circuits; reordering the test would change every later draw and so the
                    // picture.
                    if (y < base - h + stroke || (rng() % 5 == 0)) p.span(x, x + w, y); // bar and specks
                    if (rng() % 2) p.span(x + w - stroke, x + w, y);            // second stem
                }
                x += w + 2 + rng() % 3;
            }
            x += 10 + rng() % 10; // space between words
        }
    }
    // A framed box with a diagonal inside.
    const uint32_t bx = width / 2, by = height / 20, bw = width / 3, bh = height / 12;
    for (uint32_t y = by; y < by + bh; ++y) {
        p.span(bx, bx + 4, y);
        p.span(bx + bw - 4, bx + bw, y);
        // Multiplying before dividing keeps the slope. At 1728x2200 the box is 576 wide and 183
        // high, so the line moves 3 or 4 pixels a row, around the 3-pixel limit of the vertical
        // modes.
        const uint32_t d = bx + (y - by) * bw / bh;
        p.span(d, d + 3, y);
    }
    for (uint32_t y = by; y < by + 4; ++y) p.span(bx, bx + bw, y);
    for (uint32_t y = by + bh - 4; y < by + bh; ++y) p.span(bx, bx + bw, y);
    return p;
}

// Edges that drift by up to 3 pixels a row, with runs that appear and vanish
// (vertical, pass and horizontal modes mixed).
Picture driftingEdges(uint32_t width, uint32_t height, uint32_t seed) {
    Picture p("drifting edges " + std::to_string(width), width, height);
    std::mt19937 rng(seed);
    std::vector<int32_t> edges;
    for (int32_t x = 5; x < int32_t(width) - 5; x += 8 + int32_t(rng() % 30)) edges.push_back(x);
    // Edges are taken in pairs, start and end of a black run, so their number must stay even. At
    // width 13 only the edge at 5 is made and then dropped, so that picture starts without runs.
    if (edges.size() % 2) edges.pop_back();
    for (uint32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i + 1 < edges.size(); i += 2) p.span(uint32_t(edges[i]), uint32_t(edges[i + 1]), y);
        // Each edge moves by -3 to 3. The clamp keeps it from going negative, which the casts to
        // uint32_t above depend on, and lets it reach width, a valid exclusive end.
        for (auto &e : edges) e = std::clamp(e + int32_t(rng() % 7) - 3, 0, int32_t(width));
        // Drifting edges can cross; sorting pairs them anew so that every start is at or before
        // its end. Two equal edges in a pair give an empty run.
        std::sort(edges.begin(), edges.end());
        if (rng() % 4 == 0 && edges.size() >= 2) {
            // The index is even, so a whole start and end pair goes and the remaining edges keep
            // their roles.
            const size_t i = 2 * (rng() % (edges.size() / 2));
            edges.erase(edges.begin() + long(i), edges.begin() + long(i) + 2); // a run vanishes
        }
        if (rng() % 4 == 0) {
            // The new run is 1 to 20 pixels long, cut at the right edge. Inside an existing run it
            // opens a white gap instead: 10 to 50 with 20 to 30 added sorts into 10 to 20 and 30
            // to 50.
            const int32_t x = int32_t(rng() % width);
            edges.push_back(x);
            edges.push_back(std::min(int32_t(width), x + 1 + int32_t(rng() % 20)));
            std::sort(edges.begin(), edges.end());
        }
    }
    return p;
}

// Every pixel a change: columns 1 pixel wide.
Picture pixelColumns(uint32_t width, uint32_t height) {
    Picture p("1-pixel columns " + std::to_string(width), width, height);
    // The pattern shifts one column every three rows: rows 0 to 2 start at column 0, rows 3 to 5
    // at column 1. At width 1 the shifted rows are therefore blank.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = (y / 3) % 2; x < width; x += 2) p.set(x, y);
    return p;
}

Picture noise(uint32_t width, uint32_t height, uint32_t seed) {
    Picture p("noise " + std::to_string(width), width, height);
    std::mt19937 rng(seed);
    // This fills the padding bits past the width too, 3 a row at width 517, so rows can only be
    // compared under a mask.
    for (auto &b : p.bits) b = uint8_t(rng());
    return p;
}

struct Layout {
    uint32_t rowsPerStrip = 0; // 0: one strip
    uint16_t fillOrder = FILLORDER_MSB2LSB;
};

// A Group 4 page at 200 dots per inch.
bool writePage(TIFF *tif, const Picture &p, const Layout &layout) {
    // Min-is-white gives 0 the meaning white, which matches Picture, so its bits are passed on
    // without inversion.
    oracle::PictureTags t = oracle::pictureOf(p.width, p.height, 1, 1, PHOTOMETRIC_MINISWHITE);
    t.compression = COMPRESSION_CCITTFAX4;
    t.orientation = 0;
    t.fillOrder = layout.fillOrder;
    t.rowsPerStrip = layout.rowsPerStrip;
    t.xResolution = t.yResolution = 200;
    const size_t rowBytes = p.rowBytes();
    return oracle::writePicture(tif, t, [&](uint32_t y, uint16_t) {
        return std::vector<uint8_t>(p.bits.begin() + long(y * rowBytes), p.bits.begin() + long((y + 1) * rowBytes));
    });
}

// Writes all pages into one file with the same layout. An empty result means failure, which the
// test asserts against before delivering anything.
std::vector<uint8_t> writeWithLibtiff(const std::vector<Picture> &pages, const Layout &layout) {
    oracle::quietLibtiff();
    oracle::TempTiff file('I');
    if (!file.tif()) return {};
    for (const Picture &p : pages)
        if (!writePage(file.tif(), p, layout)) return {};
    return file.bytes();
}

// Every page of the file through the reference host: the table-driven path
// through deliverAll, the bit-at-a-time one through a Document of its own.
std::vector<refhost::DeliveredPage> deliver(const std::vector<uint8_t> &file, int32_t exactBits, std::string &problems) {
    std::vector<refhost::DeliveredPage> pages;
    if (exactBits == 0) {
        refhost::DeliveredDocument doc =
            refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromBytes(file), {}, {}, &problems);
        return doc.pages;
    }
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    // A failed open gives no pages and leaves problems untouched, so it is the caller's page count
    // that reports it.
    if (!doc.open()) return pages;
    // Set before the first object is asked for, so that no page is begun in the other mode. Any
    // nonzero exactBits ends up as 1 here.
    doc.source()->exactBits = 1;
    // The limit ends the loop even if the end object never comes.
    for (int32_t objects = 0; objects < 1000; ++objects) {
        int32_t kind = 0;
        SrcObject *o = doc.nextObject(&kind);
        if (o == nullptr || kind == SRC_OBJECT_END) break;
        if (kind != SRC_OBJECT_PAGE_IMAGE) continue;
        auto *image = reinterpret_cast<SrcImageObject *>(o);
        // One row more than the height is asked for, so that the results also hold the call after
        // the last row, which expectSamePixels wants to be -1.
        pages.push_back(doc.takeRows(image, image->height + 1));
    }
    doc.close();
    // Read after close, so that anything noted during closing is included.
    problems = doc.services().problems();
    return pages;
}

// Rows equal over the picture's width (the bits past it are padding).
void expectSamePixels(const refhost::DeliveredPage &got, const uint8_t *want, uint32_t width, uint32_t height,
                      const std::string &what) {
    // A failing ASSERT leaves only this helper, and the calling test goes on to its next page. The
    // sizes are asserted first because the row offsets below rely on them.
    ASSERT_EQ(uint32_t(got.width), width) << what;
    ASSERT_EQ(uint32_t(got.height), height) << what;
    EXPECT_TRUE(got.complete) << what;
    const uint32_t rowBytes = (width + 7) / 8;
    ASSERT_EQ(uint32_t(got.rowBytes), rowBytes) << what;
    // Keeps the used bits of the last byte: width 1727 gives 0xFE, width 1 gives 0x80, and a
    // multiple of 8 gives 0xFF through the outer remainder.
    const uint8_t lastMask = uint8_t(0xFF << ((8 - width % 8) % 8));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *g = got.pixels.data() + size_t(y) * rowBytes;
        const uint8_t *w = want + size_t(y) * rowBytes;
        // Whole bytes are compared first and the last one under the mask. A width of 0 would wrap
        // rowBytes - 1.
        const bool same = std::equal(g, g + rowBytes - 1, w) && (g[rowBytes - 1] & lastMask) == (w[rowBytes - 1] & lastMask);
        ASSERT_TRUE(same) << what << ": first difference in row " << y;
    }
    // After the last row every call returns -1.
    ASSERT_FALSE(got.results.empty()) << what;
    EXPECT_EQ(got.results.back(), -1) << what;
}

struct WrittenCase {
    std::vector<Picture> pages;
    Layout layout;
};

std::string describe(const WrittenCase &c) {
    std::string s;
    for (const Picture &p : c.pages) s += (s.empty() ? "" : " + ") + p.name;
    return s + ", rows per strip " + std::to_string(c.layout.rowsPerStrip) + ", fill order " +
           std::to_string(c.layout.fillOrder);
}

} // namespace

TEST(G4VsLibtiff, PicturesLibtiffWrote) {
    // An empty layout means one strip, most significant bit first. With 7 rows per strip, 40 rows
    // make five full strips and one of 5; with 1, every row is coded against an imaginary white
    // line, since each strip is coded on its own.
    const std::vector<WrittenCase> cases = {
        {{allOf(1728, 40, false)}, {}},
        {{allOf(1728, 40, true)}, {7}},
        {{randomRuns(3000, 120, 1)}, {}},
        {{randomRuns(3000, 300, 2)}, {100}},
        {{randomRuns(2601, 90, 3)}, {1}},
        {{documentPage(1728, 2200, 4)}, {}},                      // one strip of about 48 kB
        {{documentPage(1728, 2200, 5)}, {64, FILLORDER_LSB2MSB}},
        {{documentPage(2592, 3300, 6)}, {}},
        {{driftingEdges(1727, 400, 7)}, {}},
        {{driftingEdges(13, 300, 8)}, {7}},
        {{pixelColumns(1001, 60)}, {}},
        {{pixelColumns(1, 50), noise(1, 300, 9)}, {}},
        {{noise(517, 500, 10)}, {}},                              // one strip of about 68 kB
        {{noise(2000, 300, 11)}, {60, FILLORDER_LSB2MSB}},        // five strips of about 32 kB
        {{documentPage(1728, 1100, 12), allOf(100, 10, false), randomRuns(700, 50, 13)}, {16}},
    };
    for (const WrittenCase &c : cases) {
        const std::string what = describe(c);
        const auto file = writeWithLibtiff(c.pages, c.layout);
        ASSERT_FALSE(file.empty()) << what;
        // Both paths decode the same bytes, so a failure on just one of them points to that path
        // and not to the file.
        for (int32_t exact : {0, 1}) {
            std::string problems;
            const auto pages = deliver(file, exact, problems);
            const std::string run = what + (exact ? " (bit at a time)" : " (table-driven)");
            ASSERT_EQ(pages.size(), c.pages.size()) << run;
            for (size_t i = 0; i < pages.size(); ++i)
                expectSamePixels(pages[i], c.pages[i].bits.data(), c.pages[i].width, c.pages[i].height,
                                 run + ", page " + std::to_string(i + 1));
            EXPECT_EQ(problems, "") << run;
        }
    }
}

TEST(G4VsLibtiff, CorpusGroup4PagesAsLibtiffDecodesThem) {
    TIFSRC_REQUIRE_CORPUS();
    oracle::quietLibtiff();
    const std::string dir = testpaths::corpusDir();
    size_t compared = 0;
    for (const char *name : {"peer-a/testfax4.tiff", "peer-b/g4-fillorder-test.tif", "peer-b/hopper_g4.tif"}) {
        const std::string path = dir + "/" + name;
        const auto file = refhost::readFileBytes(path);
        ASSERT_FALSE(file.empty()) << path;
        TIFF *tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr) << path;
        std::vector<oracle::OraclePage> want;
        // TIFFOpen has already read the first directory, so it must be taken before
        // TIFFReadDirectory moves on.
        do {
            want.push_back(oracle::readPage(tif, TIFFCurrentDirectory(tif)));
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        for (int32_t exact : {0, 1}) {
            std::string problems;
            const auto pages = deliver(file, exact, problems);
            ASSERT_EQ(pages.size(), want.size()) << path;
            for (size_t i = 0; i < want.size(); ++i) {
                // Pages are matched by position, so pages of other compressions count in the size
                // check above but are not compared.
                if (want[i].compression != COMPRESSION_CCITTFAX4) continue;
                ASSERT_TRUE(want[i].decoded) << path << ": " << want[i].why;
                expectSamePixels(pages[i], want[i].rows.data(), want[i].width, want[i].height,
                                 path + (exact ? " (bit at a time)" : " (table-driven)"));
                ++compared;
            }
            EXPECT_EQ(problems, "") << path;
        }
    }
    // Three files on two paths make six when each holds one Group 4 page. Without this count the
    // test would pass even if the filter skipped every page.
    EXPECT_EQ(compared, 6u);
}
