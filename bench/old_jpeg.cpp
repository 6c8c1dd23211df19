// Old-style JPEG pages (compression 6): tifsrc beside libtiff's RGBA
// interface (TIFFReadRGBAImageOriented, the one way libtiff delivers such
// pages as colours) on the same bytes.  The pages are made here by the
// fixture writer (tests/support/old_jpeg_writer.h): a scanner's letter page
// at 200 dpi, 1700 x 2200, in the forms scanners wrote.  Each page is
// decoded by both readers in turns, kRounds times; the table gives the
// median times, the ratio (libtiff's time over tifsrc's: above 1 tifsrc is
// faster), and the peak bytes each held: tifsrc's by the reference host's
// accounting from open to shutdown, libtiff's heap from TIFFClientOpen to
// TIFFClose, beside the RGBA raster the interface fills (the caller's).
//
//   tifsrc_bench_old_jpeg
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "heap_counter.h"
#include "old_jpeg_writer.h"
#include "reference_host.h"

namespace {

constexpr int kRounds = 7;

struct MemoryFile {
    const std::vector<uint8_t> *bytes;
    toff_t position = 0;
};

tmsize_t memRead(thandle_t h, void *buffer, tmsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    const toff_t total = f->bytes->size();
    if (f->position >= total) return 0;
    const auto n = static_cast<tmsize_t>(std::min<toff_t>(static_cast<toff_t>(size), total - f->position));
    std::memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(n));
    f->position += static_cast<toff_t>(n);
    return n;
}
tmsize_t memWrite(thandle_t, void *, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<MemoryFile *>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->bytes->size();
    return f->position = base + offset;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes->size(); }
int memMap(thandle_t, void **, toff_t *) { return 0; }
void memUnmap(thandle_t, void *, toff_t) {}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Every row of page 1 through the exported functions; false when it cannot be read.
bool tifsrcDecode(const std::vector<uint8_t> &bytes, size_t *peak) {
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::overBytes(bytes.data(), bytes.size()));
    if (!doc.open()) return false;
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    if (kind != SRC_OBJECT_PAGE_IMAGE || image == nullptr) return false;
    std::vector<uint8_t> row(size_t(image->rowBytes));
    int32_t lacking = 0;
    for (int32_t y = 0; y < image->height; ++y)
        lacking += image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row.data()) < 0;
    doc.close();
    if (peak != nullptr) *peak = doc.services().peakBytes();
    return lacking == 0;
}

// The page's RGBA image, into `raster` (width * height words).
bool libtiffDecode(const std::vector<uint8_t> &bytes, std::vector<uint32_t> &raster, size_t *peak) {
    MemoryFile file{&bytes};
    if (peak != nullptr) heapCountBegin();
    TIFF *tif = TIFFClientOpen("page", "rm", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    uint32_t width = 0, height = 0;
    bool ok = tif != nullptr && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (ok) ok = TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 0;
    if (tif != nullptr) TIFFClose(tif);
    if (peak != nullptr) *peak = heapCountEnd().peakBytes;
    return ok;
}

struct Case {
    const char *name;
    ojpeg::Form form;
    ojpeg::Colour colour;
    int across, down;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    const Case cases[] = {
        {"interchange stream, YCbCr 2x2", ojpeg::Form::Interchange, ojpeg::Colour::YCbCr, 2, 2},
        {"interchange header, scan in strips, YCbCr 2x1", ojpeg::Form::HeaderStrips, ojpeg::Colour::YCbCr, 2, 1},
        {"tables in the directory, YCbCr 2x2", ojpeg::Form::Tables, ojpeg::Colour::YCbCr, 2, 2},
        {"tables in the directory, grey", ojpeg::Form::Tables, ojpeg::Colour::Grey, 1, 1},
    };
    std::printf("| page (1700 x 2200) | tifsrc ms | libtiff RGBA ms | ratio | tifsrc peak | libtiff peak (+ raster) |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (const Case &c : cases) {
        ojpeg::Options o;
        o.form = c.form;
        o.colour = c.colour;
        o.across = c.across;
        o.down = c.down;
        o.width = 1700;
        o.height = 2200;
        o.rowsPerStrip = 16;
        const ojpeg::Fixture f = ojpeg::make(o);
        std::vector<uint32_t> raster(size_t(o.width) * size_t(o.height));
        size_t ours = 0, theirs = 0;
        if (f.file.empty() || !tifsrcDecode(f.file, &ours) || !libtiffDecode(f.file, raster, &theirs)) {
            std::printf("| %s | not read | | | | |\n", c.name);
            continue;
        }
        std::vector<double> tifsrcTimes, libtiffTimes;
        for (int r = 0; r < kRounds; ++r) {
            auto t = std::chrono::steady_clock::now();
            tifsrcDecode(f.file, nullptr);
            tifsrcTimes.push_back(seconds(t));
            t = std::chrono::steady_clock::now();
            libtiffDecode(f.file, raster, nullptr);
            libtiffTimes.push_back(seconds(t));
        }
        const double a = median(tifsrcTimes), b = median(libtiffTimes);
        std::printf("| %s | %.1f | %.1f | %.2f | %zu KiB | %zu KiB (+ %zu KiB) |\n", c.name, a * 1e3, b * 1e3, b / a,
                    ours / 1024, theirs / 1024, raster.size() * 4 / 1024);
    }
    return 0;
}
