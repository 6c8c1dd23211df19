#include "page/turned_page.h"

#include <algorithm>
#include <new>


namespace tifsrc {
namespace {

inline int64_t rounded16(int64_t n) { return (n + 15) & ~int64_t(15); }

// Pixel x of a row of 4-bit pixels.
inline uint32_t nibbleAt(const uint8_t *row, int32_t x) { return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F; }
inline uint32_t bitAt(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

inline uint8_t bitsReversed(uint8_t v) {
    v = uint8_t(v >> 4 | v << 4);
    v = uint8_t((v >> 2 & 0x33) | (v & 0x33) << 2);
    return uint8_t((v >> 1 & 0x55) | (v & 0x55) << 1);
}

// Eight rows of eight 1-bit pixels (a[i] row i, its first pixel the most
// significant bit) as eight columns: out[j]'s most significant bit is row
// 0's pixel j.  Three rounds swap ever smaller blocks of the 8 x 8 matrix.
inline void transpose8(const uint8_t *const *a, uint8_t *out) {
    uint64_t x = 0;
    for (int32_t i = 0; i < 8; ++i) x |= uint64_t(*a[i]) << (56 - 8 * i);
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    for (int32_t j = 0; j < 8; ++j) out[j] = uint8_t(x >> (56 - 8 * j));
}

} // namespace

int32_t turnBandRows(const PageDescription &page) {
    const int64_t rowBytes = shownRowBytes(page);
    return int32_t(std::min<int64_t>(page.width, kMaxTurnBytes / std::max<int64_t>(rowBytes, 1)));
}

TurnedPage *TurnedPage::make(const PageDescription &page, SrcServices *services) {
    const int32_t bandRows = turnBandRows(page);
    const int64_t head = rounded16(sizeof(TurnedPage));
    // Pages of very long rows take fewer rows a batch, down to one: the
    // pixels are then placed one by one.
    const int32_t preferred = page.bitsPerPixel == 1 ? kTurnBitBatchRows
                              : page.bitsPerPixel >= 8 ? kTurnByteBatchRows
                                                       : kTurnBatchRows;
    const int32_t batchRows =
        int32_t(std::clamp<int64_t>(kMaxTurnBatchBytes / std::max<int64_t>(page.rowBytes, 1), 1, preferred));
    const int64_t batchBytes = rounded16(int64_t(batchRows) * page.rowBytes);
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
    t->batchRows = batchRows;
    t->batch = base + head;
    t->band = base + head + batchBytes;
    return t;
}

void TurnedPage::release(TurnedPage *t, SrcServices *services) { services->release(services, t); }

void TurnedPage::beginPass() {
    passFirst = delivered;
    passRows = std::min(storedWidth - delivered, bandRows);
    // Sub-byte pixels are set into cleared bytes; 1-bit batches of 64 rows
    // write every byte whole.
#if defined(__SSE2__)
    if (bitsPerPixel == 1 && batchRows == kTurnBitBatchRows) return;
#endif
    if (bitsPerPixel < 8) std::memset(band, 0, size_t(int64_t(passRows) * rowBytes));
}

// n stored rows of 1-bit pixels (a multiple of 8) make n / 8 whole bytes of
// every delivered row: each group of eight stored columns is turned eight
// rows at a time, and each delivered row takes its bytes in one copy.
void TurnedPage::placeBitBatch(int32_t r, int32_t n) {
    const int32_t groups = n / 8;
    const int32_t xByte = (rowsReversed ? storedHeight - r - n : r) >> 3;
    uint8_t columns[kTurnBitBatchRows / 8][8];
    int32_t turnedByte = -1;
    for (int32_t k = 0; k < passRows; ++k) {
        const int32_t c = columnOf(k);
        if (c >> 3 != turnedByte) {
            turnedByte = c >> 3;
            for (int32_t g = 0; g < groups; ++g) {
                const uint8_t *at[8];
                for (int32_t i = 0; i < 8; ++i) at[i] = batch + int64_t(8 * g + i) * storedRowBytes + turnedByte;
                transpose8(at, columns[g]);
            }
        }
        // Reversed rows: the batch's last group is the row's first byte, each bit order reversed.
        uint8_t bytes[kTurnBitBatchRows / 8];
        for (int32_t g = 0; g < groups; ++g) {
            const uint8_t v = columns[g][c & 7];
            if (rowsReversed) bytes[groups - 1 - g] = bitsReversed(v);
            else bytes[g] = v;
        }
        std::memcpy(band + int64_t(k) * rowBytes + xByte, bytes, size_t(groups));
    }
}

#if defined(__SSE2__)
namespace {

// Sixteen rows of 16 bytes as sixteen columns: r[j] becomes byte j of
// every row, row i at byte i.  Four rounds interleave bytes, pairs, fours
// and eights of neighbouring rows.
inline void transpose16(__m128i *r) {
    __m128i b[16], c[16], d[16];
    for (int32_t k = 0; k < 8; ++k) {
        b[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    for (int32_t g = 0; g < 4; ++g) // rows 4g .. 4g + 3
        for (int32_t h = 0; h < 2; ++h) {
            c[4 * g + 2 * h] = _mm_unpacklo_epi16(b[4 * g + h], b[4 * g + h + 2]);
            c[4 * g + 2 * h + 1] = _mm_unpackhi_epi16(b[4 * g + h], b[4 * g + h + 2]);
        }
    for (int32_t g = 0; g < 2; ++g) // rows 8g .. 8g + 7
        for (int32_t h = 0; h < 4; ++h) {
            d[8 * g + 2 * h] = _mm_unpacklo_epi32(c[8 * g + h], c[8 * g + h + 4]);
            d[8 * g + 2 * h + 1] = _mm_unpackhi_epi32(c[8 * g + h], c[8 * g + h + 4]);
        }
    for (int32_t m = 0; m < 8; ++m) {
        r[2 * m] = _mm_unpacklo_epi64(d[m], d[m + 8]);
        r[2 * m + 1] = _mm_unpackhi_epi64(d[m], d[m + 8]);
    }
}

} // namespace

// One byte of stored columns (b) of the batch: its 64 rows' bytes in four
// registers, in the order opposite to the delivered row's.  Each column's
// 64 pixels are the registers' sign bits (bit i of the mask is register
// byte i), the registers doubled between columns; the mask is stored with
// its highest byte first, `bytes` of it (8, or fewer for a short batch).
void TurnedPage::placeBitColumns(int32_t b, __m128i *v, int32_t lo, int32_t hi, int32_t xByte, int32_t bytes) {
    for (int32_t j = 0; j < 8; ++j) {
        const int32_t c = 8 * b + j;
        if (c >= lo && c <= hi) {
            uint64_t m = 0;
            for (int32_t q = 0; q < 4; ++q) m |= uint64_t(uint32_t(_mm_movemask_epi8(v[q]))) << (16 * q);
            const int32_t k = columnsReversed ? storedWidth - 1 - c - passFirst : c - passFirst;
            const uint64_t ordered = __builtin_bswap64(m); // x86: the highest byte stored first
            uint8_t *to = band + int64_t(k) * rowBytes + xByte;
            if (bytes == 8) std::memcpy(to, &ordered, 8);
            else std::memcpy(to, &ordered, size_t(bytes));
        }
        for (int32_t q = 0; q < 4; ++q) v[q] = _mm_add_epi8(v[q], v[q]);
    }
}

// 16 stored rows of 8-bit pixels make 16 neighbouring bytes of every
// delivered row: sixteen stored columns at a time are one 16 x 16 byte
// transpose, the rows loaded in the delivered row's order; the columns left
// at the end of the row are placed pixel by pixel.
void TurnedPage::placeByteBatch(int32_t r) {
    const int32_t n = kTurnByteBatchRows;
    const int32_t x0 = rowsReversed ? storedHeight - r - n : r; // the batch's first delivered pixel
    const uint8_t *rows[kTurnByteBatchRows];
    for (int32_t i = 0; i < n; ++i) rows[i] = batch + int64_t(rowsReversed ? n - 1 - i : i) * storedRowBytes;
    const int32_t ends[2] = {columnOf(0), columnOf(passRows - 1)};
    const int32_t lo = std::min(ends[0], ends[1]), hi = std::max(ends[0], ends[1]);
    int32_t c0 = lo;
    for (; c0 + 16 <= hi + 1; c0 += 16) {
        __m128i v[16];
        for (int32_t i = 0; i < 16; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[i] + c0));
        transpose16(v);
        for (int32_t j = 0; j < 16; ++j) {
            const int32_t c = c0 + j;
            const int32_t k = columnsReversed ? storedWidth - 1 - c - passFirst : c - passFirst;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(band + int64_t(k) * rowBytes + x0), v[j]);
        }
    }
    for (int32_t c = c0; c <= hi; ++c) {
        const int32_t k = columnsReversed ? storedWidth - 1 - c - passFirst : c - passFirst;
        uint8_t *to = band + int64_t(k) * rowBytes + x0;
        for (int32_t i = 0; i < n; ++i) to[i] = rows[i][c];
    }
}

// 16 stored rows of RGB pixels make 48 neighbouring bytes of every
// delivered row, placed in 4-byte moves: each move writes one byte past its
// pixel, which the next move of the row overwrites; the row's sixteenth
// pixel (and every pixel of the page's last column, read from the row's end)
// moves 3 bytes, so nothing outside the 48 bytes is written or read.
void TurnedPage::placeRgbBatch(int32_t r) {
    const int32_t n = kTurnByteBatchRows;
    const int32_t x0 = rowsReversed ? storedHeight - r - n : r;
    const uint8_t *rows[kTurnByteBatchRows];
    for (int32_t i = 0; i < n; ++i) rows[i] = batch + int64_t(rowsReversed ? n - 1 - i : i) * storedRowBytes;
    const int32_t ends[2] = {columnOf(0), columnOf(passRows - 1)};
    const int32_t lo = std::min(ends[0], ends[1]), hi = std::max(ends[0], ends[1]);
    for (int32_t c = lo; c <= hi; ++c) {
        const int32_t k = columnsReversed ? storedWidth - 1 - c - passFirst : c - passFirst;
        uint8_t *to = band + int64_t(k) * rowBytes + 3 * x0;
        if (c == storedWidth - 1) {
            for (int32_t i = 0; i < n; ++i) std::memcpy(to + 3 * i, rows[i] + 3 * c, 3);
            continue;
        }
        for (int32_t i = 0; i < n - 1; ++i) {
            uint32_t pixel;
            std::memcpy(&pixel, rows[i] + 3 * c, 4);
            std::memcpy(to + 3 * i, &pixel, 4);
        }
        std::memcpy(to + 3 * (n - 1), rows[n - 1] + 3 * c, 3);
    }
}

// 64 stored rows of 1-bit pixels make 8 whole bytes of every delivered row.
// Sixteen bytes of stored columns at a time are gathered by 16 x 16 byte
// transposes; the columns left at the end of the row byte by byte.  The
// page's one shorter batch (its height's remainder, at the end of every
// delivered row) takes a cleared batch row for the rows it lacks and
// places only the bytes its n pixels reach, their unused bits clear.
void TurnedPage::placeWideBitBatch(int32_t r, int32_t n) {
    const int32_t x0 = rowsReversed ? storedHeight - r - n : r; // the batch's first delivered pixel
    const int32_t xByte = x0 >> 3;
    const int32_t ends[2] = {columnOf(0), columnOf(passRows - 1)};
    const int32_t lo = std::min(ends[0], ends[1]), hi = std::max(ends[0], ends[1]);
    const uint8_t *rows[kTurnBitBatchRows]; // register byte e's row: delivered pixel x0 + 63 - e
    uint8_t *clear = batch + int64_t(n) * storedRowBytes;
    if (n < kTurnBitBatchRows) std::memset(clear, 0, size_t(storedRowBytes));
    for (int32_t e = 0; e < kTurnBitBatchRows; ++e) {
        const int32_t t = kTurnBitBatchRows - 1 - e;
        rows[e] = t >= n ? clear : batch + int64_t(rowsReversed ? n - 1 - t : t) * storedRowBytes;
    }
    const int32_t bytes = (n + 7) >> 3;
    int32_t b = lo >> 3;
    for (; b <= hi >> 3 && b + 16 <= storedRowBytes; b += 16) {
        __m128i columns[4][16]; // [q][j]: byte column b + j of register q's rows
        for (int32_t q = 0; q < 4; ++q) {
            for (int32_t i = 0; i < 16; ++i)
                columns[q][i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[16 * q + i] + b));
            transpose16(columns[q]);
        }
        for (int32_t j = 0; j < 16; ++j) {
            __m128i v[4] = {columns[0][j], columns[1][j], columns[2][j], columns[3][j]};
            placeBitColumns(b + j, v, lo, hi, xByte, bytes);
        }
    }
    alignas(16) uint8_t gathered[kTurnBitBatchRows];
    for (; b <= hi >> 3; ++b) {
        for (int32_t e = 0; e < kTurnBitBatchRows; ++e) gathered[e] = rows[e][b];
        __m128i v[4];
        for (int32_t q = 0; q < 4; ++q) v[q] = _mm_load_si128(reinterpret_cast<const __m128i *>(gathered + 16 * q));
        placeBitColumns(b, v, lo, hi, xByte, bytes);
    }
}
#endif

void TurnedPage::placeBatch(int32_t r, int32_t n) {
#if defined(__SSE2__)
    if (bitsPerPixel == 1 && batchRows == kTurnBitBatchRows) return placeWideBitBatch(r, n);
    if (bitsPerPixel == 8 && n == kTurnByteBatchRows) return placeByteBatch(r);
    if (bitsPerPixel == 24 && n == kTurnByteBatchRows) return placeRgbBatch(r);
#endif
    if (bitsPerPixel == 1 && n % 8 == 0 && batchRows % 8 == 0) return placeBitBatch(r, n);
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
