// The row frame shared by every decoder: counts the rows, turns the count
// into the returned index (reversed for bottom-up pages), delivers the fill
// rows added below the image and sets or clears the bits added at the right.
#pragma once

#include <cstdint>
#include <cstring>

#include "boundary/source_record.h"

namespace tifsrc {

// The page-image object seen from the address its decoder receives (byte 16).
inline SrcImageObject *imageOf(void *imagePart) {
    return reinterpret_cast<SrcImageObject *>(static_cast<uint8_t *>(imagePart) - 16);
}

enum class FrameStep { DataRow, FillRow, PastEnd };

struct FrameRow {
    int32_t result; // index to return; a decoder that cannot complete its data row sets -1
    FrameStep step;
};

// Steps 1 to 4 of every call: what this call delivers, with rowIndex counted.
inline FrameRow beginFrameRow(TIFSrc *src) {
    int32_t result = src->rowIndex;
    if (src->orientation == 4) result = src->height + src->extraRows - src->rowIndex - 1;
    if (src->rowIndex < src->height) {
        ++src->rowIndex;
        return {result, FrameStep::DataRow};
    }
    if (src->rowIndex < src->height + src->extraRows) {
        ++src->rowIndex;
        return {result, FrameStep::FillRow};
    }
    return {-1, FrameStep::PastEnd};
}

// Low bits of a byte, indexed by the number of pixels added at a row's end.
inline constexpr uint8_t rowEndMasks[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};

// The last step of every call, whatever its result: the added bits take the fill value.
inline void finishFrameRow(const TIFSrc *src, uint8_t *row, int32_t rowBytes) {
    if (src->extraBits == 0 || rowBytes < 1) return;
    uint8_t mask = rowEndMasks[src->extraBits & 7];
    if (src->fillByte != 0)
        row[rowBytes - 1] |= mask;
    else
        row[rowBytes - 1] &= uint8_t(~mask);
}

inline void fillRow(const TIFSrc *src, uint8_t *row, int32_t rowBytes) {
    std::memset(row, src->fillByte, size_t(rowBytes));
}

} // namespace tifsrc
