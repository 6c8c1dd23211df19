// Deflate (compressions 8 and 32946): each strip one zlib stream, inflated
// from the strip window a few rows at a time by the build's back-end (ISA-L
// on 64-bit Linux, its state in the codec's block; zlib elsewhere, its
// blocks from the host's services).  Neither library's header is seen
// beyond the codec's source.
#pragma once

#include <cstdint>

#include "codecs/codec.h"

namespace tifsrc {

struct DeflateState;
struct DeflateCodec {
    using State = DeflateState;
#if TIFSRC_INFLATE_ISAL
    static constexpr int64_t kBytesBeyondBlock = 0; // ISA-L's state lies in the block
#else
    static constexpr int64_t kBytesBeyondBlock = 40 * 1024; // zlib's inflate state and 32 KiB window
#endif
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *);
    static int32_t checksumErrors(const State &);
};

} // namespace tifsrc
