// The page's colour table: its ColorMap, or a grey ramp in the direction the
// photometric interpretation asks for (fax pages always start with white).
#include <cstring>

#include "directory/byte_order.h"
#include "directory/page_description.h"

namespace tifsrc {
namespace {

// Entry i of a palette begins at byte 4 + 3 * i.
inline uint8_t *paletteEntry(SrcPalette *palette, int32_t i) {
    return reinterpret_cast<uint8_t *>(palette) + 4 + 3 * i;
}

inline void setGrey(SrcPalette *palette, int32_t i, int32_t grey) {
    memset(paletteEntry(palette, i), grey, 3);
}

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

// A grey ramp over n >= 2 entries; whiteAtZero runs it from white to black.
void fillGreyRamp(SrcPalette *palette, int32_t n, bool whiteAtZero) {
    const double step = 256.0 / double(n - 1);
    setGrey(palette, 0, whiteAtZero ? 255 : 0);
    for (int32_t j = 1; j < n - 1; ++j)
        setGrey(palette, j, int32_t(double(whiteAtZero ? n - 1 - j : j) * step));
    setGrey(palette, n - 1, whiteAtZero ? 0 : 255);
}

} // namespace

int32_t buildPagePalette(TIFSrc *src, uint32_t colourMapEntries, uint32_t colourMapOffset) {
    const int32_t bits = src->bitsPerPixel;
    if (bits < 1 || bits > 8 || src->photometric == 2)
        return 1; // RGB and pages of other depths have no palette
    const int32_t pixelValues = 1 << bits;
    const int32_t mapEntries = int32_t(colourMapEntries); // at most 256
    // A ColorMap shorter than the pixel values still gives every pixel
    // value an entry: the ones it leaves out are black.
    const int32_t n = mapEntries > pixelValues ? mapEntries : pixelValues;

    SrcServices *s = src->head.services;
    SrcPalette *palette = s->createPalette(s, n);
    if (!palette)
        return 0;
    src->palette = palette; // a later failure releases it

    if (mapEntries > 0) {
        if (!stageTIFvalues(src, colourMapOffset, uint32_t(6 * mapEntries)))
            return 0;
        fillFromColourMap(palette, src->window, mapEntries, src->byteOrder);
        if (n > mapEntries)
            memset(paletteEntry(palette, mapEntries), 0, size_t(3 * (n - mapEntries)));
        return 1;
    }
    const bool fax = src->compression == 3 || src->compression == 4;
    if (src->photometric == 0 || src->photometric == -1 || (src->photometric == 1 && fax))
        fillGreyRamp(palette, n, true);
    else if (src->photometric == 1)
        fillGreyRamp(palette, n, false);
    // Palette colour without a ColorMap: the entries stay as the host made them.
    return 1;
}

} // namespace tifsrc
