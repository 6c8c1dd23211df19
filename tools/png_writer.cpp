#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace cli {

namespace {

struct PngFailure {
    std::string message;
};

void onPngError(png_structp png, png_const_charp message) {
    static_cast<PngFailure *>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// The parts of writing that may longjmp; kept free of objects with destructors.
bool writeRows(std::FILE *file, png_structp png, png_infop info, const refhost::DeliveredPage &page,
               png_colorp palette, int paletteSize, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    const int depth = page.bitsPerPixel == 24 ? 8 : page.bitsPerPixel;
    const int colourType = page.bitsPerPixel == 24 ? PNG_COLOR_TYPE_RGB
                           : paletteSize > 0      ? PNG_COLOR_TYPE_PALETTE
                                                  : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, png_uint_32(page.width), png_uint_32(page.height), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, paletteSize);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace

bool writePng(const std::string &path, const refhost::DeliveredPage &page, std::string *error) {
    const int bpp = page.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
        *error = "PNG has no form for " + std::to_string(bpp) + " bits per pixel";
        return false;
    }
    if (page.width <= 0 || page.height <= 0) {
        *error = "the page is empty (" + std::to_string(page.width) + " x " + std::to_string(page.height) + ")";
        return false;
    }
    const uint64_t needed = (uint64_t(page.width) * uint64_t(bpp) + 7) / 8;
    if (uint64_t(page.rowBytes) < needed || page.pixels.size() < size_t(page.rowBytes) * size_t(page.height)) {
        *error = "the page's rows are shorter than its width";
        return false;
    }
    // PNG allows at most 2^depth palette entries; the page's own entries
    // beyond that cannot be addressed by any pixel anyway.
    std::vector<png_color> palette;
    if (bpp != 24) {
        const size_t limit = size_t(1) << bpp;
        for (size_t i = 0; i < size_t(page.paletteSize) && i < limit; ++i)
            palette.push_back(png_color{page.palette[3 * i], page.palette[3 * i + 1], page.palette[3 * i + 2]});
    }
    std::vector<png_bytep> rows(size_t(page.height));
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = const_cast<png_bytep>(page.pixels.data() + r * size_t(page.rowBytes));

    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info &&
              writeRows(file, png, info, page, palette.data(), int(palette.size()), rows.data());
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) *error = failure.message.empty() ? "write error" : failure.message;
    return ok;
}

} // namespace cli
