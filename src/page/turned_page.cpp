#include "page/turned_page.h"

#include <algorithm>
#include <new>

namespace tifsrc {
namespace {

inline int64_t rounded16(int64_t n) { return (n + 15) & ~int64_t(15); }

// Pixel x of a row of 4-bit pixels.
inline uint32_t nibbleAt(const uint8_t *row, int32_t x) { return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F; }
inline uint32_t bitAt(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

} // namespace

int32_t turnBandRows(const PageDescription &page) {
    const int64_t rowBytes = shownRowBytes(page);
    return int32_t(std::min<int64_t>(page.width, kMaxTurnBytes / std::max<int64_t>(rowBytes, 1)));
}

TurnedPage *TurnedPage::make(const PageDescription &page, SrcServices *services) {
    const int32_t bandRows = turnBandRows(page);
    const int64_t head = rounded16(sizeof(TurnedPage));
    const int64_t batchBytes = rounded16(int64_t(kTurnBatchRows) * page.rowBytes);
    const int64_t total = head + batchBytes + int64_t(bandRows) * shownRowBytes(page);
    if (bandRows < 1 || total > int64_t(UINT32_MAX)) return nullptr;
    auto *base = static_cast<uint8_t *>(services->allocate(services, uint32_t(total)));
    if (base == nullptr) return nullptr;
    TurnedPage *t = new (base) TurnedPage{};
    t->storedWidth = page.width;
    t->storedHeight = page.height;
    t->bitsPerPixel = page.bitsPerPixel;
    t->storedRowBytes = page.rowBytes;
    t->rowBytes = shownRowBytes(page);
    t->rowsReversed = page.quarterTurn == kOrientationRightTop || page.quarterTurn == kOrientationRightBottom;
    t->columnsReversed = page.quarterTurn == kOrientationRightBottom || page.quarterTurn == kOrientationLeftBottom;
    t->bandRows = bandRows;
    t->batch = base + head;
    t->band = base + head + batchBytes;
    return t;
}

void TurnedPage::release(TurnedPage *t, SrcServices *services) { services->release(services, t); }

void TurnedPage::beginPass() {
    passFirst = delivered;
    passRows = std::min(storedWidth - delivered, bandRows);
    // Sub-byte pixels are set into cleared bytes.
    if (bitsPerPixel < 8) std::memset(band, 0, size_t(int64_t(passRows) * rowBytes));
}

void TurnedPage::placeBatch(int32_t r, int32_t n) {
    const int64_t srb = storedRowBytes;
    // Delivered pixel of stored row r + i: x0 + i * step.
    const int32_t x0 = rowsReversed ? storedHeight - 1 - r : r;
    const int32_t step = rowsReversed ? -1 : 1;
    for (int32_t k = 0; k < passRows; ++k) {
        const int32_t c = columnOf(k);
        uint8_t *to = band + int64_t(k) * rowBytes;
        switch (bitsPerPixel) {
        case 8:
            for (int32_t i = 0; i < n; ++i) to[x0 + i * step] = batch[i * srb + c];
            break;
        case 24:
            for (int32_t i = 0; i < n; ++i) std::memcpy(to + 3 * (x0 + i * step), batch + i * srb + 3 * c, 3);
            break;
        case 4:
            for (int32_t i = 0; i < n; ++i) {
                const int32_t x = x0 + i * step;
                to[x >> 1] = uint8_t(to[x >> 1] | nibbleAt(batch + i * srb, c) << (x & 1 ? 0 : 4));
            }
            break;
        default:
            for (int32_t i = 0; i < n; ++i) {
                const int32_t x = x0 + i * step;
                to[x >> 3] = uint8_t(to[x >> 3] | bitAt(batch + i * srb, c) << (7 - (x & 7)));
            }
            break;
        }
    }
}

} // namespace tifsrc
