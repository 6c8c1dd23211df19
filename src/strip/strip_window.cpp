// The strip window: up to kWindowData bytes of the current page's strip data,
// read through the host's stream one block at a time.  FillOrder 2 is undone
// here, by table, as the bytes enter, so every decoder sees most significant
// bits first.
#include "strip/strip_window.h"

#include <climits>
#include <cstring>

namespace tifsrc {
namespace {

struct ByteTable {
    uint8_t at[256];
};

constexpr ByteTable makeBitReverseTable() {
    ByteTable table{};
    for (int32_t value = 0; value < 256; ++value) {
        int32_t reversed = 0;
        for (int32_t bit = 0; bit < 8; ++bit)
            if (value & (1 << bit)) reversed |= 0x80 >> bit;
        table.at[value] = uint8_t(reversed);
    }
    return table;
}

// Each byte value with its eight bits in reverse order (0x01 -> 0x80).
constexpr ByteTable bitReverseTable = makeBitReverseTable();
static_assert(bitReverseTable.at[0x01] == 0x80 && bitReverseTable.at[0x0F] == 0xF0);

void reverseBits(uint8_t *bytes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) bytes[i] = bitReverseTable.at[bytes[i]];
}

int32_t seekStrip(TIFSrc *src, int32_t strip) {
    SrcStream *stream = src->head.stream;
    return stream->seek(stream, src->stripOffsets[strip], 0) != 0;
}

// Reads up to n bytes into the window at `at`; what the stream claims beyond
// the count asked (or below zero) is not trusted.
int32_t readStrip(TIFSrc *src, uint8_t *at, int32_t n) {
    if (n <= 0) return 0;
    SrcStream *stream = src->head.stream;
    int32_t got = stream->read(stream, at, n);
    if (got < 0) got = 0;
    if (got > n) got = n;
    if (src->fillOrder == 2) reverseBits(at, got);
    return got;
}

int32_t addRows(int32_t rows, int32_t more) {
    if (more > 0 && rows > INT32_MAX - more) return INT32_MAX;
    return rows + more;
}

} // namespace

int32_t primeStripWindow(TIFSrc *src) {
    src->windowBytes = 0;
    src->readPtr = src->window;
    src->endPtr = src->window;
    if (src->stripOffsets == nullptr || src->stripByteCounts == nullptr || src->stripCount < 1) return 0;

    int32_t n = stripLength(src, 0);
    if (n > kWindowData) n = kWindowData;
    if (!seekStrip(src, 0)) return 0;
    const int32_t got = readStrip(src, src->window, n);

    src->windowBytes = got;
    src->endPtr = src->window + got;
    src->stripIndex = 0;
    src->stripUsed = n;
    src->newStrip = 1;
    src->skipToNextStrip = 0;
    if (src->rowsPerStrip < 1) src->rowsPerStrip = src->height;
    return 1;
}

int32_t beginWindowRead(TIFSrc *src) {
    uint8_t *const window = src->window;
    if (src->readPtr > src->endPtr) src->readPtr = src->endPtr;

    // Keep the unread bytes at the front, unless a strip boundary drops them.
    if (src->skipToNextStrip) {
        src->windowBytes = 0;
        src->bitPos = 0;
    } else {
        const int32_t unread = int32_t(src->endPtr - src->readPtr);
        if (unread > 0 && src->readPtr != window) std::memmove(window, src->readPtr, size_t(unread));
        src->windowBytes = unread;
    }
    // The pointers describe the window at every step, so a refill that fails
    // below leaves a window that the next refill can take up as it stands.
    src->readPtr = window;
    src->endPtr = window + src->windowBytes;

    if (src->skipToNextStrip || src->stripUsed >= stripLength(src, src->stripIndex)) {
        // Begin the next strip; past the last one, the last strip again.
        ++src->stripIndex;
        if (src->stripIndex >= src->stripCount) src->stripIndex = src->stripCount - 1;
        src->newStrip = 1;
        src->stripUsed = 0;
        src->skipToNextStrip = 0;
        if (!seekStrip(src, src->stripIndex)) return 0;
    }
    return 1;
}

int32_t finishWindowRead(TIFSrc *src) {
    // Only the first read of a strip raises stripEndRow, so that it is always
    // the first row of the next strip, however many refills a strip takes.
    const bool firstRead = src->stripUsed == 0;
    int32_t n = stripBytesLeft(src);
    if (n > kWindowData - src->windowBytes) n = kWindowData - src->windowBytes;
    src->stripUsed += n;
    src->windowBytes += readStrip(src, src->window + src->windowBytes, n);
    src->endPtr = src->window + src->windowBytes;
    if (firstRead) src->stripEndRow = addRows(src->stripEndRow, src->rowsPerStrip);

    // An empty window is the end of the data: nothing stale is decoded.
    return src->windowBytes > 0;
}

int32_t refillStripWindow(TIFSrc *src) { return beginWindowRead(src) && finishWindowRead(src); }

int32_t readPastWindow(TIFSrc *src, uint8_t *out, int32_t n) {
    const bool firstRead = src->stripUsed == 0;
    const int32_t got = readStrip(src, out, n);
    if (got == n) {
        src->stripUsed += n;
    } else {
        countShortRead(src);
    }
    src->windowBytes = 0;
    src->readPtr = src->window;
    src->endPtr = src->window;
    if (firstRead) src->stripEndRow = addRows(src->stripEndRow, src->rowsPerStrip);
    return got;
}

void countShortRead(TIFSrc *src) {
    // What a refill would have asked for, so that the strip ends where it
    // would have ended through the window.
    int32_t asked = stripBytesLeft(src);
    if (asked > kWindowData - src->windowBytes) asked = kWindowData - src->windowBytes;
    src->stripUsed += asked;
}

int32_t readBitAcrossByte(TIFSrc *src) {
    if (src->bitPos >= 8) ++src->readPtr;
    if (src->endPtr - src->readPtr < 1 && !refillStripWindow(src)) {
        src->dataEnd = 1;
        src->dataExhausted = 1;
        ++src->zeroRun;
        src->bitPos = 8;
        return 0;
    }
    src->bitPos = 1;
    const int32_t bit = *src->readPtr >> 7;
    src->zeroRun = bit ? 0 : src->zeroRun + 1;
    return bit;
}

} // namespace tifsrc
