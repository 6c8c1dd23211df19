// SSE2 loops of the wider sample formats (sample_formats.h).  Each does the
// same arithmetic as the scalar rule it stands for, operation by operation
// in the same order and precision, so that every delivered value is the
// same; each takes whole groups and returns how many samples (or pixels)
// it did, and the caller's scalar loop does the rest.  Every x86 build has
// SSE2 (part of x86-64; the 32-bit builds ask for it, with SSE arithmetic);
// elsewhere they do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tifsrc {

// What the floating-point map of a page does to each sample v: 0 where v
// is not finite or is the nodata value, else (v * factor - lo) * scale + 0.5
// in doubles, truncated, 0 below 0 (and for NaN) and 255 from 255 on.
struct FloatSteps {
    double lo, scale, factor;
    bool noDataGiven;
    float noData;
};

#if defined(__SSE2__)

// Two doubles as bytes in the low two 32-bit lanes.
[[gnu::always_inline]] inline __m128i floatLevels(__m128d v, const FloatSteps &s) {
    const __m128d u = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(v, _mm_set1_pd(s.factor)), _mm_set1_pd(s.lo)),
                                            _mm_set1_pd(s.scale)),
                                 _mm_set1_pd(0.5));
    // max(u, 0) gives 0 for NaN (the second operand), as !(u > 0) does.
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(u, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

// Four 32-bit floats as four levels in 32-bit lanes.
[[gnu::always_inline]] inline __m128i floatLevelsFour(__m128 f, const FloatSteps &s) {
    const __m128i low = floatLevels(_mm_cvtps_pd(f), s), high = floatLevels(_mm_cvtps_pd(_mm_movehl_ps(f, f)), s);
    const __m128i levels = _mm_unpacklo_epi64(low, high);
    // Samples with the exponent all ones (NaN, infinities), or the nodata value: 0.
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    __m128i hidden = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(f), exponent), exponent);
    if (s.noDataGiven) hidden = _mm_or_si128(hidden, _mm_castps_si128(_mm_cmpeq_ps(f, _mm_set1_ps(s.noData))));
    return _mm_andnot_si128(hidden, levels);
}

inline __m128 loadFloats(const uint8_t *in) { return _mm_loadu_ps(reinterpret_cast<const float *>(in)); }

[[gnu::always_inline]] inline void storeLevels(const __m128 f[4], const FloatSteps &s, uint8_t *out) {
    const __m128i a = _mm_packs_epi32(floatLevelsFour(f[0], s), floatLevelsFour(f[1], s));
    const __m128i b = _mm_packs_epi32(floatLevelsFour(f[2], s), floatLevelsFour(f[3], s));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
}

// 32-bit floats in the machine's order, 16 at a time.
inline int32_t mapFloatSixteens(const FloatSteps &s, const uint8_t *in, int32_t n, uint8_t *out) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, in += 64, out += 16) {
        const __m128 f[4] = {loadFloats(in), loadFloats(in + 16), loadFloats(in + 32), loadFloats(in + 48)};
        storeLevels(f, s, out);
    }
    return i;
}

// 32-bit floats as four byte planes, most significant first, `distance`
// apart, 16 at a time (on little-endian machines, which x86 is: the planes'
// bytes interleaved least significant first make the floats).
inline int32_t mapFloatPlaneSixteens(const FloatSteps &s, const uint8_t *in, int32_t n, size_t distance, uint8_t *out) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, in += 16, out += 16) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + distance));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * distance));
        const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * distance));
        const __m128i low[2] = {_mm_unpacklo_epi8(b3, b2), _mm_unpackhi_epi8(b3, b2)};
        const __m128i high[2] = {_mm_unpacklo_epi8(b1, b0), _mm_unpackhi_epi8(b1, b0)};
        const __m128 f[4] = {_mm_castsi128_ps(_mm_unpacklo_epi16(low[0], high[0])), _mm_castsi128_ps(_mm_unpackhi_epi16(low[0], high[0])),
                             _mm_castsi128_ps(_mm_unpacklo_epi16(low[1], high[1])), _mm_castsi128_ps(_mm_unpackhi_epi16(low[1], high[1]))};
        storeLevels(f, s, out);
    }
    return i;
}

