// ISA-L as the Deflate codec's inflate back-end (inflater.h), 64-bit Linux
// only.  Its whole state (about 85 KiB: Huffman tables and twice the 32 KiB
// history) lies in the codec's block; ISA-L allocates nothing.  The two
// header bytes are checked here as zlib checks them (method 8, a window of
// at most 32 KiB, the header's check, no preset dictionary), ISA-L inflates
// the raw Deflate data, and the Adler-32 of what it made is computed here
// (inflate_adler32.h) and compared with the four bytes after the last block.
#pragma once

#include <cstdint>

#include <igzip_lib.h>

#include "codecs/inflate_adler32.h"

#include "tifsrc/tifsrc.h"

namespace tifsrc::inflate {

inline constexpr int64_t kBytesBeyondBlock = 0;

struct Inflater {
    inflate_state state;
    uint32_t adler;       // of the bytes made so far
    uint8_t header[2];
    uint8_t check[4];     // the stream's check value, most significant byte first
    int32_t headerBytes;  // of the stream's two, taken so far
    int32_t checkBytes;   // of the check value's four, taken so far (after the last block)
    bool avx;             // the machine runs AVX code: ISA-L's inflate may use it
    bool avx2;            // and AVX2: the back-end's Adler-32 loop does
};

// What the machine runs, as the compiler's run-time support found it once
// when the plug-in was loaded (it also asks whether the system saves the
// vector registers' upper halves): asking the processor itself for every
// page image cost a fortieth of a bilevel page's time on a virtual machine,
// where each such question goes to the hypervisor.
inline bool machineRunsAvx() { return __builtin_cpu_supports("avx"); }
inline bool machineRunsAvx2() { return __builtin_cpu_supports("avx2"); }

// ISA-L's AVX2 code may return with the upper halves of the vector registers
// in use, which slows every SSE instruction after it (the host's and the
// plug-in's own sample loops) until something clears them; the back-end
// clears them after each call where the machine has AVX at all.
inline void clearUpperHalves(const Inflater &f) {
    if (f.avx) __asm__ volatile("vzeroupper");
}

inline void restart(Inflater &f) {
    isal_inflate_reset(&f.state);
    f.state.crc_flag = ISAL_DEFLATE;
    f.adler = 1;
    f.headerBytes = 0;
    f.checkBytes = 0;
}

inline bool open(Inflater &f, SrcServices *) {
    f.avx = machineRunsAvx();
    f.avx2 = machineRunsAvx2();
    isal_inflate_init(&f.state);
    restart(f);
    return true;
}

// ISA-L's own loop where the machine has no AVX2: its SSE one is faster
// than the plain loop.
inline void addToAdler(Inflater &f, const uint8_t *bytes, int32_t n) {
    if (n > 0) f.adler = f.avx2 ? adler32Avx2(f.adler, bytes, size_t(n)) : isal_adler32(f.adler, bytes, uint64_t(n));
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

// The last block has ended and every byte made has been given: the check
// value's bytes that ISA-L read ahead into its bit buffer come first (past
// the last block's final byte), then those of the input.
inline void takeCheckFromBitBuffer(Inflater &f) {
    inflate_state &s = f.state;
    uint64_t bits = s.read_in >> (s.read_in_length % 8);
    for (int32_t n = s.read_in_length / 8; n > 0 && f.checkBytes < 4; --n, bits >>= 8)
        f.check[f.checkBytes++] = uint8_t(bits);
    s.read_in = 0;
    s.read_in_length = 0;
}

inline InflateStep takeCheck(Inflater &f, const uint8_t *in, int32_t inBytes, InflateStep r) {
    while (f.checkBytes < 4 && r.used < inBytes) f.check[f.checkBytes++] = in[r.used++];
    if (f.checkBytes < 4) {
        r.stop = r.used == 0 && r.made == 0 ? Stop::Stuck : Stop::None;
        return r;
    }
    const uint32_t stated = uint32_t(f.check[0]) << 24 | uint32_t(f.check[1]) << 16 | uint32_t(f.check[2]) << 8 | f.check[3];
    r.stop = stated == f.adler ? Stop::End : Stop::BadCheck;
    return r;
}

inline InflateStep step(Inflater &f, const uint8_t *in, int32_t inBytes, uint8_t *out, int32_t outBytes) {
    InflateStep r;
    if (f.headerBytes < 2) {
        r.used = takeHeader(f, in, inBytes);
        if (f.headerBytes < 2) return {r.used, 0, r.used == 0 ? Stop::Stuck : Stop::None};
        if (!headerAccepted(f.header)) return {r.used, 0, Stop::Bad};
    }
    inflate_state &s = f.state;
    if (s.block_state == ISAL_BLOCK_FINISH) return takeCheck(f, in, inBytes, r);
    s.next_in = const_cast<uint8_t *>(in + r.used); // ISA-L never writes its input
    s.avail_in = uint32_t(inBytes - r.used);
    s.next_out = out;
    s.avail_out = uint32_t(outBytes);
    const int status = isal_inflate(&s);
    clearUpperHalves(f);
    r.used = inBytes - int32_t(s.avail_in);
    r.made = outBytes - int32_t(s.avail_out);
    addToAdler(f, out, r.made);
    if (status < 0) return {r.used, r.made, Stop::Bad};
    if (s.block_state == ISAL_BLOCK_FINISH) {
        takeCheckFromBitBuffer(f);
        return takeCheck(f, in, inBytes, r);
    }
    // Nothing taken nor made: with room given, or with no input to take.
    const bool idle = r.used == 0 && r.made == 0 && (inBytes == 0 || outBytes > 0);
    r.stop = idle ? Stop::Stuck : Stop::None;
    return r;
}

// ISA-L inflates into its history buffer ahead of the room it is given (up
// to the buffer's 64 KiB and a little), and gives those bytes first.
inline int32_t heldAhead(const Inflater &f) { return f.state.tmp_out_valid - f.state.tmp_out_processed; }

inline void close(Inflater &) {}

} // namespace tifsrc::inflate
