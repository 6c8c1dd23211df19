// CCITT run codes (ITU-T T.4 modified Huffman) and the run painter shared by
// the modified Huffman, Group 3 and Group 4 decoders.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

// One white or black run, the sum of its make-up codes and its terminating
// code.  The white reader passes over EOLs and resynchronises after a bad
// code; the black reader sets dataEnd at an EOL or a bad code.
int32_t readWhiteRun(TIFSrc *src);
int32_t readBlackRun(TIFSrc *src);

// Cursor over a packed 1-bit row: white pixels are 0 bits, black 1 bits.
struct RunPainter {
    uint8_t *byte; // current byte
    int32_t bit;   // next bit in it, 0 = most significant
};

void paintWhiteRun(RunPainter &painter, int32_t n);
void paintBlackRun(RunPainter &painter, int32_t n);

} // namespace tifsrc
