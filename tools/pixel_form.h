// What a delivered page's pixels are, read from its bits per pixel and its
// palette, and the row conversions the writers need.  At 1, 4 and 8 bits a
// pixel is an index into the page's palette; a palette whose colours are
// the grey levels 0 to 255 spaced evenly (ascending or descending) is a
// grey ramp, written by every format as grey without a palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cli {

enum class PixelKind {
    Bilevel, // 1 bit, black and white
    Grey,    // a grey ramp of 4 or 8 bits
    GreyMap, // grey levels that are no even ramp (written as 8-bit grey)
    Palette, // colours
    Rgb      // 24 bits
};

struct PixelForm {
    PixelKind kind = PixelKind::Palette;
    int bits = 8;                   // bits per pixel as delivered
    int width = 0;
    bool inverted = false;          // a ramp from white down to black (min-is-white)
    std::vector<uint8_t> palette;   // 3 bytes a colour, 2^bits colours (black where the page has none)

    // A page the plug-in delivers as a palette page stays one, whatever its
    // colours (its values are indices the user may want kept).
    static PixelForm of(int bitsPerPixel, int width, const std::vector<uint8_t> &palette, bool palettePage = false);
    bool grey() const { return kind == PixelKind::Bilevel || kind == PixelKind::Grey || kind == PixelKind::GreyMap; }
    size_t rowBytes() const { return (size_t(width) * size_t(bits) + 7) / 8; }
    // The colour of pixel x of a delivered row.
    void colourAt(const uint8_t *row, int x, uint8_t rgb[3]) const;

    // Rows in other forms; `out` holds what the form needs.
    // A grey ramp's values with 0 black: inverted ones flipped, the bits past
    // the last pixel 0.
    void toBlackZero(const uint8_t *row, uint8_t *out) const;
    // 1 bit, 1 black (PBM): a bilevel row.
    void toBlackOne(const uint8_t *row, uint8_t *out) const;
    // 8-bit grey, a byte a pixel (grey forms only).
    void toGrey8(const uint8_t *row, uint8_t *out) const;
    // RGB, 3 bytes a pixel.
    void toRgb(const uint8_t *row, uint8_t *out) const;
    // One byte a pixel, 1 black, 0 white (the CCITT encoder's rows): a bilevel row.
    void toRuns(const uint8_t *row, uint8_t *out) const;

private:
    int indexAt(const uint8_t *row, int x) const;
};

} // namespace cli
