#include "strip/strip_window.h"

#include <cstring>

namespace tifsrc {
namespace {

// The halves, then the pairs, then the single bits of a byte swapped: plain
// arithmetic that the compilers turn into vector shifts and masks, several
// times as fast as a table look-up per byte.
constexpr uint8_t bitsReversed(uint8_t v) {
    v = uint8_t(v >> 4 | v << 4);
    v = uint8_t((v >> 2 & 0x33) | (v & 0x33) << 2);
    return uint8_t((v >> 1 & 0x55) | (v & 0x55) << 1);
}

static_assert(bitsReversed(0x01) == 0x80 && bitsReversed(0x0F) == 0xF0 && bitsReversed(0x35) == 0xAC);

} // namespace

void reverseBits(uint8_t *bytes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) bytes[i] = bitsReversed(bytes[i]);
}

bool StripWindow::make(SrcServices *services, FileReader *reader) {
    file = reader;
    buffer = static_cast<uint8_t *>(services->allocate(services, uint32_t(kWindowData)));
    clear();
    return buffer != nullptr;
}

void StripWindow::release(SrcServices *services) {
    if (buffer != nullptr) services->release(services, buffer);
    *this = StripWindow{};
}

bool StripWindow::begin(const Segment &segment, bool reverse) {
    reversed = reverse;
    next = segment.offset;
    left = segment.byteCount;
    read = end = buffer;
    if (left == 0) return true;
    if (!file->seek(next)) {
        left = 0;
        return false;
    }
    if (readAhead) refill();
    return true;
}

int32_t StripWindow::refill() {
    const int32_t unread = held();
    if (left == 0 || unread >= capacity) return unread;
    if (unread > 0 && read != buffer) std::memmove(buffer, read, size_t(unread));
    read = buffer;
    end = buffer + unread;
    end += readPast(buffer + unread, capacity - unread);
    return held();
}

int32_t StripWindow::take(uint8_t *out, int32_t n) {
    int32_t done = 0;
    while (done < n) {
        int32_t part = held();
        if (part == 0) {
            // A long run, or the window would need several fills: straight.
            if (n - done >= kMinDirectRun) {
                const int32_t got = readPast(out + done, n - done);
                done += got;
                if (got == 0 || left == 0) break;
                continue;
            }
            if (refill() == 0) break;
            part = held();
        }
        if (part > n - done) part = n - done;
        std::memcpy(out + done, read, size_t(part));
        read += part;
        done += part;
    }
    return done;
}

} // namespace tifsrc
