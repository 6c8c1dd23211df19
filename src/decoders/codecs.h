// The codecs: one per compression, each behind the codec shape of codec.h.
#pragma once

#include "decoders/ccitt_runs.h"
#include "decoders/codec.h"
#include "decoders/packbits_rows.h"
#include "decoders/raw_rows.h"

namespace tifsrc {

// Modified Huffman (compression 2) and one-dimensional Group 3 (compression
// 3): alternating white and black runs.
struct OneDimensionalCodec {
    struct State {
        BitReader in;
        int32_t width;
        int32_t rowBytes;
        uint32_t t4Options;
        uint8_t fill;
        bool groupThree; // EOLs and the T4Options row endings
#if defined(TIFSRC_EXACT_PATHS)
        bool exact; // the bit-at-a-time reference paths
#endif
    };
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *) {}
};

// The two-dimensional codecs' state (decoders/two_d_rows.h).
struct TwoDState;

// Two-dimensional Group 3 (compression 3, T4Options bit 0).
struct Group3TwoDCodec {
    using State = TwoDState;
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *) {}
};

// Group 4 (compression 4).
struct Group4Codec {
    using State = TwoDState;
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *) {}
};

// LZW (compression 5); each strip is a code stream of its own.
struct LzwState;
struct LzwCodec {
    using State = LzwState;
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static int32_t partialBytes(const State &);
    static void finish(State &, SrcServices *) {}
};

// Deflate (compressions 8 and 32946), each strip one zlib stream.
struct DeflateState;
struct DeflateCodec {
    using State = DeflateState;
    static constexpr int64_t kBytesBeyondBlock = 40 * 1024; // zlib's inflate state and 32 KiB window
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *);
    static int32_t checksumErrors(const State &);
};

} // namespace tifsrc
