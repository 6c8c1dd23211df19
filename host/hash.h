// The one hash of the reference host and everything built on it: 64-bit
// FNV-1a.  Rows, palettes and object fields are compared through it by the
// contract walk, the digest hosts and the tests; it is not for security.
#pragma once

#include <cstddef>
#include <cstdint>

namespace refhost {

class Fnv64 {
public:
    static constexpr uint64_t kStart = 0xCBF29CE484222325u;
    static constexpr uint64_t kPrime = 0x100000001B3u;

    Fnv64 &add(const void *data, size_t size) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * kPrime;
        return *this;
    }
    // Four bytes, least significant first, whatever the machine's byte order.
    Fnv64 &addInt(int32_t value) {
        const uint32_t v = static_cast<uint32_t>(value);
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return add(bytes, 4);
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = kStart;
};

inline uint64_t fnv64(const void *data, size_t size) { return Fnv64().add(data, size).value(); }

} // namespace refhost
