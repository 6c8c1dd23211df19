// libtiff as the oracle: reads the pages of a file as the plug-in must
// deliver them (rows top first, flipped for bottom-up pages, samples the
// plug-in does not deliver dropped).  libtiff_writer.h writes the pictures.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libtiff_writer.h"
#include "reference_host.h"

namespace oracle {

// One page as libtiff decodes it, in the form the plug-in delivers.
struct OraclePage {
    bool decoded = false;
    std::string why; // when not decoded
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, photometric = 0, bitsPerSample = 0, samples = 0, orientation = 1;
    uint16_t planar = 1;
    bool unassociatedAlpha = false; // libtiff's RGBA interface multiplies colours by such an alpha
    int32_t rowBytes = 0;       // delivered row
    std::vector<uint8_t> rows;  // height * rowBytes, top row first
    std::vector<uint8_t> colormap; // 3 bytes per colour (high bytes), photometric 3 only
};

// Keeps the first `kept` samples of each stored pixel of `samples`.
inline std::vector<uint8_t> dropSamples(const std::vector<uint8_t> &stored, uint32_t width, int bits, int samples,
                                        int kept) {
    const int32_t outBytes = int32_t((uint64_t(width) * bits * kept + 7) / 8);
    std::vector<uint8_t> out(size_t(outBytes), 0);
    uint64_t outBit = 0;
    for (uint32_t x = 0; x < width; ++x)
        for (int s = 0; s < kept; ++s)
            for (int b = 0; b < bits; ++b, ++outBit) {
                const uint64_t inBit = (uint64_t(x) * samples + s) * bits + b;
                if ((stored[inBit / 8] >> (7 - inBit % 8)) & 1) out[outBit / 8] |= uint8_t(0x80 >> (outBit % 8));
            }
    return out;
}

// The mapping the plug-in delivers new layouts by, written out plainly:
// 16-bit grey as its high byte and 16-bit colour (and grey in a plane beside
// others) as v * 255 / 65535 rounded, as libtiff's RGBA interface shows them;
// CMYK as the colour each ink and the black ink leave.
inline uint32_t eightBitsOf(uint32_t v, bool colour) { return colour ? (v * 255 + 32767) / 65535 : v >> 8; }
inline uint32_t colourOfInk(uint32_t ink, uint32_t black) { return (255 - ink) * (255 - black) / 255; }

// Sample s of a row of `bits`-bit samples as libtiff gives it (16-bit
// samples in the machine's order).
inline uint32_t sampleAt(const std::vector<uint8_t> &row, int bits, uint64_t s) {
    if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, row.data() + 2 * s, 2);
        return v;
    }
    const uint64_t bit = s * uint64_t(bits);
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Pixel values of `bits` each, most significant first; the bits past the
// last pixel are 0.
inline std::vector<uint8_t> packPixels(const std::vector<uint32_t> &values, int bits) {
    std::vector<uint8_t> out((values.size() * bits + 7) / 8, 0);
    for (size_t i = 0; i < values.size(); ++i)
        for (int b = 0; b < bits; ++b)
            if ((values[i] >> (bits - 1 - b)) & 1) out[(i * bits + b) / 8] |= uint8_t(0x80 >> ((i * bits + b) % 8));
    return out;
}

// Where a page's stored samples are and what each delivered pixel is made of.
struct StoredLayout {
    int bits = 1, samples = 1, channels = 1; // channels: 3 RGB, 4 CMYK, 1 otherwise
    bool planes = false, rounded16 = false, cmyk = false, mirrored = false;
    int deliveredBits = 1; // per pixel
};

// The delivered samples of pixel x (0-255 each for colour pages, the pixel
// value otherwise) from the stored row(s) of one row.
inline std::vector<uint32_t> pixelOf(const StoredLayout &l, const std::vector<std::vector<uint8_t>> &rows, uint32_t x) {
    std::vector<uint32_t> v(size_t(l.channels));
    for (int c = 0; c < l.channels; ++c)
        v[c] = l.planes ? sampleAt(rows[c], l.bits, x) : sampleAt(rows[0], l.bits, uint64_t(x) * l.samples + c);
    if (l.bits == 16)
        for (uint32_t &s : v) s = eightBitsOf(s, l.rounded16);
    if (l.cmyk) v = {colourOfInk(v[0], v[3]), colourOfInk(v[1], v[3]), colourOfInk(v[2], v[3])};
    return v;
}

