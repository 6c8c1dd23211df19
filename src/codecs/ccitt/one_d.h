// Modified Huffman (compression 2) and one-dimensional Group 3 (compression
// 3): alternating white and black runs, decoded straight into the row.
#pragma once

#include "codecs/ccitt/runs.h"
#include "codecs/codec.h"

namespace tifsrc {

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
    // Rows the data does not reach are the page's fill rows, delivered with their index.
    static constexpr bool kMissingRowsIndexed = true;
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *) {}
};

} // namespace tifsrc
