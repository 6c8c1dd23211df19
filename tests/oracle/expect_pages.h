// The checks that a delivered page is what libtiff decodes: its bytes, and
// its colours as libtiff's RGBA interface shows them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "libtiff_pages.h"

namespace oracle {

// Every delivered byte equals libtiff's; a failure names the first row and
// byte that differ.
inline void expectPixels(const refhost::DeliveredPage &page, const OraclePage &want) {
    if (page.pixels.size() != want.rows.size()) {
        ADD_FAILURE() << "delivered " << page.pixels.size() << " bytes, libtiff " << want.rows.size();
        return;
    }
    const auto diff = std::mismatch(page.pixels.begin(), page.pixels.end(), want.rows.begin());
    const long at = long(diff.first - page.pixels.begin()), row = std::max(1, want.rowBytes);
    EXPECT_TRUE(diff.first == page.pixels.end())
        << "pixels differ from libtiff's first in row " << at / row << " at byte " << at % row;
}

// Whether libtiff's RGBA interface refuses directory `dir`: it reads no grey
// of fewer than 8 bits beside further samples (an alpha sample).
inline bool rgbaRefuses(TIFF *tif, tdir_t dir) {
    uint16_t photometric = 0, bits = 1, samples = 1;
    if (!TIFFSetDirectory(tif, dir)) return false;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    return grey && bits < 8 && samples > 1;
}

// The delivered colours equal libtiff's RGBA image of directory `dir`.  An
// empty RGBA image fails, unless the interface refuses such pages
// (rgbaRefuses): then there is nothing to compare.
inline void expectRgbaColours(const refhost::DeliveredPage &page, TIFF *tif, tdir_t dir) {
    const std::vector<uint8_t> rgba = rgbaColours(tif, dir);
    if (rgba.empty()) {
        if (!rgbaRefuses(tif, dir)) ADD_FAILURE() << "libtiff's RGBA interface read nothing of directory " << dir;
        return;
    }
    const std::vector<uint8_t> shown = shownColours(page);
    if (shown == rgba) return;
    if (shown.size() != rgba.size()) {
        ADD_FAILURE() << "colours of " << shown.size() / 3 << " pixels, libtiff's RGBA image " << rgba.size() / 3;
        return;
    }
    const size_t at = size_t(std::mismatch(shown.begin(), shown.end(), rgba.begin()).first - shown.begin());
    ADD_FAILURE() << "colours differ from libtiff's RGBA image first at pixel " << at / 3 << ": " << int(shown[at])
                  << " for " << int(rgba[at]);
}

} // namespace oracle
