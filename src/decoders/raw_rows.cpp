// Uncompressed rows, and the blank rows of two-dimensional Group 3 pages.
#include <cstring>

#include "decoders/row_decoders.h"
#include "decoders/row_frame.h"
#include "strip/strip_window.h"

namespace tifsrc {
namespace {

// Rows of at least this many bytes skip the window when it runs dry: the
// rest of the row is read from the stream straight into the host's row, one
// copy fewer, where the strip holds it whole.  Shorter rows do better with
// the window's large reads.
inline constexpr int32_t kMinDirectRow = 1024;

// The row from the window's `held` bytes and `need` bytes read past it; the
// bytes a short read leaves out are blank, as the window would give them.
int32_t takeRowPastWindow(TIFSrc *src, uint8_t *row, int32_t held, int32_t need) {
    std::memcpy(row, src->window, size_t(held));
    const int32_t got = readPastWindow(src, row + held, need);
    if (held + got == 0) return 0;
    if (got < need) std::memset(row + held + got, missingByte(src), size_t(need - got));
    return 1;
}

// One stored row out of the window into the host's row; 0 when the data
// ended before the row could begin.
int32_t takeRawRow(TIFSrc *src, uint8_t *row) {
    const int32_t stored = storedRowSize(src);
    const bool extra = hasExtraSamples(src);
    SamplePicker picker{};
    if (extra) picker = beginPicking(src, row);

    if (stored <= kWindowData) {
        // One refill brings the whole row, unless the strip ends early: the
        // row then ends in blank bytes, still inside the window.
        if (src->endPtr - src->readPtr < stored) {
            if (!extra && stored >= kMinDirectRow) {
                if (!beginWindowRead(src)) return 0;
                const int32_t held = src->windowBytes;
                const int32_t need = stored - held;
                if (stripBytesLeft(src) >= need) return takeRowPastWindow(src, row, held, need);
                if (!finishWindowRead(src)) return 0;
            } else if (!refillStripWindow(src)) {
                return 0;
            }
            blankPastEnd(src, stored, missingByte(src));
        }
        if (extra)
            pickSamples(picker, src->readPtr, stored);
        else
            std::memcpy(row, src->readPtr, size_t(stored));
        src->readPtr += stored;
        return 1;
    }

    // A row longer than the window comes in pieces, one window at a time.
    // Every pass takes at least one byte or ends the row, so the work is
    // bounded by the row's length.
    uint8_t *out = row;
    int32_t left = stored;
    while (left > 0) {
        if (src->endPtr - src->readPtr <= 0 && !refillStripWindow(src)) return 0;
        int32_t take = int32_t(src->endPtr - src->readPtr);
        if (take > left) take = left;
        if (extra) {
            pickSamples(picker, src->readPtr, take);
        } else {
            std::memcpy(out, src->readPtr, size_t(take));
            out += take;
        }
        src->readPtr += take;
        left -= take;
    }
    return 1;
}

} // namespace

int32_t TIFSRC_CALL decodeRawRow(void *imagePart, uint8_t *row) {
    const SrcImageObject *image = imageOf(imagePart);
    TIFSrc *src = image->source;
    if (!rowFitsObject(image, src)) return refuseRow(image, src, row);
    FrameRow frame = beginFrameRow(src);
    if (frame.step == FrameStep::DataRow) {
        // The common row, kept short: every byte of it already in the window.
        const int32_t stored = src->rowBytes;
        const bool extra = hasExtraSamples(src);
        int32_t got = -1;
        if (src->endPtr - src->readPtr >= stored && !extra) {
            std::memcpy(row, src->readPtr, size_t(stored));
            src->readPtr += stored;
        } else if (!extra && stored >= kMinDirectRow && stored <= kWindowData &&
                   (got = readStraight(src, row, stored)) >= 0) {
            // A long row read from the stream straight into the host's row.
            if (got == 0) frame.result = -1;
            else if (got < stored) std::memset(row + got, missingByte(src), size_t(stored - got));
        } else if (!takeRawRow(src, row)) {
            frame.result = -1;
        }
    } else if (frame.step == FrameStep::FillRow) {
        fillRow(src, row, image->rowBytes);
    }
    finishFrameRow(src, row, image->rowBytes);
    return frame.result;
}

int32_t TIFSRC_CALL decodeG3TwoDRow(void *imagePart, uint8_t *row) {
    const SrcImageObject *image = imageOf(imagePart);
    TIFSrc *src = image->source;
    const FrameRow frame = beginFrameRow(src);
    if (frame.step != FrameStep::PastEnd) fillRow(src, row, image->rowBytes);
    finishFrameRow(src, row, image->rowBytes);
    return frame.result;
}

} // namespace tifsrc
