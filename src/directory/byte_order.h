// Numbers in the file's byte order, and the value of a directory entry.
#pragma once

#include <cstdint>

#include "directory/tiff_codes.h"

namespace tifsrc {

// Unsigned 16-bit value of two bytes; 'I' is little-endian, anything else big-endian.
inline uint32_t getTIFshort(const uint8_t *b, char byteOrder) {
    return byteOrder == 'I' ? uint32_t(b[0]) | uint32_t(b[1]) << 8 : uint32_t(b[0]) << 8 | uint32_t(b[1]);
}

// Unsigned 32-bit value of four bytes.
inline uint32_t getTIFlong(const uint8_t *b, char byteOrder) {
    return byteOrder == 'I'
               ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
               : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// Unsigned 64-bit value of eight bytes (BigTIFF's offsets and counts).
inline uint64_t getTIFlong8(const uint8_t *b, char byteOrder) {
    const uint64_t first = getTIFlong(b, byteOrder), second = getTIFlong(b + 4, byteOrder);
    return byteOrder == 'I' ? first | second << 32 : first << 32 | second;
}

// The single value standing in an entry's value field, for BYTE, SHORT and
// LONG, and LONG8 of BigTIFF's 8-byte fields when it fits 32 bits; false,
// with *value left alone, for any other type.
inline bool getTIFvalue(const uint8_t *valueField, uint32_t type, char byteOrder, uint32_t *value,
                        bool bigTiff = false) {
    switch (FieldType(type)) {
    case FieldType::Byte: *value = valueField[0]; return true;
    case FieldType::Short: *value = getTIFshort(valueField, byteOrder); return true;
    case FieldType::Long: *value = getTIFlong(valueField, byteOrder); return true;
    case FieldType::Long8: {
        const uint64_t v = getTIFlong8(valueField, byteOrder);
        if (!bigTiff || v > UINT32_MAX) return false;
        *value = uint32_t(v);
        return true;
    }
    default: return false;
    }
}

} // namespace tifsrc
