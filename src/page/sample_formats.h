// Stored samples wider or other than 8-bit integers, made 8-bit: integers of
// any depth scaled, floating point mapped through the page's range, 16-bit
// palette indices through the ColorMap, YCbCr and CIE L*a*b* converted to
// RGB.  The rules are listed in docs/sample-formats.md; samples.h runs these
// loops and then its 8-bit ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <utility>

#include "directory/page_description.h"
#include "page/format_vectors.h"
#include "page/sample_vectors.h"

namespace tifsrc {

// ---- Integers of n bits: v as (v * 255 + (2^n - 1) / 2) / (2^n - 1).

// For n from 9 to 55, x = v * 255 + (2^n - 1) / 2 fits 64 bits, and with
// x = q * 2^n + r = q * (2^n - 1) + (q + r) the quotient is q, or q + 1
// when q + r reaches 2^n - 1 (q + r stays below twice that).
inline uint8_t scaledSample(uint64_t v, int32_t n) {
    const uint64_t m = (uint64_t(1) << n) - 1;
    const uint64_t x = v * 255 + (m >> 1);
    const uint64_t q = x >> n, r = x & m;
    return uint8_t(q + (q + r >= m ? 1 : 0));
}

// n = 64: x = v * 255 + 2^63 - 1 takes 72 bits, kept as a high byte and a
// low word; the same step then divides by 2^64 - 1.
inline uint8_t scaled64(uint64_t v) {
    const uint64_t shifted = v << 8;
    uint64_t high = (v >> 56) - (shifted < v ? 1 : 0);
    const uint64_t low = shifted - v, sum = low + ((uint64_t(1) << 63) - 1);
    high += sum < low ? 1 : 0;
    return uint8_t(high + (sum >= ~uint64_t(0) - high ? 1 : 0));
}

// The 8-bit values of the samples of at most 12 bits: scaled, or (palette
// indices, at most 8 bits) the values themselves; for samples of 1, 2 or 4
// bits also the 8-bit values of each byte's samples, in their order.
inline constexpr int32_t kTableBits = 12;

struct SmallSampleTable {
    uint8_t at[1 << kTableBits];
    uint8_t ofByte[256][8];
    bool scaled; // at[v] is v scaled (not an index)
};

inline SmallSampleTable smallSampleTable(int32_t n, bool indices) {
    SmallSampleTable t{};
    const uint32_t m = (1u << n) - 1;
    // (9 bits and more by the division-free step: 4096 divisions would cost
    // the page-image start more than mapping a 4000-pixel row.)
    for (uint32_t v = 0; v <= m; ++v) t.at[v] = uint8_t(indices ? v : n > 8 ? scaledSample(v, n) : (v * 255 + m / 2) / m);
    t.scaled = !indices;
    if (n > 8 || 8 % n != 0) return t;
    for (uint32_t b = 0; b < 256; ++b)
        for (int32_t s = 0; s < 8 / n; ++s) t.ofByte[b][s] = t.at[b >> (8 - n * (s + 1)) & m];
    return t;
}

// Sample values of whole bytes (8, 16, 24, 32 or 64 bits) in the file's order.
template <int32_t Bytes, bool BigEndian>
inline uint64_t wholeSample(const uint8_t *p) {
    uint64_t v = 0;
    for (int32_t b = 0; b < Bytes; ++b) v = v << 8 | p[BigEndian ? b : Bytes - 1 - b];
    return v;
}

// Eight bytes as a big-endian number.
inline uint64_t bigEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}

