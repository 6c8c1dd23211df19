// LZW (compression 5): each strip is a code stream of its own.  The codec's
// state is the string table, the code reader over the strip window and the
// one string that continues into the next row, in one block.
#pragma once

#include <cstdint>

#include "codecs/codec.h"

namespace tifsrc {

inline constexpr uint32_t kLzwClear = 256;
inline constexpr uint32_t kLzwEnd = 257; // EndOfInformation
inline constexpr int32_t kLzwCodes = 4096; // codes of at most 12 bits
// The longest string a table holds: every entry is at most one byte longer
// than the entry before it, and entry 258 is two bytes long.
inline constexpr int32_t kLzwLongestString = kLzwCodes - 257;

// Where the code stream stands: the bits taken from the window and what the
// next entry is made from.
struct LzwCoder {
    uint64_t bits;      // bits taken from the window and not yet used, next first
    int32_t count;      // how many of them
    int32_t width;      // bits of the next code: 9 to 12
    int32_t next;       // the entry the next code makes
    int32_t growAt;     // the value of next at which the width grows
    uint32_t link;      // the last code and its length + 1, placed as an entry holds them
    uint32_t lastFirst; // the first byte of the last string, + 0x100 unless it is a run that marks
};

struct LzwState {
    // One entry per code: its last byte (bits 0-7), the code of the string
    // before that byte (bits 8-19) and the string's length (bits 20-31).
    // Slot kLzwCodes takes the entries a full table would make; no code
    // reaches it.
    uint32_t table[kLzwCodes + 1];
    LzwCoder coder;
    int32_t rowBytes;
    int32_t pendingAt;    // the string that continues into the next row: where its rest begins
    int32_t pendingLeft;  // and how many bytes are left
    int32_t partialBytes; // bytes of the last Partial row that came from the data
    int32_t clearRun;     // Clear codes in a row
    uint8_t fill;
    bool orderKnown;      // the first code of the segment has told the bit order
    bool lsbFirst;        // the reversed bit order of very old encoders
    bool ended;           // the segment's data ended: its remaining rows are fill rows
    uint8_t pending[kLzwLongestString];
};

struct LzwCodec {
    using State = LzwState;
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static int32_t partialBytes(const State &);
    static void finish(State &, SrcServices *) {}
};

} // namespace tifsrc
