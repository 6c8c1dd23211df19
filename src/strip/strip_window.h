// The strip window over the host's stream, and the bit reader on top of it.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

// Seeks to the page's first strip and fills the window from it; 0 when the
// stream refuses the seek.
int32_t primeStripWindow(TIFSrc *src);

// Keeps the unread bytes, reads on in the strip or begins the next one;
// 0 when the stream refuses a seek.
int32_t refillStripWindow(TIFSrc *src);

// Next bit of the strip data, most significant first; counts zero runs and
// turns a failed refill into dataEnd and dataExhausted.
int32_t readBit(TIFSrc *src);

} // namespace tifsrc
