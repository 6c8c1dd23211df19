// SSE2 loops for the sample mappings whose delivered pixels are three bytes
// (the compilers do not vectorise stores of three interleaved bytes) and for
// mirroring: each takes groups of 16 pixels (the mappings while at least one
// more pixel follows: a group may write two bytes past its own) and returns
// how many pixels it did; the caller's scalar loop does the rest.  Every x86
// build has SSE2 (it is part of x86-64, and the 32-bit builds ask for it);
// elsewhere they do nothing.  The 64-bit builds are made for SSSE3
// (TIFSRC_SSSE3), whose byte shuffle moves any byte of a register anywhere:
// there the byte moves of these loops take one shuffle a register.
#pragma once

#include <cstdint>

#include "codecs/reversed_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace tifsrc {

// Whether the build has SSSE3's byte shuffle: with it one pass that moves
// bytes anywhere pays (RGB planes rounded and interleaved at once, codec
// rows of RGB copied mirrored); SSE2 alone does those better in two simpler
// passes, as measured.
#if defined(__SSSE3__)
inline constexpr bool kByteShuffles = true;
#else
inline constexpr bool kByteShuffles = false;
#endif

#if defined(__SSE2__)

// Sixteen pixels of four bytes (the fourth unused) in four registers, stored
// as 48 bytes of three.  Each 64-bit lane's two pixels are packed into its
// low six bytes and stored as eight: the stores overlap, and the last writes
// two bytes past the 48, which the caller leaves room for.
#if defined(__SSSE3__)

// A fixed gather of Outs registers from Ins: byte b of the output (16 a
// register) is input byte from(b), or 0 where from(b) is negative.  Each
// output register ORs one shuffle of every input register it draws on; the
// tables are constants, so the unrolled loops keep only those shuffles.
template <int32_t Ins, int32_t Outs>
struct Gather {
    alignas(16) uint8_t mask[Outs][Ins][16];
    bool uses[Outs][Ins];
};

template <int32_t Ins, int32_t Outs, class From>
constexpr Gather<Ins, Outs> makeGather(From from) {
    Gather<Ins, Outs> g{};
    for (int32_t k = 0; k < Outs; ++k)
        for (int32_t s = 0; s < Ins; ++s) {
            g.uses[k][s] = false;
            for (int32_t b = 0; b < 16; ++b) g.mask[k][s][b] = 0x80; // a shuffle's 0
        }
    for (int32_t b = 0; b < 16 * Outs; ++b) {
        const int32_t f = from(b);
        if (f < 0) continue;
        g.mask[b / 16][f / 16][b % 16] = uint8_t(f % 16);
        g.uses[b / 16][f / 16] = true;
    }
    return g;
}

template <int32_t Ins, int32_t Outs>
[[gnu::always_inline]] inline void gather(const Gather<Ins, Outs> &g, const __m128i *in, __m128i *out) {
    for (int32_t k = 0; k < Outs; ++k) {
        __m128i v = _mm_setzero_si128();
        for (int32_t s = 0; s < Ins; ++s)
            if (g.uses[k][s])
                v = _mm_or_si128(v, _mm_shuffle_epi8(in[s], _mm_load_si128(reinterpret_cast<const __m128i *>(g.mask[k][s]))));
        out[k] = v;
    }
}

// Sixteen pixels of four bytes: the first three of each, as 48 bytes.
inline constexpr Gather<4, 3> kThreeOfFour = makeGather<4, 3>([](int32_t b) { return 4 * (b / 3) + b % 3; });
// Three registers of 16 bytes (planes): pixel i takes byte i of each.
inline constexpr Gather<3, 3> kInterleave = makeGather<3, 3>([](int32_t b) { return 16 * (b % 3) + b / 3; });
// Sixteen pixels of three bytes in reverse order.
inline constexpr Gather<3, 3> kReversedTriples = makeGather<3, 3>([](int32_t b) { return 3 * (15 - b / 3) + b % 3; });

inline void storeThree(const __m128i v[3], uint8_t *out) {
    for (int32_t k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * k), v[k]);
}

inline void storeThreeOfFour(__m128i p0, __m128i p1, __m128i p2, __m128i p3, uint8_t *out) {
    const __m128i in[4] = {p0, p1, p2, p3};
    __m128i v[3];
    gather(kThreeOfFour, in, v);
    storeThree(v, out);
}

#else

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

#endif

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Sixteen pixels of three bytes from three registers of one sample each.
inline void storeInterleaved(__m128i r, __m128i g, __m128i b, uint8_t *out) {
#if defined(__SSSE3__)
    const __m128i planes[3] = {r, g, b};
    __m128i v[3];
    gather(kInterleave, planes, v);
    storeThree(v, out);
#else
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
    const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
    storeThreeOfFour(_mm_unpacklo_epi16(rgLow, bLow), _mm_unpackhi_epi16(rgLow, bLow),
                     _mm_unpacklo_epi16(rgHigh, bHigh), _mm_unpackhi_epi16(rgHigh, bHigh), out);
#endif
}

