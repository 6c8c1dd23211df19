// Whole words read from and written to bytes in a given byte order, at any
// alignment (the compiler turns the copies into plain loads and stores).
#pragma once

#include <cstdint>
#include <cstring>

namespace tifsrc {

inline constexpr bool kLittleEndianMachine =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    false;
#else
    true;
#endif

inline uint64_t loadBigEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return kLittleEndianMachine ? __builtin_bswap64(v) : v;
}

inline uint64_t loadLittleEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return kLittleEndianMachine ? v : __builtin_bswap64(v);
}

inline void storeBigEndian64(uint8_t *p, uint64_t v) {
    v = kLittleEndianMachine ? __builtin_bswap64(v) : v;
    std::memcpy(p, &v, 8);
}

inline void storeLittleEndian32(uint8_t *p, uint32_t v) {
    v = kLittleEndianMachine ? v : __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

} // namespace tifsrc
