// PackBits rows from strips many windows long, with runs of every length,
// no-op headers and runs crossing row ends, against a plain model decoder:
// rows are unpacked both from whole runs in the window and from runs read
// across refills.
#include <gtest/gtest.h>

#include "decoders/row_decoders.h"
#include "hand_source.h"

using handsrc::HandSource;
using Bytes = std::vector<uint8_t>;

namespace {

struct Stream {
    Bytes strip;
    std::vector<Bytes> rows;
};

// Random runs until `rows` rows of rowBytes are complete; the model drops
// the bytes of a run beyond its row's end.
Stream makeStream(int32_t rowBytes, int32_t rows, uint32_t seed) {
    Stream s;
    uint32_t random = seed;
    auto next = [&random] {
        random = random * 1664525u + 1013904223u;
        return random >> 8;
    };
    for (int32_t r = 0; r < rows; ++r) {
        Bytes row;
        while (int32_t(row.size()) < rowBytes) {
            const uint32_t kind = next() % 8;
            const int32_t n = int32_t(next() % 128) + 1;
            if (kind == 0) {
                s.strip.push_back(0x80); // no-op
            } else if (kind < 4) {
                const uint8_t value = uint8_t(next());
                s.strip.push_back(uint8_t(1 - (n < 2 ? 2 : n)));
                s.strip.push_back(value);
                for (int32_t i = 0; i < (n < 2 ? 2 : n); ++i) row.push_back(value);
            } else {
                s.strip.push_back(uint8_t(n - 1));
                for (int32_t i = 0; i < n; ++i) {
                    const uint8_t value = uint8_t(next());
                    s.strip.push_back(value);
                    row.push_back(value);
                }
            }
        }
        row.resize(size_t(rowBytes));
        s.rows.push_back(row);
    }
    return s;
}

} // namespace

TEST(PackBitsLongStrips, EveryRowAsTheModelUnpacksIt) {
    for (int32_t rowBytes : {1, 15, 16, 17, 127, 128, 300, 5000}) {
        SCOPED_TRACE(rowBytes);
        const int32_t rows = 60000 / rowBytes + 3;
        const Stream s = makeStream(rowBytes, rows, uint32_t(rowBytes));
        HandSource h(s.strip, {{0, int32_t(s.strip.size())}});
        ASSERT_TRUE(h.startPage(rowBytes, rows, 8));
        ASSERT_EQ(tifsrc::setUpPackBits(&h.src), 1);
        Bytes row;
        for (int32_t r = 0; r < rows; ++r) {
            ASSERT_EQ(h.row(tifsrc::decodePackBitsRow, row), r);
            ASSERT_EQ(row, s.rows[size_t(r)]) << "row " << r;
        }
        // After the last row, -1 and the last row again.
        EXPECT_EQ(h.row(tifsrc::decodePackBitsRow, row), -1);
        EXPECT_EQ(row, s.rows.back());
        EXPECT_EQ(h.releaseAll(), "");
    }
}
