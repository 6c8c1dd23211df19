// libtiff as the oracle: writes generated pictures to TIFF files and reads
// the pages of a file as the plug-in must deliver them (rows top first,
// flipped for bottom-up pages, samples the plug-in does not deliver dropped).
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference_host.h"

namespace oracle {

// libtiff's messages would only clutter the test output; failures show as results.
inline void quietLibtiff() {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

// A temporary file that libtiff writes; bytes() reads it back.
class TempTiff {
public:
    explicit TempTiff(char byteOrder) {
        const char *dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : P_tmpdir) + "/tifsrc-oracle-XXXXXX";
        const int fd = mkstemp(name.data());
        path_ = name;
        if (fd >= 0) close(fd);
        tif_ = TIFFOpen(path_.c_str(), byteOrder == 'M' ? "wb" : "wl");
    }
    ~TempTiff() {
        if (tif_) TIFFClose(tif_);
        std::remove(path_.c_str());
    }
    TIFF *tif() { return tif_; }
    std::vector<uint8_t> bytes() {
        if (tif_) TIFFClose(tif_);
        tif_ = nullptr;
        return refhost::readFileBytes(path_);
    }

private:
    std::string path_;
    TIFF *tif_ = nullptr;
};

// One page as libtiff decodes it, in the form the plug-in delivers.
struct OraclePage {
    bool decoded = false;
    std::string why; // when not decoded
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, photometric = 0, bitsPerSample = 0, samples = 0, orientation = 1;
    int32_t rowBytes = 0;       // delivered row
    std::vector<uint8_t> rows;  // height * rowBytes, top row first
    std::vector<uint8_t> colormap; // 3 bytes per colour (high bytes), photometric 3 only
};

// Keeps the first `kept` samples of each stored pixel of `samples`.
inline std::vector<uint8_t> dropSamples(const std::vector<uint8_t> &stored, uint32_t width, int bits, int samples,
                                        int kept) {
    const int32_t outBytes = int32_t((uint64_t(width) * bits * kept + 7) / 8);
    std::vector<uint8_t> out(size_t(outBytes), 0);
    uint64_t outBit = 0;
    for (uint32_t x = 0; x < width; ++x)
        for (int s = 0; s < kept; ++s)
            for (int b = 0; b < bits; ++b, ++outBit) {
                const uint64_t inBit = (uint64_t(x) * samples + s) * bits + b;
                if ((stored[inBit / 8] >> (7 - inBit % 8)) & 1) out[outBit / 8] |= uint8_t(0x80 >> (outBit % 8));
            }
    return out;
}

// Reads directory `index` with libtiff; `delivered` is the number of samples
// per pixel the plug-in delivers (3 for RGB, 1 otherwise).
inline OraclePage readPage(TIFF *tif, tdir_t index) {
    OraclePage p;
    if (!TIFFSetDirectory(tif, index)) {
        p.why = "no such directory";
        return p;
    }
    uint16_t planar = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric)) p.photometric = 0;
    if (TIFFIsTiled(tif) || planar != 1) {
        p.why = "tiled or planar";
        return p;
    }
    const int kept = p.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (p.samples < kept) {
        p.why = "fewer samples than delivered";
        return p;
    }
    p.rowBytes = int32_t((uint64_t(p.width) * p.bitsPerSample * kept + 7) / 8);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    std::vector<uint8_t> stored(size_t(scanline) + 16);
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < p.height; ++y) {
        if (TIFFReadScanline(tif, stored.data(), y, 0) < 0) {
            p.why = "libtiff cannot decode row " + std::to_string(y);
            return p;
        }
        if (p.samples == kept)
            rows.emplace_back(stored.begin(), stored.begin() + p.rowBytes);
        else
            rows.push_back(dropSamples(stored, p.width, p.bitsPerSample, p.samples, kept));
    }
    if (p.orientation == ORIENTATION_BOTLEFT) std::reverse(rows.begin(), rows.end());
    for (const auto &r : rows) p.rows.insert(p.rows.end(), r.begin(), r.end());
    if (p.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
            for (uint32_t i = 0; i < (1u << p.bitsPerSample); ++i) {
                p.colormap.push_back(uint8_t(red[i] >> 8));
                p.colormap.push_back(uint8_t(green[i] >> 8));
                p.colormap.push_back(uint8_t(blue[i] >> 8));
            }
        }
    }
    p.decoded = true;
    return p;
}

// The grey ramp a reader shows for 2^bits levels: 0 is black, or 0 is white.
inline std::vector<uint8_t> greyRamp(int bits, bool whiteAtZero) {
    const uint32_t n = 1u << bits;
    std::vector<uint8_t> out;
    for (uint32_t j = 0; j < n; ++j) {
        const uint8_t grey = uint8_t(j * 255 / (n - 1));
        const uint8_t shown = whiteAtZero ? uint8_t(255 - grey) : grey;
        out.insert(out.end(), 3, shown);
    }
    return out;
}

} // namespace oracle
