// The strip window: priming, refills across and within strips, FillOrder,
// the bit reader, and the ends of the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "hand_source.h"

using handsrc::HandSource;
using handsrc::pattern;
using tifsrc::kWindowData;
using tifsrc::primeStripWindow;
using tifsrc::readBit;
using tifsrc::refillStripWindow;

namespace {

std::vector<uint8_t> slice(const std::vector<uint8_t> &v, size_t at, size_t n) {
    return std::vector<uint8_t>(v.begin() + long(at), v.begin() + long(at + n));
}

void consume(TIFSrc &src, int32_t n) { src.readPtr += n; }

// A stream that delivers its bytes truly but reports a wrong count for every
// read: `reported` when it is below zero, else what it placed plus `surplus`.
struct MiscountingStream {
    SrcStream table{}; // first, so that the table's address is the stream's
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int32_t reported = 0;
    int32_t surplus = 0;

    static MiscountingStream *of(SrcStream *s) { return reinterpret_cast<MiscountingStream *>(s); }
    static int32_t TIFSRC_CALL read(SrcStream *s, void *buffer, int32_t count) {
        MiscountingStream *m = of(s);
        const size_t n = std::min(size_t(count), m->size - m->pos);
        std::memcpy(buffer, m->bytes + m->pos, n);
        m->pos += n;
        return m->reported < 0 ? m->reported : int32_t(n) + m->surplus;
    }
    static int32_t TIFSRC_CALL seek(SrcStream *s, uint32_t offset, int32_t) {
        MiscountingStream *m = of(s);
        if (offset > m->size) return 0;
        m->pos = offset;
        return 1;
    }
};
static_assert(std::is_standard_layout_v<MiscountingStream>);

} // namespace

TEST(StripWindow, FirstStripLargerThanWindowIsReadOnWithinTheStrip) {
    const auto file = pattern(40000);
    HandSource h(file, {{100, 30000}});
    ASSERT_TRUE(h.startPage(8, 100, 8, 100));
    EXPECT_EQ(h.src.windowBytes, kWindowData);
    EXPECT_EQ(h.src.stripUsed, kWindowData);
    EXPECT_EQ(h.held(), slice(file, 100, kWindowData));

    consume(h.src, kWindowData - 5);
    h.src.newStrip = 0;
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    EXPECT_EQ(h.src.stripIndex, 0);
    EXPECT_EQ(h.src.newStrip, 0);
    EXPECT_EQ(h.src.stripEndRow, 100) << "reading on within a strip does not raise stripEndRow";
    EXPECT_EQ(h.held(), slice(file, 100 + kWindowData - 5, 5 + 30000 - kWindowData));
    EXPECT_EQ(h.releaseAll(), "");
}

TEST(StripWindow, StripOfExactlyTheWindowIsReadWholeAndTheNextRefillBeginsStripOne) {
    const auto file = pattern(30000);
    HandSource h(file, {{0, kWindowData}, {25000, 100}});
    ASSERT_TRUE(h.startPage(8, 20, 8, 10));
    EXPECT_EQ(h.held(), slice(file, 0, kWindowData));
    h.src.newStrip = 0;
    consume(h.src, kWindowData);
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    EXPECT_EQ(h.src.stripIndex, 1);
    EXPECT_EQ(h.src.newStrip, 1);
    EXPECT_EQ(h.src.stripEndRow, 20);
    EXPECT_EQ(h.held(), slice(file, 25000, 100));
}

TEST(StripWindow, UnreadBytesAreFollowedByTheNextStripWithoutASeam) {
    const auto file = pattern(1000);
    HandSource h(file, {{10, 50}, {500, 40}});
    ASSERT_TRUE(h.startPage(8, 2, 8, 1));
    h.src.newStrip = 0;
    consume(h.src, 47);
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    auto expected = slice(file, 57, 3);
    const auto next = slice(file, 500, 40);
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(h.held(), expected);
    EXPECT_EQ(h.src.readPtr, h.src.window);
    EXPECT_EQ(h.src.newStrip, 1);
    EXPECT_EQ(h.src.stripIndex, 1);
}

