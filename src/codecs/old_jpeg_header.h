// The stream header of an old-style JPEG page (compression 6) that keeps its
// tables in the directory's entries instead of a stream: SOI, DQT, DHT,
// SOF0, DRI and SOS made from JPEGQTables, JPEGDCTables, JPEGACTables,
// JPEGRestartInterval and the page's size, components and subsampling, so
// that the entropy-coded data of the strips can follow it into libjpeg.
// A pure function of its input: no allocation, no state.
#pragma once

#include <cstdint>

namespace tifsrc {

// What the entries say, with the tables' bytes as the file holds them
// (pointers into a buffer the caller owns; null or 0 bytes when absent).
// A table's bytes may run on past it: a quantisation table is its first 64
// bytes, a Huffman table its 16 counts and as many values as they sum to.
struct OldJpegTables {
    int32_t width = 0, height = 0; // the stream's size in pixels (the page's, or a tile's)
    int32_t components = 1;        // 1 or 3
    int32_t sampling[2] = {1, 1};  // the first component's (YCbCrSubSampling); the others 1, 1
    int32_t restartInterval = 0;   // JPEGRestartInterval, 0: none
    int32_t process = 1;           // JPEGProc: 1 baseline, 14 lossless
    const uint8_t *q[4] = {};      // JPEGQTables: 64 bytes each, in zigzag order
    int32_t qBytes[4] = {};
    const uint8_t *dc[4] = {};     // JPEGDCTables: 16 counts then the values
    int32_t dcBytes[4] = {};
    const uint8_t *ac[4] = {};     // JPEGACTables: 16 counts then the values
    int32_t acBytes[4] = {};
    int32_t qTables = 0;           // how many tables each entry holds (0 to 4)
    int32_t dcTables = 0;
    int32_t acTables = 0;
};

// Why the entries cannot make a stream header.
enum class OldJpegTablesFault : uint8_t {
    None,
    Process,    // JPEGProc other than 1 (lossless, 14, is not decoded)
    Components, // not 1 or 3
    Size,       // width or height 0 or past 65535
    Sampling,   // the first component's sampling not 1, 2 or 4 each way (grey takes 1x1 whatever it says)
    Restart,    // restart interval negative or past 65535
    QTable,     // no quantisation table for a component, or one shorter than 64 bytes
    DcTable,    // no DC table for a component, or counts and values that do not make one (a value past 15)
    AcTable,    // the same for the AC tables
    Capacity,   // the output is smaller than the header
};

// Quantisation tables are 8-bit (64 bytes); a Huffman table holds at most
// 256 values (the sum of its 16 counts).  At most three components, so at
// most three tables of each kind are written.
inline constexpr int32_t kOldJpegMaxHuffmanValues = 256;
inline constexpr int32_t kOldJpegHeaderMax =
    2 +                                           // SOI
    3 * (4 + 1 + 64) +                            // DQT, one segment a table
    6 * (4 + 1 + 16 + kOldJpegMaxHuffmanValues) + // DHT, one segment a table
    (4 + 6 + 3 * 3) +                             // SOF0
    6 +                                           // DRI
    (4 + 1 + 3 * 2 + 3);                          // SOS

// Why writeOldJpegHeader() would write nothing (None when it writes).
OldJpegTablesFault oldJpegTablesFault(const OldJpegTables &t, int32_t capacity = kOldJpegHeaderMax);

// Writes SOI, DQT, DHT, SOF0, DRI (when restartInterval > 0) and SOS into
// out; returns the bytes written, 0 when oldJpegTablesFault() names a
// fault. Component i takes the tables numbered i, or the last one an entry
// holds when it holds fewer tables than there are components.
int32_t writeOldJpegHeader(const OldJpegTables &t, uint8_t *out, int32_t capacity);

} // namespace tifsrc
