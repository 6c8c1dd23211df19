// Decoding speed and memory of tifsrc beside libtiff, page by page.
//
// Every TIFF file in the input directory is one page.  For each page the
// benchmark decodes every row with tifsrc, driven through its exported
// functions by the reference host over a memory stream on the page's bytes
// (the plug-in linked in, refhost::linkedPlugin()), and with libtiff over a
// TIFFClientOpen stream on the very same bytes, so that every reader finds
// them equally warm in the caches: every strip by TIFFReadEncodedStrip, reading through the
// read callback (the reference for the ratios) and from the mapped bytes,
// and every row by TIFFReadScanline; the tiles of a tiled page by
// TIFFReadEncodedTile, each copied into a band of rows as a reader that
// hands out rows must.  The readers take turns within every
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
//
// JPEG pages: libtiff decodes YCbCr to RGB (JPEGCOLORMODE_RGB), as tifsrc
// delivers them; the floor is libjpeg-turbo alone (Debian's, the one libtiff
// uses) decoding the same streams, read beforehand, into one buffer.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <zlib.h>

#include <csetjmp>
#include <jpeglib.h>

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

#include "page/samples.h"
#include "heap_counter.h"
#include "reference_host.h"
#include "walk.h"

namespace {

enum class Codec { Group4, Group3, Group3TwoD, ModifiedHuffman, PackBits, Deflate, Lzw, Jpeg, None, Other };

const char *codecName(Codec c) {
    switch (c) {
    case Codec::Group4: return "G4";
    case Codec::Group3: return "G3-1D";
    case Codec::Group3TwoD: return "G3-2D";
    case Codec::ModifiedHuffman: return "MH";
    case Codec::PackBits: return "PackBits";
    case Codec::Deflate: return "Deflate";
    case Codec::Lzw: return "LZW";
    case Codec::Jpeg: return "JPEG";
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
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: return Codec::Deflate;
    case COMPRESSION_LZW: return Codec::Lzw;
    case COMPRESSION_JPEG: return Codec::Jpeg;
    case COMPRESSION_NONE: return Codec::None;
    default: return Codec::Other;
    }
}

bool isCcitt(Codec c) {
    return c == Codec::Group4 || c == Codec::Group3 || c == Codec::Group3TwoD || c == Codec::ModifiedHuffman;
}

// How tifsrc maps a page's stored samples onto the 8-bit ones it delivers;
// the libtiff loops do the same to libtiff's output, so that both readers
// end with the same pixels.  Alpha is dropped from grey (1 of 2 bytes kept)
// and from RGB (3 of 4).
enum class Mapping { None, HighByte, Rounded, Cmyk, GreyOfTwo, RgbOfFour };

struct Page {
    std::string name; // file name without .tif
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0, strips = 0;
    uint16_t bitsPerSample = 0, samples = 0, photometric = 0;
    int planes = 1; // separate planes read and interleaved
    bool tiled = false;
    uint32_t tileWidth = 0, tileLength = 0;
    Mapping mapping = Mapping::None;
    Codec codec = Codec::Other;
    bool document = false;      // a rendered document page (not a generated picture)
    uint16_t orientation = ORIENTATION_TOPLEFT;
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
// JPEG-coded YCbCr pages are read as RGB, as tifsrc delivers them (and as
// libtiff's RGBA interface asks for them).
void jpegAsRgb(TIFF *tif) {
    uint16_t compression = 0, photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
}

TIFF *openWithLibtiff(MemoryFile &file, const std::string &name, const char *mode) {
    TIFF *tif = TIFFClientOpen(name.c_str(), mode, &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    if (tif) jpegAsRgb(tif);
    return tif;
}

// The mapping on `bytes` of samples as libtiff gives them (16-bit ones in the
// machine's order): 16-bit grey as its high byte, 16-bit colour rounded,
// CMYK to RGB; written plainly, or by tifsrc's own loops (`own`).  Returns
// the bytes written to out.
size_t mapSamples(Mapping m, const uint8_t *in, size_t bytes, uint8_t *out, bool own = false) {
    const size_t words = bytes / 2;
    const auto *w = reinterpret_cast<const uint16_t *>(in);
    const int32_t pixels = static_cast<int32_t>(bytes / 4);
    int32_t i = 0;
    switch (m) {
    case Mapping::None: return 0;
    case Mapping::HighByte:
        for (size_t k = 0; k < words; ++k) out[k] = static_cast<uint8_t>(w[k] >> 8);
        return words;
    case Mapping::Rounded:
        if (own) tifsrc::roundSamples<false>(in, static_cast<int32_t>(words), out);
        else
            for (size_t k = 0; k < words; ++k) out[k] = static_cast<uint8_t>((w[k] * 255u + 32767u) / 65535u);
        return words;
    case Mapping::GreyOfTwo:
        if (own) tifsrc::firstSamples<1, 2>(tifsrc::Samples{{in}, 2, static_cast<int32_t>(words)}, out);
        else
            for (size_t k = 0; k < words; ++k) out[k] = in[2 * k];
        return words;
    case Mapping::RgbOfFour:
        if (own) i = tifsrc::keepThreeOfFour(in, out, pixels);
        for (; i < pixels; ++i)
            for (int c = 0; c < 3; ++c) out[3 * i + c] = in[4 * i + c];
        return bytes / 4 * 3;
    case Mapping::Cmyk:
        if (own) i = tifsrc::cmykToRgb(in, out, pixels);
        for (; i < pixels; ++i) {
            const uint32_t k = 255u - in[4 * i + 3];
            for (int c = 0; c < 3; ++c) out[3 * i + c] = static_cast<uint8_t>((255u - in[4 * i + c]) * k / 255u);
        }
        return bytes / 4 * 3;
    }
    return 0;
}

// Decodes every strip of the current directory into `strip`, mapped into
// `mapped` when the page's samples are mapped, appending each (as decoded)
// to `page` when one is given; false on a decoding error.
bool readStrips(TIFF *tif, uint8_t *strip, std::vector<uint8_t> *page, Mapping mapping = Mapping::None,
                uint8_t *mapped = nullptr, bool ownLoops = false) {
    const tmsize_t stripSize = TIFFStripSize(tif);
    size_t at = 0;
    for (uint32_t s = 0, n = TIFFNumberOfStrips(tif); s < n; ++s) {
        tmsize_t got = TIFFReadEncodedStrip(tif, s, strip, stripSize);
        if (got < 0) return false;
        if (mapped) mapSamples(mapping, strip, static_cast<size_t>(got), mapped, ownLoops);
        if (page) {
            size_t take = std::min(static_cast<size_t>(got), page->size() - at);
            std::memcpy(page->data() + at, strip, take);
            at += take;
        }
    }
    return true;
}

// Decodes every tile of the current directory band by band: each tile by
// TIFFReadEncodedTile into `tile` and its rows, cut to the image, copied
// into `band` (a band of one plane's rows), mapped into `mapped` when the
// page's samples are mapped, and each band appended to `page` when one is
// given; the first `planes` planes.  False on a decoding error.
bool readTiles(TIFF *tif, int planes, uint8_t *tile, uint8_t *band, std::vector<uint8_t> *page,
               Mapping mapping = Mapping::None, uint8_t *mapped = nullptr, bool ownLoops = false) {
    uint32_t width = 0, height = 0, tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize(tif));
    const size_t tileRowBytes = static_cast<size_t>(TIFFTileRowSize(tif));
    const tmsize_t tileSize = TIFFTileSize(tif);
    uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Bytes from one tile column to the next (tile widths are multiples of 16).
    const size_t tileStep = static_cast<size_t>(tw) * bits * (planar == PLANARCONFIG_CONTIG ? samples : 1) / 8;
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y0 = 0; y0 < height; y0 += tl) {
            const uint32_t rows = std::min(tl, height - y0);
            for (uint32_t x0 = 0, c = 0; x0 < width; x0 += tw, ++c) {
                const ttile_t t = TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(plane));
                if (TIFFReadEncodedTile(tif, t, tile, tileSize) < 0) return false;
                const size_t at = c * tileStep, bytes = std::min(tileRowBytes, rowBytes - at);
                for (uint32_t r = 0; r < rows; ++r) std::memcpy(band + r * rowBytes + at, tile + r * tileRowBytes, bytes);
            }
            if (mapped) mapSamples(mapping, band, rows * rowBytes, mapped, ownLoops);
            if (page) std::memcpy(page->data() + (static_cast<size_t>(plane) * height + y0) * rowBytes, band, rows * rowBytes);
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
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    uint32_t g3Options = 0;
    if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &g3Options);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    uint16_t extraSamples = 0;
    uint16_t *extraKinds = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraSamples, &extraKinds);
    p.tiled = TIFFIsTiled(tif) != 0;
    p.strips = p.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &p.tileLength);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
    TIFFClose(tif);
    p.codec = codecOf(compression);
    if (p.codec == Codec::Group3 && (g3Options & GROUP3OPT_2DENCODING) != 0) p.codec = Codec::Group3TwoD;
    const bool colour = p.photometric == PHOTOMETRIC_RGB || p.photometric == PHOTOMETRIC_SEPARATED;
    if (planar == PLANARCONFIG_SEPARATE && colour) p.planes = p.photometric == PHOTOMETRIC_RGB ? 3 : 4;
    if (p.bitsPerSample == 16) p.mapping = p.photometric == PHOTOMETRIC_RGB ? Mapping::Rounded : Mapping::HighByte;
    else if (p.photometric == PHOTOMETRIC_SEPARATED) p.mapping = Mapping::Cmyk;
    else if (extraSamples == 1 && p.bitsPerSample == 8 && planar == PLANARCONFIG_CONTIG)
        p.mapping = p.samples == 2 ? Mapping::GreyOfTwo : p.samples == 4 ? Mapping::RgbOfFour : Mapping::None;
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

