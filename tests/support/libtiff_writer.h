// Pictures libtiff writes for the oracle tests: a page's tags set from one
// description and its rows written plane after plane, into a temporary file
// or a file of the test's choosing.  Header only: the unit tests, built
// without libtiff, never include it.
#pragma once

#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    const std::string &path() const { return path_; }
    std::vector<uint8_t> bytes() {
        if (tif_) TIFFClose(tif_);
        tif_ = nullptr;
        return refhost::readFileBytes(path_);
    }

private:
    std::string path_;
    TIFF *tif_ = nullptr;
};

// A command's output file in the temporary folder, removed afterwards.
class MadeFile {
public:
    explicit MadeFile(const std::string &name) {
        const char *dir = std::getenv("TMPDIR");
        path_ = std::string(dir && *dir ? dir : P_tmpdir) + "/tifsrc-made-" + std::to_string(getpid()) + "-" + name;
    }
    ~MadeFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Runs a command line quietly; true when it succeeded.
inline bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The tags of one page libtiff writes.  Zero means "not written" for the
// optional ones.
struct PictureTags {
    uint32_t width = 0, height = 0;
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t g3Options = 0; // Group 3 pages only
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t fillOrder = 0;
    uint32_t rowsPerStrip = 0; // 0: one strip
    uint16_t predictor = PREDICTOR_NONE;
    uint16_t extra = 0; // the ExtraSamples value of the last sample, when there is one
    float xResolution = 0, yResolution = 0; // dots per inch
    std::vector<uint16_t> colormap;         // red, green and blue, 1 << bits each: palette pages
};

// The tags of a page of this size and these samples; the rest as above.
inline PictureTags pictureOf(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples, uint16_t photometric) {
    PictureTags t;
    t.width = width;
    t.height = height;
    t.bits = bits;
    t.samples = samples;
    t.photometric = photometric;
    return t;
}

// Sets the page's tags, each after those libtiff needs before it (the
// compression before its options and the predictor, the sample count before
// the extra samples).
inline void setPictureTags(TIFF *tif, const PictureTags &t) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
    if (t.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, t.g3Options);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
    if (t.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, t.orientation);
    if (t.fillOrder != 0) TIFFSetField(tif, TIFFTAG_FILLORDER, t.fillOrder);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip ? t.rowsPerStrip : t.height);
    if (t.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, t.predictor);
    if (t.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    if (t.extra != 0) {
        const uint16_t extra[1] = {t.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (t.photometric == PHOTOMETRIC_PALETTE && !t.colormap.empty()) {
        const size_t n = size_t(1) << t.bits;
        TIFFSetField(tif, TIFFTAG_COLORMAP, t.colormap.data(), t.colormap.data() + n, t.colormap.data() + 2 * n);
    }
    if (t.xResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, t.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, t.yResolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
}

// Stored row y of a plane (all samples when contiguous), as libtiff takes it:
// 16-bit samples in the machine's order.  Called in the order rows are
// written, so a maker may draw on a running random state.
using RowMaker = std::function<std::vector<uint8_t>(uint32_t y, uint16_t plane)>;

// Writes one page, its rows plane after plane, and ends its directory; false
// when libtiff fails.  libtiff may change a row in place (fill order 2, the
// predictor): each row is the maker's own copy.
inline bool writePicture(TIFF *tif, const PictureTags &t, const RowMaker &row) {
    if (tif == nullptr) return false;
    setPictureTags(tif, t);
    const uint16_t planes = t.planar == PLANARCONFIG_SEPARATE ? t.samples : 1;
    for (uint16_t plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < t.height; ++y) {
            std::vector<uint8_t> r = row(y, plane);
            if (TIFFWriteScanline(tif, r.data(), y, plane) < 0) return false;
        }
    return TIFFWriteDirectory(tif) != 0;
}

// One page written to `path` in the machine's byte order.
inline bool writePictureFile(const std::string &path, const PictureTags &t, const RowMaker &row) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    const bool ok = writePicture(tif, t, row);
    TIFFClose(tif);
    return ok;
}

} // namespace oracle
