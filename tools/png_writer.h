// Writing a page as a PNG row by row, as the decoder delivers the rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "memory_budget.h"

namespace cli {


struct PngLayout {
    int32_t width = 0, height = 0, bitsPerPixel = 0;
    bool topDown = true;            // false: rows come bottom row first
    std::vector<uint8_t> palette;   // 3 bytes per colour; none: a grey PNG (RGB pages have none)
    // pHYs: pixels per metre, or per unknown unit (an aspect ratio only).
    bool hasResolution = false, perMetre = false;
    uint32_t xPixels = 0, yPixels = 0;
};

// Pages whose rows come bottom row first are held until the last row came:
// in memory up to this many bytes (and while the memory budget has room for
// them), beyond it in an unnamed temporary file.
inline constexpr size_t kHeldInMemory = size_t(16) << 20;

// 1, 4 and 8 bits per pixel become palette PNGs of that depth holding the
// delivered values, with the page's palette (a grey PNG when the page has
// none); 24 bits become 8-bit RGB.  Rows of a top-down page are written as
// they come, nothing of the page held.  libpng's limits are raised to what
// PNG allows (2^31 - 1 pixels a side).  Every failure, libpng's or the
// file's (errno text), comes back as `error`.
class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter &) = delete;
    PngWriter &operator=(const PngWriter &) = delete;

    // Why a page cannot become a PNG, "" when it can.
    static std::string refusal(const PngLayout &layout);

    // The budget a held page takes its bytes from (before begin; none: no limit but kHeldInMemory).
    void useBudget(MemoryBudget::Account *account);
    bool begin(std::FILE *out, const PngLayout &layout, std::string *error);
    // Row `index` (0 = top) of the page, in the order the decoder delivers
    // them: 0, 1, ... for a top-down page, height - 1, ... 0 for a bottom-up one.
    bool row(int32_t index, const uint8_t *bytes, std::string *error);
    bool finish(std::string *error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace cli
