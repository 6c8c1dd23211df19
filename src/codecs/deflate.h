// Deflate (compressions 8 and 32946): each strip one zlib stream, inflated
// from the strip window a few rows at a time; zlib's blocks come from the
// host's services.  zlib's header stays in the codec's source.
#pragma once

#include <cstdint>

#include "codecs/codec.h"

namespace tifsrc {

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
