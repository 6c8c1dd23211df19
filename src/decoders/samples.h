// The one place where stored samples become delivered ones.  Each pixel
// layout the page description settles (PixelLayout) has one loop that turns
// a stored row, or the rows of a separate-plane page's planes, into the
// delivered row; a mirrored page then has its delivered row reversed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "directory/page_description.h"
#include "strip/strip_window.h"

namespace tifsrc {

// Where each delivered channel's samples stand in the stored row(s): the
// first one, and the distance from one pixel's sample to the next pixel's.
struct SampleMap {
    PixelLayout layout = PixelLayout::AsStored;
    int32_t pixels = 0;
    int32_t channels = 1;            // samples of a delivered pixel: 3 for RGB, 1 otherwise
    int32_t step = 0;                // bytes; bits for 1-, 2- and 4-bit samples
    int32_t lowByte = 1;             // 16-bit samples: from a sample's high byte to its low byte
    int32_t keptBits = 0;            // FirstBits: bits of a delivered pixel
    int32_t rowBytes = 0;            // a delivered row
    const uint8_t *in[kMaxPlanes]{}; // each channel's first sample (its high byte when 16-bit)
};

// The map of a page whose stored rows stand at `stored`, one after the other
// `planeBytes` apart for separate planes.
inline SampleMap sampleMapOf(const PageDescription &page, const uint8_t *stored, int32_t planeBytes) {
    SampleMap m;
    m.layout = page.layout;
    m.pixels = page.width;
    m.channels = page.imageType == SRC_IMAGE_RGB ? 3 : 1;
    m.rowBytes = page.rowBytes;
    const int32_t bits = page.bitsPerSample;
    const int32_t sampleBytes = bits / 8;
    const int32_t high = bits == 16 && !page.bigEndian ? 1 : 0;
    m.lowByte = high == 1 ? -1 : 1;
    m.keptBits = bits;
    m.step = sampleBytes == 0 ? page.storedSamples * bits : page.planes > 1 ? sampleBytes : page.storedSamples * sampleBytes;
    for (int32_t c = 0; c < kMaxPlanes; ++c)
        m.in[c] = stored + high + (page.planes > 1 ? c * planeBytes : c * sampleBytes);
    return m;
}

// ---- One loop per layout.  Step 0 takes the map's step; the common steps
// are fixed so that their loops compile tight.

// 8-bit samples: Channels of them per delivered pixel, from their own places.
template <int32_t Channels, int32_t Step = 0>
inline void firstSamples(const SampleMap &m, uint8_t *out) {
    const int32_t step = Step != 0 ? Step : m.step;
    for (int32_t c = 0; c < Channels; ++c) {
        const uint8_t *in = m.in[c];
        for (int32_t i = 0; i < m.pixels; ++i) out[i * Channels + c] = in[size_t(i) * step];
    }
}

// 16-bit grey: the high byte.
template <int32_t Step = 0>
inline void grey16(const SampleMap &m, uint8_t *out) {
    const int32_t step = Step != 0 ? Step : m.step;
    const uint8_t *in = m.in[0];
    for (int32_t i = 0; i < m.pixels; ++i) out[i] = in[size_t(i) * step];
}

// 16-bit samples rounded: v as (v + 128) / 257, which is v * 255 / 65535 rounded.
template <int32_t Channels, int32_t Step = 0>
inline void rounded16(const SampleMap &m, uint8_t *out) {
    const int32_t step = Step != 0 ? Step : m.step;
    for (int32_t c = 0; c < Channels; ++c) {
        const uint8_t *hi = m.in[c], *lo = m.in[c] + m.lowByte;
        for (int32_t i = 0; i < m.pixels; ++i) {
            const uint32_t v = uint32_t(hi[size_t(i) * step]) << 8 | lo[size_t(i) * step];
            out[i * Channels + c] = uint8_t((v + 128) / 257);
        }
    }
}

// 8-bit CMYK: each colour is what its ink and the black ink leave of 255.
template <int32_t Step = 0>
inline void cmyk(const SampleMap &m, uint8_t *out) {
    const int32_t step = Step != 0 ? Step : m.step;
    const uint8_t *k = m.in[3];
    for (int32_t c = 0; c < 3; ++c) {
        const uint8_t *ink = m.in[c];
        for (int32_t i = 0; i < m.pixels; ++i)
            out[i * 3 + c] = uint8_t(uint32_t(255 - ink[size_t(i) * step]) * uint32_t(255 - k[size_t(i) * step]) / 255);
    }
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
inline void twoBitPixels(const SampleMap &m, uint8_t *out) {
    const uint8_t *in = m.in[0];
    const int32_t whole = m.pixels / 4;
    for (int32_t j = 0; j < whole; ++j, out += 2) std::memcpy(out, kTwoBitTable.at[in[j]], 2);
    const int32_t rest = m.pixels % 4; // pixels in the last byte: 1 or 2 take one byte, 3 two
    if (rest == 0) return;
    std::memcpy(out, kTwoBitTable.at[in[whole]], size_t((rest + 1) / 2));
    if (rest != 2) out[rest / 2] &= 0xF0; // the half byte past the last pixel is 0
}

// 2-bit samples with others beside them: the first of each pixel.
inline void twoBitFirstSamples(const SampleMap &m, uint8_t *out) {
    std::memset(out, 0, size_t(m.rowBytes));
    const uint8_t *in = m.in[0];
    for (int32_t i = 0; i < m.pixels; ++i) {
        const int64_t bit = int64_t(i) * m.step;
        const uint32_t v = in[bit >> 3] >> (6 - (bit & 7)) & 3;
        out[i >> 1] |= uint8_t(i & 1 ? v : v << 4);
    }
}

// 1- or 4-bit samples with others beside them: the first of each pixel.
inline void firstBits(const SampleMap &m, uint8_t *out) {
    std::memset(out, 0, size_t(m.rowBytes));
    const uint8_t *in = m.in[0];
    int64_t from = 0, to = 0;
    for (int32_t i = 0; i < m.pixels; ++i, from += m.step - m.keptBits)
        for (int32_t k = 0; k < m.keptBits; ++k, ++from, ++to)
            if ((in[from >> 3] >> (7 - (from & 7))) & 1) out[to >> 3] |= uint8_t(0x80u >> (to & 7));
}

// The delivered row from the stored one(s).
inline void mapSamples(const SampleMap &m, uint8_t *out) {
    switch (m.layout) {
    case PixelLayout::AsStored: return;
    case PixelLayout::FirstSamples:
        if (m.channels == 1) return m.step == 2 ? firstSamples<1, 2>(m, out) : firstSamples<1>(m, out);
        if (m.step == 4) return firstSamples<3, 4>(m, out);
        return m.step == 1 ? firstSamples<3, 1>(m, out) : firstSamples<3>(m, out);
    case PixelLayout::FirstBits: return firstBits(m, out);
    case PixelLayout::TwoBit: return m.step == 2 ? twoBitPixels(m, out) : twoBitFirstSamples(m, out);
    case PixelLayout::Grey16: return m.step == 2 ? grey16<2>(m, out) : grey16(m, out);
    case PixelLayout::Rounded16:
        if (m.channels == 1) return rounded16<1, 2>(m, out); // grey planes: the first
        if (m.step == 6) return rounded16<3, 6>(m, out);
        return m.step == 2 ? rounded16<3, 2>(m, out) : rounded16<3>(m, out);
    case PixelLayout::Cmyk: return m.step == 4 ? cmyk<4>(m, out) : m.step == 1 ? cmyk<1>(m, out) : cmyk(m, out);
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

inline void mirrorRow(uint8_t *row, int32_t width, int32_t bitsPerPixel) {
    if (bitsPerPixel == 8) return std::reverse(row, row + width);
    if (bitsPerPixel < 8) return mirrorSubByte(row, width, bitsPerPixel);
    for (int32_t i = 0, j = width - 1; i < j; ++i, --j)
        for (int32_t c = 0; c < 3; ++c) std::swap(row[3 * i + c], row[3 * j + c]);
}

} // namespace tifsrc