// 64-bit floats in the machine's order, 8 at a time: the nodata value
// compared as a double (`noData`).
[[gnu::always_inline]] inline __m128i doubleLevelsTwo(const uint8_t *in, const FloatSteps &s, double noData) {
    const __m128d d = _mm_loadu_pd(reinterpret_cast<const double *>(in));
    // Exponent all ones: the high word of each lane (lanes 1 and 3) moved to lanes 0 and 1.
    const __m128i exponent = _mm_set1_epi32(0x7FF00000);
    const __m128i high = _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(d), exponent), exponent);
    __m128i hidden = _mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 3, 1));
    if (s.noDataGiven)
        hidden = _mm_or_si128(hidden, _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpeq_pd(d, _mm_set1_pd(noData))),
                                                        _MM_SHUFFLE(3, 3, 2, 0)));
    return _mm_andnot_si128(hidden, floatLevels(d, s)); // lanes 0 and 1
}

inline int32_t mapDoubleEights(const FloatSteps &s, double noData, const uint8_t *in, int32_t n, uint8_t *out) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, in += 64, out += 8) {
        const __m128i a = _mm_unpacklo_epi64(doubleLevelsTwo(in, s, noData), doubleLevelsTwo(in + 16, s, noData));
        const __m128i b = _mm_unpacklo_epi64(doubleLevelsTwo(in + 32, s, noData), doubleLevelsTwo(in + 48, s, noData));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()));
    }
    return i;
}

// The least and greatest of 32-bit floats in the machine's order, the
// non-finite ones and the nodata value left out, 16 at a time in four
// independent pairs (each step min(f, lo) is f < lo ? f : lo, as the
// scalar loop's); `least` and `greatest` are taken and given back.
inline int32_t rangeFloatSixteens(const uint8_t *in, int32_t n, bool noDataGiven, float noData, float &least,
                                  float &greatest) {
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128 none = _mm_set1_ps(noData), above = _mm_set1_ps(__builtin_inff()), below = _mm_set1_ps(-__builtin_inff());
    __m128 lo[4], hi[4];
    for (int32_t k = 0; k < 4; ++k) lo[k] = _mm_set1_ps(least), hi[k] = _mm_set1_ps(greatest);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, in += 64)
        for (int32_t k = 0; k < 4; ++k) {
            const __m128 f = _mm_loadu_ps(reinterpret_cast<const float *>(in + 16 * k));
            __m128 left = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(f), exponent), exponent));
            if (noDataGiven) left = _mm_or_ps(left, _mm_cmpeq_ps(f, none));
            lo[k] = _mm_min_ps(_mm_or_ps(_mm_and_ps(left, above), _mm_andnot_ps(left, f)), lo[k]);
            hi[k] = _mm_max_ps(_mm_or_ps(_mm_and_ps(left, below), _mm_andnot_ps(left, f)), hi[k]);
        }
    float l[16], h[16];
    for (int32_t k = 0; k < 4; ++k) _mm_storeu_ps(l + 4 * k, lo[k]), _mm_storeu_ps(h + 4 * k, hi[k]);
    for (int32_t k = 0; k < 16; ++k) {
        least = l[k] < least ? l[k] : least;
        greatest = h[k] > greatest ? h[k] : greatest;
    }
    return i;
}

// 32-bit integers (in the file's byte order) scaled to 8 bits, 16 at a
// time: x = v * 255 + 2^31 - 1 in 64-bit lanes, then q = x >> 32 and one
// more when q + (x & (2^32 - 1)) reaches 2^32 - 1, which is
// (q + (x & (2^32 - 1)) + 1) >> 32 (the sum stays below 2^33).
template <bool BigEndian>
[[gnu::always_inline]] inline __m128i scaledFour32(__m128i v) {
    if (BigEndian) {
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    }
    const __m128i times = _mm_set1_epi32(255), half = _mm_set_epi32(0, 0x7FFFFFFF, 0, 0x7FFFFFFF);
    const __m128i low = _mm_set_epi32(0, -1, 0, -1), one = _mm_set_epi32(0, 1, 0, 1);
    auto quotient = [&](__m128i lanes) { // the samples of lanes 0 and 2
        const __m128i x = _mm_add_epi64(_mm_mul_epu32(lanes, times), half);
        const __m128i q = _mm_srli_epi64(x, 32);
        return _mm_add_epi64(q, _mm_srli_epi64(_mm_add_epi64(_mm_add_epi64(q, _mm_and_si128(x, low)), one), 32));
    };
    const __m128i even = quotient(v), odd = quotient(_mm_srli_epi64(v, 32));
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

template <bool BigEndian>
inline int32_t scaleWords32(const uint8_t *in, int32_t n, uint8_t *out) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, in += 64, out += 16) {
        __m128i q[4];
        for (int32_t k = 0; k < 4; ++k)
            q[k] = scaledFour32<BigEndian>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * k)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3])));
    }
    return i;
}

