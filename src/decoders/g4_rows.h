// The Group 4 codec's state: the bit reader, the two change arrays (the
// reference line and the coding line) and the row buffer, in one block.
#pragma once

#include <cstdint>

#include "decoders/ccitt_runs.h"

namespace tifsrc {

struct G4State {
    CcittStream in;
    bool stripSpent = false;      // the strip's data ended: its remaining rows are fill rows
    int32_t firstIsRef = 1;       // 1: firstChanges holds the reference line
    int32_t firstPos = 1;         // current entry index in firstChanges
    int32_t secondPos = 0;        // current entry index in secondChanges
    int32_t arrayEntries = 0;     // entries in each change array: width + 256
    int32_t *firstChanges = nullptr;
    int32_t *secondChanges = nullptr;
    uint8_t *rowBuf = nullptr;    // rowBytes + 128 bytes
};

} // namespace tifsrc