// Three rows of bytes (planes) interleaved into pixels of three.
inline int32_t interleaveThree(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *out, int32_t n) {
    int32_t i = 0;
    for (; i + 16 < n; i += 16, out += 48) storeInterleaved(load16(r + i), load16(g + i), load16(b + i), out);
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
    const __m128i zero = _mm_setzero_si128();
    // p / 255 exactly, for p = ink x K (at most 65025): (p x 0x8081) >> 23
    // for every p below 65536.
    auto divided = [](__m128i w, __m128i k) {
        return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(w, k), _mm_set1_epi16(int16_t(0x8081))), 7);
    };
#if defined(__SSSE3__)
    // Each pixel's 255 - K in its four 16-bit lanes, straight from the bytes.
    const __m128i kLow = _mm_shuffle_epi8(white, _mm_set_epi8(-1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3, -1, 3));
    const __m128i kHigh = _mm_shuffle_epi8(white, _mm_set_epi8(-1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11, -1, 11, -1, 11));
    return _mm_packus_epi16(divided(_mm_unpacklo_epi8(white, zero), kLow), divided(_mm_unpackhi_epi8(white, zero), kHigh));
#else
    auto part = [&](__m128i w) { // two pixels' 16-bit lanes
        // Each pixel's 255 - K in its four lanes.
        return divided(w, _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xFF), 0xFF));
    };
    return _mm_packus_epi16(part(_mm_unpacklo_epi8(white, zero)), part(_mm_unpackhi_epi8(white, zero)));
#endif
}

inline int32_t cmykToRgb(const uint8_t *in, uint8_t *out, int32_t n) {
    int32_t i = 0;
    for (; i + 16 < n; i += 16, in += 64, out += 48)
        storeThreeOfFour(cmykFour(load16(in)), cmykFour(load16(in + 16)), cmykFour(load16(in + 32)),
                         cmykFour(load16(in + 48)), out);
    return i;
}

// ---- Mirroring in place: blocks of 16 pixels from both ends of the row
// swapped and reversed, while two whole blocks remain; the pixels between
// are left to the caller (returned: the pixels done at each end).

// Sixteen bytes in reverse order.
inline __m128i reverseBytes(__m128i x) { return reversedSixteen(x); }

inline int32_t mirrorBytes(uint8_t *row, int32_t n) {
    int32_t i = 0;
    for (; n - 2 * i >= 32; i += 16) {
        uint8_t *left = row + i, *right = row + n - i - 16;
        const __m128i a = load16(left), b = load16(right);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(left), reverseBytes(b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(right), reverseBytes(a));
    }
    return i;
}

// Sixteen pixels of three bytes in v[0..2], in reverse order.  The 48
// bytes are four groups of four pixels, each three double words
// [r0 g0 b0 r1] [g1 b1 r2 g2] [b2 r3 g3 b3]; the groups' first, second and
// third double words are gathered into one register each, every group is
// reversed there by shifts and masks, and the groups are put back in
// reverse order.
inline __m128 dwords(__m128i x) { return _mm_castsi128_ps(x); }

inline void reverseTriples(__m128i v[3]) {
#if defined(__SSSE3__)
    const __m128i in[3] = {v[0], v[1], v[2]};
    gather(kReversedTriples, in, v);
#else
    const __m128 a = dwords(v[0]), b = dwords(v[1]), c = dwords(v[2]);
    // Group g's double words: w0 = [A0 A3 B2 C1], w1 = [A1 B0 B3 C2], w2 = [A2 B1 C0 C3].
    const __m128 bc = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
    const __m128i w0 = _mm_castps_si128(_mm_shuffle_ps(a, bc, _MM_SHUFFLE(2, 0, 3, 0)));
    const __m128i w1 = _mm_castps_si128(_mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                                       _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i w2 = _mm_castps_si128(_mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0)));
    // Each group reversed: [r3 g3 b3 r2] [g2 b2 r1 g1] [b1 r0 g0 b0].
    const __m128i byte0 = _mm_set1_epi32(0xFF), byte1 = _mm_set1_epi32(0xFF00), byte2 = _mm_set1_epi32(0xFF0000);
    const __m128i o0 = _mm_or_si128(_mm_srli_epi32(w2, 8), _mm_slli_epi32(_mm_srli_epi32(w1, 16), 24));
    const __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(w1, 24), _mm_and_si128(_mm_slli_epi32(w2, 8), byte1)),
                                    _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w0, 8), byte2), _mm_slli_epi32(w1, 24)));
    const __m128i o2 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w1, 8), byte0), _mm_slli_epi32(w0, 8));
    // The groups back in reverse order: [o0_3 o1_3 o2_3 o0_2] [o1_2 o2_2 o0_1 o1_1] [o2_1 o0_0 o1_0 o2_0].
    const __m128 p0 = dwords(o0), p1 = dwords(o1), p2 = dwords(o2);
    auto join = [](__m128 x, __m128 y) { return _mm_castps_si128(_mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0))); };
    v[0] = join(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 3, 2, 3)), _mm_shuffle_ps(p2, p0, _MM_SHUFFLE(2, 2, 3, 3)));
    v[1] = join(_mm_shuffle_ps(p1, p2, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(p0, p1, _MM_SHUFFLE(1, 1, 1, 1)));
    v[2] = join(_mm_shuffle_ps(p2, p0, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(p1, p2, _MM_SHUFFLE(0, 0, 0, 0)));
#endif
}

inline void loadTriples(const uint8_t *p, __m128i v[3]) {
    for (int32_t k = 0; k < 3; ++k) v[k] = load16(p + 16 * k);
}

inline void storeTriples(uint8_t *p, const __m128i v[3]) {
    for (int32_t k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k), v[k]);
}

