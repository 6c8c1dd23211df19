// LZW rows (TIFF compression 5): codes of 9 to 12 bits, most significant bit
// first, Clear (256) and EndOfInformation (257); the code width grows one
// code early, when the next entry is 511, 1023 or 2047.  Each strip is a code
// stream of its own.
//
// A string is written straight into the row from the table, which holds for
// every code its last byte, the code of the rest and its length.  Strings of
// up to four bytes (most codes of pictures) take two table steps whatever
// their length and one store; longer ones are walked back from their last
// byte, and a long run of one byte repeated is filled at once.  A string
// that runs past the row's end is written whole into the state and handed
// out over the rows that follow.
//
// Very old encoders put the codes least significant bit first and grew the
// width one entry later; their first code, Clear, then begins with a 0 byte
// followed by an odd one, which a stream in the usual order (whose first byte
// is 0x80 for Clear) never starts with.  Such strips are read in that order.
#include "codecs/lzw.h"

#include <cstring>

#include "strip/bit_reader.h"
#include "strip/words.h"

namespace tifsrc {
namespace {

inline constexpr int32_t kFirstWidth = 9;
inline constexpr int32_t kLastWidth = 12;
// Strings of up to this many bytes are written in one store.
inline constexpr uint32_t kShortString = 4;
// Codes read from one fill of the bit buffer (56 bits at least).
inline constexpr int32_t kCodesPerFill = 4;
// Entries of runs (one byte repeated) longer than kMarkedRun bytes hold this
// in place of the code of the rest, which no code is: their string is a fill.
inline constexpr uint32_t kRunMark = kLzwClear;
inline constexpr uint32_t kMarkedRun = 8;
inline constexpr uint32_t kNoRun = 0x100; // added to a first byte: no run follows
// The link the first code after a Clear sees: it makes entry 257, which no
// code reads (257 always ends the data), so that no code needs a test for
// "no code before".
inline constexpr uint32_t kClearedLink = 2u << 20;
// Clear codes in a row that a strip may hold; one more ends its data.
inline constexpr int32_t kMaxClearRun = 16;

inline uint32_t lengthOf(uint32_t entry) { return entry >> 20; }
inline uint32_t prefixOf(uint32_t entry) { return (entry >> 8) & 0xFFF; }
inline bool isMarkedRun(uint32_t entry) { return prefixOf(entry) == kRunMark; }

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

// The value of next at which codes grow past `width` bits; at 12 bits, the
// table is full at kLzwCodes.
template <class Order>
inline int32_t growAtFor(int32_t width) {
    return width >= kLastWidth ? kLzwCodes : (1 << width) - Order::kEarly;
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
    for (; count < width; count += 8) {
        if (w.held() == 0 && w.refill() == 0) break;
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
    LzwCoder &c = s.coder;
    if (!fillSlowly<MsbFirst>(w, c.bits, c.count, 16)) return;
    if ((c.bits >> 56) != 0 || ((c.bits >> 48) & 1) == 0) return;
    s.lsbFirst = true;
    c.bits = __builtin_bswap64(c.bits);
    c.growAt = growAtFor<LsbFirst>(c.width);
}

// The code reader while codes are decoded: a copy of the state's, which the
// compiler keeps in registers.
template <class Order>
struct Codes : LzwCoder {
    explicit Codes(const LzwCoder &c) : LzwCoder(c) {}

    TIFSRC_HOT_INLINE uint32_t take() {
        const uint32_t code = Order::take(bits, width);
        count -= width;
        return code;
    }
    // Clear, EndOfInformation, or a code beyond the next entry.
    TIFSRC_HOT_INLINE bool special(uint32_t code) const { return code - kLzwClear < 2u || int32_t(code) > next; }
    // The table as a Clear leaves it: the 256 one-byte strings.
    TIFSRC_HOT_INLINE void clear() {
        width = kFirstWidth;
        next = int32_t(kLzwEnd);
        growAt = growAtFor<Order>(kFirstWidth);
        link = kClearedLink;
        lastFirst = kNoRun;
    }
    // The entry of the last string followed by `first`: marked when the last
    // string is a run of that byte long enough to mark.
    TIFSRC_HOT_INLINE uint32_t entryFor(uint32_t first) const {
        if (first == lastFirst) [[unlikely]]
            return first | (link & 0xFFF00000u) | kRunMark << 8;
        return first | link;
    }
    // The code the table is about to make (KwKwK): the last string and its first byte.
    TIFSRC_HOT_INLINE void makeNamed(uint32_t *table, uint32_t code) const {
        if (int32_t(code) == next) [[unlikely]]
            table[next] = entryFor(lastFirst & 0xFF);
    }
    // The next entry, from the last string and `first`, the first byte of
    // `code`'s string (of `entry`), which then is the last; `runMarks`: that
    // string is a run that the next entry marks if it continues it.
    TIFSRC_HOT_INLINE void make(uint32_t *table, uint32_t code, uint32_t entry, uint32_t first, bool runMarks) {
        table[next] = entryFor(first);
        link = code << 8 | ((entry & 0xFFF00000u) + (1u << 20));
        lastFirst = first | (runMarks ? 0 : kNoRun);
        if (++next == growAt) [[unlikely]]
            grow();
    }
    // The width grows, or the table is full and stays so: no entry is made
    // until a Clear (the slot past the table takes them).
    TIFSRC_HOT_INLINE void grow() {
        if (width < kLastWidth) {
            growAt = growAtFor<Order>(++width);
        } else {
            next = kLzwCodes;
            growAt = kLzwCodes + 1;
        }
    }
};

// A Clear, or the end of the segment's data: EndOfInformation, a code
// beyond the next entry, or more than kMaxClearRun Clears in a row.  False
// at the end.
template <class Order>
TIFSRC_HOT_INLINE bool clearOrEnd(LzwState &s, Codes<Order> &c, uint32_t code) {
    if (code == kLzwClear) {
        s.clearRun = c.next == int32_t(kLzwEnd) ? s.clearRun + 1 : 1;
        if (s.clearRun <= kMaxClearRun) {
            c.clear();
            return true;
        }
    }
    s.ended = true;
    return false;
}

// n bytes of one value, n >= 1, in a few overlapping stores.
TIFSRC_HOT_INLINE void fillBytes(uint8_t *to, uint8_t value, size_t n) {
    const uint64_t splat = value * 0x0101010101010101ull;
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, &splat, 8);
        std::memcpy(to + n - 8, &splat, 8);
    } else if (n >= 4) {
        std::memcpy(to, &splat, 4);
        std::memcpy(to + n - 4, &splat, 4);
    } else {
        to[0] = value;
        to[n - 1] = value;
        to[n >> 1] = value;
    }
}

// The string of `entry`, `length` bytes, written backwards from its last
// byte by walking the table; from the entry of a marked run on, the rest is
// one byte repeated.
TIFSRC_HOT_INLINE void writeString(const uint32_t *table, uint32_t entry, uint8_t *at, uint32_t length) {
    uint8_t *p = at + length - 1;
    for (;;) {
        *p = uint8_t(entry);
        if (p == at) return;
        if (isMarkedRun(entry)) {
            fillBytes(at, uint8_t(entry), size_t(p - at));
            return;
        }
        entry = table[prefixOf(entry)];
        --p;
    }
}

// A string of at most kShortString bytes with room for a whole store.  An
// entry of two bytes holds both (the code of the rest is the first byte),
// and the one-byte strings lead back to themselves, so two table steps give
// the bytes before the last whatever the length; one store writes them in
// string order.  Returns the first byte.
TIFSRC_HOT_INLINE uint32_t writeShort(const uint32_t *table, uint32_t entry, uint8_t *at, uint32_t length) {
    const uint32_t e1 = table[prefixOf(entry)];
    const uint32_t e2 = table[prefixOf(e1)];
    const uint32_t word = (e2 >> 8 & 0xFF) | (e2 & 0xFF) << 8 | (e1 & 0xFF) << 16 | entry << 24;
    const uint32_t bytes = word >> (32 - 8 * length);
    storeLittleEndian32(at, bytes);
    return bytes & 0xFF;
}

// Whether a written string is a run that the entry continuing it marks.
inline bool runMarks(uint32_t entry, const uint8_t *bytes, uint32_t length) {
    if (isMarkedRun(entry)) return true;
    if (length != kMarkedRun) return false;
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word == bytes[0] * 0x0101010101010101ull;
}

// A string written the general way: into the row, or, when it runs past the
// row's end, whole into the state, its first bytes into the row and the
// rest kept for the next rows.  Makes the next entry.
template <class Order>
uint8_t *writeAnyString(LzwState &s, uint32_t code, uint8_t *at, uint8_t *end) {
    Codes<Order> c(s.coder);
    const uint32_t entry = s.table[code];
    const uint32_t length = lengthOf(entry);
    const uint8_t *bytes = at;
    if (int64_t(length) <= end - at) {
        writeString(s.table, entry, at, length);
        at += length;
    } else {
        writeString(s.table, entry, s.pending, length);
        s.pendingAt = int32_t(end - at);
        s.pendingLeft = int32_t(length) - s.pendingAt;
        std::memcpy(at, s.pending, size_t(s.pendingAt));
        bytes = s.pending;
        at = end;
    }
    c.make(s.table, code, entry, bytes[0], runMarks(entry, bytes, length));
    s.coder = c;
    return at;
}

// Codes while the window holds 8 bytes and the row room for kCodesPerFill
// short strings: the code reader in registers, and no call.  Returns where
// the row stands.
template <class Order>
uint8_t *fastCodes(LzwState &s, StripWindow &w, uint8_t *at, uint8_t *end) {
    uint32_t *const table = s.table;
    Codes<Order> c(s.coder);
    const uint8_t *in = w.read;
    const uint8_t *const inLimit = w.end - 8;
    uint8_t *const atLimit = end - kCodesPerFill * kShortString;
    uint32_t spilled = kLzwCodes; // a code whose string runs past the row
    bool going = true;
    while (going && at <= atLimit && in <= inLimit) {
        Order::fill8(c.bits, c.count, in);
#pragma GCC unroll 4
        for (int32_t k = 0; k < kCodesPerFill; ++k) {
            const uint32_t code = c.take();
            if (c.special(code)) [[unlikely]] {
                going = clearOrEnd(s, c, code);
                if (!going) break;
                continue;
            }
            c.makeNamed(table, code);
            const uint32_t entry = table[code];
            const uint32_t length = lengthOf(entry);
            if (length <= kShortString) [[likely]] {
                const uint32_t first = writeShort(table, entry, at, length);
                at += length;
                c.make(table, code, entry, first, false);
                continue;
            }
            // A longer string ends the group: the row's room is checked again.
            if (int64_t(length) > end - at) {
                spilled = code;
                going = false;
                break;
            }
            writeString(table, entry, at, length);
            c.make(table, code, entry, *at, runMarks(entry, at, length));
            at += length;
            break;
        }
    }
    w.read = in;
    s.coder = c;
    return spilled == kLzwCodes ? at : writeAnyString<Order>(s, spilled, at, end);
}

// One code the general way: at the window's end (refilling it), near the
// row's end, or for a string that runs past it.
template <class Order>
TIFSRC_COLD uint8_t *slowCode(LzwState &s, StripWindow &w, uint8_t *at, uint8_t *end) {
    Codes<Order> c(s.coder);
    if (c.count < c.width && !fillSlowly<Order>(w, c.bits, c.count, c.width)) {
        s.ended = true;
        s.coder = c;
        return at;
    }
    const uint32_t code = c.take();
    const bool special = c.special(code);
    if (special) clearOrEnd(s, c, code);
    else c.makeNamed(s.table, code);
    s.coder = c;
    return special ? at : writeAnyString<Order>(s, code, at, end);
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
// segment's data ends; returns the bytes the row then holds.
template <class Order>
int32_t decodeCodes(LzwState &s, StripWindow &w, uint8_t *out, int32_t done) {
    uint8_t *at = out + done;
    uint8_t *const end = out + s.rowBytes;
    while (at < end && !s.ended) {
        if (w.held() >= 8 && end - at >= kCodesPerFill * int32_t(kShortString))
            at = fastCodes<Order>(s, w, at, end);
        else
            at = slowCode<Order>(s, w, at, end);
    }
    return int32_t(at - out);
}

} // namespace

// The whole state, the string table with it, stays under 20 KiB.
static_assert(sizeof(LzwState) < 20 * 1024);

uint32_t LzwCodec::blockBytes(const CodecSetup &) { return sizeof(LzwState); }

// The one-byte strings lead back to themselves, so that a walk of a fixed
// number of steps never leaves the table's strings.
bool LzwCodec::setUp(LzwState &s, const CodecSetup &setup) {
    std::memset(&s, 0, sizeof s);
    for (uint32_t i = 0; i < kLzwClear; ++i) s.table[i] = i | i << 8 | 1u << 20;
    s.rowBytes = setup.rowBytes;
    s.fill = setup.fill;
    return setup.rowBytes > 0;
}

void LzwCodec::startSegment(LzwState &s, StripWindow &) {
    s.pendingLeft = 0;
    s.clearRun = 0;
    s.orderKnown = false;
    s.lsbFirst = false;
    s.ended = false;
    // The table as a Clear leaves it: a stream need not begin with one.
    Codes<MsbFirst> c(LzwCoder{});
    c.clear();
    s.coder = c;
}

// Bound: at most rowBytes codes that make bytes, each after at most
// kMaxClearRun Clear codes (12 bits of input each), every string written
// once (one table step per byte, two for a short string); a string that
// runs on into the next rows is written once into the state and copied
// from there.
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
