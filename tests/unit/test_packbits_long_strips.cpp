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

namespace {

struct Call {
    int32_t result;
    Bytes row;
    ptrdiff_t readAt; // readPtr's place in the window
    int32_t stripIndex, stripUsed;
    bool operator==(const Call &) const = default;
};

struct Layout {
    const char *what;
    int32_t rowBytes;
    int32_t extraRows;  // fill rows below the image
    int32_t cutAt;      // > 0: the data ends after this many bytes, its last strip beyond the stream's end
    int32_t noOpFlood;  // > 0: this many no-op headers after the first third of the data
    int32_t stripBytes; // > 0: the data in strips of this many bytes
    int32_t fillOrder;
    int32_t tailBytes = 0; // bytes behind the last row's runs, so that it too is made in the host's row
};

// Every call of a page decoded with packRow as the only row buffer
// (exactBits 1) or with rows made straight in the host's row.
std::vector<Call> decodeCalls(const Layout &l, int32_t exactBits) {
    const int32_t rows = 70000 / l.rowBytes + 3;
    Bytes data = makeStream(l.rowBytes, rows, uint32_t(l.rowBytes * 7 + l.cutAt)).strip;
    data.insert(data.end(), size_t(l.tailBytes), 0x11);
    if (l.noOpFlood > 0) data.insert(data.begin() + ptrdiff_t(data.size() / 3), size_t(l.noOpFlood), 0x80);
    if (l.cutAt > 0 && size_t(l.cutAt) < data.size()) data.resize(size_t(l.cutAt));
    if (l.fillOrder == 2) {
        for (uint8_t &b : data) {
            uint8_t r = 0;
            for (int i = 0; i < 8; ++i) r |= uint8_t(((b >> i) & 1) << (7 - i));
            b = r;
        }
    }
    std::vector<handsrc::Strip> strips;
    const int32_t size = int32_t(data.size()), step = l.stripBytes > 0 ? l.stripBytes : size;
    for (int32_t at = 0; at < size; at += step) strips.push_back({uint32_t(at), size - at < step ? size - at : step});
    if (l.cutAt > 0) strips.push_back({uint32_t(size + 100), 1000});
    HandSource h(data, strips);
    h.src.fillOrder = l.fillOrder;
    h.src.exactBits = exactBits;
    h.src.extraRows = l.extraRows;
    h.src.extraBits = 3;
    h.src.fillByte = 0xFF;
    std::vector<Call> calls;
    if (!h.startPage(l.rowBytes, rows, 8) || tifsrc::setUpPackBits(&h.src) != 1) return calls;
    Bytes row;
    for (int32_t c = 0; c < rows + l.extraRows + 3; ++c) {
        const int32_t result = h.row(tifsrc::decodePackBitsRow, row, uint8_t(c));
        calls.push_back({result, row, h.src.readPtr - h.src.window, h.src.stripIndex, h.src.stripUsed});
    }
    EXPECT_EQ(h.releaseAll(), "");
    return calls;
}

} // namespace

TEST(PackBitsLongStrips, RowsMadeInTheHostsRowDeliverWhatPackRowWould) {
    // Each host row is pre-set to a new value, so a byte taken from the host's
    // buffer instead of packRow shows.  Cut data and no-op floods end rows
    // early after rows made in the host's row; the calls after the last row
    // hand over the previous row again.
    const Layout layouts[] = {
        {"whole data", 300, 0, 0, 0, 0, 1},
        {"data cut inside a row", 300, 0, 41235, 0, 0, 1},
        {"data cut, wide rows", 5000, 0, 30011, 0, 0, 1},
        {"data cut, one-byte rows", 1, 0, 25001, 0, 0, 1},
        {"no-op flood", 300, 0, 0, 30000, 0, 1},
        {"many strips", 17, 0, 0, 0, 777, 1},
        {"fill rows", 128, 2, 0, 0, 0, 1},
        {"data after the last row", 300, 0, 0, 0, 0, 1, 500},
        {"fill rows after the data", 300, 2, 0, 0, 0, 1, 500},
        {"FillOrder 2, cut", 300, 1, 30007, 0, 0, 2},
        {"FillOrder 2, strips", 300, 1, 0, 0, 4096, 2},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        const std::vector<Call> buffered = decodeCalls(l, 1), straight = decodeCalls(l, 0);
        ASSERT_FALSE(buffered.empty());
        ASSERT_EQ(buffered.size(), straight.size());
        size_t firstDifference = 0;
        while (firstDifference < buffered.size() && buffered[firstDifference] == straight[firstDifference])
            ++firstDifference;
        EXPECT_EQ(firstDifference, buffered.size()) << "the first call that differs";
        int32_t failed = 0;
        for (size_t c = 0; c + 3 < buffered.size(); ++c) failed += buffered[c].result == -1;
        if (l.cutAt > 0 || l.noOpFlood > 0) {
            EXPECT_GT(failed, 0) << "rows cut short are part of the case";
        }
    }
}
