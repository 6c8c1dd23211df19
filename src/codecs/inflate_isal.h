// ISA-L as the Deflate codec's inflate back-end (inflater.h), 64-bit Linux
// only.  Its whole state (about 85 KiB: Huffman tables and twice the 32 KiB
// history) lies in the codec's block; ISA-L allocates nothing.  The two
// header bytes are checked here as zlib checks them (method 8, a window of
// at most 32 KiB, the header's check, no preset dictionary), then ISA-L
// inflates the raw Deflate data and compares the Adler-32 check value of
// what it made with the stream's (its mode for a zlib stream whose header
// was read elsewhere).
#pragma once

#include <cpuid.h>
#include <cstdint>

#include <igzip_lib.h>

#include "tifsrc/tifsrc.h"

namespace tifsrc::inflate {

inline constexpr int64_t kBytesBeyondBlock = 0;

struct Inflater {
    inflate_state state;
    uint8_t header[2];
    int32_t headerBytes; // of the stream's two, taken so far
    bool avx;            // the machine runs AVX code: ISA-L's inflate may use it
};

// ISA-L's AVX2 Adler-32 returns with the upper halves of the vector
// registers in use, which slows every SSE instruction after it (the host's
// and the plug-in's own sample loops) until something clears them; the
// back-end clears them after each call where the machine has AVX at all.
inline bool machineHasAvx() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const unsigned osSaves = 1u << 27, avx = 1u << 28;
    return (c & (osSaves | avx)) == (osSaves | avx);
}

inline void clearUpperHalves(const Inflater &f) {
    if (f.avx) __asm__ volatile("vzeroupper");
}

inline void restart(Inflater &f) {
    isal_inflate_reset(&f.state);
    f.state.crc_flag = ISAL_ZLIB_NO_HDR_VER;
    f.headerBytes = 0;
}

inline bool open(Inflater &f, SrcServices *) {
    f.avx = machineHasAvx();
    isal_inflate_init(&f.state);
    restart(f);
    return true;
}

// What zlib accepts with a 32 KiB window and no dictionary.
inline bool headerAccepted(const uint8_t h[2]) {
    const bool deflate = (h[0] & 0x0F) == 8 && (h[0] >> 4) <= 7;
    const bool checked = (h[0] * 256 + h[1]) % 31 == 0;
    const bool presetDictionary = (h[1] & 0x20) != 0;
    return deflate && checked && !presetDictionary;
}

// Takes header bytes from `in`; returns how many.
inline int32_t takeHeader(Inflater &f, const uint8_t *in, int32_t inBytes) {
    int32_t used = 0;
    while (f.headerBytes < 2 && used < inBytes) f.header[f.headerBytes++] = in[used++];
    return used;
}

inline Stop stopOf(const inflate_state &s, int status) {
    if (status == ISAL_INCORRECT_CHECKSUM) return Stop::BadCheck;
    if (status < 0) return Stop::Bad;
    if (s.block_state == ISAL_BLOCK_FINISH) return Stop::End;
    return Stop::None;
}

inline InflateStep step(Inflater &f, const uint8_t *in, int32_t inBytes, uint8_t *out, int32_t outBytes) {
    InflateStep r;
    if (f.headerBytes < 2) {
        r.used = takeHeader(f, in, inBytes);
        if (f.headerBytes < 2) return {r.used, 0, r.used == 0 ? Stop::Stuck : Stop::None};
        if (!headerAccepted(f.header)) return {r.used, 0, Stop::Bad};
    }
    inflate_state &s = f.state;
    s.next_in = const_cast<uint8_t *>(in + r.used); // ISA-L never writes its input
    s.avail_in = uint32_t(inBytes - r.used);
    s.next_out = out;
    s.avail_out = uint32_t(outBytes);
    const int status = isal_inflate(&s);
    clearUpperHalves(f);
    r.used = inBytes - int32_t(s.avail_in);
    r.made = outBytes - int32_t(s.avail_out);
    r.stop = stopOf(s, status);
    // Nothing taken nor made: with room given, or with no input to take.
    const bool idle = r.used == 0 && r.made == 0 && (inBytes == 0 || outBytes > 0);
    if (r.stop == Stop::None && idle) r.stop = Stop::Stuck;
    return r;
}

// ISA-L inflates into its history buffer ahead of the room it is given (up
// to the buffer's 64 KiB and a little), and gives those bytes first.
inline int32_t heldAhead(const Inflater &f) { return f.state.tmp_out_valid - f.state.tmp_out_processed; }

inline void close(Inflater &) {}

} // namespace tifsrc::inflate
