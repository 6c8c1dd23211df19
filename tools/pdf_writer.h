// Writing pages into a PDF, one page image a page, each page as large as
// the image at its resolution so that fax pages keep their aspect.  A
// page's rows come top row first and go into its image stream as they come
// (through an unnamed temporary file, so that a page can still be left out
// when its last row came); the file is whole after finish().
//
// The images: a bilevel page as CCITT Group 4 (K -1), the smallest lossless
// form, which every PDF reader decodes; a grey ramp as DeviceGray of its
// depth (min-is-white values flipped, so that extracted images and
// rendered pages agree); other grey levels and
// palettes as Indexed colours holding the delivered values; RGB as
// DeviceRGB.  Grey, palette and RGB images are Flate (zlib), with PNG
// predictors chosen row by row at 8 bits per sample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pixel_form.h"

namespace cli {

struct PdfPage {
    int32_t width = 0, height = 0;
    PixelForm form;
    double xDpi = 72, yDpi = 72; // pixels per inch across and down
    int level = kDefaultLevel;   // zlib level of Flate images
    static constexpr int kDefaultLevel = 6;
};

class PdfWriter {
public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter &) = delete;
    PdfWriter &operator=(const PdfWriter &) = delete;

    bool begin(std::FILE *out, std::string *error);
    bool beginPage(const PdfPage &page, std::string *error);
    bool row(const uint8_t *bytes, std::string *error);
    // The page's image, placed in the file when `keep`, or left out.
    bool endPage(bool keep, std::string *error);
    bool finish(std::string *error);
    int pages() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace cli