// One delivered row from the stored row(s), by the rules above.
inline std::vector<uint8_t> deliveredRow(const StoredLayout &l, const std::vector<std::vector<uint8_t>> &rows,
                                         uint32_t width) {
    std::vector<uint32_t> values;
    for (uint32_t x = 0; x < width; ++x) {
        const std::vector<uint32_t> v = pixelOf(l, rows, l.mirrored ? width - 1 - x : x);
        values.insert(values.end(), v.begin(), v.end());
    }
    return packPixels(values, l.deliveredBits == 24 ? 8 : l.deliveredBits);
}

// Bit `b` of `from` set into bit `to` of `out` (most significant first).
inline void copyBit(const uint8_t *from, uint64_t b, uint8_t *out, uint64_t to) {
    const uint8_t mask = uint8_t(0x80 >> (to % 8));
    if ((from[b / 8] >> (7 - b % 8)) & 1) out[to / 8] |= mask;
    else out[to / 8] &= uint8_t(~mask);
}

// The stored rows of a tiled page's plane, every tile read by libtiff and
// its rows put side by side, cut to the image: the bits past the image in a
// row's last byte are those the last tile holds there (0 past its row).
// False when libtiff cannot read a tile.
inline bool rowsFromTiles(TIFF *tif, uint32_t width, uint32_t height, uint64_t pixelBits, uint16_t plane,
                          std::vector<std::vector<uint8_t>> &rows) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    if (tw == 0 || tl == 0) return false;
    const uint64_t rowBits = (uint64_t(width) * pixelBits + 7) / 8 * 8, tileRowBytes = (tw * pixelBits + 7) / 8;
    std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)) + 16);
    for (uint32_t y0 = 0; y0 < height; y0 += tl)
        for (uint32_t x0 = 0; x0 < width; x0 += tw) {
            if (TIFFReadTile(tif, tile.data(), x0, y0, 0, plane) < 0) return false;
            const bool last = x0 + tw >= width;
            const uint64_t at = uint64_t(x0) * pixelBits;
            const uint64_t n = last ? std::min(rowBits - at, tileRowBytes * 8) : tw * pixelBits;
            for (uint32_t y = y0; y < height && y < y0 + tl; ++y) {
                const uint8_t *from = tile.data() + size_t(y - y0) * tileRowBytes;
                for (uint64_t b = 0; b < n; ++b) copyBit(from, b, rows[y].data(), at + b);
                for (uint64_t b = at + n; last && b < rowBits; ++b) rows[y][b / 8] &= uint8_t(~(0x80 >> (b % 8)));
            }
        }
    return true;
}

// Pixel access in the delivered forms: 1, 2, 4, 8 or 24 bits a pixel.
inline uint32_t deliveredPixel(const uint8_t *row, int bits, uint32_t x) {
    if (bits == 24) return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    const uint64_t bit = uint64_t(x) * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}
inline void setDeliveredPixel(uint8_t *row, int bits, uint32_t x, uint32_t v) {
    if (bits == 24) {
        row[3 * x] = uint8_t(v >> 16), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v);
        return;
    }
    const uint64_t bit = uint64_t(x) * bits;
    row[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
}

// A stored page (rows top first, as stored) turned as orientation 5 to 8
// defines it: stored row r is delivered column r (5, 8) or H - 1 - r (6, 7);
// stored column c is delivered row c (5, 6) or W - 1 - c (7, 8).
template <class Page>
void turnAsOriented(Page &p, int bits) {
    const uint32_t o = p.orientation, w = p.width, h = p.height;
    const int32_t storedBytes = p.rowBytes, rowBytes = int32_t((uint64_t(h) * bits + 7) / 8);
    std::vector<uint8_t> out(size_t(rowBytes) * w, 0);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const uint32_t x = o == 5 || o == 8 ? r : h - 1 - r;
            const uint32_t y = o == 5 || o == 6 ? c : w - 1 - c;
            setDeliveredPixel(out.data() + size_t(y) * rowBytes, bits, x,
                              deliveredPixel(p.rows.data() + size_t(r) * storedBytes, bits, c));
        }
    p.width = h;
    p.height = w;
    p.rowBytes = rowBytes;
    p.rows.swap(out);
}

