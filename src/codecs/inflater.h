// The Deflate codec's inflate back-end, one per build: ISA-L on 64-bit
// Linux, zlib elsewhere (the build defines TIFSRC_INFLATE_ISAL; see the
// top-level CMakeLists.txt).  Included by deflate.cpp alone, so that no other
// source sees either library's header.
//
// Each back-end gives, for one zlib stream at a time:
//   struct Inflater                    its whole state, inside the codec's block
//   kBytesBeyondBlock                  what its library takes beside the block
//   bool open(Inflater &, SrcServices *)  false: the page cannot be decoded
//   void restart(Inflater &)           a new stream begins
//   InflateStep step(Inflater &, in, inBytes, out, outBytes)
//                                      one call on what is given: the bytes
//                                      taken and made, and whether it stopped
//   int32_t heldAhead(const Inflater &)  bytes it has inflated ahead of the
//                                      room it was given, not yet delivered
//   void close(Inflater &)             gives back what the library holds
#pragma once

#include <cstdint>

namespace tifsrc::inflate {

// Why a stream gives no more bytes.  Any stop but None ends the stream.
enum class Stop : uint8_t {
    None,     // more input or more room may give more bytes
    End,      // the stream ended and its check value matched
    Bad,      // bad data, a header zlib would refuse, a dictionary asked for
    BadCheck, // every byte made, and the check value did not match
    Stuck,    // nothing taken nor made: the input has ended, or no room for what comes
};

struct InflateStep {
    int32_t used = 0; // input bytes taken
    int32_t made = 0; // output bytes made
    Stop stop = Stop::None;
};

} // namespace tifsrc::inflate

#if TIFSRC_INFLATE_ISAL
#include "codecs/inflate_isal.h"
#else
#include "codecs/inflate_zlib.h"
#endif