TEST(StripWindow, FillOrderTwoReversesBitsAsBytesEnter) {
    struct Case {
        int32_t fillOrder;
        uint8_t firstByteInWindow;
        int32_t zerosBeforeTheOne;
    };
    for (const Case c : {Case{1, 0x01, 7}, Case{2, 0x80, 0}}) {
        SCOPED_TRACE(c.fillOrder);
        std::vector<uint8_t> file = {0x01, 0x0F, 0xFF};
        HandSource h(file, {{0, 3}});
        h.src.fillOrder = c.fillOrder;
        ASSERT_TRUE(h.startPage(24, 1, 1));
        EXPECT_EQ(h.src.window[0], c.firstByteInWindow);
        EXPECT_EQ(h.src.window[1], c.fillOrder == 2 ? 0xF0 : 0x0F);
        for (int32_t i = 0; i < c.zerosBeforeTheOne; ++i) EXPECT_EQ(readBit(&h.src), 0);
        EXPECT_EQ(h.src.zeroRun, c.zerosBeforeTheOne);
        EXPECT_EQ(readBit(&h.src), 1);
        EXPECT_EQ(h.src.zeroRun, 0);
    }
}

TEST(StripWindow, FillOrderTwoAppliesToRefilledBytesOnce) {
    std::vector<uint8_t> file(100, 0x03);
    HandSource h(file, {{0, 10}, {50, 10}});
    h.src.fillOrder = 2;
    ASSERT_TRUE(h.startPage(8, 2, 8, 1));
    consume(h.src, 7);
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    EXPECT_EQ(h.held(), std::vector<uint8_t>(13, 0xC0)) << "kept bytes are not reversed again";
}

TEST(StripWindow, AfterTheLastStripTheLastStripIsReadAgain) {
    const auto file = pattern(400);
    HandSource h(file, {{0, 30}, {200, 20}});
    ASSERT_TRUE(h.startPage(8, 2, 8, 1));
    consume(h.src, 30);
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    for (int i = 0; i < 2; ++i) {
        consume(h.src, 20);
        h.src.newStrip = 0;
        ASSERT_EQ(refillStripWindow(&h.src), 1);
        EXPECT_EQ(h.src.stripIndex, 1);
        EXPECT_EQ(h.src.newStrip, 1);
        EXPECT_EQ(h.held(), slice(file, 200, 20));
    }
    EXPECT_EQ(h.src.stripEndRow, 4) << "every read from a strip's start counts its rows";
}

TEST(StripWindow, StripEndRowIsTheFirstRowOfTheNextStripAfterEachRefill) {
    const auto file = pattern(500);
    HandSource h(file, {{0, 10}, {10, 10}, {20, 10}, {30, 10}});
    ASSERT_TRUE(h.startPage(8, 40, 8, 10));
    EXPECT_EQ(h.src.stripEndRow, 10);
    for (int32_t k = 1; k <= 3; ++k) {
        consume(h.src, 10);
        ASSERT_EQ(refillStripWindow(&h.src), 1);
        EXPECT_EQ(h.src.stripEndRow, (k + 1) * 10);
    }
}

TEST(StripWindow, RowsPerStripBelowOneBecomesTheHeight) {
    for (int32_t rps : {0, -1}) {
        HandSource h(pattern(10), {{0, 10}});
        ASSERT_TRUE(h.startPage(1, 77, 8, rps));
        EXPECT_EQ(h.src.rowsPerStrip, 77);
    }
}

TEST(StripWindow, RefusedSeekIsDataEndAndTheRetryReadsOnWithoutASeek) {
    const auto file = pattern(300);
    refhost::FaultPlan plan;
    plan.failSeek = 2; // the priming seek succeeds, the seek to strip 1 fails
    HandSource h(file, {{0, 1}, {100, 4}}, plan);
    ASSERT_TRUE(h.startPage(8, 2, 8, 1));
    for (int i = 0; i < 8; ++i) readBit(&h.src);
    const int32_t zeros = h.src.zeroRun;
    const uint64_t seeks = h.stream->seekCalls();
    EXPECT_EQ(readBit(&h.src), 0);
    EXPECT_EQ(h.src.dataEnd, 1);
    EXPECT_EQ(h.src.dataExhausted, 1);
    EXPECT_EQ(h.src.zeroRun, zeros + 1);
    EXPECT_EQ(h.src.bitPos, 8);
    EXPECT_EQ(h.src.stripIndex, 1);
    EXPECT_EQ(h.src.stripUsed, 0);

    // The stream stands after strip 0: the retry reads strip 1's count from there.
    const int32_t bit = readBit(&h.src);
    EXPECT_EQ(h.stream->seekCalls(), seeks + 1) << "the retry does not seek";
    EXPECT_EQ(h.held(), slice(file, 1, 4));
    EXPECT_EQ(bit, file[1] >> 7);
    EXPECT_EQ(h.src.stripEndRow, 2);
}

