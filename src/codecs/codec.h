// What every codec is: the part of a row decoder that turns the bytes of a
// segment (a strip) into stored rows.  The row frame, the segments' order,
// the fill rows and the samples a delivered row leaves out are the page
// decoding's (page_decoding.h); a codec only says how it produces one row.
//
// A codec is a struct with these static members:
//   struct State                         its state for one page image, in one block
//   uint32_t blockBytes(const CodecSetup &)  the block's size (at least sizeof(State))
//   bool setUp(State &, const CodecSetup &)  false when the page cannot be decoded so
//   void startSegment(State &, StripWindow &)  a segment begins: its first byte is at the window's read
//   RowOutcome row(State &, StripWindow &, uint8_t *out)
//                                        one stored row of CodecSetup::rowBytes bytes into out
//   void finish(State &, SrcServices *)  gives back what the state holds beyond its block
// and may have
//   const uint8_t *rowInWindow(State &, StripWindow &)
//                                        the next stored row where the window holds it whole
//                                        (consumed), or null; rows that are mapped are read there
//   int32_t checksumErrors(const State &)  data streams of the page image so far whose
//                                        check value did not match (for the host's report)
//   int32_t partialBytes(const State &)  bytes of the last Partial row that came from the
//                                        data (the predictor is undone over them only)
//   static constexpr bool kMissingRowsIndexed
//                                        true: a data row the data did not reach is still
//                                        delivered with its index, as a fill row of the page
//                                        (the CCITT codecs); otherwise such a row returns -1
//   static constexpr int64_t kBytesBeyondBlock
//                                        what the codec's library takes beside the block
// Bound: every row call does work bounded by the row's size and a few
// windows of input, whatever the data.
#pragma once

#include <concepts>
#include <cstdint>

#include "directory/page_description.h"
#include "strip/strip_window.h"

namespace tifsrc {

// What one data row came to.
enum class RowOutcome : uint8_t {
    Data,    // every byte from the data
    Partial, // the data ended or turned bad inside the row: the rest is fill
    Missing, // no data reached the row: a fill row
};

// The bit path a codec decodes on: the table-driven one, or in test builds
// the bit-at-a-time reference beside it (codecs/ccitt/paths.h).
enum class BitPath : uint8_t { TableDriven, Exact };

struct CodecSetup {
    const PageDescription &page;
    int32_t pixels;   // pixels of one stored row
    int32_t rowBytes; // bytes of one stored row
    uint8_t fill;     // what bytes the data lacks are made of
    BitPath path;     // the CCITT codecs' bit path
    SrcServices *services = nullptr; // for codecs whose library takes its blocks as it goes
    // The page's file and first segment, for codecs that make their
    // library's blocks from a stream's header when the page image starts.
    FileReader *file = nullptr;
    Segment first{};
    // The page's strips, for codecs whose one stream runs over all of them.
    StripTable *strips = nullptr;
};

// What a codec that keeps nothing across segments and holds no blocks of its
// own inherits.
struct PlainCodec {
    template <class State>
    static void startSegment(State &, StripWindow &) {}
    template <class State>
    static void finish(State &, SrcServices *) {}
};

// A codec whose rows need nothing but their size and the fill value.
struct ByteRowCodec : PlainCodec {
    struct State {
        int32_t rowBytes;
        uint8_t fill;
    };
    static uint32_t blockBytes(const CodecSetup &) { return sizeof(State); }
    static bool setUp(State &s, const CodecSetup &setup) {
        s = State{setup.rowBytes, setup.fill};
        return true;
    }
};

// Codecs whose rows are the segment's bytes as stored (uncompressed rows):
// they can hand out a row where it stands whole in the window, and a map
// then reads it there (one copy fewer); long rows that need no map skip the
// window and go from the stream straight into the host's row.
template <class Codec>
concept RowInWindow = requires(typename Codec::State &s, StripWindow &w) {
    { Codec::rowInWindow(s, w) } -> std::same_as<const uint8_t *>;
};

template <class Codec>
constexpr bool missingRowsIndexed() {
    if constexpr (requires { Codec::kMissingRowsIndexed; }) return Codec::kMissingRowsIndexed;
    return false;
}

template <class Codec>
void finishCodec(void *block, SrcServices *services) {
    Codec::finish(*static_cast<typename Codec::State *>(block), services);
}

} // namespace tifsrc