// Bits of a delivered pixel: RGB and CMYK as 24, 16-bit grey as 8, the
// others as their first sample is stored (the samples beyond it dropped).
unsigned deliveredBits(const Page &p) {
    if (p.photometric == PHOTOMETRIC_RGB || p.photometric == PHOTOMETRIC_SEPARATED || p.photometric == PHOTOMETRIC_YCBCR)
        return 24;
    return p.bitsPerSample == 16 ? 8 : p.bitsPerSample;
}


// Bytes of a stored row (of one plane for separate planes).
size_t storedRowBytes(const Page &p) {
    return (static_cast<size_t>(p.width) * p.bitsPerSample * (p.samples / p.planes) + 7) / 8;
}

// The page as tifsrc delivers it, from libtiff's decoded strips: the
// samples mapped, separate planes interleaved.
std::vector<uint8_t> interleaved(const Page &p, std::vector<uint8_t> raw) {
    if (p.mapping != Mapping::None) raw.resize(mapSamples(p.mapping, raw.data(), raw.size(), raw.data()));
    if (p.planes == 1) return raw;
    std::vector<uint8_t> out(raw.size());
    const size_t plane = raw.size() / p.planes, pixels = plane;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) out[3 * i + c] = raw[c * plane + i];
    out.resize(pixels * 3);
    return out;
}