TEST(StripWindow, FailedRefillKeepsTheUnreadBytesForTheNextOne) {
    const auto file = pattern(300);
    refhost::FaultPlan plan;
    plan.failSeek = 2;
    HandSource h(file, {{0, 10}, {100, 10}}, plan);
    ASSERT_TRUE(h.startPage(8, 2, 8, 1));
    consume(h.src, 6);
    EXPECT_EQ(refillStripWindow(&h.src), 0);
    EXPECT_EQ(h.held(), slice(file, 6, 4)) << "the window describes its bytes after a failure";
    ASSERT_TRUE(h.stream->table()->seek(h.stream->table(), 100, 0));
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    auto expected = slice(file, 6, 4);
    const auto next = slice(file, 100, 10);
    expected.insert(expected.end(), next.begin(), next.end());
    EXPECT_EQ(h.held(), expected);
}

TEST(StripWindow, OpenEndedStripsAreReadAWindowAtATimeUntilTheStreamEnds) {
    // 2147483647 and a count of 2^31 or more (negative as int32) read alike:
    // no negative count ever reaches the stream.
    for (int32_t count : {tifsrc::kOpenEndedStrip, int32_t(0x80000000u), -5}) {
        SCOPED_TRACE(count);
        const auto file = pattern(50000);
        HandSource h(file, {{1000, count}});
        ASSERT_TRUE(h.startPage(8, 10, 8));
        EXPECT_EQ(h.held(), slice(file, 1000, kWindowData));
        consume(h.src, kWindowData);
        ASSERT_EQ(refillStripWindow(&h.src), 1);
        EXPECT_EQ(h.held(), slice(file, 1000 + kWindowData, kWindowData));
        consume(h.src, kWindowData);
        ASSERT_EQ(refillStripWindow(&h.src), 1);
        EXPECT_EQ(h.held(), slice(file, 1000 + 2 * kWindowData, 50000 - 1000 - 2 * kWindowData));
        EXPECT_EQ(h.src.stripIndex, 0);
        consume(h.src, int32_t(h.held().size()));
        // The stream is at its end: the window stays empty and that is the end of the data.
        EXPECT_EQ(refillStripWindow(&h.src), 0);
        EXPECT_EQ(h.src.readPtr, h.src.endPtr);
        EXPECT_EQ(readBit(&h.src), 0);
        EXPECT_EQ(h.src.dataEnd, 1);
        EXPECT_EQ(h.src.dataExhausted, 1);
        EXPECT_EQ(h.stream->bytesDelivered(), 49000u);
    }
}

TEST(StripWindow, EmptyStripLeavesAnEmptyWindowAndTheNextRefillMovesOn) {
    const auto file = pattern(300);
    HandSource h(file, {{0, 4}, {50, 0}, {100, 6}});
    ASSERT_TRUE(h.startPage(8, 3, 8, 1));
    consume(h.src, 4);
    EXPECT_EQ(refillStripWindow(&h.src), 0);
    EXPECT_EQ(h.src.stripIndex, 1);
    EXPECT_EQ(h.src.windowBytes, 0);
    EXPECT_EQ(refillStripWindow(&h.src), 1);
    EXPECT_EQ(h.src.stripIndex, 2);
    EXPECT_EQ(h.held(), slice(file, 100, 6));
}

TEST(StripWindow, FirstStripEmptyGivesNoStaleBits) {
    // The window still holds what an earlier use left there; none of it may be decoded.
    HandSource h(pattern(100), {{0, 0}});
    std::memset(h.src.window, 0xFF, 16);
    ASSERT_TRUE(h.startPage(8, 1, 1));
    EXPECT_EQ(h.src.windowBytes, 0);
    EXPECT_EQ(readBit(&h.src), 0);
    EXPECT_EQ(h.src.dataEnd, 1);
    EXPECT_EQ(h.src.dataExhausted, 1);
}

