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

// The host is to take a page image's rows before it asks for the next
// object.  Called for an earlier page image whose rows are shorter than the
// selected page's, a decoder delivers a fill row and -1 and leaves the source
// as it stands, so that nothing is written past the object's row buffer.
inline bool rowFitsObject(const SrcImageObject *image, const TIFSrc *src) { return image->rowBytes >= src->rowBytes; }

inline int32_t refuseRow(const SrcImageObject *image, const TIFSrc *src, uint8_t *row) {
    if (image->rowBytes > 0) std::memset(row, src->fillByte, size_t(image->rowBytes));
    return -1;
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

// The value of the bytes a data row lacks when its strip ends early: the
// fill byte on 1-bit pages (set for each of their page images), 0 on others,
// whose fillByte is left from an earlier page.
inline uint8_t missingByte(const TIFSrc *src) { return src->bitsPerPixel == 1 ? src->fillByte : 0; }

inline void fillRow(const TIFSrc *src, uint8_t *row, int32_t rowBytes) {
    std::memset(row, src->fillByte, size_t(rowBytes));
}

// A page may store more samples per pixel than it delivers (RGB with a fourth
// sample, grey with alpha): each stored pixel then leads with the delivered
// samples and the rest are dropped.
inline bool hasExtraSamples(const TIFSrc *src) {
    return src->storedSamples > 0 && src->bitsPerSample > 0 && src->storedRowBytes > 0 &&
           src->storedSamples * src->bitsPerSample > src->bitsPerPixel;
}

// Bytes of one row as the strips hold it.
inline int32_t storedRowSize(const TIFSrc *src) {
    return hasExtraSamples(src) ? src->storedRowBytes : src->rowBytes;
}

// Turns stored rows into delivered rows while the stored bytes stream in, in
// pieces of any size: the first bitsPerPixel bits of every stored pixel are kept.
struct SamplePicker {
    uint8_t *out;          // next delivered byte
    int32_t outBit;        // next bit in it (sub-byte samples), 0 = most significant
    int32_t pixelsLeft;    // pixels of the row still to deliver
    int32_t posInPixel;    // bytes (8-bit samples) or bits consumed of the current stored pixel
    int32_t storedUnits;   // stored pixel size in the same units
    int32_t keptUnits;     // delivered pixel size in the same units
    bool byteSamples;      // samples are whole bytes
};

inline SamplePicker beginPicking(const TIFSrc *src, uint8_t *row) {
    SamplePicker p{};
    p.out = row;
    p.pixelsLeft = src->width;
    p.byteSamples = src->bitsPerSample % 8 == 0;
    const int32_t unit = p.byteSamples ? 8 : 1;
    p.storedUnits = src->storedSamples * src->bitsPerSample / unit;
    p.keptUnits = src->bitsPerPixel / unit;
    if (!p.byteSamples) std::memset(row, 0, size_t(src->rowBytes));
    return p;
}

inline void pickSamples(SamplePicker &p, const uint8_t *in, int32_t n) {
    if (p.byteSamples) {
        for (int32_t i = 0; i < n && p.pixelsLeft > 0; ++i) {
            if (p.posInPixel < p.keptUnits) *p.out++ = in[i];
            if (++p.posInPixel == p.storedUnits) {
                p.posInPixel = 0;
                --p.pixelsLeft;
            }
        }
        return;
    }
    for (int32_t i = 0; i < n && p.pixelsLeft > 0; ++i) {
        for (int32_t bit = 7; bit >= 0 && p.pixelsLeft > 0; --bit) {
            if (p.posInPixel < p.keptUnits) {
                *p.out |= uint8_t(((in[i] >> bit) & 1) << (7 - p.outBit));
                if (++p.outBit == 8) {
                    p.outBit = 0;
                    ++p.out;
                }
            }
            if (++p.posInPixel == p.storedUnits) {
                p.posInPixel = 0;
                --p.pixelsLeft;
            }
        }
    }
}

} // namespace tifsrc
