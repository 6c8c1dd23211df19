// LZW rows (TIFF compression 5): codes of 9 to 12 bits, most significant bit
// first, Clear (256) and EndOfInformation (257); the code width grows one
// code early, at entries 511, 1023 and 2047.  Each strip is a code stream of
// its own.  A string is written straight into the row by walking the table
// from its last byte back to its first; one that runs past the row's end is
// written whole into the state and handed out over the rows that follow.
//
// Very old encoders put the codes least significant bit first and grew the
// width at 512, 1024 and 2048; their first code, Clear, then begins with a
// 0 byte followed by an odd one, which a stream in the usual order (whose
// first byte is 0x80 for Clear) never starts with.  Such strips are read in
// that order.
#include "decoders/lzw_rows.h"

#include <cstring>

#include "decoders/codecs.h"

namespace tifsrc {
namespace {

inline constexpr int32_t kFirstWidth = 9;
inline constexpr int32_t kLastWidth = 12;
inline constexpr int32_t kNever = kLzwCodes + 1; // a value next never takes
// The link the first code after a Clear sees: it makes entry 257, which no
// code reads (257 always ends the data), so that no code needs a test for
// "no code before".
inline constexpr uint32_t kClearedLink = 0u << 8 | 2u << 20;
// Clear codes one row call accepts beyond the bytes it made: a strip of
// nothing else ends there.
inline constexpr int32_t kSpareClears = 64;

inline uint32_t lengthOf(uint32_t entry) { return entry >> 20; }
inline uint32_t prefixOf(uint32_t entry) { return (entry >> 8) & 0xFFF; }
inline uint32_t linkTo(uint32_t code, uint32_t length) { return code << 8 | (length + 1) << 20; }

inline uint64_t loadLittleEndian64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Codes most significant bit first: the next bit is bit 63 of `bits`.
struct MsbFirst {
    static constexpr int32_t kEarly = 1; // the width grows one entry early
    // Eight bytes at once: `count` becomes 56 to 63 (the bits past it are
    // the stream's next ones already).
    static TIFSRC_HOT_INLINE void fill8(uint64_t &bits, int32_t &count, const uint8_t *&in) {
        bits |= loadBigEndian64(in) >> count;
        in += (63 - count) >> 3;
        count |= 56;
    }
    static void fill1(uint64_t &bits, int32_t count, uint8_t byte) { bits |= uint64_t(byte) << (56 - count); }
    static TIFSRC_HOT_INLINE uint32_t take(uint64_t &bits, int32_t width) {
        const uint32_t code = uint32_t(bits >> (64 - width));
        bits <<= width;
        return code;
    }
};

// Codes least significant bit first: the next bit is bit 0 of `bits`.
struct LsbFirst {
    static constexpr int32_t kEarly = 0;
    static TIFSRC_HOT_INLINE void fill8(uint64_t &bits, int32_t &count, const uint8_t *&in) {
        bits |= loadLittleEndian64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
    }
    static void fill1(uint64_t &bits, int32_t count, uint8_t byte) { bits |= uint64_t(byte) << count; }
    static TIFSRC_HOT_INLINE uint32_t take(uint64_t &bits, int32_t width) {
        const uint32_t code = uint32_t(bits) & ((1u << width) - 1);
        bits >>= width;
        return code;
    }
};

// The value of next at which codes grow past `width` bits.
template <class Order>
inline int32_t growAtFor(int32_t width) {
    return width >= kLastWidth ? kNever : (1 << width) - Order::kEarly;
}

// Bits at the window's end, refilling it first: true when `width` bits
// stand in `bits`.
template <class Order>
TIFSRC_COLD bool fillSlowly(StripWindow &w, uint64_t &bits, int32_t &count, int32_t width) {
    if (w.held() < 8) w.refill();
    if (w.held() >= 8) {
        Order::fill8(bits, count, w.read);
        return true;
    }
    for (; count < width && w.read < w.end; count += 8) {
        Order::fill1(bits, count, *w.read);
        w.consume(1);
    }
    return count >= width;
}

// The segment's first two bytes tell the bit order: a 0 byte and then an odd
// one is a Clear least significant bit first.  The bits already taken are
// turned into that order.
void settleOrder(LzwState &s, StripWindow &w) {
    s.orderKnown = true;
    if (!fillSlowly<MsbFirst>(w, s.bits, s.bitCount, 16)) return;
    if ((s.bits >> 56) != 0 || ((s.bits >> 48) & 1) == 0) return;
    s.lsbFirst = true;
    s.bits = __builtin_bswap64(s.bits);
    s.growAt = growAtFor<LsbFirst>(s.width);
}

// The string of `entry`, `length` bytes, written backwards from its last
// byte; the first byte is the code the walk ends on.
TIFSRC_HOT_INLINE void writeString(const uint32_t *table, uint32_t entry, uint8_t *at, uint32_t length) {
    uint8_t *p = at + length - 1;
    while (p != at) {
        *p-- = uint8_t(entry);
        entry = table[prefixOf(entry)];
    }
    *p = uint8_t(entry);
}

// A string longer than the rest of the row: written whole into the state,
// its first `room` bytes into the row, the rest kept for the next rows.
TIFSRC_COLD void spill(LzwState &s, uint32_t entry, uint32_t length, uint8_t *out, int32_t room) {
    writeString(s.table, entry, s.pending, length);
    std::memcpy(out, s.pending, size_t(room));
    s.pendingAt = room;
    s.pendingLeft = int32_t(length) - room;
}

// Bytes of the string that continues from the last row.
int32_t takePending(LzwState &s, uint8_t *out) {
    const int32_t n = s.pendingLeft < s.rowBytes ? s.pendingLeft : s.rowBytes;
    std::memcpy(out, s.pending + s.pendingAt, size_t(n));
    s.pendingAt += n;
    s.pendingLeft -= n;
    return n;
}

// Codes into the row from byte `done` on, until the row is made or the
// segment's data ends (EndOfInformation, a code beyond the next entry, the
// bytes run out, or Clear codes beyond kSpareClears more than the bytes
// made); returns the bytes the row then holds.
template <class Order>
int32_t decodeCodes(LzwState &s, StripWindow &w, uint8_t *out, int32_t done) {
    // Locals, as the stores into the row could otherwise alias the state.
    uint32_t *const table = s.table;
    const int32_t rowBytes = s.rowBytes;
    const uint8_t *in = w.read;
    const uint8_t *end = w.end;
    uint64_t bits = s.bits;
    int32_t count = s.bitCount, width = s.width, next = s.next, growAt = s.growAt;
    uint32_t link = s.link, first = s.lastFirst;
    int32_t clears = 0;
    bool ended = false;
    while (done < rowBytes) {
        if (count < width) [[unlikely]] {
            if (end - in >= 8) [[likely]] {
                Order::fill8(bits, count, in);
            } else {
                w.read = in;
                const bool whole = fillSlowly<Order>(w, bits, count, width);
                in = w.read;
                end = w.end;
                if (!whole) {
                    ended = true;
                    break;
                }
            }
        }
        const uint32_t code = Order::take(bits, width);
        count -= width;
        if (code < kLzwClear) {
            out[done++] = uint8_t(code);
            table[next] = code | link;
            first = code;
            link = linkTo(code, 1);
        } else if (code > kLzwEnd && int32_t(code) <= next) {
            // The code the table is about to make (KwKwK): its string is the
            // last one and that string's first byte.
            if (int32_t(code) == next) table[next] = first | link;
            const uint32_t entry = table[code];
            const uint32_t length = lengthOf(entry);
            if (int32_t(length) <= rowBytes - done) [[likely]] {
                writeString(table, entry, out + done, length);
                first = out[done];
                done += int32_t(length);
            } else {
                spill(s, entry, length, out + done, rowBytes - done);
                first = s.pending[0];
                done = rowBytes;
            }
            table[next] = first | link;
            link = linkTo(code, length);
        } else if (code == kLzwClear && ++clears <= done + kSpareClears) {
            width = kFirstWidth;
            next = int32_t(kLzwEnd);
            growAt = growAtFor<Order>(kFirstWidth);
            link = kClearedLink;
            continue;
        } else {
            ended = true; // EndOfInformation, a code beyond the table, or one Clear too many
            break;
        }
        next += next < kLzwCodes;
        if (next == growAt) [[unlikely]]
            growAt = growAtFor<Order>(++width);
    }
    w.read = in;
    s.bits = bits;
    s.bitCount = count;
    s.width = width;
    s.next = next;
    s.growAt = growAt;
    s.link = link;
    s.lastFirst = first;
    s.ended = ended;
    return done;
}

} // namespace

uint32_t LzwCodec::blockBytes(const CodecSetup &) { return sizeof(LzwState); }

bool LzwCodec::setUp(LzwState &s, const CodecSetup &setup) {
    std::memset(&s, 0, sizeof s);
    for (uint32_t i = 0; i < kLzwClear; ++i) s.table[i] = i | 1u << 20;
    s.rowBytes = setup.rowBytes;
    s.fill = setup.fill;
    return setup.rowBytes > 0;
}

void LzwCodec::startSegment(LzwState &s, StripWindow &) {
    s.bits = 0;
    s.bitCount = 0;
    s.pendingLeft = 0;
    s.orderKnown = false;
    s.lsbFirst = false;
    s.ended = false;
    s.lastFirst = 0;
    // The table as a Clear leaves it: a stream need not begin with one.
    s.width = kFirstWidth;
    s.next = int32_t(kLzwEnd);
    s.growAt = growAtFor<MsbFirst>(kFirstWidth);
    s.link = kClearedLink;
}

// Bound: at most rowBytes codes that make bytes and rowBytes + kSpareClears
// Clear codes (12 bits of input each at most), every string written once
// (one table step per byte); a string that runs on into the next rows is
// written once into the state and copied from there.
RowOutcome LzwCodec::row(LzwState &s, StripWindow &w, uint8_t *out) {
    if (!s.orderKnown) settleOrder(s, w);
    int32_t done = takePending(s, out);
    if (done < s.rowBytes && !s.ended)
        done = s.lsbFirst ? decodeCodes<LsbFirst>(s, w, out, done) : decodeCodes<MsbFirst>(s, w, out, done);
    if (done == s.rowBytes) return RowOutcome::Data;
    std::memset(out + done, s.fill, size_t(s.rowBytes - done));
    s.partialBytes = done;
    return done > 0 ? RowOutcome::Partial : RowOutcome::Missing;
}

int32_t LzwCodec::partialBytes(const LzwState &s) { return s.partialBytes; }

} // namespace tifsrc
