/*
 * Classifies a page's pixels once, in of(), and converts its rows by that verdict. of() brings the
 * palette to its full size, so the conversions can look up whatever index a pixel holds without a
 * range check. It also sets `inverted`, by which toBlackZero(), toBlackOne() and toRuns() choose
 * the polarity of their output.
 */
#include "pixel_form.h"

#include <cstring>

namespace cli {

namespace {

// Level i of an even ramp of n levels from black to white.
uint8_t rampLevel(size_t i, size_t n) { return uint8_t(i * 255 / (n - 1)); }

// Compares the red bytes alone, so the caller must already know that all three are equal. For 16
// colours the levels step by 17: 0, 17, 34, up to 255.
bool isRamp(const std::vector<uint8_t> &p, size_t colours, bool descending) {
    for (size_t i = 0; i < colours; ++i)
        if (p[3 * i] != rampLevel(descending ? colours - 1 - i : i, colours)) return false;
    return true;
}

// The mask of the bits of a row's last byte that hold pixels.
uint8_t lastByteMask(int width, int bits) {
    const int used = int((size_t(width) * size_t(bits)) % 8);
    // Ten pixels at 1 bit use 2 bits of the second byte: 0xFF00 >> 2 is 0x3FC0, cut to 0xC0.
    return used == 0 ? 0xFF : uint8_t(0xFF00 >> used);
}

} // namespace

PixelForm PixelForm::of(int bitsPerPixel, int width, const std::vector<uint8_t> &palette, bool palettePage) {
    PixelForm f;
    f.bits = bitsPerPixel;
    f.width = width;
    if (bitsPerPixel == 24) {
        f.kind = PixelKind::Rgb;
        return f;
    }
    const size_t colours = size_t(1) << bitsPerPixel;
    f.palette = palette;
    // Missing colours become black and surplus ones are dropped.
    f.palette.resize(3 * colours, 0);
    bool grey = !palettePage;
    for (size_t i = 0; i < colours && grey; ++i)
        grey = f.palette[3 * i] == f.palette[3 * i + 1] && f.palette[3 * i] == f.palette[3 * i + 2];
    if (!grey) return f;
    f.kind = PixelKind::GreyMap;
    // The descending test runs only when the ascending one fails, and its result is what
    // `inverted` keeps.
    if (isRamp(f.palette, colours, false) || (f.inverted = isRamp(f.palette, colours, true)))
        f.kind = bitsPerPixel == 1 ? PixelKind::Bilevel : PixelKind::Grey;
    return f;
}

int PixelForm::indexAt(const uint8_t *row, int x) const {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Two pixels share a byte, the left one in the high half.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default: return row[x];
    }
}

void PixelForm::colourAt(const uint8_t *row, int x, uint8_t rgb[3]) const {
    if (bits == 24) return void(std::memcpy(rgb, row + 3 * size_t(x), 3));
    std::memcpy(rgb, palette.data() + 3 * size_t(indexAt(row, x)), 3);
}

void PixelForm::toBlackZero(const uint8_t *row, uint8_t *out) const {
    const size_t n = rowBytes();
    const uint8_t flip = inverted ? 0xFF : 0x00;
    for (size_t i = 0; i < n; ++i) out[i] = row[i] ^ flip;
    // Must follow the flip, which would turn zero padding bits into ones.
    if (n > 0) out[n - 1] &= lastByteMask(width, bits);
}

void PixelForm::toBlackOne(const uint8_t *row, uint8_t *out) const {
    const size_t n = rowBytes();
    const uint8_t flip = inverted ? 0x00 : 0xFF;
    for (size_t i = 0; i < n; ++i) out[i] = row[i] ^ flip;
    if (n > 0) out[n - 1] &= lastByteMask(width, bits);
}

void PixelForm::toGrey8(const uint8_t *row, uint8_t *out) const {
    if (bits == 8) {
        for (int x = 0; x < width; ++x) out[x] = palette[3 * size_t(row[x])];
        return;
    }
    for (int x = 0; x < width; ++x) out[x] = palette[3 * size_t(indexAt(row, x))];
}

void PixelForm::toRgb(const uint8_t *row, uint8_t *out) const {
    if (bits == 24) return void(std::memcpy(out, row, 3 * size_t(width)));
    for (int x = 0; x < width; ++x) std::memcpy(out + 3 * size_t(x), palette.data() + 3 * size_t(indexAt(row, x)), 3);
}

void PixelForm::toRuns(const uint8_t *row, uint8_t *out) const {
    const uint8_t black = inverted ? 1 : 0;
    // In an inverted ramp index 1 is the black one; the comparison yields 1 for black either way.
    for (int x = 0; x < width; ++x) out[x] = uint8_t(((row[x >> 3] >> (7 - (x & 7))) & 1) == black);
}

} // namespace cli
