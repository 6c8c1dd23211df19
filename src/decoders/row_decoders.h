// The row decoders: one per compression, all behind the RowDecoder contract.
#pragma once

#include <cstdint>

#include "boundary/source_record.h"

namespace tifsrc {

int32_t TIFSRC_CALL decodeRawRow(void *imagePart, uint8_t *row);
int32_t TIFSRC_CALL decodeG3TwoDRow(void *imagePart, uint8_t *row);
int32_t TIFSRC_CALL decodePackBitsRow(void *imagePart, uint8_t *row);
int32_t TIFSRC_CALL decodeMHRow(void *imagePart, uint8_t *row);
int32_t TIFSRC_CALL decodeG3Row(void *imagePart, uint8_t *row);
int32_t TIFSRC_CALL decodeG4Row(void *imagePart, uint8_t *row);

// Decoder state set-up when a page image starts; 1 on success, 0 when a
// block could not be made (nothing is left half made).
int32_t setUpPackBits(TIFSrc *src);
int32_t setUpG4State(TIFSrc *src);

// Brings packRow up to date with the last PackBits row delivered, which may
// have gone straight to the host's buffer, from byte `from` of the row on;
// called with 0 before anything but the row decoders reuses the window.
void settlePackRow(TIFSrc *src, int32_t from);

// Releases the Group 4 state with its row buffer and change arrays.
void releaseG4State(TIFSrc *src);

} // namespace tifsrc