// Pages whose rows run right to left (orientations 2 and 3), whole-byte
// pixels: each row's pixels reversed, as tifsrc delivers them; pages stored
// bottom up (3 and 4): the rows in reverse order, as the walk keeps them.
std::vector<uint8_t> deliveredFrom(const Page &p, std::vector<uint8_t> raw) {
    std::vector<uint8_t> out = interleaved(p, std::move(raw));
    if (p.orientation == ORIENTATION_BOTRIGHT || p.orientation == ORIENTATION_BOTLEFT) {
        const size_t stride = (static_cast<size_t>(p.width) * deliveredBits(p) + 7) / 8;
        for (uint32_t y = 0, z = p.height - 1; y < z; ++y, --z)
            std::swap_ranges(out.begin() + y * stride, out.begin() + (y + 1) * stride, out.begin() + z * stride);
    }
    const size_t pixelBytes = deliveredBits(p) / 8;
    if ((p.orientation != ORIENTATION_TOPRIGHT && p.orientation != ORIENTATION_BOTRIGHT) || pixelBytes == 0) return out;
    const size_t rowBytes = pixelBytes * p.width;
    for (uint32_t y = 0; y < p.height; ++y)
        for (size_t i = 0, j = p.width - 1; i < j; ++i, --j)
            std::swap_ranges(out.begin() + y * rowBytes + i * pixelBytes, out.begin() + y * rowBytes + (i + 1) * pixelBytes,
                             out.begin() + y * rowBytes + j * pixelBytes);
    return out;
}

std::string comparePixels(const Page &p, const refhost::DeliveredPage &ours, const std::vector<uint8_t> &theirs) {
    const size_t rowBytes = (static_cast<size_t>(p.width) * deliveredBits(p) + 7) / 8;
    if (!ours.complete) return "tifsrc incomplete";
    if (static_cast<size_t>(ours.rowBytes) != rowBytes || ours.pixels.size() < rowBytes * p.height)
        return "row size differs";
    // Bits beyond the width in a row's last byte carry no pixels; they are
    // compared apart.
    const unsigned usedBits = static_cast<unsigned>((static_cast<size_t>(p.width) * deliveredBits(p)) % 8);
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
    std::vector<uint8_t> theirs(storedRowBytes(p) * p.height * p.planes);

    MemoryFile file{&p.bytes};
    heapCountBegin();
    TIFF *tif = openWithLibtiff(file, p.name, "rm");
    bool readOk = false;
    if (tif && p.tiled) {
        auto *tile = static_cast<uint8_t *>(_TIFFmalloc(TIFFTileSize(tif)));
        auto *band = static_cast<uint8_t *>(_TIFFmalloc(TIFFScanlineSize(tif) * std::min(p.tileLength, p.height)));
        readOk = tile && band && readTiles(tif, p.planes, tile, band, &theirs);
        _TIFFfree(tile);
        _TIFFfree(band);
        TIFFClose(tif);
    } else if (tif) {
        auto *strip = static_cast<uint8_t *>(_TIFFmalloc(TIFFStripSize(tif)));
        readOk = strip && readStrips(tif, strip, &theirs);
        _TIFFfree(strip);
        TIFFClose(tif);
    }
    HeapCount heap = heapCountEnd();
    theirs = deliveredFrom(p, std::move(theirs));
    p.libtiffPeak = heap.overflowed ? 0 : heap.peakBytes; // 0 shows as "-": too many blocks to follow

    // The reference host's walk of page 1: every row, kept for the check.
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(p.bytes));
    refhost::WalkPlan plan;
    plan.stopAfterPages = 1;
    plan.extraCalls = 0;
    plan.storeRows = true;
    refhost::Walk walk(doc, plan);
    while (walk.next()) {
    }
    if (!walk.opened()) p.check = "tifsrc cannot open";
    else if (walk.pages().empty()) p.check = "no page image";
    else p.check = readOk ? comparePixels(p, walk.pages().front(), theirs) : "libtiff failed";
    refhost::Services &services = doc.services();
    p.tifsrcPeak = services.peakBytes();
    if (services.liveBlocks() != 0) p.hostProblems = std::to_string(services.liveBlocks()) + " blocks leaked";
    for (const std::string &e : services.errors()) p.hostProblems += (p.hostProblems.empty() ? "" : "; ") + e;
}

// ---- The timed loops --------------------------------------------------------

// tifsrc through the reference host.  decode(): select page 1 again, take its
// page image and call the row decoder for every row of it.  The objects stay
// the document's until it is destroyed, as a host keeps them while it converts.
// The rows are the one place where the benchmark calls the decoder itself
// rather than through the reference host's walk: the timed loop is nothing
// but the calls, as in the loop of any host that converts pages.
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
// every strip (every plane's), mapping the samples as tifsrc delivers them:
// by the rule written plainly, or with `ownLoops` by tifsrc's own loops.
class LibtiffReader {
public:
    LibtiffReader(const Page &p, const char *mode, bool ownLoops = false)
        : file_{&p.bytes}, tif_(openWithLibtiff(file_, p.name, mode)), mapping_(p.mapping), planes_(p.planes),
          ownLoops_(ownLoops), tiled_(p.tiled) {
        if (tif_ && tiled_) {
            strip_.resize(static_cast<size_t>(TIFFTileSize(tif_)));
            band_.resize(static_cast<size_t>(TIFFScanlineSize(tif_)) * std::min(p.tileLength, p.height));
        } else if (tif_) {
            strip_.resize(static_cast<size_t>(TIFFStripSize(tif_)));
        }
        if (mapping_ != Mapping::None) mapped_.resize(tiled_ ? band_.size() : strip_.size());
    }
    ~LibtiffReader() {
        if (tif_) TIFFClose(tif_);
    }
    LibtiffReader(const LibtiffReader &) = delete;
    LibtiffReader &operator=(const LibtiffReader &) = delete;
    const char *error() const { return tif_ ? nullptr : "libtiff cannot open the page"; }

