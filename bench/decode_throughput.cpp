// Decoding speed and memory of tifsrc beside libtiff, page by page.
//
// Every TIFF file in the input directory is one page.  For each page the
// benchmark decodes every row with tifsrc, driven through its exported
// functions by the reference host over a memory stream on the page's bytes
// (the plug-in linked in, refhost::linkedPlugin()), and with libtiff over a
// TIFFClientOpen stream on the very same bytes, so that every reader finds
// them equally warm in the caches: every strip by TIFFReadEncodedStrip, reading through the
// read callback (the reference for the ratios) and from the mapped bytes,
// and every row by TIFFReadScanline.  The readers take turns within every
// iteration, so their ratios compare decodes made moments apart.  At the end
// the benchmark prints a Markdown table of the throughputs in Mpixel/s, the
// ratios, the peak bytes each reader held and whether the pixels agree.
//
//   tifsrc_bench [benchmark flags] [--skip_memory] [--separate_loops] INPUT_DIR
//
// tifsrc's memory is the reference host's accounting (Services::peakBytes(),
// every block the source holds from open to shutdown); libtiff's is its peak
// heap from TIFFClientOpen to TIFFClose, the strip buffer included, counted by
// the malloc wrappers of heap_counter.c.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "heap_counter.h"
#include "reference_host.h"

namespace {

enum class Codec { Group4, Group3, Group3TwoD, ModifiedHuffman, PackBits, None, Other };

const char *codecName(Codec c) {
    switch (c) {
    case Codec::Group4: return "G4";
    case Codec::Group3: return "G3-1D";
    case Codec::Group3TwoD: return "G3-2D";
    case Codec::ModifiedHuffman: return "MH";
    case Codec::PackBits: return "PackBits";
    case Codec::None: return "none";
    case Codec::Other: break;
    }
    return "other";
}

Codec codecOf(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_CCITTFAX4: return Codec::Group4;
    case COMPRESSION_CCITTFAX3: return Codec::Group3;
    case COMPRESSION_CCITTRLE: return Codec::ModifiedHuffman;
    case COMPRESSION_PACKBITS: return Codec::PackBits;
    case COMPRESSION_NONE: return Codec::None;
    default: return Codec::Other;
    }
}

bool isCcitt(Codec c) {
    return c == Codec::Group4 || c == Codec::Group3 || c == Codec::Group3TwoD || c == Codec::ModifiedHuffman;
}

struct Page {
    std::string name; // file name without .tif
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0, strips = 0;
    uint16_t bitsPerSample = 0, samples = 0;
    Codec codec = Codec::Other;
    bool document = false;      // a rendered document page (not a generated picture)
    size_t entryBytes = 0;      // 12 bytes per directory entry, over the whole chain
    // Filled by the memory pass.
    size_t tifsrcPeak = 0, libtiffPeak = 0;
    std::string check;          // "ok", or what differs between tifsrc and libtiff
    std::string hostProblems;   // leaks or faults the reference host saw
};

// ---- libtiff over memory ----------------------------------------------------

struct MemoryFile {
    const std::vector<uint8_t> *bytes;
    toff_t position = 0;
};

tmsize_t memRead(thandle_t h, void *buffer, tmsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    const toff_t total = f->bytes->size();
    if (f->position >= total) return 0;
    tmsize_t n = static_cast<tmsize_t>(std::min<toff_t>(static_cast<toff_t>(size), total - f->position));
    std::memcpy(buffer, f->bytes->data() + f->position, static_cast<size_t>(n));
    f->position += static_cast<toff_t>(n);
    return n;
}
tmsize_t memWrite(thandle_t, void *, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<MemoryFile *>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->bytes->size();
    f->position = base + offset;
    return f->position;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes->size(); }
int memMap(thandle_t h, void **base, toff_t *size) {
    auto *f = static_cast<MemoryFile *>(h);
    *base = const_cast<uint8_t *>(f->bytes->data());
    *size = f->bytes->size();
    return 1;
}
void memUnmap(thandle_t, void *, toff_t) {}

