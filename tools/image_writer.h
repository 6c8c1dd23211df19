// The writers of one page image (PNG, PBM/PGM/PPM): each takes the page's
// rows top row first, as the convert command hands them on, and writes
// them as they come.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pixel_form.h"

namespace cli {

struct ImageLayout {
    int32_t width = 0, height = 0; // height: rows the writer is given (each delivered row `repeat` times)
    PixelForm form;
    int32_t repeat = 1;            // --square: each delivered row this many times
    // pHYs: pixels per metre, or per unknown unit (an aspect ratio only).
    bool hasResolution = false, perMetre = false;
    uint32_t xPixels = 0, yPixels = 0;
    int pngLevel = -1;             // zlib level 0-9; -1: the writer's default
};

class ImageWriter {
public:
    virtual ~ImageWriter() = default;
    virtual bool begin(std::FILE *out, const ImageLayout &layout, std::string *error) = 0;
    // One delivered row (top row first); written `repeat` times.
    virtual bool row(const uint8_t *bytes, std::string *error) = 0;
    virtual bool finish(std::string *error) = 0;
};

} // namespace cli
