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

// A ColorMap as the entry gives it: its colours are read after the entry loop.
struct ColourMapRef {
    uint32_t entries = 0; // colours (count / 3)
    uint32_t at = 0;      // offset of the red values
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
    uint32_t t4Options = 0;
    bool t4OptionsSeen = false;
    bool fillOrderReversed = false;
    bool bottomUp = false;      // orientation 4: the first stored row is the bottom row
    int32_t rowsPerStrip = -1;  // after completion: rows of each strip, the height when the page is one strip
    double xResolution = -1.0;  // pixels per inch after completion
    double yResolution = -1.0;
    int32_t resolutionUnit = kResolutionInch;
    bool bigEndian = false;           // the file's byte order
    bool horizontalPredictor = false; // Predictor 2 applies to the stored rows

    // Delivery, set by a description that succeeds.
    int32_t bitsPerPixel = 1;   // 1, 4, 8 or 24
    int32_t imageType = 0;      // SrcImageType
    int32_t rowBytes = 0;       // one delivered row
    int32_t storedRowBytes = 0; // one stored row

    // A refusal: the tag whose entry failed or kPageRefused, with the reason.
    int32_t dirError = 0;
    int32_t refusal = SRC_REFUSAL_NONE;
    int32_t refusalValue = 0;

    // A stored pixel carries samples beyond the delivered ones (RGB with a
    // fourth sample, grey with alpha): they are dropped.
    bool hasExtraSamples() const { return storedSamples * bitsPerSample > bitsPerPixel; }
};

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

} // namespace tifsrc