// Modes: "rm" reads through the read callback, as tifsrc reads through the
// host's stream; "r" lets libtiff map the file and decode straight from it;
// "rc" turns off libtiff's chopping of large uncompressed strips.
TIFF *openWithLibtiff(MemoryFile &file, const std::string &name, const char *mode) {
    return TIFFClientOpen(name.c_str(), mode, &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

// Decodes every strip of the current directory into `strip`, appending each
// to `page` when one is given; false on a decoding error.
bool readStrips(TIFF *tif, uint8_t *strip, std::vector<uint8_t> *page) {
    const tmsize_t stripSize = TIFFStripSize(tif);
    size_t at = 0;
    for (uint32_t s = 0, n = TIFFNumberOfStrips(tif); s < n; ++s) {
        tmsize_t got = TIFFReadEncodedStrip(tif, s, strip, stripSize);
        if (got < 0) return false;
        if (page) {
            size_t take = std::min(static_cast<size_t>(got), page->size() - at);
            std::memcpy(page->data() + at, strip, take);
            at += take;
        }
    }
    return true;
}

// ---- The page files -----------------------------------------------------------

uint32_t fileValue(const std::vector<uint8_t> &b, size_t at, int bytes, bool bigEndian) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        uint32_t byte = at + i < b.size() ? b[at + i] : 0;
        v |= bigEndian ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
    }
    return v;
}

// 12 bytes per entry of every directory in the chain: what a reader must
// keep of the directories to select any page.
size_t directoryEntryBytes(const std::vector<uint8_t> &b) {
    if (b.size() < 8) return 0;
    const bool big = b[0] == 'M';
    size_t total = 0;
    uint32_t offset = fileValue(b, 4, 4, big);
    for (int guard = 0; offset != 0 && offset + 2u <= b.size() && guard < 10000; ++guard) {
        uint32_t entries = fileValue(b, offset, 2, big);
        total += 12u * entries;
        offset = fileValue(b, offset + 2 + 12u * entries, 4, big);
    }
    return total;
}

bool describe(Page &p) {
    MemoryFile file{&p.bytes};
    TIFF *tif = openWithLibtiff(file, p.name, "rc");
    if (!tif) return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    uint32_t g3Options = 0;
    if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &g3Options);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    p.strips = TIFFNumberOfStrips(tif);
    TIFFClose(tif);
    p.codec = codecOf(compression);
    if (p.codec == Codec::Group3 && (g3Options & GROUP3OPT_2DENCODING) != 0) p.codec = Codec::Group3TwoD;
    p.entryBytes = directoryEntryBytes(p.bytes);
    p.document = p.name.rfind("letter", 0) == 0;
    return true;
}

std::vector<Page> loadPages(const std::string &dir) {
    std::vector<Page> pages;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".tif") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &path : files) {
        Page p;
        p.name = path.stem().string();
        p.bytes = refhost::readFileBytes(path.string());
        if (!p.bytes.empty() && describe(p)) pages.push_back(std::move(p));
        else std::fprintf(stderr, "tifsrc_bench: skipping %s (libtiff cannot read it)\n", path.c_str());
    }
    return pages;
}

// ---- The memory pass and the pixel check ------------------------------------

std::string comparePixels(const Page &p, const refhost::DeliveredPage &ours, const std::vector<uint8_t> &theirs) {
    const size_t rowBytes = (static_cast<size_t>(p.width) * p.bitsPerSample * p.samples + 7) / 8;
    if (!ours.complete) return "tifsrc incomplete";
    if (static_cast<size_t>(ours.rowBytes) != rowBytes || ours.pixels.size() < rowBytes * p.height)
        return "row size differs";
    // Bits beyond the width in a row's last byte carry no pixels; they are
    // compared apart.
    const unsigned usedBits = static_cast<unsigned>((static_cast<size_t>(p.width) * p.bitsPerSample * p.samples) % 8);
    const uint8_t lastMask = usedBits == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> usedBits);
    size_t rowsDiffering = 0, first = 0, padDiffering = 0;
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint8_t *a = ours.pixels.data() + y * rowBytes, *b = theirs.data() + y * rowBytes;
        const bool same = std::memcmp(a, b, rowBytes - 1) == 0 && ((a[rowBytes - 1] ^ b[rowBytes - 1]) & lastMask) == 0;
        if (same) {
            padDiffering += a[rowBytes - 1] != b[rowBytes - 1];
            continue;
        }
        if (rowsDiffering++ == 0) first = y;
    }
    const std::string pad = padDiffering ? " (padding bits differ in " + std::to_string(padDiffering) + " rows)" : "";
    if (rowsDiffering == 0) return "ok" + pad;
    return std::to_string(rowsDiffering) + " rows differ, the first is row " + std::to_string(first) + pad;
}

