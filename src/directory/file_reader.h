// The host's stream as the readers of directories, values, strip tables and
// strips use it: reads at a file offset, with a seek only when the stream
// does not already stand there, and numbers in the file's byte order.
#pragma once

#include <cstdint>

#include "directory/byte_order.h"
#include "tifsrc/tifsrc.h"

namespace tifsrc {

struct FileReader {
    SrcStream *stream = nullptr;
    char byteOrder = 'I';     // 'I' little-endian, 'M' big-endian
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
};

} // namespace tifsrc
