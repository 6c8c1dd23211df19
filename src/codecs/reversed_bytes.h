// Bytes in reverse order, 16 at a time: the one vector reversal that the
// rows delivered right to left use, PackBits runs unpacked in reverse and
// the sample maps' mirrors alike.  SSE2 on every x86 build (word shuffles
// and shifts), one byte shuffle where the build has SSSE3; elsewhere byte by
// byte.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace tifsrc {

#if defined(__SSE2__)

inline __m128i reversedSixteen(__m128i x) {
#if defined(__SSSE3__)
    return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
#else
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
#endif
}

// The 16 bytes at `from` into the 16 at `to`, in reverse order.
inline void copyReversedSixteen(uint8_t *to, const uint8_t *from) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to),
                     reversedSixteen(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from))));
}

#else

inline void copyReversedSixteen(uint8_t *to, const uint8_t *from) {
    for (int32_t i = 0; i < 16; ++i) to[i] = from[15 - i];
}

#endif

// n bytes (the two runs apart) in reverse order: to[i] = from[n - 1 - i].
// From 16 bytes on in blocks of 16, the last one overlapping the one before.
inline void copyReversed(uint8_t *to, const uint8_t *from, int32_t n) {
    if (n < 16) {
        for (int32_t i = 0; i < n; ++i) to[i] = from[n - 1 - i];
        return;
    }
    for (int32_t i = 0; i + 16 < n; i += 16) copyReversedSixteen(to + n - 16 - i, from + i);
    copyReversedSixteen(to, from + n - 16);
}

} // namespace tifsrc
