// Page description: the entries of the selected page's directory, checked
// and completed into what the decoders need, or a refusal that says why.
#pragma once

#include <cstdint>

#include "directory/file_reader.h"
#include "directory/strip_table.h"
#include "directory/tiff_codes.h"

namespace tifsrc {

// dirError for a failed check of the whole page.
inline constexpr int32_t kPageRefused = 65535;

// Bounds that keep every later size and index of a page in int32 range: the
// Group 4 change arrays take (width + 256) * 4 bytes each, a stored row at
// most 2^26 bytes.
inline constexpr int32_t kMaxPageWidth = 1 << 24;      // pixels
inline constexpr int32_t kMaxPageHeight = 1 << 30;     // rows
inline constexpr int32_t kMaxStoredRowBytes = 1 << 26; // bytes of one stored row
// A tiled page is refused when both ways of reading its tiles would hold
// more than this: a band of TileLength delivered rows, or a window for every
// tile column of every plane read.
inline constexpr int64_t kMaxTileHoldBytes = int64_t(1) << 26;
// A quarter-turned page's turn buffer holds at most this many bytes of
// delivered rows (a band of stored columns); a page of which one column's
// delivered row passes it is refused, and so is one that would take more
// than kMaxTurnPasses passes (decodings of the whole page): at most 4 GiB
// delivered.
inline constexpr int64_t kMaxTurnBytes = int64_t(1) << 26;
inline constexpr int64_t kMaxTurnPasses = 64;

// How a stored row becomes the delivered row (the loops are in
// decoders/samples.h).
enum class PixelLayout : uint8_t {
    AsStored,     // the stored row is the delivered row
    FirstSamples, // 8-bit samples: the colour samples of each pixel, the rest dropped
    FirstBits,    // 1- or 4-bit samples: the first sample of each pixel, the rest dropped
    TwoBit,       // 2-bit samples: the first of each pixel as a 4-bit pixel of the same value
    Grey16,       // 16-bit grey: the high byte of the first sample
    Rounded16,    // 16-bit RGB, and grey in planes beside others: each sample v as (v + 128) / 257
    Cmyk,         // 8-bit CMYK: R = (255 - C) * (255 - K) / 255, likewise G from M, B from Y
    // Wider sample formats: each stored sample first becomes an 8-bit one
    // (docs/sample-formats.md), then goes through the 8-bit rules above.
    Scaled,       // integers of any other depth n: v as (v * 255 + (2^n - 1) / 2) / (2^n - 1)
    Indexed,      // palette indices of 3, 5, 6 or 7 bits: the 8-bit pixel of the same value
    Float,        // floating point: (v - lo) * 255 / (hi - lo) rounded, clamped; NaN, infinities, nodata 0
    Palette16,    // 16-bit palette indices: the colour's high bytes, as 24-bit RGB
    YCbCr,        // 8-bit YCbCr, subsampled or not: RGB by the page's coefficients and reference range
    Lab,          // 8-bit CIE L*a*b*: RGB of a D65 display
};

// The stored samples beyond the 8- and 16-bit integers: what the wider
// layouts need besides the page's geometry.
struct WideSamples {
    bool floating = false;        // SampleFormat 3
    bool floatPredictor = false;  // Predictor 3: each row's bytes as byte planes, differenced
    bool rangeGiven[2] = {};      // SMinSampleValue, SMaxSampleValue given and finite
    double range[2] = {};         // the least SMin, the greatest SMax
    bool noDataGiven = false;     // GDAL_NODATA
    double noData = 0;
    int32_t chromaRowBytes = 0;                // subsampled YCbCr in planes: a row of the Cb or Cr plane
    double luma[3] = {0.299, 0.587, 0.114};    // YCbCrCoefficients
    double referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    double whitePoint[2] = {0.3457, 0.3585};   // WhitePoint (CIE x, y); without one, D50's
    uint32_t colourMapAt = 0, colourMapEntries = 0; // 16-bit palettes: their ColorMap
    uint8_t *colours = nullptr; // 16-bit palettes: 3 bytes for each index, read by the page selection (its block)
};

// Separate-plane pages read at most this many planes (the colour samples).
inline constexpr int32_t kMaxPlanes = 4;

// A ColorMap as the entry gives it: its colours are read after the entry loop.
struct ColourMapRef {
    uint32_t entries = 0; // colours (count / 3); 0 when the map is missing or dropped
    uint32_t at = 0;      // offset of the red values
    uint64_t count = 0;   // values the entry gives
};

// Old-style JPEG pages (compression 6): the entries their stream is made
// from and the form it takes (docs/old-jpeg.md).
struct OldJpegEntries {
    int32_t form = SRC_OJPEG_NONE;                    // SrcOldJpegForm
    uint32_t interchangeAt = 0, interchangeBytes = 0; // JPEGInterchangeFormat and its length (0: not given)
    uint32_t headerBytes = 0;   // the header form: the interchange stream's bytes before its end (or its scan header)
    bool headerRestart = false; // and they define a restart interval
    // The header form whose interchange stream ends with its scan header
    // (the strips hold the scan's data alone): where that segment stands.
    uint32_t scanHeaderAt = 0, scanHeaderBytes = 0;
    // The frame the interchange stream holds (forms 1 and 3); components 0: none read.
    int32_t frameWidth = 0, frameHeight = 0, frameComponents = 0;
    int32_t sampling[2] = {2, 2}; // the luma sampling: the frame's, else YCbCrSubSampling
    int32_t process = 1;          // JPEGProc
    int32_t restartInterval = 0;  // JPEGRestartInterval
    uint32_t tableAt[3][4] = {};  // JPEGQTables, JPEGDCTables, JPEGACTables: each table's offset
    int32_t tables[3] = {};       // and how many each lists
    // One stream over every strip (the header and tables forms in strips):
    // the page is one segment to the page decoding, the codec steps from
    // strip to strip; stripRows are the rows of each as stored.
    bool continuing = false;
    int32_t stripRows = 0;
    int32_t segments = 0;
    // One column of tiles that one stream runs through: read as strips of
    // this width (the tile's, at least the page's), cut to the page.
    int32_t columnWidth = 0;
};

struct PageDescription {
    SrcPageFacts facts{};  // as stored, for hosts that ask
    int32_t width = -1, height = -1;
    Compression compression = Compression::None;
    Photometric photometric = Photometric::Missing;
    int32_t bitsPerSample = 1;
    int32_t storedSamples = 1;  // samples of one stored pixel (of one plane's pixel for separate planes)
    bool samplesGiven = false;
    bool planarSeparate = false;
    int32_t planes = 1;         // planes read and interleaved: the colour samples of a separate-plane RGB or CMYK page
    uint32_t t4Options = 0;
    bool t4OptionsSeen = false;
    bool fillOrderReversed = false;
    bool bottomUp = false;      // orientations 3 and 4: the first stored row is the bottom row
    bool mirrored = false;      // orientations 2 and 3: each stored row runs right to left
    int32_t quarterTurn = 0;    // orientations 5 to 8: the orientation; a delivered row is a stored column
    int32_t rowsPerStrip = -1;  // after completion: rows of each strip, the height when the page is one strip
    double xResolution = -1.0;  // pixels per inch after completion
    double yResolution = -1.0;
    int32_t resolutionUnit = kResolutionInch;
    bool bigEndian = false;           // the file's byte order
    bool horizontalPredictor = false; // Predictor 2 applies to the stored rows

