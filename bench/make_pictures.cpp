// Writes the generated benchmark pictures with libtiff: a bi-level page of
// random runs in every compression tifsrc reads, photograph-like 8-bit grey
// and RGB pictures, uncompressed and PackBits, the same pictures in 16
// bits, CMYK and separate planes, and the picture classes of larger grey
// and RGB, palette, alpha and FillOrder 2 pages.  Deterministic: the same files come out on
// every machine.
//
//   tifsrc_bench_pictures OUTPUT_DIR
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A small fixed-seed generator, so that the pictures do not depend on the C library.
struct Lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// What a page stores beyond its samples: alpha or other samples after the
// colour ones, the bits of each byte in reverse order, a ColorMap.
struct Extras {
    uint16_t extraSamples = 0;  // unassociated alpha, the last samples of each pixel
    bool fillOrderReversed = false;
    const std::vector<uint16_t> *colorMap = nullptr; // red, green, blue, 2^bits entries each
};

// Pixels are given contiguous (16-bit samples in the machine's order);
// photometric 0 chooses grey, white-is-zero bi-level or RGB by the samples.
bool writePage(const std::string &path, uint32_t width, uint32_t height, uint16_t bitsPerSample, uint16_t samples,
               uint16_t compression, uint32_t rowsPerStrip, const std::vector<uint8_t> &pixels,
               uint16_t photometric = 0, bool planes = false, const Extras &extras = {}) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    if (extras.extraSamples > 0) {
        const std::vector<uint16_t> kinds(extras.extraSamples, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extras.extraSamples, kinds.data());
    }
    if (extras.fillOrderReversed) TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    if (extras.colorMap) {
        const size_t n = size_t(1) << bitsPerSample;
        const uint16_t *map = extras.colorMap->data();
        TIFFSetField(tif, TIFFTAG_COLORMAP, map, map + n, map + 2 * n);
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (photometric == 0) {
        const int colours = samples - extras.extraSamples;
        photometric = colours == 3 ? PHOTOMETRIC_RGB : bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    }
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0u); // one-dimensional
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const size_t rowBytes = (static_cast<size_t>(width) * bitsPerSample * samples + 7) / 8;
    bool ok = true;
    std::vector<uint8_t> row(rowBytes);
    if (planes) {
        // Plane after plane: each row of plane c takes sample c of every pixel.
        const size_t sampleBytes = bitsPerSample / 8;
        for (uint16_t c = 0; c < samples && ok; ++c)
            for (uint32_t y = 0; y < height && ok; ++y) {
                for (uint32_t x = 0; x < width; ++x)
                    std::memcpy(row.data() + x * sampleBytes, pixels.data() + y * rowBytes + (x * samples + c) * sampleBytes,
                                sampleBytes);
                ok = TIFFWriteScanline(tif, row.data(), y, c) == 1;
            }
        TIFFClose(tif);
        return ok;
    }
    for (uint32_t y = 0; y < height && ok; ++y) {
        row.assign(pixels.begin() + y * rowBytes, pixels.begin() + (y + 1) * rowBytes);
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// Bi-level rows of random runs.  Most rows follow the row above with every
// edge moved by at most one pixel (as the strokes of a scanned page do), the
// others are drawn afresh, so that both the vertical and the horizontal
// modes of Group 4 get their share.
std::vector<uint8_t> randomRuns(uint32_t width, uint32_t height) {
    Lcg rng{0x5EED0001u};
    const size_t rowBytes = (width + 7) / 8;
    std::vector<uint8_t> pixels(rowBytes * height, 0);
    std::vector<int> edges, next;
    for (uint32_t y = 0; y < height; ++y) {
        if (edges.empty() || rng.below(8) == 0) {
            edges.clear();
            int x = rng.below(40);
            while (x < static_cast<int>(width)) {
                edges.push_back(x);
                // Short runs mostly, now and then a long one.
                x += rng.below(6) == 0 ? 20 + rng.below(200) : 1 + rng.below(12);
            }
        } else {
            next.clear();
            for (int e : edges) {
                int moved = e + rng.below(3) - 1;
                if (moved < 0) moved = 0;
                if (!next.empty() && moved <= next.back()) moved = next.back() + 1;
                if (moved < static_cast<int>(width)) next.push_back(moved);
            }
            edges.swap(next);
        }
        uint8_t *row = pixels.data() + y * rowBytes;
        for (size_t i = 0; i < edges.size(); i += 2) {
            int end = i + 1 < edges.size() ? edges[i + 1] : static_cast<int>(width);
            for (int x = edges[i]; x < end; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    return pixels;
}

// Photograph-like samples: smooth shading with fine texture and noise, and a
// band of flat, posterised "sky" at the top where PackBits finds its runs.
uint8_t photoSample(uint32_t x, uint32_t y, uint32_t width, uint32_t height, int channel, Lcg &rng) {
    double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
    double phase = channel * 1.7;
    if (fy < 0.25) {
        double v = 150 + 80 * fy + 30 * std::sin(6 * fx + phase);
        return static_cast<uint8_t>(static_cast<int>(v) & ~15);
    }
    double v = 110 + 70 * std::sin(9 * fx + phase) * std::cos(7 * fy - phase) + 30 * std::sin(90 * fx * fy) +
               static_cast<double>(rng.below(17)) - 8;
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<uint8_t>(v);
}

std::vector<uint8_t> photo(uint32_t width, uint32_t height, int samples) {
    Lcg rng{0x5EED0002u + static_cast<uint64_t>(samples)};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * samples);
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c) pixels[i++] = photoSample(x, y, width, height, c, rng);
    return pixels;
}

// The same picture in 16-bit samples: each 8-bit value as the high byte, fine
// noise as the low one.
std::vector<uint8_t> widened(const std::vector<uint8_t> &pixels) {
    Lcg rng{0x5EED0003u};
    std::vector<uint8_t> out(pixels.size() * 2);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(pixels[i] << 8 | rng.below(256));
        std::memcpy(out.data() + 2 * i, &v, 2);
    }
    return out;
}

// CMYK inks of an RGB picture: black from the darkest channel, the rest
// what the colour lacks beyond it.
std::vector<uint8_t> inks(const std::vector<uint8_t> &rgb) {
    std::vector<uint8_t> out(rgb.size() / 3 * 4);
    for (size_t i = 0, o = 0; i + 2 < rgb.size(); i += 3, o += 4) {
        const uint8_t top = std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
        for (int c = 0; c < 3; ++c) out[o + c] = static_cast<uint8_t>(top - rgb[i + c]);
        out[o + 3] = static_cast<uint8_t>(255 - top);
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    const uint32_t faxWidth = 1728, faxHeight = 2292;
    const std::vector<uint8_t> runs = randomRuns(faxWidth, faxHeight);
    const struct {
        const char *name;
        uint16_t compression;
    } bilevel[] = {{"g4", COMPRESSION_CCITTFAX4},
                   {"g3", COMPRESSION_CCITTFAX3},
                   {"mh", COMPRESSION_CCITTRLE},
                   {"packbits", COMPRESSION_PACKBITS},
                   {"none", COMPRESSION_NONE}};
    for (const auto &b : bilevel)
        ok &= writePage(dir + "/runs-" + b.name + "-1strip.tif", faxWidth, faxHeight, 1, 1, b.compression, faxHeight,
                        runs);

    const uint32_t photoWidth = 1600, photoHeight = 1200;
    for (int samples : {1, 3}) {
        const std::vector<uint8_t> pixels = photo(photoWidth, photoHeight, samples);
        const std::string base = dir + "/photo-" + (samples == 1 ? "grey8" : "rgb24");
        auto write = [&](const char *suffix, uint16_t compression, uint32_t rowsPerStrip) {
            return writePage(base + suffix, photoWidth, photoHeight, 8, static_cast<uint16_t>(samples), compression,
                             rowsPerStrip, pixels);
        };
        ok &= write("-none-strips.tif", COMPRESSION_NONE, 32);
        ok &= write("-packbits-strips.tif", COMPRESSION_PACKBITS, 32);
        // One strip of the whole picture: a reader that holds a strip holds the page.
        ok &= write("-packbits-1strip.tif", COMPRESSION_PACKBITS, photoHeight);
    }

    // The layouts tifsrc maps onto its delivered pixels.
    const std::vector<uint8_t> grey = photo(photoWidth, photoHeight, 1), rgb = photo(photoWidth, photoHeight, 3);
    const std::vector<uint8_t> grey16 = widened(grey), rgb16 = widened(rgb), cmyk = inks(rgb);
    const uint16_t none = COMPRESSION_NONE, packBits = COMPRESSION_PACKBITS;
    const struct {
        const char *name;
        const std::vector<uint8_t> &pixels;
        uint16_t bits, samples, photometric, compression;
        bool planes;
    } layouts[] = {
        {"grey16-none-strips", grey16, 16, 1, PHOTOMETRIC_MINISBLACK, none, false},
        {"grey16-packbits-strips", grey16, 16, 1, PHOTOMETRIC_MINISBLACK, packBits, false},
        {"rgb48-none-strips", rgb16, 16, 3, PHOTOMETRIC_RGB, none, false},
        {"rgb48-packbits-strips", rgb16, 16, 3, PHOTOMETRIC_RGB, packBits, false},
        {"cmyk32-none-strips", cmyk, 8, 4, PHOTOMETRIC_SEPARATED, none, false},
        {"cmyk32-packbits-strips", cmyk, 8, 4, PHOTOMETRIC_SEPARATED, packBits, false},
        {"rgb24-planes-none-strips", rgb, 8, 3, PHOTOMETRIC_RGB, none, true},
        {"rgb24-planes-packbits-strips", rgb, 8, 3, PHOTOMETRIC_RGB, packBits, true},
        {"rgb48-planes-none-strips", rgb16, 16, 3, PHOTOMETRIC_RGB, none, true},
    };
    for (const auto &l : layouts)
        ok &= writePage(dir + "/photo-" + l.name + ".tif", photoWidth, photoHeight, l.bits, l.samples, l.compression,
                        32, l.pixels, l.photometric, l.planes);
    // The picture classes at memory speed, each uncompressed and PackBits in
    // 16-row strips: large grey and RGB pictures, a palette picture, RGBA and
    // grey with alpha (the alpha dropped on delivery), and grey and bi-level
    // pages whose bytes hold their bits in reverse order (FillOrder 2).
    const std::vector<uint8_t> bigGrey = photo(2000, 3000, 1), bigRgb = photo(2000, 3000, 3);
    const std::vector<uint8_t> indices = photo(1000, 800, 1), rgba = photo(1000, 1500, 4), greyAlpha = photo(1000, 1500, 2);
    std::vector<uint16_t> colours(3 * 256);
    for (int i = 0; i < 256; ++i) {
        colours[i] = static_cast<uint16_t>(i * 257);
        colours[256 + i] = static_cast<uint16_t>((255 - i) * 257);
        colours[512 + i] = static_cast<uint16_t>((i * 7 & 255) * 257);
    }
    Extras palette, alpha, reversed;
    palette.colorMap = &colours;
    alpha.extraSamples = 1;
    reversed.fillOrderReversed = true;
    const struct {
        const char *name;
        uint32_t width, height;
        uint16_t bits, samples;
        const std::vector<uint8_t> &pixels;
        uint16_t photometric;
        const Extras &extras;
    } classes[] = {
        {"grey8", 2000, 3000, 8, 1, bigGrey, PHOTOMETRIC_MINISBLACK, {}},
        {"rgb24", 2000, 3000, 8, 3, bigRgb, PHOTOMETRIC_RGB, {}},
        {"palette8", 1000, 800, 8, 1, indices, PHOTOMETRIC_PALETTE, palette},
        {"rgba32", 1000, 1500, 8, 4, rgba, PHOTOMETRIC_RGB, alpha},
        {"greya16", 1000, 1500, 8, 2, greyAlpha, PHOTOMETRIC_MINISBLACK, alpha},
        {"grey8-fill2", 2000, 3000, 8, 1, bigGrey, PHOTOMETRIC_MINISBLACK, reversed},
        {"runs1-fill2", faxWidth, faxHeight, 1, 1, runs, PHOTOMETRIC_MINISWHITE, reversed},
    };
    for (const auto &c : classes)
        for (const auto &[suffix, compression] : {std::pair{"-none-16rows.tif", none}, std::pair{"-packbits-16rows.tif", packBits}})
            ok &= writePage(dir + "/picture-" + c.name + suffix, c.width, c.height, c.bits, c.samples, compression, 16,
                            c.pixels, c.photometric, false, c.extras);
    if (!ok) std::fprintf(stderr, "tifsrc_bench_pictures: could not write every picture to %s\n", dir.c_str());
    return ok ? 0 : 1;
}
