// PackBits rows from strips many windows long, with runs of every length,
// no-op headers and runs crossing row ends, against a plain model decoder:
// rows are unpacked both from whole runs in the window and from runs read
// across refills; and the same pages read through windows of a few bytes,
// where every run goes through the refills, deliver what a full window does.
#include <gtest/gtest.h>

#include <algorithm>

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

handsrc::PageShape packBitsPage(int32_t rowBytes, int32_t rows) {
    handsrc::PageShape shape;
    shape.width = rowBytes;
    shape.height = rows;
    shape.bitsPerPixel = 8;
    shape.compression = tifsrc::Compression::PackBits;
    return shape;
}

} // namespace

TEST(PackBitsLongStrips, EveryRowAsTheModelUnpacksIt) {
    for (int32_t rowBytes : {1, 15, 16, 17, 127, 128, 300, 5000}) {
        SCOPED_TRACE(rowBytes);
        const int32_t rows = 60000 / rowBytes + 3;
        const Stream s = makeStream(rowBytes, rows, uint32_t(rowBytes));
        HandSource h(s.strip, {{0, uint32_t(s.strip.size())}});
        ASSERT_TRUE(h.startPage(packBitsPage(rowBytes, rows)));
        Bytes row;
        for (int32_t r = 0; r < rows; ++r) {
            ASSERT_EQ(h.row(row), r);
            ASSERT_EQ(row, s.rows[size_t(r)]) << "row " << r;
        }
        EXPECT_EQ(h.row(row), -1);
        EXPECT_EQ(h.releaseAll(), "");
    }
}

namespace {

struct Call {
    int32_t result;
    Bytes row;
    bool operator==(const Call &) const = default;
};

struct Layout {
    const char *what;
    int32_t rowBytes;
    int32_t extraRows;  // fill rows below the image
    int32_t cutAt;      // > 0: the data ends after this many bytes
    int32_t noOpFlood;  // > 0: this many no-op headers after the first third of the data
    int32_t stripRows;  // > 0: the rows in strips of this many rows
    bool reversed;      // FillOrder 2
    int32_t tailBytes = 0; // bytes behind the last row's runs
};

// Every call of a page read through a window of `capacity` bytes, its rows
// delivered right to left when `mirrored`.
std::vector<Call> decodeCalls(const Layout &l, int32_t capacity, bool mirrored = false, int32_t extraBits = 3) {
    const int32_t rows = 70000 / l.rowBytes + 3;
    const int32_t stripRows = l.stripRows > 0 ? l.stripRows : rows;
    Bytes data;
    std::vector<handsrc::Strip> strips;
    for (int32_t first = 0; first < rows; first += stripRows) {
        const int32_t n = rows - first < stripRows ? rows - first : stripRows;
        Bytes strip = makeStream(l.rowBytes, n, uint32_t(l.rowBytes * 7 + l.cutAt + first)).strip;
        if (first == 0 && l.noOpFlood > 0)
            strip.insert(strip.begin() + ptrdiff_t(strip.size() / 3), size_t(l.noOpFlood), 0x80);
        strips.push_back({uint32_t(data.size()), uint32_t(strip.size())});
        data.insert(data.end(), strip.begin(), strip.end());
    }
    data.insert(data.end(), size_t(l.tailBytes), 0x11);
    strips.back().byteCount += uint32_t(l.tailBytes);
    if (l.cutAt > 0 && size_t(l.cutAt) < data.size()) data.resize(size_t(l.cutAt));
    if (l.reversed) {
        for (uint8_t &b : data) {
            uint8_t r = 0;
            for (int i = 0; i < 8; ++i) r |= uint8_t(((b >> i) & 1) << (7 - i));
            b = r;
        }
    }
    HandSource h(data, strips);
    h.src->window.capacity = capacity;
    handsrc::PageShape shape = packBitsPage(l.rowBytes, rows);
    shape.rowsPerStrip = stripRows;
    shape.fillOrderReversed = l.reversed;
    shape.fillByte = 0xFF;
    shape.mirrored = mirrored;
    std::vector<Call> calls;
    if (!h.startPage(shape)) return calls;
    h.src->decoding.frame.extraRows = l.extraRows;
    h.src->decoding.frame.extraBits = extraBits;
    Bytes row;
    for (int32_t c = 0; c < rows + l.extraRows + 3; ++c) {
        const int32_t result = h.row(row, uint8_t(c));
        calls.push_back({result, row});
    }
    EXPECT_EQ(h.releaseAll(), "");
    return calls;
}

} // namespace

