// Deflate rows (TIFF compressions 8 and 32946): every strip is one zlib
// stream, inflated by zlib from the strip window a few rows at a time.
// zlib's blocks come from the host's services through its allocation hooks.
#include "codecs/deflate.h"

#include <cstring>

// zlib's input pointer as const, as the window's bytes are (the builds set
// it for every file that includes zlib.h).
#ifndef ZLIB_CONST
#define ZLIB_CONST
#endif
#include <zlib.h>

namespace tifsrc {

struct DeflateState {
    z_stream stream;          // one strip's stream at a time; inflateInit'ed by setUp
    uint8_t *ahead = nullptr; // aheadRows rows after the state in its block; null: rows go straight into the stored row
    int32_t aheadRows = 0;
    int32_t next = 0;         // bytes of ahead delivered
    int32_t end = 0;          // bytes of ahead inflated
    int32_t rowBytes = 0;
    int32_t rowsPerStrip = 0;
    int32_t pageRowsLeft = 0;  // rows of the page image not yet begun
    int32_t stripRowsLeft = 0; // rows of the strip not yet inflated
    int32_t checksumErrors = 0;
    uint8_t fill = 0;
    bool streaming = false;    // the strip's stream may still give bytes
};

namespace {

// Rows shorter than this are inflated this many bytes' worth of whole rows
// ahead: zlib's fast loop runs only with 258 bytes of room, so row-sized
// calls on short rows would spend most of their time in its slow one.
// Longer rows are inflated straight into the stored row.
inline constexpr int32_t kAheadBytes = 16384;

// Input one row call may read beyond twice what it inflates (no Deflate
// code takes more than two input bytes per byte it makes): room for block
// headers, empty blocks and the check value.  A stream that needs more is
// taken as ended there.
inline constexpr int32_t kSlackBytes = 16384;

voidpf allocateForZlib(voidpf opaque, uInt items, uInt size) {
    auto *services = static_cast<SrcServices *>(opaque);
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return Z_NULL;
    return services->allocate(services, uint32_t(bytes));
}

void releaseForZlib(voidpf opaque, voidpf block) {
    auto *services = static_cast<SrcServices *>(opaque);
    services->release(services, block);
}

inline int32_t aheadRowsOf(const CodecSetup &setup) {
    if (setup.rowBytes >= kAheadBytes) return 0;
    const int32_t rows = kAheadBytes / setup.rowBytes;
    return rows < setup.page.rowsPerStrip ? rows : setup.page.rowsPerStrip;
}

// zlib tells a check value that did not match from other bad data only by
// its message.
bool sameText(const char *a, const char *b) {
    if (a == nullptr) return false;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// The stream ends here: at its end, on bad data, or out of budget.  A check
// value that did not match is counted; the rows it held stay delivered.
void stopStream(DeflateState &s, int status) {
    s.streaming = false;
    if (status == Z_DATA_ERROR && sameText(s.stream.msg, "incorrect data check")) ++s.checksumErrors;
}

// One inflate call on what the window holds (at most `budget` bytes of
// it), refilled first when it is empty; the bytes zlib took are consumed
// and taken from the budget.  Z_BUF_ERROR when the strip's data has ended.
int inflateStep(DeflateState &s, StripWindow &window, int32_t &budget) {
    if (window.held() == 0 && window.refill() == 0) return Z_BUF_ERROR;
    z_stream &z = s.stream;
    const int32_t given = window.held() < budget ? window.held() : budget;
    z.next_in = window.read;
    z.avail_in = uInt(given);
    const int status = inflate(&z, Z_NO_FLUSH);
    const int32_t used = given - int32_t(z.avail_in);
    window.consume(used);
    budget -= used;
    return status;
}

// Inflates up to `want` bytes into `to`; returns the bytes made.  Fewer
// when the stream stops first.
int32_t inflateInto(DeflateState &s, StripWindow &window, uint8_t *to, int32_t want, int32_t &budget) {
    z_stream &z = s.stream;
    z.next_out = to;
    z.avail_out = uInt(want);
    while (z.avail_out > 0) {
        const int status = inflateStep(s, window, budget);
        if (status != Z_OK || budget <= 0) {
            stopStream(s, status);
            break;
        }
    }
    return want - int32_t(z.avail_out);
}

// Every row of the strip is made: reads on to the stream's end, within the
// budget, so that its check value is compared.  More data than the strip's
// rows, or data that ends before the check value, is left as it is.
void endStream(DeflateState &s, StripWindow &window, int32_t &budget) {
    z_stream &z = s.stream;
    uint8_t none = 0;
    z.next_out = &none;
    z.avail_out = 0;
    int status = Z_OK;
    // Z_OK with input left: zlib stopped for room, so data follows the rows.
    while (status == Z_OK && budget > 0) {
        status = inflateStep(s, window, budget);
        if (z.avail_in > 0) break;
    }
    stopStream(s, status);
}

// Inflates up to `rows` of the strip's rows into `to`; returns the bytes made.
int32_t inflateRows(DeflateState &s, StripWindow &window, uint8_t *to, int32_t rows) {
    if (rows > s.stripRowsLeft) rows = s.stripRowsLeft;
    s.stripRowsLeft -= rows;
    if (!s.streaming) return 0;
    const int32_t want = rows * s.rowBytes;
    int32_t budget = 2 * want + kSlackBytes;
    const int32_t made = inflateInto(s, window, to, want, budget);
    if (s.stripRowsLeft == 0 && s.streaming) endStream(s, window, budget);
    return made;
}

// zlib takes its window at the first bytes a stream gives.  Inflating one
// byte of a stored block here makes it take the window now, so that every
// block of the page image is made when it starts: a failed allocation then
// refuses the page image instead of spoiling its rows.
constexpr uint8_t kOneStoredByte[] = {0x78, 0x01, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0x00};

bool takeWindow(z_stream &z) {
    uint8_t byte = 0;
    z.next_in = kOneStoredByte;
    z.avail_in = sizeof kOneStoredByte;
    z.next_out = &byte;
    z.avail_out = 1;
    return inflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_out == 0;
}

RowOutcome outcomeOf(const DeflateState &s, uint8_t *out, int32_t made) {
    if (made >= s.rowBytes) return RowOutcome::Data;
    std::memset(out + made, s.fill, size_t(s.rowBytes - made));
    return made > 0 ? RowOutcome::Partial : RowOutcome::Missing;
}

} // namespace

uint32_t DeflateCodec::blockBytes(const CodecSetup &setup) {
    return uint32_t(sizeof(State)) + uint32_t(aheadRowsOf(setup)) * uint32_t(setup.rowBytes);
}

bool DeflateCodec::setUp(State &s, const CodecSetup &setup) {
    s = State{};
    s.aheadRows = aheadRowsOf(setup);
    if (s.aheadRows > 0) s.ahead = reinterpret_cast<uint8_t *>(&s + 1);
    s.rowBytes = setup.rowBytes;
    s.rowsPerStrip = setup.page.rowsPerStrip;
    s.pageRowsLeft = setup.page.height;
    s.fill = setup.fill;
    s.stream.zalloc = allocateForZlib;
    s.stream.zfree = releaseForZlib;
    s.stream.opaque = setup.services;
    if (setup.services == nullptr || inflateInit(&s.stream) != Z_OK) return false;
    if (takeWindow(s.stream)) return true;
    inflateEnd(&s.stream);
    return false;
}

void DeflateCodec::startSegment(State &s, StripWindow &) {
    inflateReset(&s.stream);
    s.next = s.end = 0;
    s.stripRowsLeft = s.pageRowsLeft < s.rowsPerStrip ? s.pageRowsLeft : s.rowsPerStrip;
    s.streaming = true;
}

// Bound: one inflate pass of at most kAheadBytes of output (one row when
// rows are longer), reading at most twice that plus kSlackBytes of input,
// the stream's end and check value included; zlib's work is linear in
// both, and every refill of the window brings bytes or ends the pass.
RowOutcome DeflateCodec::row(State &s, StripWindow &window, uint8_t *out) {
    --s.pageRowsLeft;
    if (s.ahead == nullptr) return outcomeOf(s, out, inflateRows(s, window, out, 1));
    if (s.next == s.end) {
        s.next = 0;
        s.end = inflateRows(s, window, s.ahead, s.aheadRows);
    }
    const int32_t left = s.end - s.next;
    const int32_t take = left < s.rowBytes ? left : s.rowBytes;
    std::memcpy(out, s.ahead + s.next, size_t(take));
    s.next += take;
    return outcomeOf(s, out, take);
}

void DeflateCodec::finish(State &s, SrcServices *) { inflateEnd(&s.stream); }

int32_t DeflateCodec::checksumErrors(const State &s) { return s.checksumErrors; }

} // namespace tifsrc