// Bytes of two 4-bit samples as their two scaled values (v * 255 / 15 is
// v * 17, the nibble in both halves), 16 bytes at a time; returns the bytes done.
inline int32_t scaleNibbles(const uint8_t *in, int32_t bytes, uint8_t *out) {
    const __m128i low = _mm_set1_epi8(0x0F);
    int32_t j = 0;
    for (; j + 16 <= bytes; j += 16, in += 16, out += 32) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i first = _mm_and_si128(_mm_srli_epi16(b, 4), low), second = _mm_and_si128(b, low);
        const __m128i a = _mm_or_si128(first, _mm_slli_epi16(first, 4)), c = _mm_or_si128(second, _mm_slli_epi16(second, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(a, c));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi8(a, c));
    }
    return j;
}

// The same for 64-bit floats in the machine's order, 8 at a time in four
// pairs of two lanes.
inline int32_t rangeDoubleEights(const uint8_t *in, int32_t n, bool noDataGiven, double noData, double &least,
                                 double &greatest) {
    const __m128i exponent = _mm_set1_epi32(0x7FF00000);
    const __m128d none = _mm_set1_pd(noData), above = _mm_set1_pd(__builtin_inf()), below = _mm_set1_pd(-__builtin_inf());
    __m128d lo[4], hi[4];
    for (int32_t k = 0; k < 4; ++k) lo[k] = _mm_set1_pd(least), hi[k] = _mm_set1_pd(greatest);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8, in += 64)
        for (int32_t k = 0; k < 4; ++k) {
            const __m128d d = _mm_loadu_pd(reinterpret_cast<const double *>(in + 16 * k));
            const __m128i high = _mm_cmpeq_epi32(_mm_and_si128(_mm_castpd_si128(d), exponent), exponent);
            __m128d left = _mm_castsi128_pd(_mm_shuffle_epi32(high, _MM_SHUFFLE(3, 3, 1, 1)));
            if (noDataGiven) left = _mm_or_pd(left, _mm_cmpeq_pd(d, none));
            lo[k] = _mm_min_pd(_mm_or_pd(_mm_and_pd(left, above), _mm_andnot_pd(left, d)), lo[k]);
            hi[k] = _mm_max_pd(_mm_or_pd(_mm_and_pd(left, below), _mm_andnot_pd(left, d)), hi[k]);
        }
    double l[8], h[8];
    for (int32_t k = 0; k < 4; ++k) _mm_storeu_pd(l + 2 * k, lo[k]), _mm_storeu_pd(h + 2 * k, hi[k]);
    for (int32_t k = 0; k < 8; ++k) {
        least = l[k] < least ? l[k] : least;
        greatest = h[k] > greatest ? h[k] : greatest;
    }
    return i;
}

#else

inline int32_t rangeDoubleEights(const uint8_t *, int32_t, bool, double, double &, double &) { return 0; }
inline int32_t scaleNibbles(const uint8_t *, int32_t, uint8_t *) { return 0; }
template <bool>
inline int32_t scaleWords32(const uint8_t *, int32_t, uint8_t *) { return 0; }
inline int32_t mapFloatSixteens(const FloatSteps &, const uint8_t *, int32_t, uint8_t *) { return 0; }
inline int32_t mapFloatPlaneSixteens(const FloatSteps &, const uint8_t *, int32_t, size_t, uint8_t *) { return 0; }
inline int32_t mapDoubleEights(const FloatSteps &, double, const uint8_t *, int32_t, uint8_t *) { return 0; }
inline int32_t rangeFloatSixteens(const uint8_t *, int32_t, bool, float, float &, float &) { return 0; }

#endif

} // namespace tifsrc
