// PackBits rows (TIFF compression 32773), assembled in packRow straight from
// the strip window.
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

// Unpacks one stored row of `stored` bytes into buf; 0 when the data ended.
// Bound on the work of one call: at most `stored` runs that produce bytes and
// kMaxNoOpHeaders no-op headers, each with at most two refills, and every
// refill either brings a byte or ends the row.  A run that crosses the row's
// end is consumed whole, but only its bytes inside the row are written.
int32_t unpackRow(TIFSrc *src, uint8_t *buf, int32_t stored) {
    int32_t done = 0;
    int32_t noOps = 0;
    while (done < stored) {
        if (src->endPtr - src->readPtr <= 0 && !refillStripWindow(src)) return 0;
        const int32_t header = int8_t(*src->readPtr++);
        if (header == -128) {
            if (++noOps > kMaxNoOpHeaders) return 0;
            continue;
        }
        int32_t n;
        if (header < 0) {
            n = 1 - header;
            if (src->endPtr - src->readPtr <= 0 && !refillStripWindow(src)) return 0;
            const uint8_t value = *src->readPtr++;
            std::memset(buf + done, value, size_t(n < stored - done ? n : stored - done));
        } else {
            n = header + 1;
            // After the refill the run is copied even if the strip ended
            // inside it, with blank bytes for the missing ones: at most 128
            // bytes from the window's start.
            if (src->endPtr - src->readPtr < n) {
                if (!refillStripWindow(src)) return 0;
                blankPastEnd(src, n, missingByte(src));
            }
            std::memcpy(buf + done, src->readPtr, size_t(n < stored - done ? n : stored - done));
            src->readPtr += n;
        }
        done += n;
    }
    return 1;
}

} // namespace

int32_t setUpPackBits(TIFSrc *src) {
    SrcServices *services = src->head.services;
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
    uint8_t *buf = src->packRow;
    FrameRow frame = beginFrameRow(src);
    if (buf == nullptr) return -1;
    const int32_t stored = storedRowSize(src);

    if (frame.step == FrameStep::DataRow) {
        if (!unpackRow(src, buf, stored)) frame.result = -1;
    } else if (frame.step == FrameStep::FillRow) {
        std::memset(buf, src->fillByte, size_t(stored));
    }
    // Every call hands over packRow's row, after the last row the previous one.
    if (hasExtraSamples(src)) {
        SamplePicker picker = beginPicking(src, row);
        pickSamples(picker, buf, stored);
    } else {
        std::memcpy(row, buf, size_t(image->rowBytes));
    }
    finishFrameRow(src, row, image->rowBytes);
    return frame.result;
}

} // namespace tifsrc