// Samples `from` to `count` of n bits standing one after the other, most
// significant bit first (depths that are not whole bytes ignore the byte
// order), each given to `take` with its index.
template <class Take>
inline void packedSamples(const uint8_t *in, int32_t from, int32_t count, int32_t n, Take take) {
    // Each sample out of the eight bytes its first bit stands in, while they
    // are all the row's (n <= 32 and 7 bits before it fit 64); the last few
    // samples bit by bit.
    const int64_t rowBytes = (int64_t(count) * n + 7) / 8;
    const int32_t direct = rowBytes >= 8 ? int32_t(std::min<int64_t>(count, (rowBytes - 8) * 8 / n + 1)) : 0;
    for (int32_t i = from; i < direct; ++i) {
        const uint64_t bit = uint64_t(i) * uint64_t(n);
        take(i, bigEndian64(in + bit / 8) << (bit & 7) >> (64 - n));
    }
    const int32_t start = std::max(direct, from);
    const uint64_t first = uint64_t(start) * uint64_t(n);
    in += first / 8;
    int32_t bits = 0;
    uint64_t held = 0;
    if ((first & 7) != 0) {
        bits = 8 - int32_t(first & 7);
        held = *in++ & ((1u << bits) - 1);
    }
    const uint64_t mask = (uint64_t(1) << n) - 1;
    for (int32_t i = start; i < count; ++i) {
        while (bits < n) {
            held = held << 8 | *in++;
            bits += 8;
        }
        bits -= n;
        take(i, held >> bits & mask);
    }
}

// Samples of N bits (N of 3 to 31, not 8 or 16 or 24) eight at a time, the
// N bytes that hold them, every shift a constant; returns the samples done
// (whole groups whose loads stay within the row).
template <int32_t N, class Take>
inline int32_t packedGroups(const uint8_t *in, int32_t count, Take take) {
    constexpr int32_t kReach = 7 * N / 8 + 8; // bytes past a group's start its last load reads to
    const int64_t rowBytes = (int64_t(count) * N + 7) / 8;
    const int32_t groups = rowBytes < kReach ? 0 : int32_t(std::min<int64_t>(count / 8, (rowBytes - kReach) / N + 1));
    for (int32_t j = 0; j < groups; ++j) {
        const uint8_t *g = in + size_t(j) * N;
#pragma GCC unroll 8
        for (int32_t k = 0; k < 8; ++k) take(8 * j + k, bigEndian64(g + k * N / 8) << (k * N % 8) >> (64 - N));
    }
    return groups * 8;
}

template <int32_t N>
inline void scalePacked(const uint8_t *__restrict in, int32_t count, const SmallSampleTable &small, uint8_t *__restrict out) {
    auto take = [&](int32_t i, uint64_t v) {
        if constexpr (N <= kTableBits) out[i] = small.at[v];
        else out[i] = scaledSample(v, N);
    };
    packedSamples(in, packedGroups<N>(in, count, take), count, N, take);
}

// Depths with a loop of their own: 3 to 31 bits but whole bytes.
template <int32_t... N>
inline bool scaledByDepth(int32_t n, const uint8_t *in, int32_t count, const SmallSampleTable &small, uint8_t *out,
                          std::integer_sequence<int32_t, N...>) {
    return ((n == N + 3 && (N + 3) % 8 != 0 && (scalePacked<N + 3>(in, count, small, out), true)) || ...);
}

template <int32_t Bytes, bool BigEndian>
inline void scaleWhole(const uint8_t *__restrict in, int32_t count, uint8_t *__restrict out) {
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t v = wholeSample<Bytes, BigEndian>(in + size_t(i) * Bytes);
        out[i] = Bytes == 8 ? scaled64(v) : scaledSample(v, Bytes * 8);
    }
}

template <bool BigEndian>
inline void scaleWhole(const uint8_t *in, int32_t count, int32_t bytes, uint8_t *out) {
    switch (bytes) {
    // 16 bits: the rounding the 16-bit layouts use is this rule's n = 16 case.
    case 2: {
        const int32_t done = roundWords<BigEndian>(in, count, out);
        return scaleWhole<2, BigEndian>(in + 2 * size_t(done), count - done, out + done);
    }
    case 3: return scaleWhole<3, BigEndian>(in, count, out);
    case 4: {
        const int32_t done = scaleWords32<BigEndian>(in, count, out);
        return scaleWhole<4, BigEndian>(in + 4 * size_t(done), count - done, out + done);
    }
    default: return scaleWhole<8, BigEndian>(in, count, out);
    }
}

