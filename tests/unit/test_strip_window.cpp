// The strip window: segments begun, refills within a segment, long runs
// straight from the stream, FillOrder, the bit reader, and the end of a
// segment's data, after which nothing is read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "hand_source.h"
#include "strip/bit_reader.h"

using handsrc::pattern;
using tifsrc::kOpenEnded;
using tifsrc::kWindowData;
using tifsrc::Segment;

namespace {

std::vector<uint8_t> slice(const std::vector<uint8_t> &v, size_t at, size_t n) {
    return std::vector<uint8_t>(v.begin() + long(at), v.begin() + long(at + n));
}

// A window over a stream of the given bytes, under the host's accounting.
struct Bench {
    refhost::Services services;
    std::unique_ptr<refhost::Stream> stream;
    tifsrc::FileReader file;
    tifsrc::StripWindow window;

    explicit Bench(std::vector<uint8_t> bytes, const refhost::FaultPlan &plan = {})
        : stream(refhost::Stream::fromBytes(std::move(bytes), plan)) {
        file.reset(stream->table());
        window.make(services.table(), &file);
    }
    Bench(SrcStream *table) {
        file.reset(table);
        window.make(services.table(), &file);
    }
    ~Bench() {
        window.release(services.table());
        EXPECT_EQ(services.problems(), "");
    }
    std::vector<uint8_t> held() const { return std::vector<uint8_t>(window.read, window.end); }
};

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

TEST(StripWindow, ASegmentLongerThanTheWindowIsReadOnWithinIt) {
    const auto file = pattern(50000);
    Bench b(file);
    ASSERT_TRUE(b.window.begin({100, 30000}, false));
    EXPECT_EQ(b.held(), slice(file, 100, kWindowData));
    b.window.consume(kWindowData - 3);
    EXPECT_EQ(b.window.refill(), 3 + (30000 - kWindowData));
    EXPECT_EQ(b.held(), slice(file, 100 + kWindowData - 3, 3 + 30000 - kWindowData));
    // The segment ends at its byte count: the bytes after it are not read.
    b.window.consume(b.window.held());
    EXPECT_EQ(b.window.refill(), 0);
    EXPECT_TRUE(b.window.spent());
}

TEST(StripWindow, ASpentSegmentIsNeverReadAgain) {
    const auto file = pattern(300);
    Bench b(file);
    ASSERT_TRUE(b.window.begin({10, 40}, false));
    b.window.consume(40);
    const uint64_t reads = b.stream->readCalls(), seeks = b.stream->seekCalls();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(b.window.refill(), 0);
    uint8_t out[64];
    EXPECT_EQ(b.window.take(out, 64), 0);
    EXPECT_EQ(b.stream->readCalls(), reads);
    EXPECT_EQ(b.stream->seekCalls(), seeks);
}

TEST(StripWindow, OpenEndedSegmentsAreReadUntilTheStreamEnds) {
    const auto file = pattern(50000);
    Bench b(file);
    ASSERT_TRUE(b.window.begin({1000, kOpenEnded}, false));
    size_t total = 0;
    while (b.window.held() > 0) {
        EXPECT_EQ(b.held(), slice(file, 1000 + total, size_t(b.window.held())));
        total += size_t(b.window.held());
        b.window.consume(b.window.held());
        b.window.refill();
    }
    EXPECT_EQ(total, 49000u);
    EXPECT_TRUE(b.window.spent());
}

TEST(StripWindow, BeginningASegmentDropsWhatTheWindowHeld) {
    const auto file = pattern(1000);
    Bench b(file);
    ASSERT_TRUE(b.window.begin({0, 500}, false));
    b.window.consume(10);
    ASSERT_TRUE(b.window.begin({700, 20}, false));
    EXPECT_EQ(b.held(), slice(file, 700, 20));
    // An empty segment needs no seek and gives no byte.
    const uint64_t seeks = b.stream->seekCalls();
    ASSERT_TRUE(b.window.begin({900, 0}, false));
    EXPECT_EQ(b.window.held(), 0);
    EXPECT_TRUE(b.window.spent());
    EXPECT_EQ(b.stream->seekCalls(), seeks);
}

TEST(StripWindow, ARefusedSeekLeavesTheSegmentWithoutData) {
    refhost::FaultPlan plan;
    plan.failSeek = 1;
    Bench b(pattern(100), plan);
    EXPECT_FALSE(b.window.begin({10, 50}, false));
    EXPECT_TRUE(b.window.spent());
    EXPECT_EQ(b.window.refill(), 0);
}

TEST(StripWindow, AShortReadEndsTheSegment) {
    refhost::FaultPlan plan;
    plan.maxReadBytes = 7;
    const auto file = pattern(100);
    Bench b(file, plan);
    ASSERT_TRUE(b.window.begin({0, 20}, false));
    EXPECT_EQ(b.held(), slice(file, 0, 7));
    b.window.consume(7);
    EXPECT_EQ(b.window.refill(), 0); // the stream delivered less than asked: it has ended
}

TEST(StripWindow, TakeCopiesFromTheWindowThenStraightFromTheStream) {
    const auto file = pattern(60000);
    Bench b(file);
    ASSERT_TRUE(b.window.begin({0, 60000}, false));
    std::vector<uint8_t> out(30000);
    b.window.consume(kWindowData - 100); // 100 bytes left in the window
    const uint64_t reads = b.stream->readCalls();
    EXPECT_EQ(b.window.take(out.data(), 30000), 30000);
    EXPECT_EQ(out, slice(file, kWindowData - 100, 30000));
    EXPECT_EQ(b.stream->readCalls(), reads + 1); // the rest in one read, past the window
    // Past the segment's end it delivers what is left.
    EXPECT_EQ(b.window.take(out.data(), 30000), 60000 - (kWindowData - 100) - 30000);
}

TEST(StripWindow, FillOrderTwoReversesEveryByteOnceAsItEnters) {
    std::vector<uint8_t> file(30000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i % 3 == 0 ? 0x01 : i % 3 == 1 ? 0x0F : 0xA0);
    Bench b(file);
    ASSERT_TRUE(b.window.begin({0, 30000}, true));
    b.window.consume(kWindowData - 2);
    b.window.refill();
    std::vector<uint8_t> out(2 + 30000 - kWindowData);
    EXPECT_EQ(b.window.take(out.data(), int32_t(out.size())), int32_t(out.size()));
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t at = kWindowData - 2 + i;
        const uint8_t want = at % 3 == 0 ? 0x80 : at % 3 == 1 ? 0xF0 : 0x05;
        ASSERT_EQ(out[i], want) << at;
    }
}

