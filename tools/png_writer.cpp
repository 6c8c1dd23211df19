/*
 * Writes one page as a PNG through libpng and turns libpng's jumps on error into a false result
 * with a text. begin() chooses the colour type and depth, creates libpng's structures and writes
 * the header; row() converts and writes; finish() ends the image and flushes the stream. The
 * libpng calls that run under a jump target sit in small helper functions, while the callbacks
 * leave the cause of a failure in a Failure that State::why() reads afterwards.
 */
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

constexpr uint32_t kPngMaxSide = 0x7FFFFFFFu;

// What libpng and the file said when writing failed.
struct Failure {
    std::FILE *out = nullptr;
    std::string message;
    int writeErrno = 0;
};

void onError(png_structp png, png_const_charp message) {
    static_cast<Failure *>(png_get_error_ptr(png))->message = message;
    // An error handler must not return to libpng. The jump lands in whichever of writeHeader(),
    // writeRow() or writeEnd() is running, so the message has to be stored first.
    png_longjmp(png, 1);
}

// Takes the place of libpng's default handler, which prints warnings to standard error.
void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t n) {
    auto *f = static_cast<Failure *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, n, f->out) != n) {
        // Saved at once, before later calls can change errno. png_error() then goes through
        // onError() and does not come back.
        f->writeErrno = errno != 0 ? errno : EIO;
        png_error(png, "write error");
    }
}

void onFlush(png_structp png) { std::fflush(static_cast<Failure *>(png_get_io_ptr(png))->out); }

// The PNG's colour type and depth for the page's pixels.
struct PngForm {
    int type = PNG_COLOR_TYPE_PALETTE, depth = 8;
    bool convert = false; // rows go through the pixel form first
};

PngForm pngFormOf(const PixelForm &f) {
    switch (f.kind) {
    case PixelKind::Rgb: return {PNG_COLOR_TYPE_RGB, 8, false};
    case PixelKind::Bilevel:
    // Below 8 bits rows are converted even when not inverted, because toBlackZero() also clears
    // the padding bits of the last byte.
    case PixelKind::Grey: return {PNG_COLOR_TYPE_GRAY, f.bits, f.inverted || f.bits < 8};
    case PixelKind::GreyMap: return {PNG_COLOR_TYPE_GRAY, 8, true};
    case PixelKind::Palette: break;
    }
    return {PNG_COLOR_TYPE_PALETTE, f.bits, false};
}

// Compression: zlib's level, and the filters that pay at it.  Filters work
// on whole bytes, so below 8 bits a pixel (and on palette indices) there
// are none.  At level 1 photographs and scans take the Up filter and zlib's
// run-length matching, several times as fast as libpng's default (level 6,
// every filter tried) for files a few percent larger; from 6 on every
// filter is tried row by row.
void setCompression(png_structp png, const PngForm &form, int level) {
    const bool wholeBytes = form.depth >= 8 && form.type != PNG_COLOR_TYPE_PALETTE;
    png_set_compression_level(png, level);
    png_set_compression_mem_level(png, 9);
    // This size also bounds the IDAT chunks, here 128 KiB.
    png_set_compression_buffer_size(png, 1 << 17);
    if (level == 1 && wholeBytes) png_set_compression_strategy(png, Z_RLE);
    if (level == 0 || !wholeBytes) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    else if (level < 6) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    else png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
}

