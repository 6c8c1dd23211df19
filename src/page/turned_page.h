// Quarter-turned pages (orientations 5 to 8): every delivered row is a
// stored column.  The page decoding delivers the stored rows in their order;
// the turned page takes them in passes over the page, each keeping a band
// of columns, turned into delivered rows, within kMaxTurnBytes.  A page
// that fits the budget is turned in one pass, decoded once and held whole;
// a larger one takes as many passes as it has bands, decoding the page again
// for each.
//
// Bounds: the block holds the band (at most kMaxTurnBytes) and a batch of
// stored rows (kTurnBatchRows, or kTurnBitBatchRows of a 1-bit page, as
// many as fit kMaxTurnBatchBytes, and one at least).  The
// row call that starts a pass decodes every stored row once (the page
// decoding's work for the whole page, linear in its data) and places its
// band's pixels (band rows x page height pixels); every other call copies
// one band row.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codecs/codec.h"
#include "directory/page_description.h"

namespace tifsrc {

// Stored rows decoded before their pixels are placed: runs of neighbouring
// bytes of every delivered row (16 pixels of 8- and 24-bit pages); of
// 1-bit pages, eight whole bytes.
inline constexpr int32_t kTurnBatchRows = 8;
inline constexpr int32_t kTurnBitBatchRows = 64;
inline constexpr int32_t kTurnByteBatchRows = 16; // of 8-bit pages
inline constexpr int64_t kMaxTurnBatchBytes = int64_t(1) << 20;

// Delivered rows one pass of a page can hold in the budget; 0 when even
// one passes it.
int32_t turnBandRows(const PageDescription &page);

struct TurnedPage {
    int32_t storedWidth = 0, storedHeight = 0;
    int32_t bitsPerPixel = 0;
    int32_t storedRowBytes = 0; // one stored row in the delivered pixel form
    int32_t rowBytes = 0;       // one delivered row: storedHeight pixels
    bool rowsReversed = false;  // 6 and 7: the first stored row is the right column
    bool columnsReversed = false; // 7 and 8: the first delivered row is the last stored column
    int32_t bandRows = 0;       // delivered rows a pass holds
    int32_t passFirst = 0, passRows = 0; // the pass's delivered rows
    int32_t delivered = 0;      // delivered rows so far
    int32_t passes = 0;         // passes begun
    RowOutcome passOutcome = RowOutcome::Data; // every stored row's outcome joined
    uint8_t fill = 0;           // what a row no pass could make is made of
    bool broken = false;        // a restart failed: the rows left are fill
    uint8_t *band = nullptr;    // bandRows delivered rows
    uint8_t *batch = nullptr;   // batchRows stored rows
    int32_t batchRows = kTurnBatchRows;

    // The one block of the turn, for a page whose quarterTurn is set; null
    // when it cannot be made.
    static TurnedPage *make(const PageDescription &page, SrcServices *services);
    static void release(TurnedPage *t, SrcServices *services);

    // Delivered row `delivered` into out.  A row that begins a pass calls
    // restart() (from the second pass on; false when the codec cannot be
    // set up again, and the rows left are then fill) and then
    // storedRow(uint8_t *) for every stored row in order.
    template <class StoredRow, class Restart>
    RowOutcome row(uint8_t *out, StoredRow storedRow, Restart restart);

private:
    void beginPass();
    template <class StoredRow>
    void decodePass(StoredRow storedRow);
    // Places the `n` stored rows in `batch`, the first being stored row r.
    void placeBatch(int32_t r, int32_t n);
    void placeBitBatch(int32_t r, int32_t n);
#if defined(__SSE2__)
    void placeWideBitBatch(int32_t r, int32_t n);
    void placeByteBatch(int32_t r);
    void placeRgbBatch(int32_t r);
    void placeBitColumns(int32_t b, __m128i *v, int32_t lo, int32_t hi, int32_t xByte, int32_t bytes);
#endif
    // The stored column of the pass's delivered row k.
    int32_t columnOf(int32_t k) const {
        const int32_t y = passFirst + k;
        return columnsReversed ? storedWidth - 1 - y : y;
    }
};

template <class StoredRow>
void TurnedPage::decodePass(StoredRow storedRow) {
    beginPass();
    bool any = false, all = true;
    // Batches end where their delivered pixels fill whole bytes: reversed
    // rows begin with the remainder.
    int32_t r = 0;
    int32_t n = rowsReversed && storedHeight % batchRows != 0 ? storedHeight % batchRows : batchRows;
    while (r < storedHeight) {
        if (n > storedHeight - r) n = storedHeight - r;
        for (int32_t i = 0; i < n; ++i) {
            const RowOutcome o = storedRow(batch + int64_t(i) * storedRowBytes);
            any = any || o != RowOutcome::Missing;
            all = all && o == RowOutcome::Data;
        }
        placeBatch(r, n);
        r += n;
        n = batchRows;
    }
    passOutcome = all ? RowOutcome::Data : any ? RowOutcome::Partial : RowOutcome::Missing;
}

template <class StoredRow, class Restart>
RowOutcome TurnedPage::row(uint8_t *out, StoredRow storedRow, Restart restart) {
    if (delivered == passFirst + passRows && !broken) [[unlikely]] {
        broken = passes++ > 0 && !restart();
        if (!broken) decodePass(storedRow);
    }
    if (broken) {
        ++delivered;
        std::memset(out, fill, size_t(rowBytes));
        return RowOutcome::Missing;
    }
    const int32_t k = delivered++ - passFirst;
    std::memcpy(out, band + int64_t(k) * rowBytes, size_t(rowBytes));
    return passOutcome;
}

} // namespace tifsrc
