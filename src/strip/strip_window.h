// The strip window over the host's stream, and the bit reader on top of it.
#pragma once

#include <cstdint>
#include <cstring>

#include "boundary/source_record.h"

namespace tifsrc {

// Seeks to the page's first strip and fills the window from it, and replaces
// a rowsPerStrip below 1 by the height; 0 when the page has no strip or the
// stream refuses the seek.
int32_t primeStripWindow(TIFSrc *src);

// Keeps the unread bytes, reads on in the strip or begins the next one;
// 0 when the stream refuses a seek or the window is still empty afterwards
// (a strip of byte count 0, a stream at its end).  Afterwards readPtr is the
// start of the window and endPtr one past its last valid byte, also on failure.
int32_t refillStripWindow(TIFSrc *src);

// A refill in two steps, for a decoder that may take bytes past the window:
// beginWindowRead moves the unread bytes (windowBytes of them) to the
// window's start and begins the next strip when the current one is used up
// (0 when the stream refuses the seek); finishWindowRead then reads as much
// of the strip as the window holds, with refillStripWindow's result.
int32_t beginWindowRead(TIFSrc *src);
int32_t finishWindowRead(TIFSrc *src);

// The byte count of a strip as the window reads it.  A count of 2^31 or more
// (negative as int32) must never reach the stream as a read count; such a
// strip is read like an open-ended one, as far as the stream delivers.
inline int32_t stripLength(const TIFSrc *src, int32_t strip) {
    if (strip >= src->stripByteCountCount) return kOpenEndedStrip;
    const int32_t count = src->stripByteCounts[strip];
    return count < 0 ? kOpenEndedStrip : count;
}

// Bytes of the current strip not yet read from the stream.
inline int32_t stripBytesLeft(const TIFSrc *src) { return stripLength(src, src->stripIndex) - src->stripUsed; }

// After beginWindowRead, in place of the window's read: reads the next n
// bytes of the strip (0 < n, n at most stripBytesLeft and at most
// kWindowData - windowBytes) straight into out, the caller having taken
// the window's bytes; the window is left empty, and stripUsed and
// stripEndRow move as the refill's read would move them.  Returns the bytes
// delivered, FillOrder 2 undone.
int32_t readPastWindow(TIFSrc *src, uint8_t *out, int32_t n);

// readPastWindow's count of a read that delivered fewer bytes than asked.
void countShortRead(TIFSrc *src);

// beginWindowRead and readPastWindow in one, for the common case: the window
// used up, in the middle of a strip that holds the n bytes (FillOrder 1).
// Reads them straight into out and returns the bytes delivered, with the
// window left as the two calls leave it; -1 when the case does not apply and
// nothing was done.
inline int32_t readStraight(TIFSrc *src, uint8_t *out, int32_t n) {
    if (src->readPtr != src->endPtr || src->skipToNextStrip || src->stripUsed == 0 || src->fillOrder == 2 ||
        stripBytesLeft(src) < n)
        return -1;
    SrcStream *stream = src->head.stream;
    int32_t got = stream->read(stream, out, n);
    // What the stream claims beyond the count asked (or below zero) is not trusted.
    if (got < 0) got = 0;
    if (got > n) got = n;
    src->windowBytes = 0;
    src->readPtr = src->window;
    src->endPtr = src->window;
    if (got == n)
        src->stripUsed += n;
    else
        countShortRead(src);
    return got;
}

// After a refill that left fewer than n bytes (the strip ended early), sets
// the missing ones behind endPtr to `blank`: a decoder that takes its n bytes
// all the same then takes no leftovers of an earlier use of the window.  Only
// right after a refill, when readPtr is the window's start, with n at most
// kWindowData.
inline void blankPastEnd(TIFSrc *src, int32_t n, uint8_t blank) {
    const int32_t held = int32_t(src->endPtr - src->readPtr);
    if (held < n) std::memset(src->endPtr, blank, size_t(n - held));
}

// readBit's path when the byte under readPtr is used up or missing: moves on,
// refills, and on an empty window reports a 0 bit with dataEnd and dataExhausted.
int32_t readBitAcrossByte(TIFSrc *src);

// Next bit of the strip data, most significant first; counts zero runs and
// turns a failed refill into dataEnd and dataExhausted.
inline int32_t readBit(TIFSrc *src) {
    if (src->bitPos < 8 && src->readPtr < src->endPtr) [[likely]] {
        const int32_t bit = (*src->readPtr >> (7 - src->bitPos)) & 1;
        ++src->bitPos;
        src->zeroRun = bit ? 0 : src->zeroRun + 1;
        return bit;
    }
    return readBitAcrossByte(src);
}

} // namespace tifsrc
