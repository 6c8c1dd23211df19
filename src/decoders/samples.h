// Stored rows whose pixels carry more samples than the delivered ones (RGB
// with a fourth sample, grey with alpha): the leading samples of every
// stored pixel are kept and the rest dropped.
#pragma once

#include <cstdint>
#include <cstring>

#include "directory/page_description.h"

namespace tifsrc {

struct SampleDrop {
    int32_t pixels = 0;
    int32_t storedUnits = 0; // a stored pixel: bytes (8-bit samples) or bits
    int32_t keptUnits = 0;   // a delivered pixel, in the same units
    bool byteSamples = true;
};

inline SampleDrop sampleDropOf(const PageDescription &page) {
    const bool bytes = page.bitsPerSample % 8 == 0;
    const int32_t unit = bytes ? 8 : 1;
    return {page.width, page.storedSamples * page.bitsPerSample / unit, page.bitsPerPixel / unit, bytes};
}

// Pixels of `kept` bytes out of pixels of `stored` bytes, the two commonest
// layouts with their sizes fixed so that the loop compiles tight.
template <int32_t Kept, int32_t Stored>
inline void keepBytes(const uint8_t *in, uint8_t *out, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i, in += Stored, out += Kept) std::memcpy(out, in, Kept);
}

inline void keepBits(const SampleDrop &d, const uint8_t *in, uint8_t *out, int32_t rowBytes) {
    std::memset(out, 0, size_t(rowBytes));
    int64_t from = 0, to = 0;
    for (int32_t i = 0; i < d.pixels; ++i, from += d.storedUnits - d.keptUnits)
        for (int32_t k = 0; k < d.keptUnits; ++k, ++from, ++to)
            if ((in[from >> 3] >> (7 - (from & 7))) & 1) out[to >> 3] |= uint8_t(0x80u >> (to & 7));
}

inline void dropSamples(const SampleDrop &d, const uint8_t *in, uint8_t *out, int32_t rowBytes) {
    if (!d.byteSamples) return keepBits(d, in, out, rowBytes);
    if (d.keptUnits == 3 && d.storedUnits == 4) return keepBytes<3, 4>(in, out, d.pixels);
    if (d.keptUnits == 1 && d.storedUnits == 2) return keepBytes<1, 2>(in, out, d.pixels);
    for (int32_t i = 0; i < d.pixels; ++i) std::memcpy(out + i * d.keptUnits, in + size_t(i) * d.storedUnits, size_t(d.keptUnits));
}

} // namespace tifsrc
