// SSE2 loops for the sample mappings whose delivered pixels are three bytes
// (the compilers do not vectorise stores of three interleaved bytes): each
// takes groups of 16 pixels while at least one more pixel follows (a group
// writes two bytes past its own) and returns how many pixels it did; the
// caller's scalar loop does the rest.  Every x86 build has SSE2 (it is part
// of x86-64, and the 32-bit builds ask for it); elsewhere they do nothing.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tifsrc {

#if defined(__SSE2__)

// Sixteen pixels of four bytes (the fourth unused) in four registers, stored
// as 48 bytes of three.  Each 64-bit lane's two pixels are packed into its
// low six bytes and stored as eight: the stores overlap, and the last writes
// two bytes past the 48, which the caller leaves room for.
inline void storeThreeOfFour(__m128i p0, __m128i p1, __m128i p2, __m128i p3, uint8_t *out) {
    // [r0 g0 b0 . r1 g1 b1 .] becomes [r0 g0 b0 r1 g1 b1 0 0] in each lane.
    const __m128i first = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i second = _mm_set_epi32(0x0000FFFF, int32_t(0xFF000000u), 0x0000FFFF, int32_t(0xFF000000u));
    const __m128i v[4] = {p0, p1, p2, p3};
    for (int32_t k = 0; k < 4; ++k, out += 12) {
        const __m128i q = _mm_or_si128(_mm_and_si128(v[k], first), _mm_and_si128(_mm_srli_epi64(v[k], 8), second));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), q);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 6), _mm_srli_si128(q, 8));
    }
}

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Three rows of bytes (planes) interleaved into pixels of three.
inline int32_t interleaveThree(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *out, int32_t n) {
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 < n; i += 16, out += 48) {
        const __m128i rv = load16(r + i), gv = load16(g + i), bv = load16(b + i);
        const __m128i rgLow = _mm_unpacklo_epi8(rv, gv), rgHigh = _mm_unpackhi_epi8(rv, gv);
        const __m128i bLow = _mm_unpacklo_epi8(bv, zero), bHigh = _mm_unpackhi_epi8(bv, zero);
        storeThreeOfFour(_mm_unpacklo_epi16(rgLow, bLow), _mm_unpackhi_epi16(rgLow, bLow),
                         _mm_unpacklo_epi16(rgHigh, bHigh), _mm_unpackhi_epi16(rgHigh, bHigh), out);
    }
    return i;
}

// Pixels of four bytes: the first three of each.
inline int32_t keepThreeOfFour(const uint8_t *in, uint8_t *out, int32_t n) {
    int32_t i = 0;
    for (; i + 16 < n; i += 16, in += 64, out += 48)
        storeThreeOfFour(load16(in), load16(in + 16), load16(in + 32), load16(in + 48), out);
    return i;
}

// Four CMYK pixels: (255 - ink) * (255 - K) / 255 in every byte (the fourth
// byte of each pixel is left as anything).
inline __m128i cmykFour(__m128i x) {
    const __m128i white = _mm_xor_si128(x, _mm_set1_epi8(-1)); // 255 - each ink
    __m128i k = _mm_srli_epi32(white, 24);
    k = _mm_or_si128(k, _mm_slli_epi32(k, 8));
    k = _mm_or_si128(k, _mm_slli_epi32(k, 16));
    const __m128i zero = _mm_setzero_si128();
    auto part = [&](__m128i a, __m128i b) {
        const __m128i p = _mm_mullo_epi16(a, b); // at most 65025
        // p / 255 exactly: (p + 1 + (p >> 8)) >> 8 for every p up to 65025.
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p, _mm_set1_epi16(1)), _mm_srli_epi16(p, 8)), 8);
    };
    const __m128i low = part(_mm_unpacklo_epi8(white, zero), _mm_unpacklo_epi8(k, zero));
    const __m128i high = part(_mm_unpackhi_epi8(white, zero), _mm_unpackhi_epi8(k, zero));
    return _mm_packus_epi16(low, high);
}

inline int32_t cmykToRgb(const uint8_t *in, uint8_t *out, int32_t n) {
    int32_t i = 0;
    for (; i + 16 < n; i += 16, in += 64, out += 48)
        storeThreeOfFour(cmykFour(load16(in)), cmykFour(load16(in + 16)), cmykFour(load16(in + 32)),
                         cmykFour(load16(in + 48)), out);
    return i;
}

#else

inline int32_t interleaveThree(const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t keepThreeOfFour(const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t cmykToRgb(const uint8_t *, uint8_t *, int32_t) { return 0; }

#endif

} // namespace tifsrc