// Samples of 1, 2 or 4 bits: each byte's 8-bit values from the table.
template <int32_t N>
inline void widenSubByte(const uint8_t *__restrict in, int32_t count, const SmallSampleTable &small,
                         uint8_t *__restrict out) {
    constexpr int32_t kPerByte = 8 / N;
    const int32_t whole = count / kPerByte;
    const int32_t done = N == 4 && small.scaled ? scaleNibbles(in, whole, out) : 0;
    for (int32_t j = done; j < whole; ++j) std::memcpy(out + j * kPerByte, small.ofByte[in[j]], kPerByte);
    if (count % kPerByte != 0) std::memcpy(out + whole * kPerByte, small.ofByte[in[whole]], size_t(count % kPerByte));
}

// `count` integer samples of n bits (1 to 32, or 64) as 8-bit ones; `small`
// gives the values of samples of at most 12 bits.
[[gnu::noinline]] inline void widenIntegers(const uint8_t *in, int32_t count, int32_t n, bool bigEndian, const SmallSampleTable &small,
                          uint8_t *out) {
    if (n % 8 == 0 && n > 8) return bigEndian ? scaleWhole<true>(in, count, n / 8, out) : scaleWhole<false>(in, count, n / 8, out);
    if (n == 1) return widenSubByte<1>(in, count, small, out);
    if (n == 2) return widenSubByte<2>(in, count, small, out);
    if (n == 4) return widenSubByte<4>(in, count, small, out);
    if (scaledByDepth(n, in, count, small, out, std::make_integer_sequence<int32_t, 29>{})) return;
    if (n <= kTableBits) return packedSamples(in, 0, count, n, [&](int32_t i, uint64_t v) { out[i] = small.at[v]; });
    packedSamples(in, 0, count, n, [&](int32_t i, uint64_t v) { out[i] = scaledSample(v, n); });
}

// ---- Floating point (the plug-in takes nothing from the maths library:
// values are taken apart and put together by their bits).

inline double doubleOfBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

inline uint64_t bitsOfDouble(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return bits;
}

// 2^k for k from -1022 to 1023.
inline double powerOfTwo(int32_t k) { return doubleOfBits(uint64_t(k + 1023) << 52); }

inline bool finite(double v) { return (bitsOfDouble(v) >> 52 & 0x7FF) != 0x7FF; }

// A binary floating-point value of 16 or 24 bits (1 sign bit, `exponentBits`,
// the rest the fraction) as a double.
inline double smallFloat(uint32_t bits, int32_t totalBits, int32_t exponentBits) {
    const int32_t fractionBits = totalBits - 1 - exponentBits;
    const int32_t bias = (1 << (exponentBits - 1)) - 1, maxExponent = (1 << exponentBits) - 1;
    const uint64_t fraction = bits & ((1u << fractionBits) - 1);
    const int32_t exponent = int32_t(bits >> fractionBits) & maxExponent;
    const uint64_t sign = uint64_t(bits >> (totalBits - 1) & 1) << 63;
    if (exponent == maxExponent) return doubleOfBits(sign | uint64_t(0x7FF) << 52 | fraction << (52 - fractionBits));
    if (exponent == 0) {
        const double v = double(fraction) * powerOfTwo(1 - bias - fractionBits);
        return sign != 0 ? -v : v;
    }
    return doubleOfBits(sign | uint64_t(exponent - bias + 1023) << 52 | fraction << (52 - fractionBits));
}

