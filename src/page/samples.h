// The one place where stored samples become delivered ones.  Each pixel
// layout the page description settles (PixelLayout) has one loop that turns
// a stored row, or the rows of a separate-plane page's planes, into the
// delivered row; a mirrored page then has its delivered row reversed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "page/sample_formats.h"
#include "page/sample_vectors.h"
#include "directory/page_description.h"
#include "strip/strip_window.h"

namespace tifsrc {

// Where each delivered channel's samples stand: which plane's stored row,
// the first sample's offset in it and the distance from one pixel's sample
// to the next pixel's.
struct Placement {
    int32_t at[kMaxPlanes]{};    // the first sample (its high byte when 16-bit)
    int32_t plane[kMaxPlanes]{}; // 0 for contiguous samples
    int32_t step = 0;            // bytes; bits for 1-, 2- and 4-bit samples
};

// The wider layouts (sample_formats.h): each plane's stored row made 8-bit
// sample by sample, straight into the delivered row when that is all it
// takes, else into `rows` (a plane's row `rowSamples` apart), which the
// 8-bit rule `then` turns into the delivered row.
struct WideMap {
    int32_t bits = 8;          // of a stored sample
    int32_t rowSamples = 0;    // samples of one plane's stored row
    int32_t storedSamples = 1; // of one plane's pixel
    int32_t shownSamples = 1;  // of those, the ones shown (a floating-point page's range is theirs)
    PixelLayout then = PixelLayout::AsStored;
    uint8_t *rows = nullptr;
    Placement inRows;
    FloatLayout floats{};
    int32_t subsampling[2] = {1, 1};
    int32_t rowInBlock = 0;    // subsampled YCbCr: the luma row of the block the next row takes
    bool chromaPlanes = false; // subsampled YCbCr in planes: Cb and Cr rows of a sample every subsampling[0] pixels
    MapTables *tables = nullptr; // the page image's, set when it starts
};

struct SampleMap {
    PixelLayout layout = PixelLayout::AsStored;
    int32_t pixels = 0;
    int32_t channels = 1;  // samples of a delivered pixel: 3 for RGB, 1 otherwise
    int32_t planes = 1;
    int32_t keptBits = 0;  // FirstBits: bits of a delivered pixel
    int32_t rowBytes = 0;  // a delivered row
    Placement stored;
    // Rounded16: each plane's 16-bit samples, all rounded at once, into the
    // delivered row when they are all delivered, else into `rounded` (a
    // plane's row `pixels` apart), which `inRounded` places.
    int32_t wideSamples = 0; // of one plane's row
    uint8_t *rounded = nullptr;
    Placement inRounded;
    bool bigEndian = false;
    WideMap wide;
};

// The samples one loop reads: each channel's first and the step between pixels.
struct Samples {
    const uint8_t *in[kMaxPlanes];
    size_t step;
    int32_t pixels;
};

inline Samples samplesAt(const Placement &p, const uint8_t *const *rows, int32_t pixels) {
    Samples s{{}, size_t(p.step), pixels};
    for (int32_t c = 0; c < kMaxPlanes; ++c) s.in[c] = rows[p.plane[c]] + p.at[c];
    return s;
}

// The wider layouts whose stored samples are made 8-bit one by one.
inline bool widened(PixelLayout layout) {
    return layout == PixelLayout::Scaled || layout == PixelLayout::Indexed || layout == PixelLayout::Float;
}

// The 8-bit rule that follows a wider layout's own step: none when the
// samples it made are the delivered row.
inline PixelLayout thenOf(const PageDescription &page) {
    const bool separated = page.photometric == Photometric::Separated;
    const bool allDelivered = page.planes == 1 && page.storedSamples == (page.imageType == SRC_IMAGE_RGB ? 3 : 1);
    if (widened(page.layout)) return separated ? PixelLayout::Cmyk : allDelivered ? PixelLayout::AsStored : PixelLayout::FirstSamples;
    // YCbCr and L*a*b* planes are first interleaved.
    if ((page.layout == PixelLayout::YCbCr || page.layout == PixelLayout::Lab) && page.planes > 1)
        return PixelLayout::FirstSamples;
    return PixelLayout::AsStored;
}

// Bytes a page's map needs beside the stored rows: the rounded samples of a
// 16-bit page whose samples are not all delivered, the 8-bit samples of a
// wider layout that are not delivered as they are made.
inline int32_t mapScratchBytes(const PageDescription &page) {
    const bool allDelivered = page.planes == 1 && page.storedSamples == (page.imageType == SRC_IMAGE_RGB ? 3 : 1);
    if (thenOf(page) != PixelLayout::AsStored)
        return int32_t(int64_t(page.planes) * page.width * (widened(page.layout) ? page.storedSamples : 1));
    return page.layout == PixelLayout::Rounded16 && !allDelivered ? page.planes * page.storedRowBytes / 2 : 0;
}

// Channels of samples of `sampleBytes` (0: sub-byte), in planes or side by side.
inline Placement placementOf(const PageDescription &page, int32_t sampleBytes) {
    Placement p;
    const int32_t high = sampleBytes == 2 && !page.bigEndian ? 1 : 0;
    const bool planes = page.planes > 1;
    p.step = sampleBytes == 0 ? page.storedSamples * page.bitsPerSample : planes ? sampleBytes : page.storedSamples * sampleBytes;
    for (int32_t c = 0; c < kMaxPlanes; ++c) {
        p.plane[c] = planes && c < page.planes ? c : 0;
        p.at[c] = high + (planes ? 0 : c * sampleBytes);
    }
    return p;
}

// The wider layouts' part of a page's map.
inline WideMap wideMapOf(const PageDescription &page, uint8_t *scratch) {
    WideMap w;
    w.bits = page.bitsPerSample;
    w.storedSamples = page.storedSamples;
    w.rowSamples = int32_t(int64_t(page.width) * page.storedSamples);
    const int32_t colours = page.photometric == Photometric::Separated ? 4 : page.imageType == SRC_IMAGE_RGB ? 3 : 1;
    w.shownSamples = page.storedSamples < colours ? page.storedSamples : colours;
    w.then = thenOf(page);
    if (w.then != PixelLayout::AsStored) {
        w.rows = scratch;
        w.inRows = placementOf(page, 1);
    }
    // Byte planes stand a whole stored row's samples apart: a tile's, when
    // the map covers the image's part of a tile column.
    const int32_t sampleBytes = page.bitsPerSample / 8;
    const int32_t planeDistance = !page.wide.floatPredictor || sampleBytes == 0 ? 0
                                  : page.tileRowBytes > 0 ? page.tileRowBytes / sampleBytes
                                                          : int32_t(int64_t(page.width) * page.storedSamples);
    w.floats = FloatLayout{page.bitsPerSample / 8, page.bigEndian, page.wide.floatPredictor, planeDistance};
    w.subsampling[0] = page.subsampling[0];
    w.subsampling[1] = page.subsampling[1];
    w.chromaPlanes = page.wide.chromaRowBytes > 0;
    if (w.chromaPlanes) w.then = PixelLayout::AsStored; // read from the planes' rows as they stand
    return w;
}

// The map of a page; `scratch` holds mapScratchBytes(page) bytes.
inline SampleMap sampleMapOf(const PageDescription &page, uint8_t *scratch) {
    SampleMap m;
    m.layout = page.layout;
    m.pixels = page.width;
    m.channels = page.imageType == SRC_IMAGE_RGB ? 3 : 1;
    m.planes = page.planes;
    m.rowBytes = page.rowBytes;
    m.keptBits = page.bitsPerSample;
    m.bigEndian = page.bigEndian;
    m.stored = placementOf(page, page.bitsPerSample / 8);
    m.wideSamples = page.storedRowBytes / 2;
    if (mapScratchBytes(page) > 0) {
        m.rounded = scratch;
        m.inRounded = placementOf(page, 1);
    }
    if (page.layout >= PixelLayout::Scaled) m.wide = wideMapOf(page, scratch);
    return m;
}

// ---- One loop per layout.  Step 0 takes the samples' step; the common
// steps are fixed so that their loops compile tight (and vectorise: the
// delivered row never overlaps the stored one).

// 8-bit samples: Channels of them per delivered pixel, from pixel `from` on.
template <int32_t Channels, int32_t Step = 0>
inline void firstSamples(const Samples &s, uint8_t *__restrict out, int32_t from = 0) {
    const int32_t n = s.pixels;
    const size_t step = Step != 0 ? size_t(Step) : s.step;
    const uint8_t *in[Channels];
    for (int32_t c = 0; c < Channels; ++c) in[c] = s.in[c];
    for (int32_t i = from; i < n; ++i)
        for (int32_t c = 0; c < Channels; ++c) out[i * Channels + c] = in[c][size_t(i) * step];
}

// RGB from 8-bit samples: planes interleaved, or three of four samples kept,
// 16 pixels at a time where the machine allows.
inline void firstColourSamples(const Samples &s, uint8_t *out) {
    if (s.step == 1) return firstSamples<3, 1>(s, out, interleaveThree(s.in[0], s.in[1], s.in[2], out, s.pixels));
    if (s.step == 4) return firstSamples<3, 4>(s, out, keepThreeOfFour(s.in[0], out, s.pixels));
    firstSamples<3>(s, out);
}

inline void firstSamples(const Samples &s, int32_t channels, uint8_t *out) {
    if (channels == 3) return firstColourSamples(s, out);
    if (s.step == 2) return firstSamples<1, 2>(s, out, firstOfTwo(s.in[0], out, s.pixels));
    firstSamples<1>(s, out);
}

// 16-bit grey: the high byte (16 at a time for grey alone while one more
// sample follows: the loads start at the high byte, one past the row's
// start when the samples are little-endian).
template <int32_t Step = 0>
inline void grey16(const Samples &s, uint8_t *__restrict out) {
    const int32_t n = s.pixels;
    const size_t step = Step != 0 ? size_t(Step) : s.step;
    const uint8_t *in = s.in[0];
    for (int32_t i = Step == 2 ? firstOfTwo(in, out, n - 1) : 0; i < n; ++i) out[i] = in[size_t(i) * step];
}

// n 16-bit samples, each v as v * 255 / 65535 rounded, which is
// (v - v / 256 + 128 - (v / 128 & 1)) / 256: sixteen bits suffice, so the
// loop vectorises.
template <bool BigEndian>
inline uint8_t roundedSample(const uint8_t *in) {
    const uint16_t v = BigEndian ? uint16_t(in[0] << 8 | in[1]) : uint16_t(in[1] << 8 | in[0]);
    return uint8_t(uint16_t(v - (v >> 8) + 128 - (v >> 7 & 1)) >> 8);
}

template <bool BigEndian>
inline void roundSamples(const uint8_t *__restrict in, int32_t n, uint8_t *__restrict out) {
    for (int32_t i = roundWords<BigEndian>(in, n, out); i < n; ++i) out[i] = roundedSample<BigEndian>(in + 2 * i);
}

// RGB from three planes of 16-bit samples (a fourth, if any, not shown):
// rounded and interleaved in one pass.
template <bool BigEndian>
inline void roundedPlanes(const SampleMap &m, const uint8_t *const *rows, uint8_t *__restrict out) {
    const int32_t n = m.pixels;
    for (int32_t i = roundInterleaveThree<BigEndian>(rows[0], rows[1], rows[2], out, n); i < n; ++i)
        for (int32_t c = 0; c < 3; ++c) out[3 * i + c] = roundedSample<BigEndian>(rows[c] + 2 * i);
}

inline void roundSamples(const SampleMap &m, const uint8_t *in, uint8_t *out) {
    if (m.bigEndian) roundSamples<true>(in, m.wideSamples, out);
    else roundSamples<false>(in, m.wideSamples, out);
}

// 16-bit samples rounded: straight into the delivered row when it takes
// them all, RGB planes rounded and interleaved at once, else each plane's
// row into the rounded rows and then through the 8-bit loops.
inline void rounded16(const SampleMap &m, const uint8_t *const *rows, uint8_t *out) {
    if (m.rounded == nullptr) return roundSamples(m, rows[0], out);
    if (kByteShuffles && m.planes >= 3 && m.channels == 3)
        return m.bigEndian ? roundedPlanes<true>(m, rows, out) : roundedPlanes<false>(m, rows, out);
    const uint8_t *roundedRows[kMaxPlanes];
    for (int32_t p = 0; p < m.planes; ++p) {
        roundSamples(m, rows[p], m.rounded + p * m.pixels);
        roundedRows[p] = m.rounded + p * m.pixels;
    }
    firstSamples(samplesAt(m.inRounded, roundedRows, m.pixels), m.channels, out);
}

// 8-bit CMYK: each colour is what its ink and the black ink leave of 255.
template <int32_t Step = 0>
inline void cmyk(const Samples &s, uint8_t *__restrict out, int32_t from = 0) {
    const int32_t n = s.pixels;
    const size_t step = Step != 0 ? size_t(Step) : s.step;
    const uint8_t *ink[4] = {s.in[0], s.in[1], s.in[2], s.in[3]};
    for (int32_t i = from; i < n; ++i) {
        const uint32_t white = 255u - ink[3][size_t(i) * step];
        for (int32_t c = 0; c < 3; ++c) out[i * 3 + c] = uint8_t((255u - ink[c][size_t(i) * step]) * white / 255u);
    }
}

inline void cmyk(const Samples &s, uint8_t *out) {
    if (s.step == 4) return cmyk<4>(s, out, cmykToRgb(s.in[0], out, s.pixels));
    return s.step == 1 ? cmyk<1>(s, out) : cmyk<0>(s, out);
}

// Four 2-bit pixels of a byte as the two bytes of their 4-bit pixels.
struct TwoBitTable {
    uint8_t at[256][2];
};

constexpr TwoBitTable makeTwoBitTable() {
    TwoBitTable t{};
    for (int32_t v = 0; v < 256; ++v) {
        t.at[v][0] = uint8_t((v >> 6 & 3) << 4 | (v >> 4 & 3));
        t.at[v][1] = uint8_t((v >> 2 & 3) << 4 | (v & 3));
    }
    return t;
}

inline constexpr TwoBitTable kTwoBitTable = makeTwoBitTable();

// 2-bit pixels of one sample, by the table.
inline void twoBitPixels(const Samples &s, uint8_t *out) {
    const uint8_t *in = s.in[0];
    const int32_t whole = s.pixels / 4;
    for (int32_t j = 0; j < whole; ++j, out += 2) std::memcpy(out, kTwoBitTable.at[in[j]], 2);
    const int32_t rest = s.pixels % 4; // pixels in the last byte: 1 or 2 take one byte, 3 two
    if (rest == 0) return;
    std::memcpy(out, kTwoBitTable.at[in[whole]], size_t((rest + 1) / 2));
    if (rest != 2) out[rest / 2] &= 0xF0; // the half byte past the last pixel is 0
}

// 2-bit samples with others beside them: the first of each pixel.
inline void twoBitFirstSamples(const Samples &s, int32_t rowBytes, uint8_t *out) {
    std::memset(out, 0, size_t(rowBytes));
    const uint8_t *in = s.in[0];
    for (int32_t i = 0; i < s.pixels; ++i) {
        const int64_t bit = int64_t(i) * int64_t(s.step);
        const uint32_t v = in[bit >> 3] >> (6 - (bit & 7)) & 3;
        out[i >> 1] |= uint8_t(i & 1 ? v : v << 4);
    }
}

// 1- or 4-bit samples with others beside them: the first of each pixel.
inline void firstBits(const Samples &s, int32_t keptBits, int32_t rowBytes, uint8_t *out) {
    std::memset(out, 0, size_t(rowBytes));
    const uint8_t *in = s.in[0];
    int64_t from = 0, to = 0;
    for (int32_t i = 0; i < s.pixels; ++i, from += int64_t(s.step) - keptBits)
        for (int32_t k = 0; k < keptBits; ++k, ++from, ++to)
            if ((in[from >> 3] >> (7 - (from & 7))) & 1) out[to >> 3] |= uint8_t(0x80u >> (to & 7));
}

// ---- The wider layouts.

// One plane's stored row as 8-bit samples; the first pass of a
// floating-point page only takes the range of the shown samples.
inline void widenRow(PixelLayout layout, const WideMap &w, const uint8_t *in, uint8_t *out) {
    if (layout != PixelLayout::Float) {
        static constexpr SmallSampleTable kNone{}; // samples of more than 12 bits take no table
        return widenIntegers(in, w.rowSamples, w.bits, w.floats.bigEndian, w.tables != nullptr ? w.tables->small : kNone, out);
    }
    FloatRule &rule = w.tables->floats;
    if (rule.ranging) return rangeFloats(rule, w.floats, in, w.rowSamples, w.storedSamples, w.shownSamples);
    widenFloats(rule, w.floats, in, w.rowSamples, out);
}

inline void widenedRow(const SampleMap &m, const uint8_t *const *rows, uint8_t *out) {
    const WideMap &w = m.wide;
    if (w.then == PixelLayout::AsStored) return widenRow(m.layout, w, rows[0], out);
    const uint8_t *made[kMaxPlanes];
    for (int32_t p = 0; p < m.planes; ++p) {
        widenRow(m.layout, w, rows[p], w.rows + size_t(p) * size_t(w.rowSamples));
        made[p] = w.rows + size_t(p) * size_t(w.rowSamples);
    }
    if (m.layout == PixelLayout::Float && w.tables->floats.ranging) return;
    const Samples s = samplesAt(w.inRows, made, m.pixels);
    if (w.then == PixelLayout::Cmyk) return cmyk(s, out);
    firstSamples(s, m.channels, out);
}

// YCbCr or L*a*b* pixels of three 8-bit samples: contiguous (or a block row
// of subsampled YCbCr), or planes first interleaved.
inline void convertedRow(const SampleMap &m, const uint8_t *const *rows, uint8_t *out) {
    const WideMap &w = m.wide;
    const uint8_t *in = rows[0];
    int32_t stride = w.storedSamples;
    if (w.then == PixelLayout::FirstSamples) {
        firstSamples(samplesAt(m.stored, rows, m.pixels), 3, w.rows);
        in = w.rows;
        stride = 3;
    }
    if (m.layout == PixelLayout::Lab) return labRow(w.tables->lab, in, m.pixels, stride, out);
    if (w.chromaPlanes) return ycbcrPlanes(w.tables->ycbcr, rows, m.pixels, w.subsampling[0], out);
    ycbcrRow(w.tables->ycbcr, in, m.pixels, w.subsampling[0], w.subsampling[1], stride, w.rowInBlock, out);
}

// The delivered row from the stored row of each plane (rows[0] when the
// samples are contiguous).
inline void mapSamples(const SampleMap &m, const uint8_t *const *rows, uint8_t *out) {
    const Samples s = samplesAt(m.stored, rows, m.pixels);
    switch (m.layout) {
    case PixelLayout::AsStored: return;
    case PixelLayout::FirstSamples: return firstSamples(s, m.channels, out);
    case PixelLayout::FirstBits: return firstBits(s, m.keptBits, m.rowBytes, out);
    case PixelLayout::TwoBit: return s.step == 2 ? twoBitPixels(s, out) : twoBitFirstSamples(s, m.rowBytes, out);
    case PixelLayout::Grey16: return s.step == 2 ? grey16<2>(s, out) : grey16(s, out);
    case PixelLayout::Rounded16: return rounded16(m, rows, out);
    case PixelLayout::Cmyk: return cmyk(s, out);
    case PixelLayout::Scaled: case PixelLayout::Indexed: case PixelLayout::Float: return widenedRow(m, rows, out);
    case PixelLayout::Palette16:
        return m.bigEndian ? paletteColours<true>(m.wide.tables->colours, rows[0], s.step, m.pixels, out)
                           : paletteColours<false>(m.wide.tables->colours, rows[0], s.step, m.pixels, out);
    case PixelLayout::YCbCr: case PixelLayout::Lab: return convertedRow(m, rows, out);
    }
}

// ---- Mirroring: the pixels of a delivered row in reverse order.

// Every bit of a row of n bytes moves `bits` (1 to 7) places to the left.
inline void shiftLeft(uint8_t *row, int32_t n, int32_t bits) {
    for (int32_t i = 0; i + 1 < n; ++i) row[i] = uint8_t(row[i] << bits | row[i + 1] >> (8 - bits));
    row[n - 1] = uint8_t(row[n - 1] << bits);
}

// Pixels of 1 or 4 bits: the bytes reversed, then the pixels within each
// byte, then the row moved left over the bits past the last pixel.
inline void mirrorSubByte(uint8_t *row, int32_t width, int32_t bitsPerPixel) {
    const int32_t bytes = int32_t((int64_t(width) * bitsPerPixel + 7) / 8);
    std::reverse(row, row + bytes);
    if (bitsPerPixel == 1) reverseBits(row, bytes);
    else
        for (int32_t i = 0; i < bytes; ++i) row[i] = uint8_t(row[i] << 4 | row[i] >> 4);
    const int32_t pad = int32_t(int64_t(bytes) * 8 - int64_t(width) * bitsPerPixel);
    if (pad > 0) shiftLeft(row, bytes, pad);
}

// Whole-byte pixels: 16 at a time from both ends where the machine allows,
// the middle one by one.
inline void mirrorRow(uint8_t *row, int32_t width, int32_t bitsPerPixel) {
    if (bitsPerPixel < 8) return mirrorSubByte(row, width, bitsPerPixel);
    if (bitsPerPixel == 8) {
        const int32_t done = mirrorBytes(row, width);
        return std::reverse(row + done, row + width - done);
    }
    for (int32_t i = mirrorTriples(row, width), j = width - 1 - i; i < j; ++i, --j)
        for (int32_t c = 0; c < 3; ++c) std::swap(row[3 * i + c], row[3 * j + c]);
}

// A row's pixels in reverse order into another row, in the one pass that
// delivers them: 16 at a time from the far end where the machine allows.
inline void mirroredCopy(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width, int32_t bitsPerPixel) {
    if (bitsPerPixel < 8) {
        std::memcpy(out, in, size_t((int64_t(width) * bitsPerPixel + 7) / 8));
        return mirrorSubByte(out, width, bitsPerPixel);
    }
    if (bitsPerPixel == 8) {
        for (int32_t i = mirrorCopyBytes(in, out, width); i < width; ++i) out[i] = in[width - 1 - i];
        return;
    }
    for (int32_t i = mirrorCopyTriples(in, out, width); i < width; ++i)
        for (int32_t c = 0; c < 3; ++c) out[3 * i + c] = in[3 * (width - 1 - i) + c];
}

} // namespace tifsrc
