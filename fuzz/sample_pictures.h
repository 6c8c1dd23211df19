// Generated pictures for the fault sweeps and the fuzzer's seed corpus: every
// compression the plug-in decodes, each pixel depth, several strips, several
// pages, both fill orders, bottom-up rows and the wrapped container.  The
// CCITT coders here are small and plain (T.4 code words read from
// tests/data/t4-codes.tsv); their output only has to be valid, the oracle tests
// check decoding against libtiff.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_paths.h"
#include "tiff_builder.h"

namespace samples {

// ---- CCITT coding ----------------------------------------------------------

class BitWriter {
public:
    void put(const std::string &code) {
        for (char c : code) putBit(c == '1');
    }
    void putBit(bool b) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(0x80 >> (used_ % 8));
        ++used_;
    }
    void align() { used_ = (used_ + 7) / 8 * 8; }
    size_t bitCount() const { return used_; }
    std::vector<uint8_t> take() {
        align();
        std::vector<uint8_t> out;
        out.swap(bytes_);
        used_ = 0;
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

// The run-length code words of ITU-T T.4, by colour (0 white, 1 black) and run.
struct RunCodes {
    std::map<int, std::string> terminating[2], makeup[2];
    bool loaded = false;

    static const RunCodes &get() {
        static const RunCodes codes = load();
        return codes;
    }
    static RunCodes load() {
        RunCodes c;
        std::ifstream in(testpaths::t4CodesPath());
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string colour, kind, bits;
            int run = 0;
            if (!(f >> colour >> kind >> run >> bits)) continue;
            for (int k = 0; k < 2; ++k) {
                bool mine = colour == "both" || (k == 0 ? colour == "white" : colour == "black");
                if (!mine) continue;
                (kind == "terminating" ? c.terminating[k] : c.makeup[k])[run] = bits;
            }
        }
        c.loaded = !c.terminating[0].empty() && !c.terminating[1].empty();
        return c;
    }
    // Writes nothing for a run the table lacks (the table failed to load).
    void run(BitWriter &w, int colour, int n) const {
        auto put = [&](const std::map<int, std::string> &codes, int length) {
            auto it = codes.find(length);
            if (it != codes.end()) w.put(it->second);
        };
        while (n >= 2560) {
            put(makeup[colour], 2560);
            n -= 2560;
        }
        if (n >= 64) {
            put(makeup[colour], n / 64 * 64);
            n %= 64;
        }
        put(terminating[colour], n);
    }
};

inline const char *kEOL = "000000000001";

using Pixels = std::vector<uint8_t>; // one byte per pixel: 0 white, 1 black

// Run lengths of a row, beginning with white (0 when the row begins black).
inline std::vector<int> runsOf(const Pixels &row) {
    std::vector<int> runs;
    int colour = 0, n = 0;
    for (uint8_t p : row) {
        if (p != colour) {
            runs.push_back(n);
            colour ^= 1;
            n = 0;
        }
        ++n;
    }
    runs.push_back(n);
    return runs;
}

// Modified Huffman (compression 2): every row byte-aligned, no EOL.
inline std::vector<uint8_t> codeMH(const std::vector<Pixels> &rows) {
    const RunCodes &codes = RunCodes::get();
    BitWriter w;
    for (const Pixels &row : rows) {
        std::vector<int> runs = runsOf(row);
        for (size_t i = 0; i < runs.size(); ++i) codes.run(w, int(i % 2), runs[i]);
        w.align();
    }
    return w.take();
}

// Group 3 one-dimensional: an EOL before every row; with fill bits (T4Options
// bit 2) every EOL ends on a byte boundary.
inline std::vector<uint8_t> codeG3(const std::vector<Pixels> &rows, bool fillBits) {
    const RunCodes &codes = RunCodes::get();
    BitWriter w;
    for (const Pixels &row : rows) {
        if (fillBits)
            while ((w.bitCount() + 12) % 8 != 0) w.putBit(false);
        w.put(kEOL);
        std::vector<int> runs = runsOf(row);
        for (size_t i = 0; i < runs.size(); ++i) codes.run(w, int(i % 2), runs[i]);
    }
    return w.take();
}

// One row coded two-dimensionally against `ref` (ITU-T T.6 modes).
inline void codeModes(BitWriter &w, const Pixels &ref, const Pixels &cur) {
    const RunCodes &codes = RunCodes::get();
    const int width = int(cur.size());
    auto at = [&](const Pixels &r, int x) { return x < 0 ? 0 : r[size_t(x)]; };
    // First change after `from` (a change at x: pixel x differs from pixel x - 1).
    auto nextChange = [&](const Pixels &r, int from) {
        for (int x = from + 1; x < width; ++x)
            if (at(r, x) != at(r, x - 1)) return x;
        return width;
    };
    int a0 = -1, colour = 0;
    while (a0 < width) {
        int a1 = nextChange(cur, a0);
        int b1 = nextChange(ref, a0);
        while (b1 < width && at(ref, b1) == colour) b1 = nextChange(ref, b1);
        int b2 = nextChange(ref, b1);
        int start = a0 < 0 ? 0 : a0;
        if (b2 < a1) {
            w.put("0001");
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            static const char *vertical[7] = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
            w.put(vertical[a1 - b1 + 3]);
            a0 = a1;
            colour ^= 1;
        } else {
            int a2 = nextChange(cur, a1);
            w.put("001");
            codes.run(w, colour, a1 - start);
            codes.run(w, colour ^ 1, a2 - a1);
            a0 = a2;
        }
    }
}

// Group 4 (ITU-T T.6), every row against the one above, the first against an
// all-white line; the data ends with an end-of-facsimile-block.
inline std::vector<uint8_t> codeG4(const std::vector<Pixels> &rows) {
    BitWriter w;
    if (rows.empty()) return w.take();
    Pixels ref(rows[0].size(), 0);
    for (const Pixels &cur : rows) {
        codeModes(w, ref, cur);
        ref = cur;
    }
    w.put(kEOL);
    w.put(kEOL);
    return w.take();
}

// Group 3 two-dimensional: an EOL before every row (with fill bits, ending
// on a byte boundary) and a tag bit: every k-th row is coded one-
// dimensionally (1), the others against the row above (0), the first against
// an all-white line.
inline std::vector<uint8_t> codeG3TwoD(const std::vector<Pixels> &rows, bool fillBits, int k = 4) {
    const RunCodes &codes = RunCodes::get();
    BitWriter w;
    if (rows.empty()) return w.take();
    Pixels ref(rows[0].size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        if (fillBits)
            while ((w.bitCount() + 12) % 8 != 0) w.putBit(false);
        w.put(kEOL);
        const bool oneD = y % size_t(k) == 0;
        w.putBit(oneD);
        if (oneD) {
            std::vector<int> runs = runsOf(rows[y]);
            for (size_t i = 0; i < runs.size(); ++i) codes.run(w, int(i % 2), runs[i]);
        } else {
            codeModes(w, ref, rows[y]);
        }
        ref = rows[y];
    }
    return w.take();
}

// ---- Pictures --------------------------------------------------------------

// A bi-level picture with long runs, short runs and rows that begin black.
inline std::vector<Pixels> bilevel(int width, int height, int seed = 0) {
    std::vector<Pixels> rows(size_t(height), Pixels(size_t(width), 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The disc has a third of the height as its radius and is broken into dashes three
            // pixels wide. The rules are two full black rows in every eleven, a black column every
            // 23 pixels and a black first pixel in every third row. Rows that begin black make the
            // encoder write a white run of length 0 first. The seed shifts disc and rows, so that
            // pages or planes can differ.
            int dx = x - width / 2, dy = y - height / 2;
            bool disc = dx * dx + dy * dy < (height * height) / 9 && (x / 3 + y + seed) % 4 == 0;
            bool rule = (y + seed) % 11 < 2 || x % 23 == 5 || (x == 0 && y % 3 == 0);
            rows[size_t(y)][size_t(x)] = uint8_t(disc || rule);
        }
    return rows;
}

// 1-bit rows packed, black = 1 bits.
inline std::vector<uint8_t> packBilevel(const std::vector<Pixels> &rows) {
    std::vector<uint8_t> out;
    for (const Pixels &row : rows) {
        // Each row starts on a new byte, with the leftmost pixel in the high bit. A row of 13
        // pixels takes 2 bytes, and its last 3 bits stay 0.
        size_t n = (row.size() + 7) / 8;
        size_t base = out.size();
        out.resize(base + n, 0);
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x]) out[base + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    return out;
}

// Samples of bitsPerPixel (4, 8 or 24) packed row by row.
inline std::vector<uint8_t> samplesOf(int width, int height, int bitsPerPixel, int seed = 0) {
    // The rows are filled byte by byte without regard to sample borders, so other depths work too;
    // layoutFile passes 2, 32, 48 or 64 bits. The bits after the last pixel of a row are pattern
    // as well, not zeros: 21 pixels of 4 bits fill 11 bytes, and the last half byte belongs to no
    // pixel.
    const int rowBytes = (width * bitsPerPixel + 7) / 8;
    std::vector<uint8_t> out(size_t(rowBytes) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < rowBytes; ++i) {
            // Runs of equal bytes and literal stretches, for PackBits.
            uint8_t v = (i / 9 + y) % 3 == 0 ? uint8_t(0x40 + y % 7) : uint8_t(i * 31 + y * 17 + seed);
            out[size_t(y) * size_t(rowBytes) + size_t(i)] = v;
        }
    return out;
}

// The last strip holds only the rows that remain: 20 rows of 50 bytes at 6 rows a strip give 300,
// 300, 300 and 100 bytes. rowsPerStrip and rowBytes must be above 0, or the loop would not
// advance.
inline std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t> &data, size_t rowBytes, int rowsPerStrip) {
    std::vector<std::vector<uint8_t>> strips;
    size_t step = rowBytes * size_t(rowsPerStrip);
    for (size_t at = 0; at < data.size(); at += step)
        strips.emplace_back(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(std::min(data.size(), at + step)));
    return strips;
}

// The counterpart of split for rows that are not packed yet, since the CCITT encoder takes one
// byte per pixel. 30 rows at 8 a strip give strips of 8, 8, 8 and 6 rows.
inline std::vector<std::vector<Pixels>> splitRows(const std::vector<Pixels> &rows, int rowsPerStrip) {
    std::vector<std::vector<Pixels>> strips;
    for (size_t at = 0; at < rows.size(); at += size_t(rowsPerStrip))
        strips.emplace_back(rows.begin() + std::ptrdiff_t(at), rows.begin() + std::ptrdiff_t(std::min(rows.size(), at + size_t(rowsPerStrip))));
    return strips;
}

// Mirrors the bits of a byte, so 0x01 becomes 0x80 and 0x06 becomes 0x60. Applying it twice gives
// the byte back.
inline uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

enum class Coding { Raw, PackBits, MH, G3, G3Fill, G3TwoD, G3TwoDFill, G4 };

inline uint16_t compressionOf(Coding c) {
    switch (c) {
    case Coding::Raw: return 1;
    case Coding::PackBits: return 32773;
    case Coding::MH: return 2;
    case Coding::G3:
    case Coding::G3Fill:
    case Coding::G3TwoD:
    case Coding::G3TwoDFill: return 3;
    case Coding::G4: return 4;
    }
    return 1;
}

// What addPage needs to draw and code one page. A depth of 24 stands for three samples of 8 bits.
// The CCITT codings belong with 1 bit per pixel and LzwPredictor with 8 or 24.
struct PageDesign {
    int width = 40, height = 24, bitsPerPixel = 1;
    Coding coding = Coding::Raw;
    int rowsPerStrip = 0; // 0: one strip
    uint16_t photometric = 0;
    bool colormap = false;
    uint16_t fillOrder = 0, orientation = 0;
    int seed = 0;
};

// Adds one page to a file under construction.
inline void addPage(fixture::Tiff &tiff, const PageDesign &d) {
    fixture::PageSpec layout;
    layout.width = uint32_t(d.width);
    layout.height = uint32_t(d.height);
    layout.bitsPerSample = uint16_t(d.bitsPerPixel == 24 ? 8 : d.bitsPerPixel);
    layout.samples = uint16_t(d.bitsPerPixel == 24 ? 3 : 1);
    layout.photometric = d.bitsPerPixel == 24 ? 2 : d.colormap ? 3 : d.photometric;
    layout.compression = compressionOf(d.coding);
    const int rowsPerStrip = d.rowsPerStrip > 0 ? d.rowsPerStrip : d.height;
    if (d.rowsPerStrip > 0) layout.rowsPerStrip = uint32_t(d.rowsPerStrip);
    layout.fillOrder = d.fillOrder;
    layout.orientation = d.orientation;
    if (d.coding == Coding::G3) layout.t4Options = 0;
    if (d.coding == Coding::G3Fill) layout.t4Options = 4;
    if (d.coding == Coding::G3TwoD) layout.t4Options = 1;
    if (d.coding == Coding::G3TwoDFill) layout.t4Options = 5;
    if (d.colormap) {
        int n = 1 << d.bitsPerPixel;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i) layout.colormap.push_back(uint16_t((i * 4099 + c * 20000) & 0xFFFF));
    }
    if (d.bitsPerPixel == 1 && d.coding != Coding::Raw && d.coding != Coding::PackBits) {
        for (const auto &strip : splitRows(bilevel(d.width, d.height, d.seed), rowsPerStrip)) {
            switch (d.coding) {
            case Coding::MH: layout.strips.push_back(codeMH(strip)); break;
            case Coding::G3: layout.strips.push_back(codeG3(strip, false)); break;
            case Coding::G3Fill: layout.strips.push_back(codeG3(strip, true)); break;
            case Coding::G3TwoD: layout.strips.push_back(codeG3TwoD(strip, false)); break;
            case Coding::G3TwoDFill: layout.strips.push_back(codeG3TwoD(strip, true)); break;
            default: layout.strips.push_back(codeG4(strip)); break;
            }
        }
    } else {
        const size_t rowBytes = size_t(d.width * d.bitsPerPixel + 7) / 8;
        std::vector<uint8_t> data = d.bitsPerPixel == 1 ? packBilevel(bilevel(d.width, d.height, d.seed))
                                                        : samplesOf(d.width, d.height, d.bitsPerPixel, d.seed);
        for (auto &strip : split(data, rowBytes, rowsPerStrip))
            layout.strips.push_back(d.coding == Coding::PackBits ? fixture::packBits(strip, rowBytes) : strip);
    }
    if (d.fillOrder == 2)
        for (auto &strip : layout.strips)
            for (uint8_t &b : strip) b = reversed(b);
    fixture::addPage(tiff, layout);
}

