// Fax pages made by real encoders (libtiff's tiffcp, Ghostscript) and
// compared with libtiff's decoding: the tools are run into a temporary
// directory, every page goes through the plug-in under the reference host's
// accounting with a report open, and every delivered row must equal
// libtiff's row over the page's width, with no row the data lacked.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "libtiff_pages.h"
#include "reference_host.h"

namespace faxpages {

// A directory of its own under the temporary directory, removed at the end.
class TempDir {
public:
    TempDir() {
        const char *base = std::getenv("TMPDIR");
        std::string name = std::string(base && *base ? base : P_tmpdir) + "/tifsrc-fax-XXXXXX";
        if (mkdtemp(name.data()) != nullptr) path_ = name;
    }
    ~TempDir() {
        std::error_code e;
        if (!path_.empty()) std::filesystem::remove_all(path_, e);
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// ---- Pictures libtiff writes ---------------------------------------------------

// A bi-level picture, one byte per pixel (1 = black).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    uint8_t &at(int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};

inline Picture blank(int w, int h, uint8_t v) { return Picture{w, h, std::vector<uint8_t>(size_t(w) * size_t(h), v)}; }

// Rows of random runs of every length, many beyond 2560.
inline Picture randomRuns(std::mt19937 &rng, int w, int h) {
    Picture p = blank(w, h, 0);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        uint8_t v = uint8_t(rng() % 2);
        while (x < w) {
            const int kind = int(rng() % 6);
            int run = kind == 0 ? int(rng() % 6000) : kind == 1 ? int(rng() % 300) : 1 + int(rng() % 70);
            for (int i = 0; i < run && x < w; ++i) p.at(x++, y) = v;
            v ^= 1;
        }
    }
    return p;
}

// Something like a typed page: lines of "letters" separated by white.
inline Picture documentLike(std::mt19937 &rng, int w, int h) {
    Picture p = blank(w, h, 0);
    for (int y = 0; y < h; ++y) {
        if ((y / 12) % 3 == 2) continue; // line gap
        int x = 40;
        while (x < w - 40) {
            const int letter = 3 + int(rng() % 9);
            for (int i = 0; i < letter && x < w; ++i, ++x)
                if (rng() % 3 != 0) p.at(x, y) = 1;
            x += 2 + int(rng() % (rng() % 7 == 0 ? 30 : 5));
        }
    }
    return p;
}

struct Coding {
    const char *name;
    uint16_t compression;
    uint32_t g3options; // for COMPRESSION_CCITTFAX3
};

struct Layout {
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint32_t rowsPerStrip = 0; // 0: one strip
};

inline bool writeTiff(const std::string &path, const Picture &p, const Coding &c, const Layout &l) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    if (c.compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, c.g3options);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip ? l.rowsPerStrip : uint32_t(p.height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> line(size_t((p.width + 7) / 8));
    bool ok = true;
    for (int y = 0; y < p.height && ok; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y)) line[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        ok = TIFFWriteScanline(t, line.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

// ---- Tools, libtiff's decoding and the plug-in's --------------------------------

using oracle::run;

inline std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Every page of a file as libtiff decodes it.
inline std::vector<oracle::OraclePage> libtiffPages(const std::string &path) {
    oracle::quietLibtiff();
    std::vector<oracle::OraclePage> pages;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return pages;
    do {
        pages.push_back(oracle::readPage(tif, TIFFCurrentDirectory(tif)));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

struct Delivery {
    std::vector<refhost::DeliveredPage> pages;
    std::vector<int32_t> rowsLacking; // per page, from the report
    std::string problems;             // the accounting's
};

// Every page through the plug-in linked into the test, on the table-driven
// or the bit-at-a-time path, with a report open.
inline Delivery deliver(const std::vector<uint8_t> &file, bool exact) {
    Delivery out;
    SrcReport report{};
    report.size = sizeof report;
    {
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
        doc.docInfo().reportKey = SRC_REPORT_KEY;
        doc.docInfo().reportCheck = ~uint32_t(SRC_REPORT_KEY);
        doc.docInfo().report = &report;
        if (doc.open()) {
            doc.source()->exactBits = exact ? 1 : 0;
            for (int32_t objects = 0; objects < 1000; ++objects) {
                int32_t kind = 0;
                SrcObject *o = doc.nextObject(&kind);
                if (o == nullptr || kind == SRC_OBJECT_END) break;
                if (kind != SRC_OBJECT_PAGE_IMAGE) continue;
                auto *image = reinterpret_cast<SrcImageObject *>(o);
                out.pages.push_back(doc.takeRows(image, image->height + 1));
                out.rowsLacking.push_back(report.rowsLacking);
            }
        }
        doc.close();
        // The host's words as the reference host checks them.
        doc.docInfo().reportKey = 0;
        doc.docInfo().reportCheck = 0;
        doc.docInfo().report = nullptr;
        out.problems = doc.problems();
    }
    return out;
}

// The first row that differs over the width (bits past it are padding), -1
// when none does.
inline int32_t firstDifference(const refhost::DeliveredPage &got, const oracle::OraclePage &want) {
    const uint32_t rowBytes = (want.width + 7) / 8;
    const uint8_t lastMask = uint8_t(0xFF << ((8 - want.width % 8) % 8));
    for (uint32_t y = 0; y < want.height; ++y) {
        const uint8_t *g = got.pixels.data() + size_t(y) * rowBytes;
        const uint8_t *w = want.rows.data() + size_t(y) * rowBytes;
        if (std::memcmp(g, w, rowBytes - 1) != 0 || (g[rowBytes - 1] & lastMask) != (w[rowBytes - 1] & lastMask))
            return int32_t(y);
    }
    return -1;
}

// The file's pages, both paths, against libtiff; returns the bi-level pages compared.
inline size_t expectLibtiffsPixels(const std::string &path, const std::string &what) {
    const std::vector<oracle::OraclePage> want = libtiffPages(path);
    const std::vector<uint8_t> file = refhost::readFileBytes(path);
    EXPECT_FALSE(want.empty()) << what << ": libtiff cannot open " << path;
    EXPECT_FALSE(file.empty()) << what;
    size_t compared = 0;
    for (bool exact : {false, true}) {
        const std::string way = what + (exact ? " (bit at a time)" : " (table-driven)");
        const Delivery got = deliver(file, exact);
        EXPECT_EQ(got.problems, "") << way;
        EXPECT_EQ(got.pages.size(), want.size()) << way;
        for (size_t i = 0; i < want.size() && i < got.pages.size(); ++i) {
            const std::string page = way + ", page " + std::to_string(i + 1);
            EXPECT_TRUE(want[i].decoded) << page << ": " << want[i].why;
            if (!want[i].decoded) continue;
            EXPECT_EQ(uint32_t(got.pages[i].width), want[i].width) << page;
            EXPECT_EQ(uint32_t(got.pages[i].height), want[i].height) << page;
            if (uint32_t(got.pages[i].height) != want[i].height || uint32_t(got.pages[i].width) != want[i].width) continue;
            EXPECT_TRUE(got.pages[i].complete) << page;
            EXPECT_EQ(got.rowsLacking[i], 0) << page << ": rows the data did not supply";
            EXPECT_EQ(firstDifference(got.pages[i], want[i]), -1) << page << ": first row that differs from libtiff's";
            ++compared;
        }
    }
    return compared;
}

// A text page in PostScript: letters of several sizes, rules and a grey box
// (halftoned on a bi-level page), so that every mode and run length occurs.
inline const char *kTextPage = R"(%!PS
/F { findfont exch scalefont setfont } bind def
/lines { 0 1 30 { /i exch def 40 760 i 24 mul sub moveto
  (The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLM) show } for } def
11 /Times-Roman F lines
0.5 setgray 300 500 200 120 rectfill 0 setgray
2 setlinewidth 40 100 moveto 555 100 lineto stroke
28 /Helvetica-Bold F 60 60 moveto (FACSIMILE 2-D) show
showpage
)";

// Ghostscript renders the text page on an A4 page through a fax device.
inline bool ghostscriptPage(const TempDir &dir, const std::string &device, const std::string &resolution,
                            const std::string &out) {
    const std::string ps = dir.file("page.ps");
    if (FILE *f = std::fopen(ps.c_str(), "w")) {
        std::fputs(kTextPage, f);
        std::fclose(f);
    }
    return run("gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE=a4 -dFIXEDMEDIA -sDEVICE=" + device + " -r" + resolution +
               " -sOutputFile=" + quoted(out) + " " + quoted(ps));
}

} // namespace faxpages
