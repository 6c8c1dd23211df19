// The horizontal predictor (TIFF Predictor 2): a stored row holds each
// sample as its difference from the same sample of the pixel to its left.
// Undone in place on every stored row a codec produces, before the samples
// a delivered row leaves out are dropped.  The floating-point predictor
// (Predictor 3) stores a row's samples as byte planes, the most significant
// bytes first, each byte differenced from the one a pixel before: only the
// differences are undone here, and the map reads the byte planes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "directory/page_description.h"

namespace tifsrc {

struct Predictor {
    int32_t stride = 0;     // bytes from a sample to the same sample of the pixel before; 0: no predictor
    int32_t rowBytes = 0;   // bytes of one stored row
    bool wideSamples = false; // 16-bit samples, in the file's byte order
    int32_t wordBytes = 0;  // 3, 4 or 8: samples of that many bytes, summed whole in the file's byte order
    bool bigEndian = false;

    bool active() const { return stride > 0; }
};

// The predictor a page's rows are undone with; inactive unless the page
// description accepted Predictor 2 for it.
inline Predictor predictorOf(const PageDescription &page) {
    Predictor p;
    if (!page.horizontalPredictor) return p;
    const int32_t sampleBytes = page.wide.floatPredictor ? 1 : page.bitsPerSample / 8;
    p.stride = page.storedSamples * sampleBytes;
    p.rowBytes = page.storedRowBytes;
    p.wideSamples = sampleBytes == 2;
    p.wordBytes = sampleBytes > 2 ? sampleBytes : 0;
    p.bigEndian = page.bigEndian;
    return p;
}

// Sums of 8-bit samples, with the stride fixed for the common layouts so
// that the loop compiles tight.
template <int32_t Stride>
inline void accumulateBytes(uint8_t *row, int32_t bytes) {
    for (int32_t i = Stride; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - Stride]);
}

inline void accumulateBytes(uint8_t *row, int32_t bytes, int32_t stride) {
    for (int32_t i = stride; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - stride]);
}

// Sums of 16-bit samples, kept in the file's byte order.
inline void accumulateWords(uint8_t *row, int32_t bytes, int32_t stride, bool bigEndian) {
    const int32_t hi = bigEndian ? 0 : 1, lo = 1 - hi;
    for (int32_t i = stride; i + 1 < bytes; i += 2) {
        const uint32_t sum = (uint32_t(row[i + hi]) << 8 | row[i + lo]) +
                             (uint32_t(row[i - stride + hi]) << 8 | row[i - stride + lo]);
        row[i + hi] = uint8_t(sum >> 8);
        row[i + lo] = uint8_t(sum);
    }
}

// The same with a fixed number of samples per pixel: each sample's running
// sum stays in a register instead of being read back from the byte just
// stored, which made every sample wait on the one a pixel before (measured:
// a third of a 16-bit grey Deflate page's time), and each sample is loaded
// and stored whole, its bytes swapped where the file's order is not the
// machine's.  Whole samples only, as above: a partial last pixel is summed
// as far as its samples go.
template <bool Swapped>
inline uint16_t wordAt(const uint8_t *at) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return Swapped ? uint16_t(v << 8 | v >> 8) : v;
}

template <bool Swapped>
inline void putWord(uint8_t *at, uint16_t v) {
    if (Swapped) v = uint16_t(v << 8 | v >> 8);
    std::memcpy(at, &v, 2);
}

template <int32_t Samples, bool Swapped>
inline void accumulateWords(uint8_t *row, int32_t bytes) {
    constexpr int32_t stride = 2 * Samples;
    if (bytes < stride) return;
    uint16_t sum[Samples];
    for (int32_t k = 0; k < Samples; ++k) sum[k] = wordAt<Swapped>(row + 2 * k);
    int32_t i = stride;
    for (; i + stride <= bytes; i += stride)
        for (int32_t k = 0; k < Samples; ++k) {
            sum[k] = uint16_t(sum[k] + wordAt<Swapped>(row + i + 2 * k));
            putWord<Swapped>(row + i + 2 * k, sum[k]);
        }
    for (int32_t k = 0; i + 2 * k + 1 < bytes; ++k) {
        sum[k] = uint16_t(sum[k] + wordAt<Swapped>(row + i + 2 * k));
        putWord<Swapped>(row + i + 2 * k, sum[k]);
    }
}

template <bool Swapped>
inline void accumulateWords(uint8_t *row, int32_t bytes, int32_t stride, bool bigEndian) {
    switch (stride) {
    case 2: return accumulateWords<1, Swapped>(row, bytes);
    case 4: return accumulateWords<2, Swapped>(row, bytes);
    case 6: return accumulateWords<3, Swapped>(row, bytes);
    case 8: return accumulateWords<4, Swapped>(row, bytes);
    default: return accumulateWords(row, bytes, stride, bigEndian);
    }
}

// Sums of 24-, 32- or 64-bit samples, modulo their size, kept in the file's
// byte order.
template <int32_t Bytes>
inline void accumulateWide(uint8_t *row, int32_t bytes, int32_t stride, bool bigEndian) {
    for (int32_t i = stride; i + Bytes <= bytes; i += Bytes) {
        uint64_t a = 0, b = 0;
        for (int32_t k = 0; k < Bytes; ++k) {
            const int32_t at = bigEndian ? k : Bytes - 1 - k;
            a = a << 8 | row[i + at];
            b = b << 8 | row[i - stride + at];
        }
        uint64_t sum = a + b;
        for (int32_t k = Bytes - 1; k >= 0; --k, sum >>= 8) row[i + (bigEndian ? k : Bytes - 1 - k)] = uint8_t(sum);
    }
}

inline void accumulateWide(const Predictor &p, uint8_t *row, int32_t bytes) {
    switch (p.wordBytes) {
    case 3: return accumulateWide<3>(row, bytes, p.stride, p.bigEndian);
    case 4: return accumulateWide<4>(row, bytes, p.stride, p.bigEndian);
    default: return accumulateWide<8>(row, bytes, p.stride, p.bigEndian);
    }
}

// Undone over the first `bytes` of a row: those the data made (the fill
// after them stays fill).
inline void undoPredictor(const Predictor &p, uint8_t *row, int32_t bytes) {
    if (p.wideSamples)
        return p.bigEndian == (std::endian::native == std::endian::big)
                   ? accumulateWords<false>(row, bytes, p.stride, p.bigEndian)
                   : accumulateWords<true>(row, bytes, p.stride, p.bigEndian);
    if (p.wordBytes > 0) return accumulateWide(p, row, bytes);
    switch (p.stride) {
    case 1: return accumulateBytes<1>(row, bytes);
    case 2: return accumulateBytes<2>(row, bytes);
    case 3: return accumulateBytes<3>(row, bytes);
    case 4: return accumulateBytes<4>(row, bytes);
    default: return accumulateBytes(row, bytes, p.stride);
    }
}

inline void undoPredictor(const Predictor &p, uint8_t *row) { undoPredictor(p, row, p.rowBytes); }

} // namespace tifsrc