// Decodes the page once with each reader outside any timing: records the
// peak bytes each held and whether tifsrc delivered libtiff's pixels.
void measureMemory(Page &p) {
    const size_t rowBytes = (static_cast<size_t>(p.width) * p.bitsPerSample * p.samples + 7) / 8;
    std::vector<uint8_t> theirs(rowBytes * p.height);

    MemoryFile file{&p.bytes};
    heapCountBegin();
    TIFF *tif = openWithLibtiff(file, p.name, "rm");
    bool readOk = false;
    if (tif) {
        auto *strip = static_cast<uint8_t *>(_TIFFmalloc(TIFFStripSize(tif)));
        readOk = strip && readStrips(tif, strip, &theirs);
        _TIFFfree(strip);
        TIFFClose(tif);
    }
    HeapCount heap = heapCountEnd();
    p.libtiffPeak = heap.overflowed ? 0 : heap.peakBytes; // 0 shows as "-": too many blocks to follow

    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(p.bytes));
    if (!doc.open()) {
        p.check = "tifsrc cannot open";
        return;
    }
    int32_t kind = 0;
    SrcObject *object = doc.nextObject(&kind);
    if (kind != SRC_OBJECT_PAGE_IMAGE) {
        p.check = "no page image";
    } else {
        auto *image = reinterpret_cast<SrcImageObject *>(object);
        refhost::DeliveredPage ours = doc.takeRows(image, image->height);
        p.check = readOk ? comparePixels(p, ours, theirs) : "libtiff failed";
    }
    doc.close();
    refhost::Services &services = doc.services();
    p.tifsrcPeak = services.peakBytes();
    if (services.liveBlocks() != 0) p.hostProblems = std::to_string(services.liveBlocks()) + " blocks leaked";
    for (const std::string &e : services.errors()) p.hostProblems += (p.hostProblems.empty() ? "" : "; ") + e;
}

// ---- The timed loops --------------------------------------------------------

// tifsrc through the reference host.  decode(): select page 1 again, take its
// page image and call the row decoder for every row of it.  The objects stay
// the document's until it is destroyed, as a host keeps them while it converts.
class TifsrcReader {
public:
    explicit TifsrcReader(const Page &p)
        : doc_(refhost::linkedPlugin(), refhost::Stream::overBytes(p.bytes.data(), p.bytes.size())),
          open_(doc_.open()) {}
    const char *error() const { return open_ ? nullptr : "tifsrc cannot open the page"; }

    bool decode() {
        if (doc_.gotoPage(1) != 1) return false;
        int32_t kind = 0;
        auto *image = reinterpret_cast<SrcImageObject *>(doc_.nextObject(&kind));
        if (kind != SRC_OBJECT_PAGE_IMAGE) return false;
        if (row_.size() < static_cast<size_t>(image->rowBytes)) row_.resize(image->rowBytes);
        uint8_t *buffer = row_.data();
        void *imagePart = reinterpret_cast<uint8_t *>(image) + 16;
        const RowDecoder decodeRow = image->rowDecoder;
        for (int32_t y = 0, rows = image->height; y < rows; ++y) {
            benchmark::DoNotOptimize(decodeRow(imagePart, buffer));
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    refhost::Document doc_;
    bool open_;
    std::vector<uint8_t> row_;
};

// libtiff over the page's bytes.  decode(): read directory 0 again and decode
// every strip.
class LibtiffReader {
public:
    LibtiffReader(const Page &p, const char *mode) : file_{&p.bytes}, tif_(openWithLibtiff(file_, p.name, mode)) {
        if (tif_) strip_.resize(static_cast<size_t>(TIFFStripSize(tif_)));
    }
    ~LibtiffReader() {
        if (tif_) TIFFClose(tif_);
    }
    LibtiffReader(const LibtiffReader &) = delete;
    LibtiffReader &operator=(const LibtiffReader &) = delete;
    const char *error() const { return tif_ ? nullptr : "libtiff cannot open the page"; }

    bool decode() {
        const bool ok = TIFFSetDirectory(tif_, 0) && readStrips(tif_, strip_.data(), nullptr);
        benchmark::ClobberMemory();
        return ok;
    }

    // The same page row by row through TIFFReadScanline, as a host that wants
    // rows would use libtiff.
    bool decodeRows() {
        if (!TIFFSetDirectory(tif_, 0)) return false;
        uint32_t height = 0;
        TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif_, strip_.data(), y, 0) < 0) return false;
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    MemoryFile file_;
    TIFF *tif_;
    std::vector<uint8_t> strip_;
};

// For uncompressed pages, the least any reader that hands rows to a host's
// buffer must do: every row copied by memcpy from the page's bytes into one
// row buffer, nothing else.  It shows how far row delivery as such is from
// libtiff's strip reads, which copy a whole strip in one go.
class RowCopyFloor {
public:
    explicit RowCopyFloor(const Page &p) : bytes_(p.bytes) {
        if (p.codec != Codec::None) return;
        MemoryFile file{&p.bytes};
        TIFF *tif = openWithLibtiff(file, p.name, "rc");
        if (!tif) return;
        uint64_t *offsets = nullptr;
        uint32_t rowsPerStrip = p.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowBytes_ = static_cast<size_t>(TIFFScanlineSize(tif));
        if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets && rowsPerStrip > 0) {
            for (uint32_t y = 0; y < p.height; ++y) {
                const uint64_t at = offsets[y / rowsPerStrip] + uint64_t(y % rowsPerStrip) * rowBytes_;
                if (at + rowBytes_ > bytes_.size()) {
                    rowStarts_.clear();
                    break;
                }
                rowStarts_.push_back(static_cast<size_t>(at));
            }
        }
        TIFFClose(tif);
        row_.resize(rowBytes_);
    }
    bool usable() const { return !rowStarts_.empty(); }