inline int32_t mirrorTriples(uint8_t *row, int32_t n) {
    int32_t i = 0;
    for (; n - 2 * i >= 32; i += 16) {
        uint8_t *left = row + 3 * i, *right = row + 3 * (n - i - 16);
        __m128i a[3], b[3];
        loadTriples(left, a);
        loadTriples(right, b);
        reverseTriples(a);
        reverseTriples(b);
        storeTriples(left, b);
        storeTriples(right, a);
    }
    return i;
}

// ---- Mirrored copies: the first pixels of `out` from the last of `in`
// (n pixels each), 16 at a time; the pixels done are returned.

inline int32_t mirrorCopyBytes(const uint8_t *in, uint8_t *out, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), reverseBytes(load16(in + n - i - 16)));
    return i;
}

inline int32_t mirrorCopyTriples(const uint8_t *in, uint8_t *out, int32_t n) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i v[3];
        loadTriples(in + 3 * (n - i - 16), v);
        reverseTriples(v);
        storeTriples(out + 3 * i, v);
    }
    return i;
}

// 16-bit samples (n of them, in the file's byte order), each v rounded to
// v * 255 / 65535, 16 at a time: ((v x 0xFF01) >> 16 + 128) >> 8 gives
// that for every v (the sum stays below 65536).
template <bool BigEndian>
inline __m128i roundSixteen(const uint8_t *in) {
    auto round = [](__m128i v) {
        if (BigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        const __m128i t = _mm_mulhi_epu16(v, _mm_set1_epi16(int16_t(0xFF01)));
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(128)), 8);
    };
    return _mm_packus_epi16(round(load16(in)), round(load16(in + 16)));
}

template <bool BigEndian>
inline int32_t roundWords(const uint8_t *in, int32_t n, uint8_t *out) {
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, in += 32, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), roundSixteen<BigEndian>(in));
    return i;
}

// Three planes of 16-bit samples rounded as roundWords rounds them and
// interleaved into pixels of three bytes, in one pass.
template <bool BigEndian>
inline int32_t roundInterleaveThree(const uint8_t *r, const uint8_t *g, const uint8_t *b, uint8_t *out, int32_t n) {
    int32_t i = 0;
    for (; i + 16 < n; i += 16, out += 48)
        storeInterleaved(roundSixteen<BigEndian>(r + 2 * i), roundSixteen<BigEndian>(g + 2 * i),
                         roundSixteen<BigEndian>(b + 2 * i), out);
    return i;
}

// Pixels of two bytes: the first of each, 16 at a time.
inline int32_t firstOfTwo(const uint8_t *in, uint8_t *out, int32_t n) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, in += 32, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_packus_epi16(_mm_and_si128(load16(in), low), _mm_and_si128(load16(in + 16), low)));
    return i;
}

#else

template <bool>
inline int32_t roundWords(const uint8_t *, int32_t, uint8_t *) { return 0; }
template <bool>
inline int32_t roundInterleaveThree(const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t firstOfTwo(const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t mirrorBytes(uint8_t *, int32_t) { return 0; }
inline int32_t mirrorTriples(uint8_t *, int32_t) { return 0; }
inline int32_t mirrorCopyBytes(const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t mirrorCopyTriples(const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t interleaveThree(const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t keepThreeOfFour(const uint8_t *, uint8_t *, int32_t) { return 0; }
inline int32_t cmykToRgb(const uint8_t *, uint8_t *, int32_t) { return 0; }

#endif

} // namespace tifsrc
