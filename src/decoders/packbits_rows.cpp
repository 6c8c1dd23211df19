// PackBits rows (TIFF compression 32773), unpacked straight from the strip
// window.  Rows are made in packRow, or straight in the host's row while
// their runs stand whole in the window; packRow's copy of such a row is made
// only when a later call needs it (a row cut short, a call after the last
// row), so every call delivers what it would from packRow.
#include <climits>
#include <cstring>

#include "decoders/row_decoders.h"
#include "decoders/row_frame.h"
#include "strip/strip_window.h"

namespace tifsrc {
namespace {

// No-op headers (-128) that one row may meet before it gives up: a strip made
// of nothing else is read again and again at the end of the page, and no call
// may loop on it without end.
inline constexpr int32_t kMaxNoOpHeaders = kWindowData;

// Bytes the fast path needs in the window before a header: the header and
// a literal of up to 128 bytes.
inline constexpr int32_t kFastRunBytes = 129;

// Copies and fills of runs (at most 128 bytes) in a few fixed-size moves:
// whole 16-byte chunks and one last chunk that overlaps the one before it,
// so exactly n bytes are written.  Fixed sizes compile to vector moves.
inline void copyRun(uint8_t *to, const uint8_t *from, int32_t n) {
    if (n >= 16) {
        for (int32_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (int32_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

inline void fillRun(uint8_t *to, uint8_t value, int32_t n) {
    if (n >= 16) {
        for (int32_t i = 0; i + 16 < n; i += 16) std::memset(to + i, value, 16);
        std::memset(to + n - 16, value, 16);
    } else if (n >= 8) {
        std::memset(to, value, 8);
        std::memset(to + n - 8, value, 8);
    } else {
        for (int32_t i = 0; i < n; ++i) to[i] = value;
    }
}

// One run read through the window's refill rules, for the runs near the
// window's end.  Returns -1 when the data ended, else the run's stored
// length (0 for a no-op header).
int32_t unpackRunCarefully(TIFSrc *src, uint8_t *buf, int32_t done, int32_t stored) {
    if (src->endPtr - src->readPtr <= 0 && !refillStripWindow(src)) return -1;
    const int32_t header = int8_t(*src->readPtr++);
    if (header == -128) return 0;
    int32_t n;
    if (header < 0) {
        n = 1 - header;
        if (src->endPtr - src->readPtr <= 0 && !refillStripWindow(src)) return -1;
        const uint8_t value = *src->readPtr++;
        std::memset(buf + done, value, size_t(n < stored - done ? n : stored - done));
    } else {
        n = header + 1;
        // After the refill the run is copied even if the strip ended
        // inside it, with blank bytes for the missing ones: at most 128
        // bytes from the window's start.
        if (src->endPtr - src->readPtr < n) {
            if (!refillStripWindow(src)) return -1;
            blankPastEnd(src, n, missingByte(src));
        }
        std::memcpy(buf + done, src->readPtr, size_t(n < stored - done ? n : stored - done));
        src->readPtr += n;
    }
    return n;
}

// A row being unpacked: the next input byte, the row bytes made so far and
// the no-op headers met.
struct Unpacking {
    uint8_t *in;
    int32_t done;
    int32_t noOps;
};

// Unpacks the runs that stand whole in the window before `end` (header and
// up to 128 literal bytes) into buf, until the row is made or the window's
// end is near; false when the no-op headers pass their limit.  Reads nothing
// at or past `end`, writes nothing past buf's `stored` bytes.
inline bool unpackWholeRuns(Unpacking &u, const uint8_t *end, uint8_t *buf, int32_t stored) {
    // Locals, as the stores into buf could otherwise alias them.
    uint8_t *in = u.in;
    int32_t done = u.done;
    while (done < stored && end - in >= kFastRunBytes) {
        const int32_t header = int8_t(*in++);
        const int32_t room = stored - done;
        if (header >= 0) {
            const int32_t n = header + 1;
            copyRun(buf + done, in, n < room ? n : room);
            in += n;
            done += n;
        } else if (header != -128) {
            const int32_t n = 1 - header;
            fillRun(buf + done, *in++, n < room ? n : room);
            done += n;
        } else if (++u.noOps > kMaxNoOpHeaders) {
            u.in = in;
            u.done = done;
            return false;
        }
    }
    u.in = in;
    u.done = done;
    return true;
}

// Unpacks the rest of one stored row of `stored` bytes into buf; 0 when the
// data ended.  Bound on the work of one call: at most `stored` runs that
// produce bytes and kMaxNoOpHeaders no-op headers, each with at most two
// refills, and every refill either brings a byte or ends the row.  A run
// that crosses the row's end is consumed whole, but only its bytes inside
// the row count.
int32_t unpackRow(TIFSrc *src, uint8_t *buf, int32_t stored, Unpacking u) {
    while (u.done < stored) {
        if (!unpackWholeRuns(u, src->endPtr, buf, stored)) {
            src->readPtr = u.in;
            return 0;
        }
        if (u.done >= stored) break;
        src->readPtr = u.in;
        const int32_t n = unpackRunCarefully(src, buf, u.done, stored);
        if (n < 0) return 0;
        if (n == 0 && ++u.noOps > kMaxNoOpHeaders) return 0;
        u.done += n;
        u.in = src->readPtr;
    }
    src->readPtr = u.in;
    return 1;
}

// A data row unpacked straight into the host's row while its runs stand
// whole in the window: packRow is then left behind, and packPending marks
// the row's input so that settlePackRow can make packRow's copy when it is
// needed.  Returns false, with the row's start made in both rows and the
// rest left to unpackRow, when the window's end comes first; the bytes of
// packRow that the row does not reach then show the previous row, as they
// would had the row been made there from the start.
bool unpackStraight(TIFSrc *src, uint8_t *row, int32_t stored, Unpacking &u, bool &failed) {
    uint8_t *const start = src->readPtr;
    const bool ok = unpackWholeRuns(u, src->endPtr, row, stored);
    if (ok && u.done >= stored) {
        src->readPtr = u.in;
        src->packPending = start;
        return true;
    }
    settlePackRow(src, u.done);
    std::memcpy(src->packRow, row, size_t(u.done));
    if (!ok) {
        src->readPtr = u.in;
        failed = true;
    }
    return false;
}

} // namespace

void settlePackRow(TIFSrc *src, int32_t from) {
    const uint8_t *in = src->packPending;
    if (in == nullptr) return;
    src->packPending = nullptr;
    uint8_t *const buf = src->packRow;
    // The row's input still stands in the window before readPtr, and the
    // window's end is where it was, so its runs are met as they were made:
    // the same loop as unpackWholeRuns, writing only the bytes from `from` on.
    if (buf == nullptr || in < src->window || in > src->endPtr) return;
    const uint8_t *const end = src->endPtr;
    const int32_t stored = storedRowSize(src);
    int32_t done = 0, noOps = 0;
    while (done < stored && end - in >= kFastRunBytes) {
        const int32_t header = int8_t(*in++);
        if (header == -128) {
            if (++noOps > kMaxNoOpHeaders) return;
            continue;
        }
        const int32_t n = header >= 0 ? header + 1 : 1 - header;
        const int32_t stop = done + (n < stored - done ? n : stored - done);
        const int32_t first = done > from ? done : from;
        if (first < stop) {
            if (header >= 0)
                std::memcpy(buf + first, in + (first - done), size_t(stop - first));
            else
                std::memset(buf + first, *in, size_t(stop - first));
        }
        in += header >= 0 ? n : 1;
        done += n;
    }
}

int32_t setUpPackBits(TIFSrc *src) {
    SrcServices *services = src->head.services;
    src->packPending = nullptr;
    if (src->packRow != nullptr) {
        services->release(services, src->packRow);
        src->packRow = nullptr;
    }
    const int32_t stored = storedRowSize(src);
    if (stored < 1 || stored > INT32_MAX / 2) return 0;
    src->packRow = static_cast<uint8_t *>(services->allocate(services, uint32_t(2 * stored)));
    return src->packRow != nullptr;
}

int32_t TIFSRC_CALL decodePackBitsRow(void *imagePart, uint8_t *row) {
    const SrcImageObject *image = imageOf(imagePart);
    TIFSrc *src = image->source;
    if (!rowFitsObject(image, src)) return refuseRow(image, src, row);
    uint8_t *buf = src->packRow;
    FrameRow frame = beginFrameRow(src);
    if (buf == nullptr) return -1;
    const int32_t stored = storedRowSize(src);
    const bool extra = hasExtraSamples(src);

    int32_t delivered = 0; // bytes of the row already in the host's row
    if (frame.step == FrameStep::DataRow) {
        Unpacking u{src->readPtr, 0, 0};
        bool failed = false;
        if (src->exactBits == 0 && !extra && image->rowBytes == stored) {
            if (unpackStraight(src, row, stored, u, failed)) {
                finishFrameRow(src, row, image->rowBytes);
                return frame.result;
            }
            delivered = u.done;
        } else {
            settlePackRow(src, 0);
        }
        if (failed || !unpackRow(src, buf, stored, u)) frame.result = -1;
    } else if (frame.step == FrameStep::FillRow) {
        src->packPending = nullptr;
        std::memset(buf, src->fillByte, size_t(stored));
    } else {
        settlePackRow(src, 0);
    }
    // Every call hands over packRow's row, after the last row the previous one.
    if (extra) {
        SamplePicker picker = beginPicking(src, row);
        pickSamples(picker, buf, stored);
    } else {
        std::memcpy(row + delivered, buf + delivered, size_t(src->rowBytes - delivered));
    }
    finishFrameRow(src, row, image->rowBytes);
    return frame.result;
}

} // namespace tifsrc
