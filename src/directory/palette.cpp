// The page's colour table: its ColorMap, or a grey ramp in the direction the
// photometric interpretation asks for, on fax pages as on any other.
#include <cstring>

#include "directory/page_description.h"

namespace tifsrc {
namespace {

// Entry i of a palette begins at byte 4 + 3 * i.
inline uint8_t *paletteEntry(SrcPalette *palette, int32_t i) {
    return reinterpret_cast<uint8_t *>(palette) + 4 + 3 * i;
}

inline void setGrey(SrcPalette *palette, int32_t i, int32_t grey) { std::memset(paletteEntry(palette, i), grey, 3); }

// The ColorMap's three tables of SHORTs (reds, greens, blues) give each entry
// the high byte of its colour values.
void fillFromColourMap(SrcPalette *palette, const uint8_t *map, int32_t entries, char byteOrder) {
    const int32_t high = byteOrder == 'I' ? 1 : 0;
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t *rgb = paletteEntry(palette, i);
        rgb[0] = map[2 * i + high];
        rgb[1] = map[2 * (entries + i) + high];
        rgb[2] = map[2 * (2 * entries + i) + high];
    }
}

// A grey ramp over the first n >= 2 entries; whiteAtZero runs it from white
// to black.
void fillGreyRamp(SrcPalette *palette, int32_t n, bool whiteAtZero) {
    const double step = 256.0 / double(n - 1);
    setGrey(palette, 0, whiteAtZero ? 255 : 0);
    for (int32_t j = 1; j < n - 1; ++j) setGrey(palette, j, int32_t(double(whiteAtZero ? n - 1 - j : j) * step));
    setGrey(palette, n - 1, whiteAtZero ? 0 : 255);
}

} // namespace

bool buildPalette(PageDescription &page, const ColourMapRef &map, FileReader &file, SrcServices *services,
                  uint8_t *scratch, SrcPalette **palette) {
    *palette = nullptr;
    if (page.imageType == SRC_IMAGE_RGB) return true;
    const int32_t pixelValues = 1 << page.bitsPerPixel;
    const int32_t mapEntries = int32_t(map.entries); // at most 256
    // A ColorMap shorter than the pixel values still gives every pixel value
    // an entry: the ones it leaves out are black.
    const int32_t n = mapEntries > pixelValues ? mapEntries : pixelValues;
    *palette = services->createPalette(services, n);
    if (*palette == nullptr) {
        page.refusal = SRC_REFUSAL_MEMORY;
        return false;
    }
    if (mapEntries > 0) {
        if (!file.readAt(map.at, scratch, 6 * mapEntries)) {
            page.refusal = SRC_REFUSAL_STREAM;
            return false;
        }
        fillFromColourMap(*palette, scratch, mapEntries, file.byteOrder);
        if (n > mapEntries) std::memset(paletteEntry(*palette, mapEntries), 0, size_t(3 * (n - mapEntries)));
        return true;
    }
    // Palette pages without a ColorMap are refused before this.  A fax page
    // of black-is-zero is shown as libtiff shows it: its coded black runs
    // (1 bits) white.
    const bool whiteAtZero = page.photometric == Photometric::WhiteIsZero;
    // The ramp has a level for every stored value (2-bit pages: 4 of the 16
    // entries, the rest black; 16-bit pages: one for each delivered value).
    const int32_t levels = page.bitsPerSample < page.bitsPerPixel ? 1 << page.bitsPerSample : n;
    fillGreyRamp(*palette, levels, whiteAtZero);
    if (n > levels) std::memset(paletteEntry(*palette, levels), 0, size_t(3 * (n - levels)));
    return true;
}

} // namespace tifsrc
