// The host's stream as the readers of directories, values, strip tables and
// strips use it: reads at a file offset, with a seek only when the stream
// does not already stand there, and numbers in the file's byte order.
#pragma once

#include <cstdint>

#include "directory/byte_order.h"
#include "tifsrc/tifsrc.h"

namespace tifsrc {

// The classic form's offsets are 4 bytes; BigTIFF's (version 43) are 8, of
// which the host's stream reaches those below 4 GiB.
inline constexpr uint16_t kClassicVersion = 42;
inline constexpr uint16_t kBigTiffVersion = 43;

struct FileReader {
    SrcStream *stream = nullptr;
    char byteOrder = 'I';     // 'I' little-endian, 'M' big-endian
    bool bigTiff = false;     // version 43: 8-byte offsets, counts and value fields
    uint64_t position = 0;    // where the stream stands, when known
    bool positionKnown = false;

    void reset(SrcStream *s) { *this = FileReader{s}; }

    // Positions the stream at offset; false when the stream refuses.
    bool seek(uint32_t offset) {
        if (positionKnown && position == offset) return true;
        positionKnown = stream->seek(stream, offset, 0) != 0;
        position = offset;
        return positionKnown;
    }
    // Up to n bytes from where the stream stands; the count delivered, 0 to n
    // (what a stream claims beyond the count asked, or below zero, is not trusted).
    int32_t read(void *buffer, int32_t n) {
        if (n <= 0) return 0;
        int32_t got = stream->read(stream, buffer, n);
        if (got < 0) got = 0;
        if (got > n) got = n;
        position += uint64_t(got);
        return got;
    }
    // Exactly n bytes from offset; false when fewer came or the seek was refused.
    bool readAt(uint32_t offset, void *buffer, int32_t n) { return seek(offset) && read(buffer, n) == n; }

    uint32_t u16(const uint8_t *b) const { return getTIFshort(b, byteOrder); }
    uint32_t u32(const uint8_t *b) const { return getTIFlong(b, byteOrder); }
    uint64_t u64(const uint8_t *b) const { return getTIFlong8(b, byteOrder); }

    // The form's sizes: an offset (and a value field), a directory's entry
    // count, one entry.
    uint32_t offsetBytes() const { return bigTiff ? 8 : 4; }
    uint32_t countBytes() const { return bigTiff ? 8 : 2; }
    uint32_t entryBytes() const { return bigTiff ? 20 : 12; }
    // An offset (or a directory's entry count) of the form's size.
    uint64_t offset(const uint8_t *b) const { return bigTiff ? u64(b) : u32(b); }
    uint64_t entryCount(const uint8_t *b) const { return bigTiff ? u64(b) : u16(b); }
};

} // namespace tifsrc
