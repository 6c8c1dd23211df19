// Modified Huffman (compression 2) and one-dimensional Group 3 (compression
// 3): alternating white and black runs, decoded straight into the row.
#pragma once

#include "codecs/ccitt/options.h"
#include "codecs/ccitt/runs.h"
#include "codecs/codec.h"

namespace tifsrc {

struct OneDimensionalCodec {
    // Modified Huffman rows each begin on a byte; Group 3 rows follow EOLs
    // and end as the page's options say.
    enum class Rows : uint8_t { ModifiedHuffman, GroupThree };

    struct State {
        BitReader in;
        int32_t width;
        int32_t rowBytes;
        CcittOptions options;
        uint8_t fill;
        Rows rows;
        BitPath path;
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
