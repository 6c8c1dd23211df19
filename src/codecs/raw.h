// Uncompressed rows: each stored row is the next rowBytes bytes of the strip.
#pragma once

#include <cstring>

#include "codecs/codec.h"

namespace tifsrc {

struct RawCodec : ByteRowCodec {
    // Bound: one copy of rowBytes, from the window and (for long rows)
    // straight from the stream; no more than rowBytes / kWindowData + 2
    // stream reads.
    static RowOutcome row(State &s, StripWindow &window, uint8_t *out) {
        if (window.held() >= s.rowBytes) [[likely]] {
            std::memcpy(out, window.read, size_t(s.rowBytes));
            window.consume(s.rowBytes);
            return RowOutcome::Data;
        }
        // A long row with nothing of it in the window: straight from the stream.
        const bool straight = window.held() == 0 && s.rowBytes >= kMinDirectRun;
        return completed(s, out, straight ? window.readPast(out, s.rowBytes) : window.take(out, s.rowBytes));
    }

    // The next stored row where it stands whole in the window, consumed (its
    // bytes stay until the window's next read), the window refilled first
    // when it holds only part of it; null when the row does not fit the
    // window or the segment ends first, and row() is to make it.  Bound: one
    // refill, a move of less than rowBytes and one stream read.
    static const uint8_t *rowInWindow(State &s, StripWindow &window) {
        if (window.held() < s.rowBytes && (s.rowBytes > window.capacity || window.refill() < s.rowBytes)) return nullptr;
        const uint8_t *at = window.read;
        window.consume(s.rowBytes);
        return at;
    }

private:
    // The row once `got` of its bytes came: bytes a short strip lacks are
    // blank, never leftovers of an earlier read.
    static RowOutcome completed(State &s, uint8_t *out, int32_t got) {
        if (got == s.rowBytes) return RowOutcome::Data;
        std::memset(out + got, s.fill, size_t(s.rowBytes - got));
        return got > 0 ? RowOutcome::Partial : RowOutcome::Missing;
    }
};

} // namespace tifsrc