    // Tiled pages: rowsPerStrip is then the rows of a band of tiles side by
    // side (the tile length, at most the height).
    bool tiled = false;
    int32_t tileWidth = 0;
    int32_t tilesAcross = 0, tilesDown = 0;
    int32_t tileRowBytes = 0;              // one stored row of a tile (of one plane)

    WideSamples wide{};
    // JPEG pages: the JPEGTables stream (0 bytes: none), the YCbCr
    // subsampling (luma samples across and down per chroma sample), the
    // colour form hosts are told and, for a multi-scan first stream, the
    // bytes its coefficients take.
    uint32_t jpegTablesAt = 0, jpegTablesBytes = 0;
    int32_t subsampling[2] = {2, 2};
    int32_t colourForm = SRC_COLOUR_AS_PHOTOMETRIC;
    uint32_t jpegBufferBytes = 0;
    OldJpegEntries oldJpeg{};

    // Delivery, set by a description that succeeds.
    int32_t bitsPerPixel = 1;   // 1, 4, 8 or 24
    PixelLayout layout = PixelLayout::AsStored;
    int32_t imageType = 0;      // SrcImageType
    int32_t rowBytes = 0;       // one delivered row
    int32_t storedRowBytes = 0; // one stored row (of one plane)

    // Repairs made to the directory as libtiff makes them (a repeated entry
    // ignored, a tiled page's arrays taken from the strip entries, ...).
    int32_t directoryWarnings = 0;

    // A refusal: the tag whose entry failed or kPageRefused, with the reason.
    int32_t dirError = 0;
    int32_t refusal = SRC_REFUSAL_NONE;
    int32_t refusalValue = 0;
};

// The delivered page: a quarter-turned page's width is its stored height
// and the other way round; its rows are stored columns.
inline int32_t shownWidth(const PageDescription &p) { return p.quarterTurn != 0 ? p.height : p.width; }
inline int32_t shownHeight(const PageDescription &p) { return p.quarterTurn != 0 ? p.width : p.height; }
inline int32_t shownRowBytes(const PageDescription &p) {
    return p.quarterTurn != 0 ? int32_t((int64_t(p.height) * p.bitsPerPixel + 7) / 8) : p.rowBytes;
}

// Strips (or tiles) of each plane: every plane has as many as the rows need.
inline int32_t segmentsPerPlane(const PageDescription &p) {
    if (p.tiled) return p.tilesAcross * p.tilesDown;
    return p.height / p.rowsPerStrip + (p.height % p.rowsPerStrip != 0 ? 1 : 0);
}

// Interprets the `count` entries of one directory (raw, in the file's byte
// order) into `page`, the strip table's arrays and the ColorMap's place;
// `scratch` (kScratchBytes) takes the values staged from the file.  False
// refuses the page; page.dirError and page.refusal say why.
inline constexpr uint32_t kScratchBytes = 20480;
bool describePage(PageDescription &page, StripTable &strips, ColourMapRef &map, const uint8_t *entries,
                  int32_t count, FileReader &file, uint8_t *scratch);

// The page's colour table: its ColorMap, or a grey ramp in the direction
// the photometric interpretation asks for; none for RGB.  False when the
// palette cannot be made or its colours cannot be read (page.refusal says
// which); *palette then holds whatever was made, for the caller to release.
bool buildPalette(PageDescription &page, const ColourMapRef &map, FileReader &file, SrcServices *services,
                  uint8_t *scratch, SrcPalette **palette);

// A 16-bit palette page's colours (page.wide.colours, 3 bytes for each of the
// 65536 indices: the high bytes of its ColorMap's reds, greens and blues;
// indices past the map black), read through `scratch` (kScratchBytes); true
// for other pages.  False when the block cannot be made or the map read
// (page.refusal says which); the block, if made, is then the caller's to
// release.
bool buildWideColours(PageDescription &page, FileReader &file, SrcServices *services, uint8_t *scratch);

} // namespace tifsrc