    bool decode() {
        uint8_t *mapped = mapping_ == Mapping::None ? nullptr : mapped_.data();
        const bool ok =
            TIFFSetDirectory(tif_, 0) && (jpegAsRgb(tif_), true) &&
            (tiled_ ? readTiles(tif_, planes_, strip_.data(), band_.data(), nullptr, mapping_, mapped, ownLoops_)
                    : readStrips(tif_, strip_.data(), nullptr, mapping_, mapped, ownLoops_));
        benchmark::ClobberMemory();
        return ok;
    }

    // The same page row by row through TIFFReadScanline, as a host that wants
    // rows would use libtiff.
    bool decodeRows() {
        if (!TIFFSetDirectory(tif_, 0)) return false;
        jpegAsRgb(tif_);
        uint32_t height = 0;
        TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
        const size_t rowBytes = static_cast<size_t>(TIFFScanlineSize(tif_));
        for (int plane = 0; plane < planes_; ++plane)
            for (uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tif_, strip_.data(), y, static_cast<uint16_t>(plane)) < 0) return false;
                if (mapping_ != Mapping::None) mapSamples(mapping_, strip_.data(), rowBytes, mapped_.data());
                benchmark::ClobberMemory();
            }
        return true;
    }

private:
    MemoryFile file_;
    TIFF *tif_;
    Mapping mapping_;
    int planes_;
    bool ownLoops_;
    bool tiled_;
    std::vector<uint8_t> strip_, mapped_, band_; // strip_: a tile for tiled pages
};

// For uncompressed pages, the least any reader that hands rows to a host's
// buffer must do: every row copied by memcpy from the page's bytes into one
// row buffer (on tiled pages, each tile row, cut to the image, to its place
// in the row), nothing else.  It shows how far row delivery as such is from
// libtiff's strip (or tile) reads, which copy a whole strip in one go.
class RowCopyFloor {
public:
    explicit RowCopyFloor(const Page &p) : bytes_(p.bytes) {
        if (p.codec != Codec::None || p.planes > 1) return;
        MemoryFile file{&p.bytes};
        TIFF *tif = openWithLibtiff(file, p.name, "rc");
        if (!tif) return;
        rowBytes_ = static_cast<size_t>(TIFFScanlineSize(tif));
        if (p.tiled) tilePieces(tif, p);
        else stripPieces(tif, p);
        TIFFClose(tif);
        row_.resize(rowBytes_);
    }
    bool usable() const { return !pieces_.empty(); }

    bool decode() {
        const uint8_t *bytes = bytes_.data();
        uint8_t *row = row_.data();
        if (piecesPerRow_ == 1) {
            for (const Piece &piece : pieces_) {
                std::memcpy(row, bytes + piece.at, rowBytes_);
                benchmark::ClobberMemory();
            }
            return true;
        }
        for (size_t i = 0; i < pieces_.size();) {
            const size_t rowEnd = i + piecesPerRow_;
            for (; i < rowEnd; ++i) std::memcpy(row + pieces_[i].to, bytes + pieces_[i].at, pieces_[i].bytes);
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    struct Piece {
        size_t at, to, bytes;
    };

    void add(uint64_t at, size_t to, size_t bytes) {
        if (at + bytes > bytes_.size()) failed_ = true;
        else pieces_.push_back({static_cast<size_t>(at), to, bytes});
    }

    void stripPieces(TIFF *tif, const Page &p) {
        uint64_t *offsets = nullptr;
        uint32_t rowsPerStrip = p.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (!TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) || !offsets || rowsPerStrip == 0) return;
        for (uint32_t y = 0; y < p.height; ++y) add(offsets[y / rowsPerStrip] + uint64_t(y % rowsPerStrip) * rowBytes_, 0, rowBytes_);
        finish(1);
    }

    void tilePieces(TIFF *tif, const Page &p) {
        uint64_t *offsets = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_TILEOFFSETS, &offsets) || !offsets || p.tileLength == 0) return;
        const size_t tileRow = static_cast<size_t>(TIFFTileRowSize(tif));
        const uint32_t across = (p.width + p.tileWidth - 1) / p.tileWidth;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t c = 0; c < across; ++c) {
                const size_t to = c * tileRow;
                const uint64_t tile = offsets[(y / p.tileLength) * across + c];
                add(tile + uint64_t(y % p.tileLength) * tileRow, to, std::min(tileRow, rowBytes_ - to));
            }
        finish(across);
    }

    void finish(size_t perRow) {
        piecesPerRow_ = perRow;
        if (failed_) pieces_.clear();
    }

    const std::vector<uint8_t> &bytes_;
    size_t rowBytes_ = 0, piecesPerRow_ = 1;
    bool failed_ = false;
    std::vector<Piece> pieces_;
    std::vector<uint8_t> row_;
};