// Reads directory `index` with libtiff, in the form the plug-in delivers it.
inline OraclePage readPage(TIFF *tif, tdir_t index) {
    OraclePage p;
    if (!TIFFSetDirectory(tif, index)) {
        p.why = "no such directory";
        return p;
    }
    uint16_t &planar = p.planar;
    uint16_t extraCount = 0, *extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra))
        p.unassociatedAlpha = std::count(extra, extra + extraCount, EXTRASAMPLE_UNASSALPHA) > 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric)) p.photometric = 0;
    StoredLayout l;
    l.bits = p.bitsPerSample;
    l.samples = p.samples;
    l.cmyk = p.photometric == PHOTOMETRIC_SEPARATED;
    // JPEG-coded YCbCr comes out of libjpeg as RGB, as the plug-in delivers it.
    const bool jpegYCbCr = p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR;
    if (jpegYCbCr) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.channels = l.cmyk ? 4 : p.photometric == PHOTOMETRIC_RGB || jpegYCbCr ? 3 : 1;
    l.rounded16 = l.channels == 3 || (planar == PLANARCONFIG_SEPARATE && p.samples > 1);
    l.planes = planar == PLANARCONFIG_SEPARATE && l.channels > 1;
    l.mirrored = p.orientation == ORIENTATION_TOPRIGHT || p.orientation == ORIENTATION_BOTRIGHT;
    l.deliveredBits = l.channels > 1 ? 24 : l.bits == 2 ? 4 : l.bits == 16 ? 8 : l.bits;
    if (p.samples < l.channels) {
        p.why = "fewer samples than delivered";
        return p;
    }
    if (planar == PLANARCONFIG_SEPARATE) l.samples = 1; // grey and palette pages: the first plane
    // Rows the plug-in delivers as stored are compared byte for byte, bits
    // past the last pixel too.
    const bool asStored = !l.mirrored && l.bits == l.deliveredBits / l.channels && l.samples == l.channels &&
                          !l.cmyk && planar == PLANARCONFIG_CONTIG;
    p.rowBytes = int32_t((uint64_t(p.width) * l.deliveredBits + 7) / 8);
    // Plane after plane: libtiff reads the rows of a compressed strip in order only.
    const size_t planes = l.planes ? size_t(l.channels) : 1;
    const tmsize_t scanline = TIFFScanlineSize(tif);
    std::vector<std::vector<std::vector<uint8_t>>> stored(size_t(p.height), std::vector<std::vector<uint8_t>>(planes));
    for (size_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < p.height; ++y) stored[y][plane].resize(size_t(scanline) + 16);
        if (TIFFIsTiled(tif)) {
            std::vector<std::vector<uint8_t>> rows(p.height);
            for (uint32_t y = 0; y < p.height; ++y) rows[y].swap(stored[y][plane]);
            const bool read = rowsFromTiles(tif, p.width, p.height, uint64_t(l.bits) * l.samples, uint16_t(plane), rows);
            for (uint32_t y = 0; y < p.height; ++y) rows[y].swap(stored[y][plane]);
            if (!read) {
                p.why = "libtiff cannot decode a tile";
                return p;
            }
            continue;
        }
        for (uint32_t y = 0; y < p.height; ++y)
            if (TIFFReadScanline(tif, stored[y][plane].data(), y, uint16_t(plane)) < 0) {
                p.why = "libtiff cannot decode row " + std::to_string(y);
                return p;
            }
    }
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < p.height; ++y) {
        if (asStored) rows.emplace_back(stored[y][0].begin(), stored[y][0].begin() + p.rowBytes);
        else rows.push_back(deliveredRow(l, stored[y], p.width));
    }
    if (p.orientation == ORIENTATION_BOTLEFT || p.orientation == ORIENTATION_BOTRIGHT)
        std::reverse(rows.begin(), rows.end());
    for (const auto &r : rows) p.rows.insert(p.rows.end(), r.begin(), r.end());
    if (p.orientation >= ORIENTATION_LEFTTOP && p.orientation <= ORIENTATION_LEFTBOT)
        turnAsOriented(p, l.deliveredBits);
    if (p.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            for (uint32_t i = 0; i < (1u << p.bitsPerSample); ++i) {
                p.colormap.push_back(uint8_t(red[i] >> 8));
                p.colormap.push_back(uint8_t(green[i] >> 8));
                p.colormap.push_back(uint8_t(blue[i] >> 8));
            }
            p.colormap.resize(size_t(3) << l.deliveredBits, 0); // 2-bit maps are padded to 16 entries with black
        }
    }
    p.decoded = true;
    return p;
}

