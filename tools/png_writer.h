// Writing a page as a PNG row by row.
#pragma once

#include <memory>
#include <vector>

#include "image_writer.h"

namespace cli {

// The PNG's form follows the page's pixels: a bilevel page becomes a 1-bit
// grey PNG, a grey ramp a grey PNG of its depth (min-is-white values
// flipped), other grey levels 8-bit grey, a palette page a palette PNG of
// its depth holding the delivered values with the page's palette, and RGB
// 8-bit RGB.  libpng's limits are raised to what PNG allows (2^31 - 1
// pixels a side).  Every failure, libpng's or the file's (errno text),
// comes back as `error`.
//
// Speed (--png-level): the default for grey and RGB pages, 1, writes a
// photograph with the Up filter and zlib's run-length matching, about five
// times as fast as libpng's default (level 6, every filter tried) for a file
// about 4% larger; 2 to 5 take the Up filter at that zlib level, 6 to 9
// every filter, and 0 stores the rows uncompressed.  Bilevel, 4-bit and
// palette pages, whose rows are few bytes and take no filter, default to
// level 6.
class PngWriter : public ImageWriter {
public:
    static constexpr int kDefaultLevel = 1; // grey and RGB
    static constexpr int kPackedLevel = 6;  // bilevel, 4-bit and palette pages
    PngWriter();
    ~PngWriter() override;

    bool begin(std::FILE *out, const ImageLayout &layout, std::string *error) override;
    bool row(const uint8_t *bytes, std::string *error) override;
    bool finish(std::string *error) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Why a page cannot become a PNG (or any image file), "" when it can.
std::string imageRefusal(int32_t width, int32_t height, int32_t bitsPerPixel);

} // namespace cli