// For uncompressed strip pages, the contract floor: the least a reader
// behind the host's stream must do, written from the host contract alone.
// Every stored row (every plane's, row by row) is read through the stream's
// read slot into a buffer, seeking only where the next row is not where the
// stream stands, and its stored bytes are copied once into a row buffer.
class ContractFloor {
public:
    explicit ContractFloor(const Page &p) : stream_(refhost::Stream::overBytes(p.bytes.data(), p.bytes.size())) {
        if (p.codec != Codec::None || p.tiled) return;
        MemoryFile file{&p.bytes};
        TIFF *tif = openWithLibtiff(file, p.name, "rc");
        if (!tif) return;
        uint64_t *offsets = nullptr;
        uint32_t rowsPerStrip = p.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::min(rowsPerStrip, p.height);
        const uint32_t strips = TIFFNumberOfStrips(tif);
        if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets && rowsPerStrip > 0) {
            rowBytes_ = storedRowBytes(p);
            const uint32_t perPlane = strips / static_cast<uint32_t>(p.planes);
            for (uint32_t y = 0; y < p.height; ++y)
                for (uint32_t plane = 0; plane < static_cast<uint32_t>(p.planes); ++plane)
                    rows_.push_back(offsets[plane * perPlane + y / rowsPerStrip] + uint64_t(y % rowsPerStrip) * rowBytes_);
        }
        TIFFClose(tif);
        for (uint64_t at : rows_)
            if (at + rowBytes_ > p.bytes.size() || at > 0xFFFFFFFFu) rows_.clear();
        buffer_.resize(rowBytes_);
        row_.resize(rowBytes_);
    }
    bool usable() const { return !rows_.empty(); }

    bool decode() {
        SrcStream *s = stream_->table();
        uint64_t position = ~uint64_t(0);
        const int32_t bytes = static_cast<int32_t>(rowBytes_);
        for (uint64_t at : rows_) {
            if (at != position && s->seek(s, static_cast<uint32_t>(at), 0) == 0) return false;
            if (s->read(s, buffer_.data(), bytes) != bytes) return false;
            position = at + rowBytes_;
            std::memcpy(row_.data(), buffer_.data(), rowBytes_);
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    std::unique_ptr<refhost::Stream> stream_;
    size_t rowBytes_ = 0;
    std::vector<uint64_t> rows_;
    std::vector<uint8_t> buffer_, row_;
};

bool mirrored(const Page &p);

// For mirrored pages of 8-bit grey or RGB, the pass a reader that lands each
// row anywhere before the host's row adds to the unmirrored delivery: every
// row copied in reverse order by tifsrc's own loop, from one row buffer into
// another (both in the first-level cache).  The unmirrored page's time plus
// this one is what such a reader cannot beat.
class MirrorPass {
public:
    explicit MirrorPass(const Page &p) {
        const uint32_t bits = p.bitsPerSample * p.samples;
        if (!mirrored(p) || p.bitsPerSample != 8 || (bits != 8 && bits != 24)) return;
        width_ = static_cast<int32_t>(p.width);
        height_ = p.height;
        bits_ = static_cast<int32_t>(bits);
        from_.assign(size_t(p.width) * bits / 8, 0x5A);
        to_.resize(from_.size());
    }
    bool usable() const { return width_ > 0; }

    bool decode() {
        for (uint32_t y = 0; y < height_; ++y) {
            tifsrc::mirroredCopy(from_.data(), to_.data(), width_, bits_);
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    int32_t width_ = 0, bits_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> from_, to_;
};

// For Deflate pages, zlib alone: every strip (or tile) inflated whole into
// one buffer by one reused stream, nothing else: what a reader built on zlib
// cannot beat, the bound of tifsrc's inflate.
class InflateFloor {
public:
    explicit InflateFloor(const Page &p) {
        if (p.codec != Codec::Deflate) return;
        MemoryFile file{&p.bytes};
        TIFF *tif = openWithLibtiff(file, p.name, "rc");
        if (!tif) return;
        uint64_t *tileCounts = nullptr;
        if (p.tiled) TIFFGetField(tif, TIFFTAG_TILEBYTECOUNTS, &tileCounts);
        for (uint32_t s = 0, n = p.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif); s < n; ++s) {
            const uint64_t bytes = p.tiled ? (tileCounts ? tileCounts[s] : 0) : uint64_t(TIFFRawStripSize(tif, s));
            std::vector<uint8_t> raw(static_cast<size_t>(bytes));
            const tmsize_t got = p.tiled ? TIFFReadRawTile(tif, s, raw.data(), static_cast<tmsize_t>(raw.size()))
                                         : TIFFReadRawStrip(tif, s, raw.data(), static_cast<tmsize_t>(raw.size()));
            if (got < 0) raw.clear();
            strips_.push_back(std::move(raw));
        }
        strip_.resize(static_cast<size_t>(p.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
        TIFFClose(tif);
        usable_ = inflateInit(&stream_) == Z_OK;
    }
    ~InflateFloor() {
        if (usable_) inflateEnd(&stream_);
    }
    InflateFloor(const InflateFloor &) = delete;
    InflateFloor &operator=(const InflateFloor &) = delete;
    bool usable() const { return usable_; }

    bool decode() {
        for (std::vector<uint8_t> &raw : strips_) {
            inflateReset(&stream_);
            stream_.next_in = raw.data();
            stream_.avail_in = static_cast<uInt>(raw.size());
            stream_.next_out = strip_.data();
            stream_.avail_out = static_cast<uInt>(strip_.size());
            inflate(&stream_, Z_FINISH);
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    std::vector<std::vector<uint8_t>> strips_;
    std::vector<uint8_t> strip_;
    z_stream stream_{};
    bool usable_ = false;
};

// For JPEG pages, libjpeg-turbo alone: the JPEGTables read once, then every
// strip (or tile) stream, read from the file beforehand, decoded scanline by
// scanline into one buffer with libtiff's settings, nothing else: the bound
// of a reader built on libjpeg.
class JpegFloor {
public:
    explicit JpegFloor(const Page &p) {
        if (p.codec != Codec::Jpeg) return;
        MemoryFile file{&p.bytes};
        TIFF *tif = openWithLibtiff(file, p.name, "rc");
        if (!tif) return;
        uint32_t tablesBytes = 0;
        const void *tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesBytes, &tables) && tables)
            tables_.assign(static_cast<const uint8_t *>(tables), static_cast<const uint8_t *>(tables) + tablesBytes);
        uint64_t *counts = nullptr;
        TIFFGetField(tif, p.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
        for (uint32_t s = 0, n = p.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif); s < n && counts; ++s) {
            std::vector<uint8_t> raw(static_cast<size_t>(counts[s]));
            const tmsize_t got = p.tiled ? TIFFReadRawTile(tif, s, raw.data(), static_cast<tmsize_t>(raw.size()))
                                         : TIFFReadRawStrip(tif, s, raw.data(), static_cast<tmsize_t>(raw.size()));
            if (got < 0) raw.clear();
            streams_.push_back(std::move(raw));
        }
        rgb_ = p.photometric == PHOTOMETRIC_YCBCR;
        buffer_.resize(static_cast<size_t>(p.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)) + 65536);
        TIFFClose(tif);
        cinfo_.err = jpeg_std_error(&errors_);
        errors_.error_exit = [](j_common_ptr c) { std::longjmp(static_cast<JpegFloor *>(c->client_data)->jump_, 1); };
        errors_.emit_message = [](j_common_ptr, int) {};
        cinfo_.client_data = this;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        usable_ = !streams_.empty() && readTables();
    }
    ~JpegFloor() {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    JpegFloor(const JpegFloor &) = delete;
    JpegFloor &operator=(const JpegFloor &) = delete;
    bool usable() const { return usable_; }

    bool decode() {
        if (setjmp(jump_)) {
            jpeg_abort_decompress(&cinfo_);
            return false;
        }
        for (std::vector<uint8_t> &raw : streams_) {
            jpeg_mem_src(&cinfo_, raw.data(), static_cast<unsigned long>(raw.size()));
            jpeg_read_header(&cinfo_, TRUE);
            cinfo_.jpeg_color_space = rgb_ ? JCS_YCbCr : JCS_UNKNOWN;
            cinfo_.out_color_space = rgb_ ? JCS_RGB : JCS_UNKNOWN;
            jpeg_start_decompress(&cinfo_);
            const size_t rowBytes = size_t(cinfo_.output_width) * size_t(cinfo_.output_components);
            while (cinfo_.output_scanline < cinfo_.output_height) {
                JSAMPROW row = buffer_.data() + (size_t(cinfo_.output_scanline) * rowBytes) % (buffer_.size() - rowBytes);
                jpeg_read_scanlines(&cinfo_, &row, 1);
            }
            jpeg_abort_decompress(&cinfo_);
            benchmark::ClobberMemory();
        }
        return true;
    }

private:
    bool readTables() {
        if (tables_.empty()) return true;
        if (setjmp(jump_)) return false;
        jpeg_mem_src(&cinfo_, tables_.data(), static_cast<unsigned long>(tables_.size()));
        return jpeg_read_header(&cinfo_, FALSE) == JPEG_HEADER_TABLES_ONLY;
    }

    jpeg_decompress_struct cinfo_{};
    jpeg_error_mgr errors_{};
    std::jmp_buf jump_{};
    std::vector<uint8_t> tables_, buffer_;
    std::vector<std::vector<uint8_t>> streams_;
    bool rgb_ = false, created_ = false, usable_ = false;
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

constexpr int kReaders = 8;
const char *const kReaderNames[kReaders] = {"tifsrc",   "libtiff",           "libtiff-mmap",   "libtiff-rows",
                                            "row-copy", "libtiff-own-loops", "contract-floor", "mirror-pass"};

// The readers take turns within every iteration, in rotating order, each
// timed on the thread's CPU clock; the ratios therefore compare decodes made
// moments apart, whatever else the machine is doing.
void comparePage(benchmark::State &state, const Page *p) {
    TifsrcReader ours(*p);
    LibtiffReader theirs(*p, "rm"), mapped(*p, "r"), rows(*p, "rm"), ownLoops(*p, "rm", true);
    RowCopyFloor floor(*p);
    InflateFloor inflateFloor(*p);
    ContractFloor contract(*p);
    JpegFloor jpegFloor(*p);
    MirrorPass mirrorPass(*p);
    // The floors only for uncompressed, Deflate and JPEG pages, libtiff with
    // tifsrc's loops only for pages whose samples are mapped.
    const bool floorUsable = floor.usable() || inflateFloor.usable() || jpegFloor.usable();
    std::vector<int> active = {0, 1, 2};
    if (!p->tiled) active.push_back(3); // libtiff reads no scanlines of tiles
    if (floorUsable) active.push_back(4);
    if (p->mapping != Mapping::None) active.push_back(5);
    if (contract.usable()) active.push_back(6);
    if (mirrorPass.usable()) active.push_back(7);
    for (const char *e : {ours.error(), theirs.error(), mapped.error(), rows.error(), ownLoops.error()}) {
        if (e) {
            state.SkipWithError(e);
            return;
        }
    }
    double seconds[kReaders] = {};
    const int readers = static_cast<int>(active.size());
    int turn = 0;
    for (auto _ : state) {
        double spent = 0;
        for (int k = 0; k < readers; ++k) {
            const int who = active[static_cast<size_t>((turn + k) % readers)];
            const double start = threadSeconds();
            const bool ok = who == 0   ? ours.decode()
                            : who == 1 ? theirs.decode()
                            : who == 2 ? mapped.decode()
                            : who == 3 ? rows.decodeRows()
                            : who == 4 ? (floor.usable()          ? floor.decode()
                                          : inflateFloor.usable() ? inflateFloor.decode()
                                                                  : jpegFloor.decode())
                            : who == 5 ? ownLoops.decode()
                            : who == 6 ? contract.decode()
                                       : mirrorPass.decode();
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
    for (int who : active) state.counters[kReaderNames[who]] = seconds[who] > 0 ? megapixels / seconds[who] : 0;
    state.counters["ratio"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    state.counters["ratio-mmap"] = seconds[0] > 0 ? seconds[2] / seconds[0] : 0;
    if (!p->tiled) state.counters["ratio-rows"] = seconds[0] > 0 ? seconds[3] / seconds[0] : 0;
    if (floorUsable) state.counters["ratio-row-copy"] = seconds[0] > 0 ? seconds[4] / seconds[0] : 0;
    if (p->mapping != Mapping::None) state.counters["ratio-own-loops"] = seconds[0] > 0 ? seconds[5] / seconds[0] : 0;
    if (contract.usable()) state.counters["ratio-floor"] = seconds[0] > 0 ? seconds[6] / seconds[0] : 0;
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

// The inflate back-end's state beside the codec's own (zlib's state and
// window, or ISA-L's state, which lies in the codec's block).
constexpr size_t kInflateBytes = TIFSRC_INFLATE_ISAL ? 80 * 1024 : 40 * 1024;

// What a tiled page may hold beyond a strip page: one band of delivered
// rows, or a window and codec state for every further tile column of every
// plane, whichever is smaller (as the plug-in chooses), and a few tile rows.
size_t tileHold(const Page &p) {
    if (!p.tiled) return 0;
    const size_t tileRow = (static_cast<size_t>(p.tileWidth) * p.bitsPerSample * (p.samples / p.planes) + 7) / 8;
    const size_t state = p.codec == Codec::Deflate  ? 16384 + kInflateBytes + 512
                         : p.codec == Codec::Jpeg   ? 40 * 1024 + 16 * tileRow + 2048
                         : p.codec == Codec::Group4 ? 8 * (static_cast<size_t>(p.tileWidth) + 256) + tileRow + 512
                         : p.codec == Codec::Lzw    ? 20 * 1024
                                                    : 512;
    const size_t across = (p.width + p.tileWidth - 1) / p.tileWidth;
    const size_t rowBytes = (static_cast<size_t>(p.width) * deliveredBits(p) + 7) / 8;
    const size_t band = std::min(p.tileLength, p.height) * (rowBytes + 1);
    const size_t columns = (across - 1) * static_cast<size_t>(p.planes) * (20480 + state);
    return std::min(band, columns) + state * static_cast<size_t>(p.planes) + 4 * tileRow + 1024;
}

// One strip window (20 KiB) more for each plane beyond the first; Deflate
// pages may also hold the inflate back-end's state (zlib's and its 32 KiB
// window, 48 KiB; ISA-L's, 88 KiB), LZW pages their string table (at most
// 20 KiB), for each plane.
size_t memoryLimit(const Page &p) {
    // JPEG: libjpeg's state and tables, and an iMCU row (16 stored rows at
    // most for the benchmark's pages) of each plane's stream.
    const size_t jpeg = 40 * 1024 + 16 * storedRowBytes(p) + 2048;
    const size_t codec = p.codec == Codec::Deflate ? kInflateBytes + 8 * 1024
                         : p.codec == Codec::Lzw   ? 20 * 1024
                         : p.codec == Codec::Jpeg  ? (p.tiled ? 0 : jpeg)
                                                   : 0;
    const size_t perPlane = 20480 + codec;
    return 64 * 1024 + 12 * static_cast<size_t>(p.width) + p.entryBytes + codec +
           perPlane * static_cast<size_t>(p.planes - 1) + tileHold(p);
}

// The speed asked of tifsrc: a ratio to libtiff's strip reads (to its tile
// reads into a band for tiled pages), or for uncompressed pages in one plane
// to the bare row copy; 0 where none is set.
enum class Against { Libtiff, RowCopy, ContractFloor, Unmirrored };

struct SpeedTarget {
    double ratio = 0;
    Against against = Against::Libtiff;
};

bool mirrored(const Page &p) { return p.orientation == ORIENTATION_TOPRIGHT || p.orientation == ORIENTATION_BOTRIGHT; }

// A mirrored page's name is its unmirrored twin's with "-orient2" or
// "-orient3" after it.
std::string unmirroredName(const Page &p) {
    const size_t dash = p.name.rfind("-orient");
    return dash == std::string::npos ? std::string() : p.name.substr(0, dash);
}

SpeedTarget speedTarget(const Page &p) {
    if (mirrored(p) && !unmirroredName(p).empty()) return {0.9, Against::Unmirrored};
    if (p.tiled) return {1.0};
    if (p.codec == Codec::None && (p.planes > 1 || p.mapping != Mapping::None)) return {0.8, Against::ContractFloor};
    if (isCcitt(p.codec)) return {p.document ? 1.5 : 0};
    if (p.codec == Codec::None && p.planes == 1) return {0.8, Against::RowCopy};
    if (p.planes > 1) return {1.0};               // libtiff's time does not include interleaving
    if (p.mapping == Mapping::GreyOfTwo || p.mapping == Mapping::RgbOfFour) return {1.0};
    if (p.mapping != Mapping::None) return {1.2}; // libtiff's time includes the same mapping
    if (p.codec == Codec::PackBits || p.codec == Codec::None || p.codec == Codec::Deflate) return {1.0};
    if (p.codec == Codec::Lzw) return {1.2};
    if (p.codec == Codec::Jpeg) return {1.0};
    return {};
}

// A Markdown table, one line per page.
void printTable(const std::vector<Page> &pages, const std::map<std::string, std::map<std::string, double>> &rates) {
    std::printf("\n| page | codec | strips (tiles) | pixels | bpp | tifsrc Mpix/s | libtiff Mpix/s | ratio | target | met "
                "| ratio own loops | libtiff mmap Mpix/s | ratio mmap | libtiff rows Mpix/s | ratio rows | row copy Mpix/s | ratio row copy "
                "| contract floor Mpix/s | ratio floor | tifsrc peak B | limit B | met | libtiff peak B | tifsrc = libtiff |\n");
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|--:|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|--:|---|\n");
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
        char ownText[16] = "-";
        if (rate("ratio-own-loops") > 0) std::snprintf(ownText, sizeof ownText, "%.2f", rate("ratio-own-loops"));
        char floorText[48] = "- | -";
        if (rate("row-copy") > 0)
            std::snprintf(floorText, sizeof floorText, "%.0f | %.2f", rate("row-copy"), rate("ratio-row-copy"));
        char contractText[48] = "- | -";
        if (rate("contract-floor") > 0)
            std::snprintf(contractText, sizeof contractText, "%.0f | %.2f", rate("contract-floor"), rate("ratio-floor"));
        const SpeedTarget goal = speedTarget(p);
        const double target = goal.ratio;
        double measured = ratio;
        if (goal.against == Against::RowCopy) measured = rate("ratio-row-copy");
        if (goal.against == Against::ContractFloor) measured = rate("ratio-floor");
        if (goal.against == Against::Unmirrored) {
            auto twin = rates.find(unmirroredName(p));
            const double plain = twin == rates.end() || !twin->second.count("tifsrc") ? 0 : twin->second.at("tifsrc");
            measured = plain > 0 ? ours / plain : 0;
            // The bound of a reader that reverses each row in a pass of its own.
            const double pass = rate("mirror-pass");
            if (plain > 0 && pass > 0) std::snprintf(contractText, sizeof contractText, "%.0f | bound %.2f", pass,
                                                     (1 / plain) / (1 / plain + 1 / pass));
        }
        const bool fast = measured >= target;
        const bool small = p.tifsrcPeak != 0 && p.tifsrcPeak <= memoryLimit(p);
        speedSet += target > 0;
        speedMet += target > 0 && fast;
        if (ratio > 0) {
            auto &sum = logRatios[std::string(codecName(p.codec)) +
                                  (p.tiled ? " tiles" : p.document ? " documents" : " pictures")];
            sum.first += std::log(ratio);
            ++sum.second;
        }
        memoryMet += small;
        const char *memoryText = p.tifsrcPeak == 0 ? "-" : small ? "yes" : "NO";
        char targetText[16] = "-";
        const char *const targetForms[] = {"%.1f", "%.1f copy", "%.1f floor", "%.1f plain"};
        char metText[32] = "-";
        if (target > 0) {
            std::snprintf(targetText, sizeof targetText, targetForms[static_cast<int>(goal.against)], target);
            std::snprintf(metText, sizeof metText, "%s (%.2f)", fast ? "yes" : "NO", measured);
        }
        std::string check = p.check + (p.hostProblems.empty() ? "" : "; host: " + p.hostProblems);
        const std::string ourPeak = p.tifsrcPeak ? std::to_string(p.tifsrcPeak) : "-";
        const std::string theirPeak = p.libtiffPeak ? std::to_string(p.libtiffPeak) : "-";
        std::printf("| %s | %s | %u | %ux%u | %u | %.0f | %.0f | %.2f | %s | %s | %s | %.0f | %.2f | %.0f | %.2f | %s "
                    "| %s | %s | %zu | %s | %s | %s |\n",
                    p.name.c_str(), codecName(p.codec), p.strips, p.width, p.height,
                    static_cast<unsigned>(p.bitsPerSample * p.samples), ours, theirs, ratio, targetText, metText,
                    ownText, mapped, ratioMapped, rowByRow, ratioRows, floorText, contractText, ourPeak.c_str(),
                    memoryLimit(p), memoryText, theirPeak.c_str(), check.c_str());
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
                "every row (on tiled pages every tile row, to its place) from the page's bytes into one row\n"
                "buffer, the least a reader that hands rows to a\n"
                "host's buffer must do; on Deflate pages the same columns are zlib alone inflating every\n"
                "whole strip into one buffer, the bound of a reader built on zlib; on JPEG pages libjpeg-turbo\n"
                "alone decoding every strip's or tile's stream into one buffer (all medians of the runs).\n"
                "16-bit, CMYK and alpha pages: libtiff's output is mapped as tifsrc delivers it (alpha dropped),\n"
                "by the rule written\n"
                "as a plain loop (ratio) and by tifsrc's own vectorised loops (ratio own loops).\n"
                "Separate-plane pages: libtiff reads the planes' strips and interleaves nothing.\n"
                "Tiled pages: libtiff reads every tile by TIFFReadEncodedTile and copies its rows into a band;\n"
                "their limit adds one band or the further tile columns' windows and states, whichever is smaller.\n"
                "limit: 65536 + 12 x width + 12 x directory entries (+ 48 KiB for zlib, 88 KiB for ISA-L on Deflate\n"
                "pages, + 20 KiB\n"
                "for the string table on LZW pages; + a 20 KiB window, and the codec's blocks, for each plane\n"
                "beyond the first).\n"
                "contract floor (uncompressed strip pages): every stored row of every plane read through the\n"
                "host stream's read slot into a buffer, then its bytes copied once into a row buffer, the least a\n"
                "reader behind the host's stream must do; ratio floor: its time / tifsrc's.\n"
                "target: a ratio to libtiff, with \"copy\" to the bare row copy, with \"floor\" to the contract\n"
                "floor, with \"plain\" tifsrc's rate on a mirrored page (-orient2, -orient3) to its rate on the\n"
                "same page unmirrored; met shows the measured figure.  Mirrored 8-bit grey and RGB pages show in the\n"
                "contract floor's columns the mirror pass (every row reversed by tifsrc's loop from one row buffer\n"
                "into another) and its bound: the unmirrored time / (it + the pass), the most a reader that\n"
                "reverses each row in a pass of its own reaches.\n"
                "libtiff peak: its heap from open to\n"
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
