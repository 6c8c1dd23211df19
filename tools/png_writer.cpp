#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

constexpr uint32_t kPngMaxSide = 0x7FFFFFFFu;

size_t pngRowBytes(const PngLayout &l) {
    return l.bitsPerPixel == 24 ? 3 * size_t(l.width) : (size_t(l.width) * size_t(l.bitsPerPixel) + 7) / 8;
}

// What libpng and the file said when writing failed.
struct Failure {
    std::FILE *out = nullptr;
    std::string message;
    int writeErrno = 0;
};

void onError(png_structp png, png_const_charp message) {
    static_cast<Failure *>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void onWrite(png_structp png, png_bytep data, png_size_t n) {
    auto *f = static_cast<Failure *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, n, f->out) != n) {
        f->writeErrno = errno != 0 ? errno : EIO;
        png_error(png, "write error");
    }
}

void onFlush(png_structp png) { std::fflush(static_cast<Failure *>(png_get_io_ptr(png))->out); }

// The calls that may leave by longjmp; they own nothing.
bool writeHeader(png_structp png, png_infop info, const PngLayout &l, png_colorp palette, int colours) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, kPngMaxSide, kPngMaxSide);
    const int depth = l.bitsPerPixel == 24 ? 8 : l.bitsPerPixel;
    const int type = l.bitsPerPixel == 24 ? PNG_COLOR_TYPE_RGB : colours > 0 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png, info, png_uint_32(l.width), png_uint_32(l.height), depth, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, colours);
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

void closeFile(std::FILE *f) {
    if (f != nullptr) std::fclose(f);
}

} // namespace

struct PngWriter::State {
    PngLayout layout;
    Failure failure;
    png_structp png = nullptr;
    png_infop info = nullptr;
    size_t rowBytes = 0;
    // A bottom-up page's rows, at their index: in memory or in a file.
    std::vector<uint8_t> held;
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> heldFile{nullptr, closeFile};
    MemoryBudget::Account *budget = nullptr;
    size_t budgeted = 0; // bytes of `held` taken from the budget

    ~State() {
        png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
        if (budgeted > 0) budget->give(budgeted);
    }

    // Whether the page's rows may be held in memory.
    bool holdsInMemory(size_t pageBytes) {
        if (pageBytes > kHeldInMemory) return false;
        if (budget == nullptr) return true;
        if (!budget->tryTake(pageBytes)) return false;
        budgeted = pageBytes;
        return true;
    }

    std::string why() const {
        if (failure.writeErrno != 0) return std::strerror(failure.writeErrno);
        return failure.message.empty() ? "write error" : failure.message;
    }

    bool hold(int32_t index, const uint8_t *bytes, std::string *error) {
        const size_t at = size_t(index) * rowBytes;
        if (!heldFile) {
            std::memcpy(held.data() + at, bytes, rowBytes);
            return true;
        }
        if (fseeko(heldFile.get(), off_t(at), SEEK_SET) != 0 || std::fwrite(bytes, 1, rowBytes, heldFile.get()) != rowBytes) {
            *error = std::string("cannot hold the page's rows: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    bool writeHeld(std::string *error) {
        if (heldFile && (std::fflush(heldFile.get()) != 0 || fseeko(heldFile.get(), 0, SEEK_SET) != 0)) {
            *error = std::string("cannot hold the page's rows: ") + std::strerror(errno);
            return false;
        }
        std::vector<uint8_t> row(heldFile ? rowBytes : 0);
        for (int32_t r = 0; r < layout.height; ++r) {
            const uint8_t *bytes = held.data() + size_t(r) * rowBytes;
            if (heldFile) {
                if (std::fread(row.data(), 1, rowBytes, heldFile.get()) != rowBytes) {
                    *error = "cannot read back the page's rows";
                    return false;
                }
                bytes = row.data();
            }
            if (!writeRow(png, bytes)) {
                *error = why();
                return false;
            }
        }
        return true;
    }
};

PngWriter::PngWriter() : state_(new State) {}
PngWriter::~PngWriter() = default;

std::string PngWriter::refusal(const PngLayout &l) {
    const int bpp = l.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return "PNG has no form for " + std::to_string(bpp) + " bits per pixel";
    if (l.width <= 0 || l.height <= 0)
        return "the page is empty (" + std::to_string(l.width) + " x " + std::to_string(l.height) + ")";
    if (uint32_t(l.width) > kPngMaxSide || uint32_t(l.height) > kPngMaxSide) return "the page is larger than PNG allows";
    return "";
}

void PngWriter::useBudget(MemoryBudget::Account *account) { state_->budget = account; }

bool PngWriter::begin(std::FILE *out, const PngLayout &layout, std::string *error) {
    State &s = *state_;
    *error = refusal(layout);
    if (!error->empty()) return false;
    s.layout = layout;
    s.rowBytes = pngRowBytes(layout);
    s.failure.out = out;
    // PNG allows at most 2^depth palette entries; the page's own entries
    // beyond that cannot be addressed by any pixel anyway.
    std::vector<png_color> palette;
    if (layout.bitsPerPixel != 24) {
        const size_t limit = size_t(1) << layout.bitsPerPixel;
        for (size_t i = 0; 3 * i + 2 < layout.palette.size() && i < limit; ++i)
            palette.push_back(png_color{layout.palette[3 * i], layout.palette[3 * i + 1], layout.palette[3 * i + 2]});
    }
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.failure, onError, onWarning);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (!s.png || !s.info) {
        *error = "out of memory";
        return false;
    }
    png_set_write_fn(s.png, &s.failure, onWrite, onFlush);
    if (!writeHeader(s.png, s.info, layout, palette.data(), int(palette.size()))) {
        *error = s.why();
        return false;
    }
    if (layout.topDown) return true;
    const size_t pageBytes = s.rowBytes * size_t(layout.height);
    if (pageBytes / size_t(layout.height) == s.rowBytes && s.holdsInMemory(pageBytes)) {
        s.held.assign(pageBytes, 0);
        return true;
    }
    s.heldFile.reset(std::tmpfile());
    if (!s.heldFile) *error = std::string("cannot hold the page's rows: ") + std::strerror(errno);
    return bool(s.heldFile);
}

bool PngWriter::row(int32_t index, const uint8_t *bytes, std::string *error) {
    State &s = *state_;
    if (index < 0 || index >= s.layout.height) {
        *error = "row " + std::to_string(index) + " is outside the page";
        return false;
    }
    if (!s.layout.topDown) return s.hold(index, bytes, error);
    if (writeRow(s.png, bytes)) return true;
    *error = s.why();
    return false;
}

bool PngWriter::finish(std::string *error) {
    State &s = *state_;
    if (!s.layout.topDown && !s.writeHeld(error)) return false;
    if (!writeEnd(s.png, s.info)) {
        *error = s.why();
        return false;
    }
    if (std::fflush(s.failure.out) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace cli
