// The Deflate codec's state: zlib's stream (its blocks from the host's
// services) and the rows inflated ahead of the ones delivered, in one block.
#pragma once

#include <cstdint>

// zlib's input pointer as const, as the window's bytes are (the builds set
// it for every file that includes zlib.h).
#ifndef ZLIB_CONST
#define ZLIB_CONST
#endif
#include <zlib.h>

#include "tifsrc/tifsrc.h"

namespace tifsrc {

struct DeflateState {
    z_stream stream;          // one strip's stream at a time; inflateInit'ed by setUp
    uint8_t *ahead = nullptr; // aheadRows rows after the state in its block; null: rows go straight into the stored row
    int32_t aheadRows = 0;
    int32_t next = 0;         // bytes of ahead delivered
    int32_t end = 0;          // bytes of ahead inflated
    int32_t rowBytes = 0;
    int32_t rowsPerStrip = 0;
    int32_t pageRowsLeft = 0;  // rows of the page image not yet begun
    int32_t stripRowsLeft = 0; // rows of the strip not yet inflated
    int32_t checksumErrors = 0;
    uint8_t fill = 0;
    bool streaming = false;    // the strip's stream may still give bytes
};

} // namespace tifsrc
