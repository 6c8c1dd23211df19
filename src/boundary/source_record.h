// The source record: everything of one open source.  The head is the host's
// view (include/tifsrc/tifsrc.h); the body is the plug-in's own.
#pragma once

#include <cstdint>

#include "tifsrc/tifsrc.h"

namespace tifsrc {

// Strip window: strip data occupies at most the first kWindowData bytes; the
// slack behind them lets a decoder read a short way past the valid bytes
// without leaving the buffer.
inline constexpr int32_t kWindowData = 20480;
inline constexpr int32_t kWindowSize = 20992;
inline constexpr int32_t kWindowSlack = kWindowSize - kWindowData;

// Directory table growth step.
inline constexpr int32_t kDirSlotsStep = 64;

// A byte count that means "as far as the stream delivers".
inline constexpr int32_t kOpenEndedStrip = 2147483647;

// One loaded directory: its entries raw, in the file's byte order.
struct TIFDirectory {
    int32_t entryCount;
    uint8_t *entries; // entryCount * 12 bytes
    uint32_t fileOffset; // where the directory stands; lets the open stop a chain that loops
};

// Group 4 decoder state; released with the page's other strip structures.
struct G4State {
    int32_t firstIsRef;     // 1: firstChanges holds the reference line
    int32_t firstPos;       // current entry index in firstChanges
    int32_t secondPos;      // current entry index in secondChanges
    int32_t arrayEntries;   // entries in each change array: width + 256
    int32_t *firstChanges;
    int32_t *secondChanges;
    int32_t outBit;         // painter: next bit of *outByte, 0 = most significant
    uint8_t *outByte;       // painter: current byte in rowBuf
    uint8_t *rowBuf;        // rowBytes + 128 bytes
    int32_t bitsLeft;       // pixels rowBuf can still take in this row
};

} // namespace tifsrc

// The record behind the host's opaque TIFSrc.
struct TIFSrc {
    TIFSrcHead head;

    // Body, in record order.
    char byteOrder;          // 'I' little-endian, anything else big-endian
    uint8_t *window;         // kWindowSize bytes; also scratch for directory reads
    int32_t windowBytes;
    uint8_t *readPtr;
    uint8_t *endPtr;
    uint8_t *packRow;        // PackBits row buffer, 2 * stored row bytes
    tifsrc::TIFDirectory *dirs;
    int32_t dirCount;        // loading: slots; afterwards: pages
    int32_t curPage;         // loading: directories loaded; afterwards: 0-based page
    int32_t dirError;        // 0, the tag that failed, or 65535
    int32_t extraRows;
    int32_t extraBits;
    uint8_t fillByte;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t compression;
    int32_t photometric;
    int32_t fillOrder;
    uint32_t *stripOffsets;
    int32_t *stripByteCounts; // compared as signed numbers
    int32_t rowsPerStrip;
    int32_t stripCount;
    int32_t stripByteCountCount;
    int32_t orientation;
    int32_t samplesPerPixel; // at most 3
    double xResolution;
    double yResolution;
    uint32_t t4Options;
    int32_t resolutionUnit;
    SrcPalette *palette;
    int32_t imageType;
    int32_t rowIndex;
    int32_t stripIndex;
    int32_t stripUsed;
    int32_t blankRows;
    int32_t stripEndRow;
    int32_t rowBytes;        // bytes of one delivered row
    int32_t zeroRun;
    int32_t bitPos;
    int32_t dataEnd;
    int32_t dataExhausted;
    int32_t newStrip;
    int32_t skipToNextStrip;
    tifsrc::G4State *g4State;

    // Beyond the described record: what the sound forms of this reader need.
    int32_t pageReady;       // 1 once the selected page is described and primed
    int32_t storedSamples;   // SamplesPerPixel as stored (samplesPerPixel caps it at 3)
    int32_t bitsPerSample;   // BitsPerSample as stored
    int32_t storedRowBytes;  // bytes of one stored row (differs from rowBytes with extra samples)
    int32_t exactBits;       // 0: table-driven decoding where the window allows; 1: bit-at-a-time paths
                             // only, and every PackBits row assembled in packRow
    uint8_t *packPending;    // the window's input of the last PackBits row, when that row went straight
                             // to the host and packRow does not hold it yet; else null
};

namespace tifsrc {
using ::TIFSrc;
} // namespace tifsrc
