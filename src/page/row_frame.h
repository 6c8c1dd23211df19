// The row frame every decoder runs inside: counts the rows of a page image,
// turns the count into the returned index (reversed for bottom-up pages),
// delivers the fill rows added below the image and sets or clears the bits
// added at the right end of every row.
#pragma once

#include <cstdint>
#include <cstring>

namespace tifsrc {

enum class FrameStep { DataRow, FillRow, PastEnd };

struct RowFrame {
    int32_t rowIndex = 0;  // rows begun in this page image
    int32_t height = 0;    // data rows
    int32_t extraRows = 0; // fill rows added below the image
    int32_t extraBits = 0; // pixels added at the right end of every row (0 to 7)
    uint8_t fillByte = 0;  // what fill rows and added bits are made of: 0x00 or 0xFF
    bool bottomUp = false; // the first data row is the bottom row

    void reset(int32_t rows, bool reversed) { *this = RowFrame{0, rows, 0, 0, 0, reversed}; }

    // The index this call delivers and what kind of row it is; -1 past the end.
    FrameStep begin(int32_t &index) {
        index = bottomUp ? height + extraRows - rowIndex - 1 : rowIndex;
        if (rowIndex < height + extraRows) return rowIndex++ < height ? FrameStep::DataRow : FrameStep::FillRow;
        index = -1;
        return FrameStep::PastEnd;
    }

    // The data row this call began, counted from the first stored row.
    int32_t dataRow() const { return rowIndex - 1; }

    void fill(uint8_t *row, int32_t rowBytes) const { std::memset(row, fillByte, size_t(rowBytes)); }

    // The last step of every call, whatever it delivered: the added bits take the fill value.
    void finish(uint8_t *row, int32_t rowBytes) const {
        if (extraBits == 0 || rowBytes < 1) return;
        const uint8_t mask = uint8_t((1u << extraBits) - 1);
        row[rowBytes - 1] = fillByte != 0 ? uint8_t(row[rowBytes - 1] | mask) : uint8_t(row[rowBytes - 1] & ~mask);
    }
};

} // namespace tifsrc