TEST(StripWindow, ReadCountsThatTheStreamMisreportsAreNotTrusted) {
    // A count below zero is no byte; a count above the one asked is cut to
    // it, so the window never claims bytes it was not given room for.
    struct Case {
        const char *what;
        int32_t reported, surplus;
        int32_t first;
    };
    const Case cases[] = {
        {"below zero", -7, 0, 0},
        {"beyond the count asked", 0, 4096, kWindowData},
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
        Bench b(&stream.table);
        ASSERT_TRUE(b.window.begin({0, 30000}, false));
        EXPECT_EQ(b.window.held(), c.first);
        if (c.first > 0) {
            EXPECT_EQ(b.held(), slice(file, 0, size_t(c.first)));
        }
    }
}

TEST(BitReader, BitsMostSignificantFirstAcrossRefillsThenZerosAtTheEnd) {
    // Every bit of the segment in order whatever the window's capacity (its
    // edge anywhere, a refill inside any lookup), then 0 bits past the end,
    // counted; steps of 1 to 13 bits as the decoders take them.
    std::vector<uint8_t> file = pattern(3 * kWindowData + 5, 3);
    file[0] = 0x81;
    auto bitOf = [&](int64_t k) { return k < int64_t(file.size()) * 8 ? (file[size_t(k / 8)] >> (7 - k % 8)) & 1 : 0; };
    for (int32_t capacity : {1, 2, 3, 7, 8, 9, 61, kWindowData}) {
        SCOPED_TRACE(capacity);
        Bench b(file);
        b.window.capacity = capacity;
        ASSERT_TRUE(b.window.begin({0, uint32_t(file.size())}, false));
        tifsrc::BitReader bits;
        bits.start(b.window);
        const int64_t total = int64_t(file.size()) * 8;
        int64_t at = 0;
        for (int32_t step = 1; at < total + 40; step = step % 13 + 1) {
            bits.ensure(step);
            uint32_t want = 0;
            for (int32_t i = 0; i < step; ++i) want = (want << 1) | uint32_t(bitOf(at + i));
            ASSERT_EQ(bits.peek(step), want) << "bit " << at;
            bits.consume(step);
            at += step;
            ASSERT_EQ(bits.position(), at);
            ASSERT_EQ(bits.pastEnd(), at > total) << "bit " << at;
        }
        EXPECT_TRUE(bits.drained());
    }
}
