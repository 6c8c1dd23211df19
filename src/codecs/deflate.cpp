// Deflate rows (TIFF compressions 8 and 32946): every strip is one zlib
// stream, inflated from the strip window a few rows at a time by the build's
// back-end (inflater.h: ISA-L on 64-bit Linux, zlib elsewhere), whose state
// lies in the codec's block (zlib's blocks come from the host's services).
#include "codecs/deflate.h"

#include <cstring>
#include <new>

#include "codecs/inflater.h"

namespace tifsrc {

struct DeflateState {
    inflate::Inflater inflater; // one strip's stream at a time; opened by setUp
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
// taken as ended there, once the back-end has given every byte it inflated
// ahead (input an earlier call paid for).
inline constexpr int32_t kSlackBytes = 16384;

inline int32_t aheadRowsOf(const CodecSetup &setup) {
    if (setup.rowBytes >= kAheadBytes) return 0;
    const int32_t rows = kAheadBytes / setup.rowBytes;
    return rows < setup.page.rowsPerStrip ? rows : setup.page.rowsPerStrip;
}

// The stream ends here: at its end, on bad data, or out of budget.  A check
// value that did not match is counted; the rows it held stay delivered.
void stopStream(DeflateState &s, inflate::Stop stop) {
    s.streaming = false;
    if (stop == inflate::Stop::BadCheck) ++s.checksumErrors;
}

// One inflate call on what the window holds (at most `budget` bytes of
// it), refilled first when it is empty, making at most `room` bytes at
// `to`; the bytes taken are consumed and taken from the budget, `untaken`
// tells how many of those given were left.  When the strip's data has
// ended, or the budget, the back-end is called with none: it may still hold
// bytes it has inflated (Stuck when it has none).
inflate::InflateStep inflateStep(DeflateState &s, StripWindow &window, uint8_t *to, int32_t room, int32_t &budget,
                                 int32_t &untaken) {
    if (window.held() == 0 && budget > 0) window.refill();
    const int32_t given = window.held() < budget ? window.held() : budget;
    const inflate::InflateStep step = inflate::step(s.inflater, window.read, given, to, room);
    window.consume(step.used);
    budget -= step.used;
    untaken = given - step.used;
    return step;
}

// Inflates up to `want` bytes into `to`; returns the bytes made.  Fewer
// when the stream stops first.
int32_t inflateInto(DeflateState &s, StripWindow &window, uint8_t *to, int32_t want, int32_t &budget) {
    int32_t made = 0, untaken = 0;
    while (made < want) {
        const inflate::InflateStep step = inflateStep(s, window, to + made, want - made, budget, untaken);
        made += step.made;
        const bool spent = budget <= 0 && inflate::heldAhead(s.inflater) == 0;
        if (step.stop != inflate::Stop::None || (spent && made < want)) {
            stopStream(s, step.stop);
            break;
        }
    }
    return made;
}

// Every row of the strip is made: reads on to the stream's end, within the
// budget, so that its check value is compared.  More data than the strip's
// rows, or data that ends before the check value, is left as it is.
void endStream(DeflateState &s, StripWindow &window, int32_t &budget) {
    uint8_t none = 0;
    int32_t untaken = 0;
    inflate::Stop stop = inflate::Stop::None;
    // Input left untaken: the back-end stopped for room, so data follows the rows.
    while (stop == inflate::Stop::None && budget > 0 && untaken == 0)
        stop = inflateStep(s, window, &none, 0, budget, untaken).stop;
    stopStream(s, stop);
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

RowOutcome outcomeOf(const DeflateState &s, uint8_t *out, int32_t made) {
    if (made >= s.rowBytes) return RowOutcome::Data;
    std::memset(out + made, s.fill, size_t(s.rowBytes - made));
    return made > 0 ? RowOutcome::Partial : RowOutcome::Missing;
}

} // namespace

uint32_t DeflateCodec::blockBytes(const CodecSetup &setup) {
    return uint32_t(sizeof(State)) + uint32_t(aheadRowsOf(setup)) * uint32_t(setup.rowBytes);
}

// The state is made in place, its members' defaults set and the inflater
// left for open() to set up: zeroing ISA-L's 85 KiB of tables and history
// first, then copying them in, cost a fortieth of a bilevel page's time.
bool DeflateCodec::setUp(State &s, const CodecSetup &setup) {
    ::new (static_cast<void *>(&s)) State;
    s.aheadRows = aheadRowsOf(setup);
    if (s.aheadRows > 0) s.ahead = reinterpret_cast<uint8_t *>(&s + 1);
    s.rowBytes = setup.rowBytes;
    s.rowsPerStrip = setup.page.rowsPerStrip;
    s.pageRowsLeft = setup.page.height;
    s.fill = setup.fill;
    return setup.services != nullptr && inflate::open(s.inflater, setup.services);
}

void DeflateCodec::startSegment(State &s, StripWindow &) {
    inflate::restart(s.inflater);
    s.next = s.end = 0;
    s.stripRowsLeft = s.pageRowsLeft < s.rowsPerStrip ? s.pageRowsLeft : s.rowsPerStrip;
    s.streaming = true;
}

// Bound: one inflate pass of at most kAheadBytes of output (one row when
// rows are longer), reading at most twice that plus kSlackBytes of input,
// the stream's end and check value included; the back-end's work is linear
// in both (ISA-L also inflates up to 64 KiB ahead into its history, from
// that input), and every refill of the window brings bytes or ends the pass.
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

void DeflateCodec::finish(State &s, SrcServices *) { inflate::close(s.inflater); }

int32_t DeflateCodec::checksumErrors(const State &s) { return s.checksumErrors; }

} // namespace tifsrc