TEST(StripWindow, ReadBitMovesOnToTheRefilledWindow) {
    std::vector<uint8_t> file = {0xFE, 0x00, 0x00, 0x80};
    HandSource h(file, {{0, 1}, {3, 1}});
    ASSERT_TRUE(h.startPage(8, 2, 1, 1));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(readBit(&h.src), 1);
    EXPECT_EQ(readBit(&h.src), 0);
    EXPECT_EQ(h.src.bitPos, 8);
    EXPECT_EQ(readBit(&h.src), 1) << "most significant bit of strip 1's first byte";
    EXPECT_EQ(h.src.stripIndex, 1);
    EXPECT_EQ(h.src.bitPos, 1);
    EXPECT_EQ(readBit(&h.src), 0);
    EXPECT_EQ(h.src.zeroRun, 1);
}

TEST(StripWindow, SkipToNextStripDropsUnreadBytesEvenWithinALargeStrip) {
    const auto file = pattern(60000);
    HandSource h(file, {{0, 30000}, {40000, 100}});
    ASSERT_TRUE(h.startPage(8, 20, 1, 10));
    consume(h.src, 100);
    h.src.bitPos = 3;
    h.src.skipToNextStrip = 1;
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    EXPECT_EQ(h.src.skipToNextStrip, 0) << "cleared once the next strip is begun";
    EXPECT_EQ(h.src.stripIndex, 1);
    EXPECT_EQ(h.src.bitPos, 0);
    EXPECT_EQ(h.src.stripEndRow, 20);
    EXPECT_EQ(h.held(), slice(file, 40000, 100));

    // Without the flag the window keeps its unread bytes again.
    consume(h.src, 98);
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    EXPECT_EQ(slice(h.held(), 0, 2), slice(file, 40098, 2));
}

TEST(StripWindow, SkipClearedBeforeTheSeekSoARefusedSeekIsRetriedWithoutDroppingAgain) {
    const auto file = pattern(600);
    refhost::FaultPlan plan;
    plan.failSeek = 2;
    HandSource h(file, {{0, 10}, {100, 10}, {200, 10}}, plan);
    ASSERT_TRUE(h.startPage(8, 3, 1, 1));
    h.src.skipToNextStrip = 1;
    EXPECT_EQ(refillStripWindow(&h.src), 0);
    EXPECT_EQ(h.src.skipToNextStrip, 0);
    EXPECT_EQ(h.src.stripIndex, 1);
    ASSERT_TRUE(h.stream->table()->seek(h.stream->table(), 100, 0));
    ASSERT_EQ(refillStripWindow(&h.src), 1);
    EXPECT_EQ(h.src.stripIndex, 1) << "the retry reads strip 1, it does not skip it";
    EXPECT_EQ(h.held(), slice(file, 100, 10));
}

TEST(StripWindow, ShortReadCountsWhatCameAndTheStripAsAsked) {
    refhost::FaultPlan plan;
    plan.maxReadBytes = 7;
    const auto file = pattern(100);
    HandSource h(file, {{0, 20}, {50, 20}}, plan);
    ASSERT_TRUE(h.startPage(8, 2, 8, 1));
    EXPECT_EQ(h.held(), slice(file, 0, 7));
    EXPECT_EQ(h.src.stripUsed, 20);
}

TEST(StripWindow, ReadCountsThatTheStreamMisreportsAreNotTrusted) {
    // A count below zero is no byte; a count above the one asked is cut to
    // it, so the window never claims bytes it was not given room for.
    struct Case {
        const char *what;
        int32_t reported, surplus;
        int32_t primed, refilled;
    };
    const Case cases[] = {
        {"below zero", -7, 0, 0, 0},
        {"beyond the count asked", 0, 4096, kWindowData, 30000 - kWindowData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = pattern(30000);
        MiscountingStream stream;
        stream.table.read = MiscountingStream::read;
        stream.table.seek = MiscountingStream::seek;
        stream.bytes = file.data();
        stream.size = file.size();
        stream.reported = c.reported;
        stream.surplus = c.surplus;
        HandSource h(file, {{0, 30000}});
        h.src.head.stream = &stream.table;
        ASSERT_TRUE(h.startPage(8, 10, 8));
        EXPECT_EQ(h.src.windowBytes, c.primed);
        EXPECT_EQ(h.src.endPtr, h.src.window + c.primed);
        consume(h.src, c.primed);
        EXPECT_EQ(refillStripWindow(&h.src), c.refilled > 0 ? 1 : 0);
        EXPECT_EQ(h.src.windowBytes, c.refilled);
        if (c.refilled > 0) {
            EXPECT_EQ(h.held(), slice(file, kWindowData, size_t(c.refilled)));
        }
    }
}
