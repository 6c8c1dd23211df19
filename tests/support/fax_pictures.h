// Bi-level pictures for the fax oracle tests: random runs and typed-looking
// pages that libtiff codes in every CCITT scheme, and a text page that
// Ghostscript renders through its fax devices.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "libtiff_writer.h"

namespace faxpages {

using oracle::run;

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

// The picture as libtiff codes it, at 204 by 196 dots per inch.
inline bool writeTiff(const std::string &path, const Picture &p, const Coding &c, const Layout &l) {
    oracle::PictureTags t = oracle::pictureOf(uint32_t(p.width), uint32_t(p.height), 1, 1, l.photometric);
    t.compression = c.compression;
    t.g3Options = c.g3options;
    t.orientation = 0;
    t.fillOrder = l.fillOrder;
    t.rowsPerStrip = l.rowsPerStrip;
    t.xResolution = 204;
    t.yResolution = 196;
    return oracle::writePictureFile(path, t, [&](uint32_t y, uint16_t) {
        std::vector<uint8_t> line(size_t((p.width + 7) / 8), 0);
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, int(y))) line[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        return line;
    });
}

inline std::string quoted(const std::string &s) { return "'" + s + "'"; }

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
