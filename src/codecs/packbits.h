// PackBits rows (TIFF compression 32773): runs of literal bytes and of one
// repeated byte, unpacked straight from the strip window into the row.
#pragma once

#include <cstring>

#include "codecs/codec.h"
#include "codecs/reversed_bytes.h"

namespace tifsrc {
namespace packbits {

// No-op headers (-128) that one row may meet before it gives up, so that no
// call loops on a strip made of nothing else.
inline constexpr int32_t kMaxNoOpHeaders = kWindowData;

// Bytes the fast path needs in the window before a header: the header and a
// literal of up to 128 bytes.
inline constexpr int32_t kFastRunBytes = 129;

// Rows up to this long copy short literals in half-size moves.
inline constexpr int32_t kShortRowBytes = 256;

// Copies and fills of runs (at most 128 bytes) in a few fixed-size moves:
// whole 16-byte chunks and one last chunk that overlaps the one before it,
// so exactly n bytes are written.  Fixed sizes compile to vector moves.
inline void copyRun(uint8_t *to, const uint8_t *from, int32_t n) {
    if (n >= 16) {
        for (int32_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (int32_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

inline void fillRun(uint8_t *to, uint8_t value, int32_t n) {
    if (n >= 16) {
        for (int32_t i = 0; i + 16 < n; i += 16) std::memset(to + i, value, 16);
        std::memset(to + n - 16, value, 16);
    } else if (n >= 8) {
        std::memset(to, value, 8);
        std::memset(to + n - 8, value, 8);
    } else {
        for (int32_t i = 0; i < n; ++i) to[i] = value;
    }
}

// A run of up to 128 bytes where the row has room for 128 more: all 128
// bytes written in fixed-size moves (no branch on the run's length); the
// bytes past the run are written over by the runs that follow, or are fill
// the row's last runs never reach.
inline void copyWhole(uint8_t *to, const uint8_t *from) { std::memcpy(to, from, 128); }
inline void fillWhole(uint8_t *to, uint8_t value) { std::memset(to, value, 128); }

// A whole run's 128 bytes in reverse order, for rows delivered right to left.
inline void copyWholeReversed(uint8_t *to, const uint8_t *from) {
    for (int32_t i = 0; i < 128; i += 16) copyReversedSixteen(to + 112 - i, from + i);
}

// A row being unpacked: the bytes made so far and the no-op headers met.
// `writable` bytes may be written at out (at least rowBytes): bytes past the
// row are written over later by the caller (a tile column's neighbours).
// Mirrored: the row's bytes are its pixels, delivered right to left, so
// that the stored bytes from `done` on end at out + room(), in reverse order.
struct Unpacking {
    uint8_t *out;
    int32_t rowBytes;
    int32_t writable;
    int32_t done = 0;
    int32_t noOps = 0;

    int32_t room() const { return rowBytes - done; }

    // n bytes from `from` (n <= room()) to their place.
    template <bool Mirrored>
    void put(const uint8_t *from, int32_t n) {
        if constexpr (Mirrored) copyReversed(out + room() - n, from, n);
        else std::memcpy(out + done, from, size_t(n));
    }
    template <bool Mirrored>
    void putFill(uint8_t value, int32_t n) {
        std::memset(Mirrored ? out + room() - n : out + done, value, size_t(n));
    }
};

// Unpacks the runs that stand whole in the window (header and up to 128
// literal bytes) until the row is made or the window's end is near.  A run
// that crosses the row's end is consumed whole; only its bytes inside the
// row are written.  False when the no-op headers pass their limit.
// ShortRows: rows of tiles are short, and their runs mostly end with them:
// a literal of at most 64 bytes then takes four moves, not eight (long rows
// keep one path without the test).
template <bool Mirrored, bool ShortRows = false>
inline bool unpackWholeRuns(Unpacking &u, StripWindow &window) {
    // Locals, as the stores into the row could otherwise alias them.
    const uint8_t *in = window.read;
    const uint8_t *const end = window.end;
    uint8_t *const out = u.out;
    const int32_t rowBytes = u.rowBytes, writable = u.writable;
    int32_t done = u.done;
    bool ok = true;
    while (done < rowBytes && end - in >= kFastRunBytes) {
        const int32_t header = int8_t(*in++);
        const int32_t room = rowBytes - done;
        // Mirrored, the moves of 128 bytes end where the run does and reach
        // back over bytes the later runs write.
        const bool whole = Mirrored ? room >= 128 : writable - done >= 128;
        if (header >= 0) {
            const int32_t n = header + 1;
            if (Mirrored && whole) copyWholeReversed(out + room - 128, in);
            else if (Mirrored) copyReversed(out + room - (n < room ? n : room), in, n < room ? n : room);
            else if (ShortRows && whole && n <= 64) std::memcpy(out + done, in, 64);
            else if (whole) copyWhole(out + done, in);
            else copyRun(out + done, in, n < room ? n : room);
            in += n;
            done += n;
        } else if (header != -128) {
            const int32_t n = 1 - header;
            if (Mirrored && whole) fillWhole(out + room - 128, *in);
            else if (Mirrored) fillRun(out + room - (n < room ? n : room), *in, n < room ? n : room);
            else if (whole) fillWhole(out + done, *in);
            else fillRun(out + done, *in, n < room ? n : room);
            ++in;
            done += n;
        } else if (++u.noOps > kMaxNoOpHeaders) {
            ok = false;
            break;
        }
    }
    window.read = in;
    u.done = done;
    return ok;
}

// One run near the window's end, through its refills.  False when the data
// ended before the run, or inside it (the bytes it had are kept).
template <bool Mirrored>
inline bool unpackRunCarefully(Unpacking &u, StripWindow &window) {
    if (window.ensure(1) < 1) return false;
    const int32_t header = int8_t(*window.read);
    window.consume(1);
    if (header == -128) return ++u.noOps <= kMaxNoOpHeaders;
    if (header < 0) {
        const int32_t n = 1 - header;
        if (window.ensure(1) < 1) return false;
        u.putFill<Mirrored>(*window.read, n < u.room() ? n : u.room());
        window.consume(1);
        u.done += n;
        return true;
    }
    // A literal, piece by piece as the window holds it.
    for (int32_t left = header + 1; left > 0;) {
        const int32_t held = window.ensure(left);
        if (held < 1) return false;
        const int32_t take = held < left ? held : left;
        if (u.room() > 0) u.put<Mirrored>(window.read, take < u.room() ? take : u.room());
        window.consume(take);
        u.done += take;
        left -= take;
    }
    return true;
}

} // namespace packbits

struct PackBitsCodec : ByteRowCodec {
    // Bound: at most rowBytes runs that produce bytes and kMaxNoOpHeaders
    // no-op headers, each with at most two refills, and a refill either
    // brings a byte or ends the row.
    static RowOutcome row(State &s, StripWindow &window, uint8_t *out) { return unpack<false>(s, window, out, s.rowBytes); }

    // The row where `writable` bytes (at least rowBytes) may be written at
    // out, the bytes past the row to be written over later: runs are then
    // copied whole in fixed-size moves up to 128 bytes before that end (tile
    // rows up to kShortRowBytes long in moves of 64 bytes where the run
    // fits them).  Bound: as row().
    static RowOutcome rowWithin(State &s, StripWindow &window, uint8_t *out, int32_t writable) {
        if (s.rowBytes <= packbits::kShortRowBytes) return unpack<false, true>(s, window, out, writable);
        return unpack<false>(s, window, out, writable);
    }

    // The row of a page whose bytes are its pixels (8 bits each), delivered
    // right to left: every run unpacked in reverse order at its mirror
    // place, in the one pass.  Bound: as row().
    static RowOutcome mirroredRow(State &s, StripWindow &window, uint8_t *out) {
        return unpack<true>(s, window, out, s.rowBytes);
    }

private:
    template <bool Mirrored, bool ShortRows = false>
    static RowOutcome unpack(State &s, StripWindow &window, uint8_t *out, int32_t writable) {
        packbits::Unpacking u{out, s.rowBytes, writable};
        bool going = true;
        while (going && u.done < s.rowBytes) {
            going = packbits::unpackWholeRuns<Mirrored, ShortRows>(u, window);
            if (going && u.done < s.rowBytes) going = packbits::unpackRunCarefully<Mirrored>(u, window);
        }
        if (u.done >= s.rowBytes) return RowOutcome::Data;
        u.putFill<Mirrored>(s.fill, s.rowBytes - u.done);
        return u.done > 0 ? RowOutcome::Partial : RowOutcome::Missing;
    }
};

} // namespace tifsrc
