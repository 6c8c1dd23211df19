// Old-style JPEG pages (compression 6): tifsrc beside libtiff's RGBA
// interface, the way a reader of such pages with libtiff gets RGB from
// them.  Every .tif in INPUT_DIR/old-jpeg is one page (scripts/
// make_bench_inputs.sh writes them).  tifsrc decodes every row through its
// exported functions, driven by the reference host over a memory stream on
// the page's bytes; libtiff reads the same bytes through TIFFClientOpen,
// once strip by strip by TIFFReadRGBAStrip and once whole by
// TIFFReadRGBAImageOriented.  The readers take turns within every round,
// timed on the thread's CPU clock; the table shows the medians, the ratios
// (libtiff's time over tifsrc's: above 1, tifsrc is faster), the peak bytes
// each held (tifsrc: the reference host's accounting; libtiff: its heap
// from open to close, its output buffer included, counted by
// heap_counter.c) and whether tifsrc delivered libtiff's pixels.  A page
// that either reader refuses gets a "not read" line instead of figures.
//
//   tifsrc_bench_old_jpeg_scan [--rounds=N] INPUT_DIR
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "heap_counter.h"
#include "reference_host.h"
#include "walk.h"

namespace {

// ---- libtiff over memory ----------------------------------------------------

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

TIFF *openWithLibtiff(MemoryFile &file, const std::string &name) {
    return TIFFClientOpen(name.c_str(), "rm", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

struct Page {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
};

// libtiff's RGBA interface on one page: decode() reads directory 0 again
// (which starts the codec afresh) and every strip, or the whole image.
class LibtiffRgba {
public:
    LibtiffRgba(const Page &p, bool whole) : file_{&p.bytes}, tif_(openWithLibtiff(file_, p.name)), whole_(whole) {
        width_ = p.width;
        height_ = p.height;
        rowsPerStrip_ = std::min(p.rowsPerStrip, p.height);
        out_.resize(size_t(width_) * (whole ? height_ : rowsPerStrip_));
    }
    ~LibtiffRgba() {
        if (tif_) TIFFClose(tif_);
    }
    LibtiffRgba(const LibtiffRgba &) = delete;
    LibtiffRgba &operator=(const LibtiffRgba &) = delete;

    bool decode() {
        if (!tif_ || !TIFFSetDirectory(tif_, 0)) return false;
        if (whole_) return TIFFReadRGBAImageOriented(tif_, width_, height_, out_.data(), ORIENTATION_TOPLEFT, 0) != 0;
        for (uint32_t row = 0; row < height_; row += rowsPerStrip_)
            if (!TIFFReadRGBAStrip(tif_, row, out_.data())) return false;
        return true;
    }

private:
    MemoryFile file_;
    TIFF *tif_;
    bool whole_;
    uint32_t width_ = 0, height_ = 0, rowsPerStrip_ = 0;
    std::vector<uint32_t> out_;
};

// tifsrc through the reference host: decode() selects page 1 again, takes
// its page image and calls the row decoder for every row.
class TifsrcRows {
public:
    explicit TifsrcRows(const Page &p)
        : doc_(refhost::linkedPlugin(), refhost::Stream::overBytes(p.bytes.data(), p.bytes.size())) {
        doc_.askForReport();
        open_ = doc_.open();
    }
    bool decode() {
        if (!open_ || doc_.gotoPage(1) != 1) return false;
        int32_t kind = 0;
        auto *image = reinterpret_cast<SrcImageObject *>(doc_.nextObject(&kind));
        if (kind != SRC_OBJECT_PAGE_IMAGE) return false;
        if (row_.size() < size_t(image->rowBytes)) row_.resize(size_t(image->rowBytes));
        void *imagePart = reinterpret_cast<uint8_t *>(image) + 16;
        for (int32_t y = 0; y < image->height; ++y) image->rowDecoder(imagePart, row_.data());
        return true;
    }
    // Why the page was not read, from the report.
    std::string refusal() {
        const SrcReport *r = doc_.report();
        const std::string what = open_ ? "tifsrc refuses the page" : "tifsrc refuses the file";
        if (!r) return what;
        return what + " (refusal " + std::to_string(r->refusal) + ", tag " + std::to_string(r->refusalTag) +
               ", value " + std::to_string(r->refusalValue) + ")";
    }

private:
    refhost::Document doc_;
    bool open_ = false;
    std::vector<uint8_t> row_;
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- Memory and pixels, outside the timing ----------------------------------

struct Outside {
    size_t tifsrcPeak = 0, stripsPeak = 0, imagePeak = 0;
    std::string check;
};

// libtiff's heap while it reads the page strip by strip (or whole), its
// output kept (RGB, top row first) when `rgb` is given.
size_t libtiffPeak(const Page &p, bool whole, std::vector<uint8_t> *rgb) {
    MemoryFile file{&p.bytes};
    heapCountBegin();
    TIFF *tif = openWithLibtiff(file, p.name);
    const uint32_t rows = whole ? p.height : std::min(p.rowsPerStrip, p.height);
    auto *out = static_cast<uint32_t *>(std::malloc(size_t(p.width) * rows * 4));
    bool ok = tif && out;
    for (uint32_t y = 0; ok && y < p.height; y += rows) {
        ok = whole ? TIFFReadRGBAImageOriented(tif, p.width, p.height, out, ORIENTATION_TOPLEFT, 0) != 0
                   : TIFFReadRGBAStrip(tif, y, out) != 0;
        // TIFFReadRGBAStrip's rows are bottom up within the strip.
        const uint32_t n = std::min(rows, p.height - y);
        for (uint32_t r = 0; ok && rgb && r < n; ++r)
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint32_t px = out[size_t(whole ? r : n - 1 - r) * p.width + x];
                uint8_t *to = rgb->data() + ((size_t(y) + r) * p.width + x) * 3;
                to[0] = uint8_t(TIFFGetR(px)), to[1] = uint8_t(TIFFGetG(px)), to[2] = uint8_t(TIFFGetB(px));
            }
    }
    std::free(out);
    if (tif) TIFFClose(tif);
    const HeapCount heap = heapCountEnd();
    return ok && !heap.overflowed ? heap.peakBytes : 0;
}

Outside measureOutside(const Page &p, bool stripsRead) {
    Outside o;
    std::vector<uint8_t> theirs(size_t(p.width) * p.height * 3);
    o.stripsPeak = libtiffPeak(p, false, &theirs);
    if (!stripsRead) o.check = "libtiff does not read it";
    o.imagePeak = libtiffPeak(p, true, nullptr);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(p.bytes));
    refhost::WalkPlan plan;
    plan.stopAfterPages = 1;
    plan.extraCalls = 0;
    plan.storeRows = true;
    refhost::Walk walk(doc, plan);
    while (walk.next()) {
    }
    o.tifsrcPeak = doc.services().peakBytes();
    if (!stripsRead) return o;
    if (walk.pages().empty()) return o.check = "no page image", o;
    const refhost::DeliveredPage &ours = walk.pages().front();
    if (!ours.complete || ours.rowBytes != int32_t(p.width * 3)) return o.check = "tifsrc incomplete", o;
    size_t rows = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        rows += std::memcmp(ours.pixels.data() + size_t(y) * p.width * 3, theirs.data() + size_t(y) * p.width * 3,
                            size_t(p.width) * 3) != 0;
    o.check = rows == 0 ? "ok" : std::to_string(rows) + " rows differ";
    if (doc.services().liveBlocks() != 0) o.check += "; blocks leaked";
    return o;
}

// ---- The pages and the table -----------------------------------------------

bool describe(Page &p) {
    MemoryFile file{&p.bytes};
    TIFF *tif = openWithLibtiff(file, p.name);
    if (!tif) return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
    TIFFClose(tif);
    return p.width > 0 && p.height > 0;
}

std::string kib(size_t bytes) { return bytes ? std::to_string((bytes + 1023) / 1024) + " KiB" : "-"; }

std::string rate(bool read, double mpix, double seconds) {
    return read ? std::to_string(mpix / seconds).substr(0, std::to_string(int(mpix / seconds)).size() + 2) : "not read";
}
std::string ratio(bool read, double theirs, double ours) {
    return read ? std::to_string(theirs / ours).substr(0, std::to_string(int(theirs / ours)).size() + 3) : "-";
}

// The page's line: each reader that reads it timed in turns with the others.
void benchPage(const Page &p, int rounds) {
    TifsrcRows ours(p);
    LibtiffRgba strips(p, false), whole(p, true);
    const bool read[3] = {ours.decode(), strips.decode(), whole.decode()};
    std::vector<double> seconds[3];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 3; ++k) {
            const int who = (round + k) % 3;
            if (!read[who]) continue;
            const double start = threadSeconds();
            if (who == 0) ours.decode();
            else if (who == 1) strips.decode();
            else whole.decode();
            seconds[who].push_back(threadSeconds() - start);
        }
    const double mpix = double(p.width) * p.height / 1e6;
    const double t0 = median(seconds[0]), t1 = median(seconds[1]), t2 = median(seconds[2]);
    const Outside o = measureOutside(p, read[1]);
    std::printf("| %s | %ux%u | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", p.name.c_str(), p.width, p.height,
                rate(read[0], mpix, t0).c_str(), rate(read[1], mpix, t1).c_str(), rate(read[2], mpix, t2).c_str(),
                ratio(read[0] && read[1], t1, t0).c_str(), ratio(read[0] && read[2], t2, t0).c_str(),
                read[0] ? kib(o.tifsrcPeak).c_str() : "-", kib(o.stripsPeak).c_str(), kib(o.imagePeak).c_str(),
                read[0] ? o.check.c_str() : ours.refusal().c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 7;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(a.c_str() + 9));
        else dir = a;
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: %s [--rounds=N] INPUT_DIR\n", argv[0]);
        return 2;
    }
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    std::vector<std::filesystem::path> files;
    const std::filesystem::path pages = std::filesystem::path(dir) / "old-jpeg";
    if (std::filesystem::is_directory(pages))
        for (const auto &entry : std::filesystem::directory_iterator(pages))
            if (entry.path().extension() == ".tif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::printf("Old-style JPEG pages, tifsrc beside libtiff's RGBA interface (medians of %d rounds; ratios are "
                "libtiff's time over tifsrc's)\n\n",
                rounds);
    std::printf("| page | size | tifsrc Mpix/s | libtiff RGBA strips Mpix/s | libtiff RGBA image Mpix/s | ratio to "
                "strips | ratio to image | tifsrc peak | libtiff peak, strips | libtiff peak, image | pixels |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto &path : files) {
        Page p;
        p.name = path.stem().string();
        p.bytes = refhost::readFileBytes(path.string());
        if (p.bytes.empty() || !describe(p)) {
            std::printf("| %s | not read: libtiff cannot open it |\n", p.name.c_str());
            continue;
        }
        benchPage(p, rounds);
    }
    if (files.empty()) std::printf("(no pages in %s)\n", pages.c_str());
    return 0;
}