// Builds a whole file in memory, its pages in the order of the list. 'I' and 'M' are TIFF's marks
// for little-endian and big-endian files.
inline std::vector<uint8_t> file(const std::vector<PageDesign> &pages, char byteOrder = 'I', bool wrapped = false) {
    fixture::Tiff tiff(byteOrder);
    if (wrapped) tiff.wrapped();
    for (const PageDesign &p : pages) addPage(tiff, p);
    return tiff.build();
}

struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The generated set: each compression and depth, several strips and pages.
inline std::vector<Sample> generated() {
    auto page = [](int w, int h, int bpp, Coding c, int rps = 0) {
        PageDesign d;
        d.width = w;
        d.height = h;
        d.bitsPerPixel = bpp;
        d.coding = c;
        d.rowsPerStrip = rps;
        return d;
    };
    std::vector<Sample> out;
    out.push_back({"raw_1bit_strips", file({page(13, 10, 1, Coding::Raw, 4)})});
    PageDesign palette4 = page(21, 9, 4, Coding::Raw, 4);
    palette4.colormap = true;
    out.push_back({"raw_4bit_palette", file({palette4}, 'M')});
    PageDesign grey = page(30, 12, 8, Coding::Raw, 5);
    grey.photometric = 1;
    grey.orientation = 4;
    out.push_back({"raw_8bit_bottom_up", file({grey})});
    out.push_back({"raw_rgb", file({page(17, 8, 24, Coding::Raw, 3)}, 'M')});
    out.push_back({"packbits_8bit_strips", file({page(50, 20, 8, Coding::PackBits, 6)})});
    PageDesign reversedBits = page(35, 14, 1, Coding::PackBits, 5);
    reversedBits.fillOrder = 2;
    out.push_back({"packbits_1bit_fill_order_2", file({reversedBits})});
    out.push_back({"mh_strips", file({page(64, 30, 1, Coding::MH, 8)})});
    out.push_back({"g3_eol", file({page(60, 20, 1, Coding::G3, 7)})});
    out.push_back({"g3_fill_bits", file({page(45, 16, 1, Coding::G3Fill)}, 'M')});
    out.push_back({"g3_two_dimensional", file({page(32, 10, 1, Coding::G3TwoD)})});
    PageDesign g3TwoDReversed = page(90, 20, 1, Coding::G3TwoDFill, 6);
    g3TwoDReversed.fillOrder = 2;
    out.push_back({"g3_two_dimensional_fill_bits_fill_order_2", file({g3TwoDReversed}, 'M')});
    out.push_back({"g4_strips", file({page(70, 33, 1, Coding::G4, 8)})});
    PageDesign g4Reversed = page(100, 12, 1, Coding::G4);
    g4Reversed.fillOrder = 2;
    out.push_back({"g4_fill_order_2", file({g4Reversed}, 'M')});
    out.push_back({"three_pages", file({page(13, 10, 1, Coding::Raw, 3), page(24, 9, 8, Coding::PackBits, 4),
                                        page(40, 18, 1, Coding::G4, 6)})});
    out.push_back({"wrapped_two_pages", file({page(16, 8, 1, Coding::MH), page(16, 8, 1, Coding::G4)}, 'I', true)});
    // One page more than the first directory table holds: the table grows.
    out.push_back({"sixty_five_pages", file(std::vector<PageDesign>(65, page(8, 2, 1, Coding::Raw)), 'M')});
    return out;
}

} // namespace samples
