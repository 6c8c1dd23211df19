// Adler-32 (the zlib stream's check value) of the bytes the ISA-L back-end
// makes (inflate_isal.h) where the machine runs AVX2, ISA-L's own elsewhere;
// the plain loop takes the AVX2 loop's last bytes.  ISA-L's own runs at
// about a third of the AVX2 one's speed (16 against 48 to 59 GB/s
// measured), which was a seventh of the inflate's time on a bilevel page.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tifsrc::inflate {

inline constexpr uint32_t kAdlerBase = 65521;

// zlib's bound: this many bytes summed from sums below the base keep the
// second sum within 32 bits.
inline constexpr size_t kAdlerRun = 5552;

inline uint32_t adler32Plain(uint32_t adler, const uint8_t *p, size_t n) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    while (n > 0) {
        const size_t run = n < kAdlerRun ? n : kAdlerRun;
        for (size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        p += run;
        n -= run;
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return b << 16 | a;
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) inline uint64_t sumLanes32(__m256i v) {
    const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    return uint32_t(_mm_cvtsi128_si32(quarter)) + uint64_t(uint32_t(_mm_extract_epi32(quarter, 1)));
}

// Blocks of 32 bytes, at most 1024 to a run: for block k of a run whose first
// sum stood at a, the second sum gains 32 (a + the bytes of the blocks before
// k) + the bytes of k weighted 32 down to 1.  Per lane the sums stay within
// 32 bits over a run (the blocks-before term, the largest, below 2^31); the
// run's totals are taken modulo the base in 64 bits.
__attribute__((target("avx2"))) inline uint32_t adler32Avx2(uint32_t adler, const uint8_t *p, size_t n) {
    constexpr size_t kBlocksPerRun = 1024;
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    while (n >= 32) {
        const size_t blocks = n / 32 < kBlocksPerRun ? n / 32 : kBlocksPerRun;
        __m256i sums = zero, before = zero, weighted = zero;
        for (size_t k = 0; k < blocks; ++k, p += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
            before = _mm256_add_epi32(before, sums);
            sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
        }
        n -= blocks * 32;
        b = (b + 32 * blocks * a + 32 * sumLanes32(before) + sumLanes32(weighted)) % kAdlerBase;
        a = (a + sumLanes32(sums)) % kAdlerBase;
    }
    return adler32Plain(uint32_t(b << 16 | a), p, n);
}

#endif

} // namespace tifsrc::inflate