// A sample's bits as its value, by its size in bytes.
inline double floatValue(uint64_t bits, int32_t bytes) {
    switch (bytes) {
    case 2: return smallFloat(uint32_t(bits), 16, 5);
    case 3: return smallFloat(uint32_t(bits), 24, 7);
    case 4: {
        const uint32_t b = uint32_t(bits);
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    default: return doubleOfBits(bits);
    }
}

// A number as the nearest value of a sample of `bytes` (the nodata value is
// compared after this conversion).
// (16- and 24-bit values: the fraction rounded to its bits, halves to even).
inline double asSampleType(double v, int32_t bytes) {
    if (bytes == 8 || !finite(v) || v == 0.0) return v;
    if (bytes == 4) return double(float(v));
    const int32_t exponentBits = bytes == 2 ? 5 : 7, fractionBits = bytes * 8 - 1 - exponentBits;
    const int32_t bias = (1 << (exponentBits - 1)) - 1;
    const uint64_t bits = bitsOfDouble(v), sign = bits & uint64_t(1) << 63;
    const int32_t stored = int32_t(bits >> 52 & 0x7FF);
    if (stored == 0) return sign != 0 ? -0.0 : 0.0; // far below the smallest sample
    const int32_t exponent = stored - 1023;
    const uint64_t fraction = (bits & ((uint64_t(1) << 52) - 1)) | uint64_t(1) << 52;
    // The step of the sample's last fraction bit, coarser below its normal range.
    const int32_t step = (exponent < 1 - bias ? 1 - bias : exponent) - fractionBits;
    const int32_t shift = 52 - (exponent - step);
    if (shift > 60) return sign != 0 ? -0.0 : 0.0;
    const uint64_t half = uint64_t(1) << (shift - 1);
    const uint64_t kept = (fraction + half - 1 + (fraction >> shift & 1)) >> shift;
    if (step + 64 - __builtin_clzll(kept | 1) - 1 > bias) return doubleOfBits(sign | uint64_t(0x7FF) << 52);
    const double q = double(kept) * powerOfTwo(step);
    return sign != 0 ? -q : q;
}

// How the floating-point samples of a page become 8-bit ones, and the
// range its first pass finds.
struct FloatRule {
    double lo = 0, scale = 0; // 255 / (hi - lo); 0 when hi <= lo
    // Ranges wider than the largest double are taken at half their values:
    // a sample is then v * factor, lo and scale those of the halves.
    double factor = 1.0;
    bool flat = false;         // hi <= lo: every sample 0
    bool noDataGiven = false;
    double noData = 0;         // in the sample type
    // The first pass: the least and greatest finite sample of the shown
    // channels, the nodata value left out.
    bool ranging = false;
    bool seen = false;
    double least = 0, greatest = 0;
};

// Where a row's floating-point samples stand: `bytes` each, one after the
// other in the file's order, or (Predictor 3) as byte planes, the most
// significant bytes of all the row's samples first.
struct FloatLayout {
    int32_t bytes = 4;
    bool bigEndian = false;
    bool bytePlanes = false;
    int32_t rowSamples = 0; // of one plane's row: the distance between byte planes
};

inline bool shownFloat(const FloatRule &r, double v) { return finite(v) && !(r.noDataGiven && v == r.noData); }

// NaN from the arithmetic (a range too narrow for its scale) gives 0.
[[gnu::always_inline]] inline uint8_t mappedFloat(const FloatRule &r, double v) {
    if (r.flat || !shownFloat(r, v)) return 0;
    const double u = (v * r.factor - r.lo) * r.scale + 0.5;
    return !(u > 0.0) ? 0 : u >= 255.0 ? 255 : uint8_t(u);
}

// 32-bit samples in the machine's order, the common case: 16 at a time by
// the same steps in vectors, the rest in a tight loop on a copy of the rule
// (the delivered bytes could alias it).
inline void mapFloats32(const FloatRule &rule, const uint8_t *__restrict in, int32_t count, uint8_t *__restrict out) {
    const FloatRule r = rule;
    if (r.flat) return (void)std::memset(out, 0, size_t(count));
    const FloatSteps steps{r.lo, r.scale, r.factor, r.noDataGiven, float(r.noData)};
    for (int32_t i = mapFloatSixteens(steps, in, count, out); i < count; ++i) {
        float f;
        std::memcpy(&f, in + size_t(i) * 4, 4);
        out[i] = mappedFloat(r, f);
    }
}

// 64-bit samples in the machine's order, 8 at a time in vectors.
inline void mapFloats64(const FloatRule &rule, const uint8_t *__restrict in, int32_t count, uint8_t *__restrict out) {
    const FloatRule r = rule;
    if (r.flat) return (void)std::memset(out, 0, size_t(count));
    const FloatSteps steps{r.lo, r.scale, r.factor, r.noDataGiven, float(r.noData)};
    for (int32_t i = mapDoubleEights(steps, r.noData, in, count, out); i < count; ++i) {
        double d;
        std::memcpy(&d, in + size_t(i) * 8, 8);
        out[i] = mappedFloat(r, d);
    }
}

// The first pass over 32-bit samples in the machine's order.
inline void rangeFloats32(FloatRule &rule, const uint8_t *__restrict in, int32_t pixels, int32_t stride,
                          int32_t shown) {
    FloatRule r = rule;
    float least = r.seen ? float(r.least) : __builtin_inff(), greatest = r.seen ? float(r.greatest) : -__builtin_inff();
    const bool noData = r.noDataGiven;
    const float skipped = float(r.noData);
    // Without branches (f - f is NaN for NaN and the infinities).
    auto take = [&](float f, float &lo, float &hi) {
        const bool kept = (f - f == 0.0f) & !(noData & (f == skipped));
        lo = (kept & (f < lo)) ? f : lo;
        hi = (kept & (f > hi)) ? f : hi;
    };
    if (shown == stride) {
        // Sixteen samples at a time in vectors where the machine has them.
        const int32_t n = pixels * stride;
        for (int32_t i = rangeFloatSixteens(in, n, noData, skipped, least, greatest); i < n; ++i) {
            float f;
            std::memcpy(&f, in + size_t(i) * 4, 4);
            take(f, least, greatest);
        }
    } else {
        for (int32_t i = 0; i < pixels; ++i)
            for (int32_t c = 0; c < shown; ++c) {
                float f;
                std::memcpy(&f, in + (size_t(i) * size_t(stride) + size_t(c)) * 4, 4);
                take(f, least, greatest);
            }
    }
    if (least <= greatest) {
        rule.least = least;
        rule.greatest = greatest;
        rule.seen = true;
    }
}

// The other layouts, a loop for each size, byte order and arrangement.
template <int32_t Bytes, bool BigEndian, bool Planes>
inline double floatAt(const uint8_t *row, size_t i, size_t distance) {
    uint64_t v = 0;
    if constexpr (Planes) {
        for (int32_t b = 0; b < Bytes; ++b) v = v << 8 | row[size_t(b) * distance + i];
    } else {
        const uint8_t *p = row + i * Bytes;
        for (int32_t b = 0; b < Bytes; ++b) v = v << 8 | p[BigEndian ? b : Bytes - 1 - b];
    }
    return floatValue(v, Bytes);
}

template <int32_t Bytes, bool BigEndian, bool Planes>
inline void mapFloatsAs(const FloatRule &rule, const uint8_t *__restrict in, int32_t count, size_t distance,
                        uint8_t *__restrict out) {
    const FloatRule r = rule;
    for (int32_t i = 0; i < count; ++i) out[i] = mappedFloat(r, floatAt<Bytes, BigEndian, Planes>(in, size_t(i), distance));
}

// The least and greatest shown sample (the first `shown` of every `stride`).
template <int32_t Bytes, bool BigEndian, bool Planes>
inline void rangeFloatsAs(FloatRule &rule, const uint8_t *in, int32_t count, int32_t stride, int32_t shown,
                          size_t distance) {
    const FloatRule r = rule;
    double least = r.seen ? r.least : __builtin_inf(), greatest = r.seen ? r.greatest : -__builtin_inf();
    constexpr bool kMachineOrder = !Planes && BigEndian == (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
    if constexpr (Bytes == 8 && kMachineOrder) {
        if (shown == stride) { // 8 at a time in vectors where the machine has them
            for (int32_t i = rangeDoubleEights(in, count, r.noDataGiven, r.noData, least, greatest); i < count; ++i) {
                const double v = floatAt<8, BigEndian, false>(in, size_t(i), distance);
                if (!shownFloat(r, v)) continue;
                least = v < least ? v : least;
                greatest = v > greatest ? v : greatest;
            }
            count = 0;
        }
    }
    for (int32_t p = 0; p < count; p += stride)
        for (int32_t c = 0; c < shown && p + c < count; ++c) {
            const double v = floatAt<Bytes, BigEndian, Planes>(in, size_t(p + c), distance);
            if (!shownFloat(r, v)) continue;
            least = v < least ? v : least;
            greatest = v > greatest ? v : greatest;
        }
    if (least <= greatest) {
        rule.least = least;
        rule.greatest = greatest;
        rule.seen = true;
    }
}

// Calls run.template operator()<Bytes, BigEndian, Planes>() for the layout
// (byte planes stand most significant first whatever the byte order).
template <class Run>
inline void floatsAs(const FloatLayout &l, Run run) {
    auto sized = [&]<int32_t Bytes>() {
        if (l.bytePlanes) return run.template operator()<Bytes, true, true>();
        if (l.bigEndian) return run.template operator()<Bytes, true, false>();
        run.template operator()<Bytes, false, false>();
    };
    switch (l.bytes) {
    case 2: return sized.template operator()<2>();
    case 3: return sized.template operator()<3>();
    case 4: return sized.template operator()<4>();
    default: return sized.template operator()<8>();
    }
}

// Samples the first pass of byte-plane rows makes at a time.
inline constexpr int32_t kFloatChunk = 1024;

// The first pass over one row: the range of the first `shown` samples of
// every pixel of `stride` samples.
inline void rangeFloats(FloatRule &r, const FloatLayout &l, const uint8_t *in, int32_t count, int32_t stride,
                        int32_t shown) {
    constexpr bool kLittleMachine = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (l.bytes == 4 && !l.bytePlanes && l.bigEndian != kLittleMachine)
        return rangeFloats32(r, in, count / stride, stride, shown);
    if (l.bytes == 4 && l.bytePlanes && stride <= kFloatChunk) {
        // Byte planes made into samples a chunk at a time, then ranged as those.
        uint8_t chunk[kFloatChunk * 4];
        for (int32_t from = 0; from < count; from += kFloatChunk / stride * stride) {
            const int32_t n = std::min(count - from, kFloatChunk / stride * stride);
            for (int32_t i = 0; i < n; ++i) {
                const size_t at = size_t(from + i), d = size_t(l.rowSamples);
                const uint32_t bits = uint32_t(in[at]) << 24 | uint32_t(in[at + d]) << 16 | uint32_t(in[at + 2 * d]) << 8 |
                                      in[at + 3 * d];
                std::memcpy(chunk + 4 * i, &bits, 4);
            }
            rangeFloats32(r, chunk, n / stride, stride, shown);
        }
        return;
    }
    floatsAs(l, [&]<int32_t Bytes, bool BigEndian, bool Planes>() {
        rangeFloatsAs<Bytes, BigEndian, Planes>(r, in, count, stride, shown, size_t(l.rowSamples));
    });
}

// 32-bit samples as byte planes (Predictor 3), the four planes read side
// by side: 16 at a time in vectors on little-endian machines.
inline void mapFloatPlanes32(const FloatRule &rule, const uint8_t *__restrict in, int32_t count, int32_t distance,
                             uint8_t *__restrict out) {
    const FloatRule r = rule;
    if (r.flat) return (void)std::memset(out, 0, size_t(count));
    const uint8_t *p0 = in, *p1 = in + distance, *p2 = in + 2 * size_t(distance), *p3 = in + 3 * size_t(distance);
    const FloatSteps steps{r.lo, r.scale, r.factor, r.noDataGiven, float(r.noData)};
    const int32_t done = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? mapFloatPlaneSixteens(steps, in, count, size_t(distance), out) : 0;
    for (int32_t i = done; i < count; ++i) {
        const uint32_t bits = uint32_t(p0[i]) << 24 | uint32_t(p1[i]) << 16 | uint32_t(p2[i]) << 8 | p3[i];
        float f;
        std::memcpy(&f, &bits, 4);
        out[i] = mappedFloat(r, f);
    }
}

[[gnu::noinline]] inline void widenFloats(const FloatRule &r, const FloatLayout &l, const uint8_t *in, int32_t count, uint8_t *out) {
    constexpr bool kLittleMachine = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    if (l.bytes == 4 && !l.bytePlanes && l.bigEndian != kLittleMachine) return mapFloats32(r, in, count, out);
    if (l.bytes == 4 && l.bytePlanes) return mapFloatPlanes32(r, in, count, l.rowSamples, out);
    if (l.bytes == 8 && !l.bytePlanes && l.bigEndian != kLittleMachine) return mapFloats64(r, in, count, out);
    floatsAs(l, [&]<int32_t Bytes, bool BigEndian, bool Planes>() {
        mapFloatsAs<Bytes, BigEndian, Planes>(r, in, count, size_t(l.rowSamples), out);
    });
}

// lo and hi of a page: the given ones, else those its first pass found.
inline void settleFloatRule(FloatRule &r, const WideSamples &w) {
    const double lo = w.rangeGiven[0] ? w.range[0] : r.least;
    const double hi = w.rangeGiven[1] ? w.range[1] : r.greatest;
    r.ranging = false;
    r.flat = !(hi > lo) || (!r.seen && !(w.rangeGiven[0] && w.rangeGiven[1]));
    r.factor = finite(hi - lo) ? 1.0 : 0.5;
    r.lo = lo * r.factor;
    r.scale = r.flat ? 0.0 : 255.0 / (hi * r.factor - r.lo);
}

// ---- 16-bit palettes: each index's colour from the ColorMap's high bytes.

inline constexpr int32_t kWideColours = 65536;

template <bool BigEndian>
inline void paletteColours(const uint8_t *colours, const uint8_t *in, size_t step, int32_t pixels, uint8_t *out) {
    for (int32_t i = 0; i < pixels; ++i, out += 3) {
        const uint8_t *p = in + size_t(i) * step;
        std::memcpy(out, colours + 3 * size_t(BigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]), 3);
    }
}

// ---- YCbCr and CIE L*a*b*: tables made once per page image.

inline constexpr int32_t kFixedShift = 16;

// Sums of a luma level and a chroma contribution (each within 512 levels
// either way, green's two within 1024) as delivered levels: clamp[kClampMiddle + v].
inline constexpr int32_t kClampMiddle = 1536;

// The contributions of each 8-bit code to R, G and B.  Luma codes are whole
// levels (their values in the reference range are taken toward zero), so
// that a colour's 16.16 sum rounds as the level plus the chroma part
// rounded: red and blue, of one chroma code each, are kept rounded; green's
// two parts in 16.16, rounded as their sum.
struct YCbCrTables {
    int16_t level[256], red[256], blue[256];
    int32_t crGreen[256], cbGreen[256];
    uint8_t clamp[2 * kClampMiddle + 1];
};

void makeYCbCrTables(YCbCrTables &t, const WideSamples &w);

inline int32_t greenStep(const YCbCrTables &t, uint32_t cb, uint32_t cr) {
    return (t.cbGreen[cb] + t.crGreen[cr] + (1 << (kFixedShift - 1))) >> kFixedShift;
}

inline void ycbcrPixel(const YCbCrTables &t, uint32_t y, uint32_t cb, uint32_t cr, uint8_t *out) {
    const uint8_t *clamp = t.clamp + kClampMiddle;
    const int32_t luma = t.level[y];
    out[0] = clamp[luma + t.red[cr]];
    out[1] = clamp[luma + greenStep(t, cb, cr)];
    out[2] = clamp[luma + t.blue[cb]];
}

// Contiguous YCbCr without subsampling, pixels of Stride samples (0: `stride`).
template <int32_t Stride>
inline void ycbcrPixels(const YCbCrTables &t, const uint8_t *__restrict in, int32_t pixels, int32_t stride,
                        uint8_t *__restrict out) {
    const size_t step = Stride != 0 ? size_t(Stride) : size_t(stride);
    for (int32_t i = 0; i < pixels; ++i) ycbcrPixel(t, in[i * step], in[i * step + 1], in[i * step + 2], out + 3 * i);
}

// Blocks of H by V (0: h by v) luma samples and then Cb and Cr, each block's
// chroma steps looked up once for its pixels of the luma row `rowInBlock`.
template <int32_t H, int32_t V>
inline void ycbcrBlocks(const YCbCrTables &t, const uint8_t *__restrict in, int32_t pixels, int32_t h, int32_t v,
                        int32_t rowInBlock, uint8_t *__restrict out) {
    if constexpr (H != 0) h = H, v = V;
    const uint8_t *clamp = t.clamp + kClampMiddle;
    const int32_t blockBytes = h * v + 2;
    auto block = [&](const uint8_t *b, int32_t n, uint8_t *o) {
        const uint8_t *luma = b + rowInBlock * h;
        const uint32_t cb = b[h * v], cr = b[h * v + 1];
        const int32_t red = t.red[cr], green = greenStep(t, cb, cr), blue = t.blue[cb];
        for (int32_t k = 0; k < n; ++k, o += 3) {
            const int32_t level = t.level[luma[k]];
            o[0] = clamp[level + red];
            o[1] = clamp[level + green];
            o[2] = clamp[level + blue];
        }
    };
    const int32_t whole = pixels / h;
    for (int32_t j = 0; j < whole; ++j) block(in + size_t(j) * blockBytes, h, out + 3 * size_t(j) * h);
    if (pixels % h != 0) block(in + size_t(whole) * blockBytes, pixels % h, out + 3 * size_t(whole) * h);
}

// One delivered row of a block row of subsampled YCbCr (`rowInBlock` picks
// the luma row), or of contiguous samples without subsampling (h = v = 1).
// The common layouts have loops of their own.
[[gnu::noinline]] inline void ycbcrRow(const YCbCrTables &t, const uint8_t *in, int32_t pixels, int32_t h, int32_t v, int32_t stride,
                     int32_t rowInBlock, uint8_t *out) {
    if (h == 1 && v == 1) return stride == 3 ? ycbcrPixels<3>(t, in, pixels, 3, out) : ycbcrPixels<0>(t, in, pixels, stride, out);
    if (h == 2 && v == 2) return ycbcrBlocks<2, 2>(t, in, pixels, h, v, rowInBlock, out);
    if (h == 2 && v == 1) return ycbcrBlocks<2, 1>(t, in, pixels, h, v, rowInBlock, out);
    if (h == 4 && v == 1) return ycbcrBlocks<4, 1>(t, in, pixels, h, v, rowInBlock, out);
    if (h == 4 && v == 2) return ycbcrBlocks<4, 2>(t, in, pixels, h, v, rowInBlock, out);
    ycbcrBlocks<0, 0>(t, in, pixels, h, v, rowInBlock, out);
}

// Subsampled YCbCr in planes: the luma row and the Cb and Cr rows of its block.
inline void ycbcrPlanes(const YCbCrTables &t, const uint8_t *const *rows, int32_t pixels, int32_t h, uint8_t *out) {
    const uint8_t *luma = rows[0], *cb = rows[1], *cr = rows[2];
    for (int32_t x = 0; x < pixels; ++x) ycbcrPixel(t, luma[x], cb[x / h], cr[x / h], out + 3 * x);
}

// CIE L*a*b* of 8 bits (L* as 0 to 255, a* and b* signed) relative to the
// page's white point (D50 without one) as the RGB of a display: the sRGB
// primaries (D65), light from 1 (black) to 100 (white) in 1500 steps of
// gamma 2.4.
inline constexpr int32_t kDisplaySteps = 1500;

struct LabTables {
    float luma[256];            // Y / Yn by L
    float fy[256];              // f(Y / Yn) by L
    uint8_t level[kDisplaySteps + 1];
    double white[3];            // X, Y, Z of the white point, Y = 100
};

void makeLabTables(LabTables &t, const WideSamples &w);
void labRow(const LabTables &t, const uint8_t *in, int32_t pixels, int32_t stride, uint8_t *out);

// What the wider layouts of one page image use beside their rows, in one
// block made at the page-image start: only the parts its layout needs.
struct MapTables {
    FloatRule floats;
    const uint8_t *colours = nullptr; // Palette16: 3 bytes for each of kWideColours indices (the selected page's)
    union {                           // the one a layout uses
        SmallSampleTable small;       // integers of at most 12 bits
        YCbCrTables ycbcr;
        LabTables lab;
    };
};

inline bool layoutNeedsTables(const PageDescription &page) {
    const PixelLayout l = page.layout;
    if (l == PixelLayout::Scaled || l == PixelLayout::Indexed) return page.bitsPerSample <= kTableBits;
    return l == PixelLayout::Float || l == PixelLayout::Palette16 || l == PixelLayout::YCbCr || l == PixelLayout::Lab;
}

} // namespace tifsrc