TEST(PackBitsLongStrips, SmallWindowsDeliverWhatAFullWindowDoes) {
    // Each host row is pre-set to a new value, so a byte left unwritten
    // shows.  Cut data and no-op floods end rows early.
    const Layout layouts[] = {
        {"whole data", 300, 0, 0, 0, 0, false},
        {"data cut inside a row", 300, 0, 41235, 0, 0, false},
        {"data cut, wide rows", 5000, 0, 30011, 0, 0, false},
        {"data cut, one-byte rows", 1, 0, 25001, 0, 0, false},
        {"no-op flood", 300, 0, 0, 30000, 0, false},
        {"many strips", 17, 0, 0, 0, 45, false},
        {"fill rows", 128, 2, 0, 0, 0, false},
        {"data after the last row", 300, 0, 0, 0, 0, false, 500},
        {"FillOrder 2, cut", 300, 1, 30007, 0, 0, true},
        {"FillOrder 2, strips", 300, 1, 0, 0, 13, true},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        const std::vector<Call> full = decodeCalls(l, tifsrc::kWindowData);
        ASSERT_FALSE(full.empty());
        for (int32_t capacity : {1, 7, 130, 4099}) {
            SCOPED_TRACE(capacity);
            const std::vector<Call> small = decodeCalls(l, capacity);
            ASSERT_EQ(full.size(), small.size());
            size_t firstDifference = 0;
            while (firstDifference < full.size() && full[firstDifference] == small[firstDifference]) ++firstDifference;
            EXPECT_EQ(firstDifference, full.size()) << "the first call that differs";
        }
        int32_t failed = 0;
        for (size_t c = 0; c + 3 < full.size(); ++c) failed += full[c].result == -1;
        if (l.cutAt > 0) {
            EXPECT_GT(failed, 0) << "rows the data does not reach are part of the case";
        }
    }
}

// Mirrored 8-bit rows are unpacked right to left in one pass: every call
// delivers the plain call's row reversed, whole runs and runs across
// refills, rows the data cuts short (their blank end on the left) and
// runs that cross a row's end alike.
TEST(PackBitsLongStrips, MirroredRowsAreThePlainRowsReversed) {
    const Layout layouts[] = {
        {"whole data", 300, 0, 0, 0, 0, false},
        {"data cut inside a row", 300, 0, 41235, 0, 0, false},
        {"data cut, wide rows", 5000, 0, 30011, 0, 0, false},
        {"rows shorter than a whole run", 17, 0, 0, 0, 45, false},
        {"no-op flood", 300, 0, 0, 30000, 0, false},
        {"fill rows", 129, 2, 0, 0, 0, false},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        std::vector<Call> want = decodeCalls(l, tifsrc::kWindowData, false, 0);
        ASSERT_FALSE(want.empty());
        for (Call &c : want) std::reverse(c.row.begin(), c.row.end());
        for (int32_t capacity : {tifsrc::kWindowData, 7, 130}) {
            SCOPED_TRACE(capacity);
            const std::vector<Call> got = decodeCalls(l, capacity, true, 0);
            ASSERT_EQ(got.size(), want.size());
            size_t firstDifference = 0;
            while (firstDifference < got.size() && got[firstDifference] == want[firstDifference]) ++firstDifference;
            EXPECT_EQ(firstDifference, got.size()) << "the first call that differs";
        }
    }
}
