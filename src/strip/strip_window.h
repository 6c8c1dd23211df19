// The strip window: the byte source between the page's strips (or tiles) and
// its decoder.  It holds up to kWindowData bytes of one segment at a time,
// read through the host's stream in large blocks; FillOrder 2 is undone as
// the bytes enter, so every decoder sees most significant bits first.  A
// segment's data is read once: when it is spent, nothing is read again.
#pragma once

#include <cstdint>

#include "directory/file_reader.h"
#include "directory/strip_table.h"

namespace tifsrc {

inline constexpr int32_t kWindowData = 20480;

// Each byte value with its eight bits in reverse order (0x01 -> 0x80).
void reverseBits(uint8_t *bytes, int32_t n);

// Runs at least this long skip the window when it is empty: they are read
// from the stream straight into the caller's buffer, one copy fewer.
// Shorter runs do better with the window's large reads (measured: rows of
// 310 bytes lose a tenth read one by one, rows of 1000 bytes gain a fifth).
inline constexpr int32_t kMinDirectRun = 512;

struct StripWindow {
    uint8_t *buffer = nullptr; // kWindowData bytes; also the page description's scratch
    const uint8_t *read = nullptr; // next unread byte
    const uint8_t *end = nullptr;  // one past the last byte held
    FileReader *file = nullptr;
    uint32_t next = 0;     // file offset of the segment's first byte not yet read
    uint32_t left = 0;     // bytes of the segment not yet read; kOpenEnded: as far as the stream goes
    bool reversed = false; // FillOrder 2
    // False: a segment begins with nothing read, and its bytes are read as
    // they are asked for, so that runs of kMinDirectRun bytes or more all
    // go straight to the caller (long uncompressed rows).
    bool readAhead = true;
    int32_t capacity = kWindowData; // bytes the window reads up to (tests make it small to move its edges)

    bool make(SrcServices *services, FileReader *reader);
    void release(SrcServices *services);
    void clear() { read = end = buffer; left = 0; }

    // A segment starts: whatever the window holds is dropped and, with
    // readAhead, the segment's first block is read.  False when the stream
    // refuses the seek; the segment then has no data.
    bool begin(const Segment &segment, bool reverse);

    int32_t held() const { return int32_t(end - read); }
    void consume(int32_t n) { read += n; }
    // No byte held and none left to read.
    bool spent() const { return read == end && left == 0; }

    // Keeps the unread bytes at the front and reads on in the segment behind
    // them; returns the bytes now held (what it held when the segment is spent).
    int32_t refill();
    // Makes at least n bytes (n <= capacity) stand at read, refilling
    // once if needed; returns the bytes held, fewer than n when the segment
    // ends first.
    int32_t ensure(int32_t n) { return held() >= n ? held() : refill(); }

    // Copies the next n bytes of the segment into out: what the window holds,
    // then, for long runs, straight from the stream; returns the bytes
    // delivered, fewer than n when the segment ends first.
    int32_t take(uint8_t *out, int32_t n);

    // Up to n of the segment's next bytes, read from the stream straight
    // into out (the window's buffer on a refill; the caller's only when the
    // window holds none of the segment's bytes); returns the bytes
    // delivered, fewer than n when the segment ends first.
    int32_t readPast(uint8_t *out, int32_t n) {
        if (n > 0 && uint32_t(n) > left) n = int32_t(left);
        if (n <= 0 || !file->seek(next)) {
            left = 0;
            return 0;
        }
        const int32_t got = file->read(out, n);
        if (reversed) reverseBits(out, got);
        next += uint32_t(got);
        // A stream that delivers less than asked has ended: nothing of this
        // segment is asked again.
        left = got < n ? 0 : left == kOpenEnded ? kOpenEnded : left - uint32_t(got);
        return got;
    }
};

} // namespace tifsrc