// Pages whose delivery maps their samples or their order (16-bit, 2-bit,
// CMYK, separate planes, mirrored): their colours are also those of libtiff's
// RGBA interface, unless it multiplies them by an alpha sample.
inline bool shownAsRgba(const OraclePage &p) {
    const bool mapped = p.bitsPerSample == 16 || p.bitsPerSample == 2 || p.photometric == PHOTOMETRIC_SEPARATED ||
                        p.planar == PLANARCONFIG_SEPARATE || p.orientation == ORIENTATION_TOPRIGHT ||
                        p.orientation == ORIENTATION_BOTRIGHT;
    const bool multiplied = p.unassociatedAlpha && (p.photometric == PHOTOMETRIC_RGB || p.planar == PLANARCONFIG_SEPARATE);
    return mapped && p.orientation <= ORIENTATION_BOTLEFT && !multiplied;
}

// The colours a viewer shows for each pixel of a delivered page: its RGB
// samples, or its pixel values through its palette.
inline std::vector<uint8_t> shownColours(const refhost::DeliveredPage &page) {
    if (page.bitsPerPixel == 24) return page.pixels;
    std::vector<uint8_t> out;
    const int bits = page.bitsPerPixel;
    for (int32_t y = 0; y < page.height; ++y)
        for (int32_t x = 0; x < page.width; ++x) {
            const uint64_t bit = uint64_t(y) * page.rowBytes * 8 + uint64_t(x) * bits;
            const uint32_t v = (page.pixels[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            for (int c = 0; c < 3; ++c) out.push_back(3 * v + c < page.palette.size() ? page.palette[3 * v + c] : 0);
        }
    return out;
}

// The colours libtiff's RGBA interface shows, top row first; empty when it
// refuses the page.
inline std::vector<uint8_t> rgbaColours(TIFF *tif, tdir_t index) {
    uint32_t width = 0, height = 0;
    if (!TIFFSetDirectory(tif, index)) return {};
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> rgba(size_t(width) * height);
    if (!TIFFReadRGBAImageOriented(tif, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0)) return {};
    std::vector<uint8_t> out;
    for (uint32_t px : rgba) out.insert(out.end(), {uint8_t(TIFFGetR(px)), uint8_t(TIFFGetG(px)), uint8_t(TIFFGetB(px))});
    return out;
}

// The grey ramp a reader shows for 2^bits levels: 0 is black, or 0 is white.
// 2-bit pages have theirs padded to the 16 entries of 4-bit pixels, 16-bit
// pages the ramp of their 8-bit pixels.
inline std::vector<uint8_t> greyRamp(int bits, bool whiteAtZero) {
    if (bits == 16) bits = 8;
    const uint32_t n = 1u << bits;
    std::vector<uint8_t> out;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t grey = uint8_t(j * 255 / (n - 1));
        const uint8_t shown = whiteAtZero ? uint8_t(255 - grey) : grey;
        out.insert(out.end(), 3, shown);
    }
    if (bits == 2) out.resize(48, 0);
    return out;
}

} // namespace oracle