    bool decode() {
        const uint8_t *bytes = bytes_.data();
        uint8_t *row = row_.data();
        for (size_t at : rowStarts_) {
            std::memcpy(row, bytes + at, rowBytes_);
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    const std::vector<uint8_t> &bytes_;
    size_t rowBytes_ = 0;
    std::vector<size_t> rowStarts_;
    std::vector<uint8_t> row_;
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

constexpr int kReaders = 5;
const char *const kReaderNames[kReaders] = {"tifsrc", "libtiff", "libtiff-mmap", "libtiff-rows", "row-copy"};

// The readers take turns within every iteration, in rotating order, each
// timed on the thread's CPU clock; the ratios therefore compare decodes made
// moments apart, whatever else the machine is doing.
void comparePage(benchmark::State &state, const Page *p) {
    TifsrcReader ours(*p);
    LibtiffReader theirs(*p, "rm"), mapped(*p, "r"), rows(*p, "rm");
    RowCopyFloor floor(*p);
    const int readers = floor.usable() ? kReaders : kReaders - 1; // the floor only for uncompressed pages
    for (const char *e : {ours.error(), theirs.error(), mapped.error(), rows.error()}) {
        if (e) {
            state.SkipWithError(e);
            return;
        }
    }
    double seconds[kReaders] = {};
    int turn = 0;
    for (auto _ : state) {
        double spent = 0;
        for (int k = 0; k < readers; ++k) {
            const int who = (turn + k) % readers;
            const double start = threadSeconds();
            const bool ok = who == 0   ? ours.decode()
                            : who == 1 ? theirs.decode()
                            : who == 2 ? mapped.decode()
                            : who == 3 ? rows.decodeRows()
                                       : floor.decode();
            const double took = threadSeconds() - start;
            if (!ok) {
                state.SkipWithError((std::string(kReaderNames[who]) + " failed to decode the page").c_str());
                return;
            }
            seconds[who] += took;
            spent += took;
        }
        state.SetIterationTime(spent);
        turn = (turn + 1) % readers;
    }
    const double megapixels = static_cast<double>(p->width) * p->height / 1e6 * static_cast<double>(state.iterations());
    for (int who = 0; who < readers; ++who)
        state.counters[kReaderNames[who]] = seconds[who] > 0 ? megapixels / seconds[who] : 0;
    state.counters["ratio"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    state.counters["ratio-mmap"] = seconds[0] > 0 ? seconds[2] / seconds[0] : 0;
    state.counters["ratio-rows"] = seconds[0] > 0 ? seconds[3] / seconds[0] : 0;
    if (readers == kReaders) state.counters["ratio-row-copy"] = seconds[0] > 0 ? seconds[4] / seconds[0] : 0;
}

// One reader alone, for profiling (--separate_loops).
template <class Reader>
void decodeAlone(benchmark::State &state, Reader *reader, const Page *p) {
    if (const char *e = reader->error()) {
        state.SkipWithError(e);
        return;
    }
    for (auto _ : state)
        if (!reader->decode()) {
            state.SkipWithError("decoding failed");
            break;
        }
    state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(p->width) * p->height / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// ---- The table --------------------------------------------------------------

// Keeps each page's rates (the median of repeated runs) and prints one line
// per benchmark as it finishes.
class RateCollector : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, std::map<std::string, double>> rates; // page -> reader -> Mpix/s

    bool ReportContext(const Context &context) override {
        PrintBasicContext(&GetErrorStream(), context);
        return true;
    }

    void ReportRuns(const std::vector<Run> &runs) override {
        const bool repeated = runs.size() > 1;
        for (const Run &run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) {
                std::printf("%-44s ERROR: %s\n", name.c_str(), run.error_message.c_str());
                std::fflush(stdout);
                continue;
            }
            if (repeated ? run.aggregate_name != "median" : run.run_type != Run::RT_Iteration) continue;
            const size_t slash = name.find('/');
            const std::string page = name.substr(slash + 1);
            std::printf("%-44s", name.c_str());
            for (const auto &[counter, value] : run.counters) {
                std::string reader = counter == "Mpix/s" ? name.substr(0, slash) : counter;
                rates[page][reader] = value.value;
                std::printf(reader.rfind("ratio", 0) == 0 ? " %s %.2f" : " %s %.0f", reader.c_str(), value.value);
            }
            std::printf("%s\n", repeated ? " (medians)" : "");
            std::fflush(stdout);
        }
    }
};

size_t memoryLimit(const Page &p) { return 64 * 1024 + 12 * static_cast<size_t>(p.width) + p.entryBytes; }

// The speed the issue asks of tifsrc, as a ratio to libtiff; 0 where none is set.
double speedTarget(const Page &p) {
    if (isCcitt(p.codec)) return p.document ? 1.5 : 0;
    if (p.codec == Codec::PackBits || p.codec == Codec::None) return 1.0;
    return 0;
}

// A Markdown table, one line per page.
void printTable(const std::vector<Page> &pages, const std::map<std::string, std::map<std::string, double>> &rates) {
    std::printf("\n| page | codec | strips | pixels | bpp | tifsrc Mpix/s | libtiff Mpix/s | ratio | target | met "
                "| libtiff mmap Mpix/s | ratio mmap | libtiff rows Mpix/s | ratio rows | row copy Mpix/s | ratio row copy "
                "| tifsrc peak B | limit B | met | libtiff peak B | tifsrc = libtiff |\n");
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|--:|---|--:|--:|--:|--:|--:|--:|--:|--:|---|--:|---|\n");
    int speedMet = 0, speedSet = 0, memoryMet = 0, shown = 0;
    // Per codec: the sum of log(ratio) and the number of pages, documents
    // and generated pictures apart.
    std::map<std::string, std::pair<double, int>> logRatios;
    for (const Page &p : pages) {
        auto rate = [&](const char *who) {
            auto page = rates.find(p.name);
            if (page == rates.end()) return 0.0;
            auto it = page->second.find(who);
            return it == page->second.end() ? 0.0 : it->second;
        };
        const double ours = rate("tifsrc"), theirs = rate("libtiff"), mapped = rate("libtiff-mmap"),
                     rowByRow = rate("libtiff-rows");
        if (ours == 0 && theirs == 0 && mapped == 0 && rowByRow == 0) continue; // filtered out
        ++shown;
        const double ratio = rate("ratio"), ratioMapped = rate("ratio-mmap"), ratioRows = rate("ratio-rows");
        char floorText[48] = "- | -";
        if (rate("row-copy") > 0)
            std::snprintf(floorText, sizeof floorText, "%.0f | %.2f", rate("row-copy"), rate("ratio-row-copy"));
        const double target = speedTarget(p);
        const bool fast = ratio >= target;
        const bool small = p.tifsrcPeak != 0 && p.tifsrcPeak <= memoryLimit(p);
        speedSet += target > 0;
        speedMet += target > 0 && fast;
        if (ratio > 0) {
            auto &sum = logRatios[std::string(codecName(p.codec)) + (p.document ? " documents" : " pictures")];
            sum.first += std::log(ratio);
            ++sum.second;
        }
        memoryMet += small;
        const char *memoryText = p.tifsrcPeak == 0 ? "-" : small ? "yes" : "NO";
        char targetText[16] = "-";
        if (target > 0) std::snprintf(targetText, sizeof targetText, "%.1f", target);
        std::string check = p.check + (p.hostProblems.empty() ? "" : "; host: " + p.hostProblems);
        const std::string ourPeak = p.tifsrcPeak ? std::to_string(p.tifsrcPeak) : "-";
        const std::string theirPeak = p.libtiffPeak ? std::to_string(p.libtiffPeak) : "-";
        std::printf("| %s | %s | %u | %ux%u | %u | %.0f | %.0f | %.2f | %s | %s | %.0f | %.2f | %.0f | %.2f | %s "
                    "| %s | %zu | %s | %s | %s |\n",
                    p.name.c_str(), codecName(p.codec), p.strips, p.width, p.height,
                    static_cast<unsigned>(p.bitsPerSample * p.samples), ours, theirs, ratio, targetText,
                    target > 0 ? (fast ? "yes" : "NO") : "-", mapped, ratioMapped, rowByRow, ratioRows, floorText,
                    ourPeak.c_str(), memoryLimit(p), memoryText, theirPeak.c_str(), check.c_str());
    }
    int measured = 0;
    for (const Page &p : pages) measured += p.tifsrcPeak != 0;
    std::printf("\nspeed targets met: %d of %d pages; ", speedMet, speedSet);
    if (measured) std::printf("memory limit met: %d of %d pages\n", memoryMet, shown);
    else std::printf("memory not measured (--skip_memory)\n");
    std::printf("geometric mean of the ratio:");
    for (const auto &[group, sum] : logRatios)
        std::printf("  %s %.2f", group.c_str(), std::exp(sum.first / sum.second));
    std::printf("\n");
    std::printf("ratio: libtiff's time / tifsrc's, libtiff reading through its read callback as tifsrc reads\n"
                "the host's stream; ratio mmap: libtiff decoding from the mapped bytes; ratio rows: libtiff\n"
                "delivering rows with TIFFReadScanline; ratio row copy (uncompressed pages): a bare memcpy of\n"
                "every row from the page's bytes into one row buffer, the least a reader that hands rows to a\n"
                "host's buffer must do (all medians of the runs).\n"
                "limit: 65536 + 12 x width + 12 x directory entries.  libtiff peak: its heap from open to\n"
                "close, the strip buffer included.  tifsrc = libtiff: every row tifsrc delivered, compared.\n");
}

void quiet(const char *, const char *, va_list) {}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // What Google Benchmark left: the input directory and our own flags.
    //   --skip_memory     leaves out the memory pass and the pixel check
    //   --separate_loops  adds one loop per reader (tifsrc/, libtiff/,
    //                     libtiff-mmap/), for profiling one of them
    const char *inputDir = nullptr;
    bool measure = true, separate = false, usage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--skip_memory") == 0) measure = false;
        else if (std::strcmp(argv[i], "--separate_loops") == 0) separate = true;
        else if (!inputDir && argv[i][0] != '-') inputDir = argv[i];
        else usage = true;
    }
    if (!inputDir || usage) {
        std::fprintf(stderr, "usage: %s [benchmark flags] [--skip_memory] [--separate_loops] INPUT_DIR\n", argv[0]);
        return 2;
    }
    TIFFSetWarningHandler(quiet);
    std::vector<Page> pages = loadPages(inputDir);
    if (pages.empty()) {
        std::fprintf(stderr, "tifsrc_bench: no pages in %s\n", inputDir);
        return 1;
    }
    // Readers for the separate loops live as long as the benchmarks.
    std::vector<std::unique_ptr<TifsrcReader>> ownReaders;
    std::vector<std::unique_ptr<LibtiffReader>> libtiffReaders;
    for (Page &p : pages) {
        if (measure) measureMemory(p);
        benchmark::RegisterBenchmark(("paired/" + p.name).c_str(), comparePage, &p)->UseManualTime();
        if (!separate) continue;
        ownReaders.push_back(std::make_unique<TifsrcReader>(p));
        benchmark::RegisterBenchmark(("tifsrc/" + p.name).c_str(), decodeAlone<TifsrcReader>, ownReaders.back().get(),
                                     &p);
        libtiffReaders.push_back(std::make_unique<LibtiffReader>(p, "rm"));
        benchmark::RegisterBenchmark(("libtiff/" + p.name).c_str(), decodeAlone<LibtiffReader>,
                                     libtiffReaders.back().get(), &p);
        libtiffReaders.push_back(std::make_unique<LibtiffReader>(p, "r"));
        benchmark::RegisterBenchmark(("libtiff-mmap/" + p.name).c_str(), decodeAlone<LibtiffReader>,
                                     libtiffReaders.back().get(), &p);
    }
    RateCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(pages, reporter.rates);
    benchmark::Shutdown();
    return 0;
}