// The calls that may leave by longjmp; they own nothing.
bool writeHeader(png_structp png, png_infop info, const ImageLayout &l, const PngForm &form, png_colorp palette,
                 int colours) {
    // The jump target must belong to a function that is still running, so each helper sets its own
    // before calling libpng. Objects with destructors stay in the callers, as a longjmp would skip
    // them.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    const bool wholeBytes = form.depth >= 8 && form.type != PNG_COLOR_TYPE_PALETTE;
    // A negative pngLevel asks for the default, which depends on whether the samples are whole
    // bytes.
    setCompression(png, form, l.pngLevel >= 0 ? l.pngLevel : wholeBytes ? PngWriter::kDefaultLevel : PngWriter::kPackedLevel);
    png_set_IHDR(png, info, png_uint_32(l.width), png_uint_32(l.height), form.depth, form.type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (form.type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, colours);
    // With an unknown unit a PNG reader learns just the shape of the pixels, not their size.
    if (l.hasResolution)
        png_set_pHYs(png, info, l.xPixels, l.yPixels, l.perMetre ? PNG_RESOLUTION_METER : PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    return true;
}

bool writeRow(png_structp png, const uint8_t *row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool writeEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

} // namespace

std::string imageRefusal(int32_t width, int32_t height, int32_t bpp) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return "no output form for " + std::to_string(bpp) + " bits per pixel";
    if (width <= 0 || height <= 0) return "the page is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    if (uint32_t(width) > kPngMaxSide || uint32_t(height) > kPngMaxSide) return "the page is larger than PNG allows";
    return "";
}

struct PngWriter::State {
    ImageLayout layout;
    PngForm form;
    Failure failure;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> converted;

    // Also runs when begin() stopped halfway or was not called, when either pointer may still be
    // null.
    ~State() { png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr); }

    std::string why() const {
        // The system's reason goes first: after a failed write libpng's message would say no more
        // than "write error".
        if (failure.writeErrno != 0) return std::strerror(failure.writeErrno);
        return failure.message.empty() ? "write error" : failure.message;
    }

    // Returns the caller's own row when nothing has to change, else `converted`, which the next
    // call overwrites.
    const uint8_t *convert(const uint8_t *row) {
        if (!form.convert) return row;
        const PixelForm &f = layout.form;
        // GreyMap pages become one grey byte a pixel at whatever depth they came; ramps keep their
        // depth and go through toBlackZero().
        if (form.depth == 8 && f.bits != 8) f.toGrey8(row, converted.data());
        else if (f.kind == PixelKind::GreyMap) f.toGrey8(row, converted.data());
        else f.toBlackZero(row, converted.data());
        return converted.data();
    }
};

PngWriter::PngWriter() : state_(new State) {}
PngWriter::~PngWriter() = default;

bool PngWriter::begin(std::FILE *out, const ImageLayout &layout, std::string *error) {
    State &s = *state_;
    *error = imageRefusal(layout.width, layout.height, layout.form.bits);
    // A refused page leaves the stream untouched.
    if (!error->empty()) return false;
    s.layout = layout;
    s.form = pngFormOf(layout.form);
    s.failure.out = out;
    // One byte a pixel at depth 8, else the packed row: 10 pixels at 1 bit take 2 bytes.
    if (s.form.convert) s.converted.assign(s.form.depth == 8 ? size_t(layout.width) : layout.form.rowBytes(), 0);
    std::vector<png_color> palette;
    if (s.form.type == PNG_COLOR_TYPE_PALETTE) {
        const std::vector<uint8_t> &p = layout.form.palette;
        for (size_t i = 0; 3 * i + 2 < p.size(); ++i) palette.push_back(png_color{p[3 * i], p[3 * i + 1], p[3 * i + 2]});
    }
    // libpng keeps the address of `failure`, which stays put because State lives on the heap for
    // as long as the writer does.
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.failure, onError, onWarning);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (!s.png || !s.info) {
        *error = "out of memory";
        return false;
    }
    png_set_write_fn(s.png, &s.failure, onWrite, onFlush);
    if (!writeHeader(s.png, s.info, layout, s.form, palette.data(), int(palette.size()))) {
        *error = s.why();
        return false;
    }
    return true;
}

bool PngWriter::row(const uint8_t *bytes, std::string *error) {
    State &s = *state_;
    const uint8_t *out = s.convert(bytes);
    // A repeat of 2 writes each row twice, doubling the image's height; the height in the header
    // must count the repeated rows.
    for (int32_t i = 0; i < s.layout.repeat; ++i)
        if (!writeRow(s.png, out)) {
            *error = s.why();
            return false;
        }
    return true;
}

bool PngWriter::finish(std::string *error) {
    State &s = *state_;
    if (!writeEnd(s.png, s.info)) {
        *error = s.why();
        return false;
    }
    // Bytes still buffered by stdio can fail as late as this, for example on a full disk.
    if (std::fflush(s.failure.out) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace cli
