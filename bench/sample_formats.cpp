// Speed and memory of the wider sample formats (docs/sample-formats.md):
// tifsrc beside libtiff reading the same strips of the same bytes plus the
// same mapping done on its output (the plug-in's own row loops, out of line,
// so that both sides run the same machine code), with the floors of each
// page: libtiff's reading alone, the bare copy of every strip's stored bytes
// and the mapping alone on each strip just read; and a floating-point page
// without SMin/SMax (two passes) beside the same page with them (one pass).
// The pictures are made here by libtiff; the readers take turns within
// every round, and the table gives the best of the rounds.
//
//   tifsrc_bench_samples [ROUNDS [PAGE_REGEX]]   (the pages whose names match)
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "page/samples.h"
#include "reference_host.h"

namespace {

// The sizes suit each layout used below: 1000 rows make 62 strips of 16 and a last one of 8, both
// even, so a strip always begins and ends on a whole YCbCr block row.
constexpr uint32_t kWidth = 2000, kHeight = 1000, kRowsPerStrip = 16;

// Filled by position in main(), so the order of the members is part of the tables there. Entries
// may stop after the predictor, and the subsampling and bounds then keep their defaults.
struct Picture {
    const char *name;
    uint16_t bits, samples, photometric, format, compression, predictor;
    uint16_t h = 1, v = 1;   // YCbCr subsampling
    bool bounds = false;     // SMin 0 and SMax 1000 written (floating point)
};

// A linear congruential step whose unsigned multiplication wraps at 32 bits. The low eight bits
// are dropped because they repeat after few steps, and callers take their noise from the bottom of
// the result. No outside seed enters, so each run makes the same pictures.
uint32_t nextRandom(uint32_t &s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

// One strip's stored bytes: smooth values with some noise.
std::vector<uint8_t> stripBytes(const Picture &p, uint32_t strip, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    // The seed depends on the strip alone (1 for strip 0, 8 for strip 1), so a strip's bytes do
    // not depend on which strips were made before it.
    uint32_t random = strip * 7 + 1;
    if (p.format == SAMPLEFORMAT_IEEEFP) {
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            // The values lie between 100 and 915: 500 plus or minus 400, then noise of 0 to 15.
            // That keeps them inside the SMin 0 and SMax 1000 a bounded page declares. Here i
            // counts bytes, so the sine's argument starts over every 1000 samples.
            const float f = float(500.0 + 400.0 * std::sin(double(i % 4000) * 0.002 + strip) + nextRandom(random) % 16);
            std::memcpy(out.data() + i, &f, 4);
        }
        return out;
    }
    // A ramp that rises by one every seven bytes and wraps at 256, with its low four bits
    // disturbed. In strip 1 at byte 70 the ramp gives 10 + 3 = 13, and noise 5 turns it into 8.
    // Samples of other widths are simply cut from these bytes, since any bit pattern is a valid
    // integer sample.
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t((i / 7 + strip * 3) ^ (nextRandom(random) & 0x0F));
    return out;
}

// Writes the picture to a temporary file with libtiff, reads the finished file back into memory
// and deletes it, so no disk access falls into the timed parts.
std::vector<uint8_t> make(const Picture &p) {
    const char *dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tifsrc-bench-samples-XXXXXX";
    // mkstemp replaces the X's in the string itself, so path names the real file afterwards. The
    // descriptor is closed at once because TIFFOpen opens the file again by name.
    const int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.format);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (p.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    // The predictor tag belongs to the LZW and Deflate codecs, and libtiff knows it only once the
    // compression has been set, so this must stay after the COMPRESSION line.
    if (p.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, p.predictor);
    // Must come before the strips are sized: TIFFVStripSize counts YCbCr data in subsampled
    // blocks.
    if (p.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.h, p.v);
    if (p.bounds) {
        // The values travel through variable arguments and libtiff takes them as doubles, so an
        // integer 0 here would be misread.
        TIFFSetField(tif, TIFFTAG_SMINSAMPLEVALUE, 0.0);
        TIFFSetField(tif, TIFFTAG_SMAXSAMPLEVALUE, 1000.0);
    }
    const uint32_t strips = (kHeight + kRowsPerStrip - 1) / kRowsPerStrip;
    for (uint32_t s = 0; s < strips; ++s) {
        // The last strip is asked for with its 8 remaining rows (1000 - 62 * 16), not the full 16.
        const size_t bytes = size_t(TIFFVStripSize(tif, std::min(kRowsPerStrip, kHeight - s * kRowsPerStrip)));
        std::vector<uint8_t> data = stripBytes(p, s, bytes);
        TIFFWriteEncodedStrip(tif, s, data.data(), tmsize_t(bytes));
    }
    // Closing writes the directory, so the file is complete for reading back only after this call.
    TIFFClose(tif);
    std::vector<uint8_t> bytes = refhost::readFileBytes(path);
    std::remove(path.c_str());
    return bytes;
}

// ---- libtiff over the bytes: every strip, then the plug-in's mapping of
// the wider formats on its output.

struct MemoryFile {
    // Borrowed: the vector must outlive the TIFF handle that reads through it.
    const std::vector<uint8_t> *bytes;
    toff_t at = 0;
};

tmsize_t memRead(thandle_t h, void *buffer, tmsize_t size) {
    auto *f = static_cast<MemoryFile *>(h);
    // The position is first held to the file's size, so a seek past the end gives a read of 0
    // bytes instead of an unsigned difference that wraps: with 100 bytes and position 120, n is
    // 100 - 100 = 0.
    const toff_t n = std::min<toff_t>(toff_t(size), f->bytes->size() - std::min<toff_t>(f->at, f->bytes->size()));
    std::memcpy(buffer, f->bytes->data() + f->at, size_t(n));
    f->at += n;
    return tmsize_t(n);
}
tmsize_t memWrite(thandle_t, void *, tmsize_t) { return 0; }
toff_t memSeek(thandle_t h, toff_t offset, int whence) {
    auto *f = static_cast<MemoryFile *>(h);
    f->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->at + offset : f->bytes->size() + offset;
    return f->at;
}
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes->size(); }
// Answering 0 says that no mapping is available, which sends libtiff through memRead.
int noMap(thandle_t, void **, toff_t *) { return 0; }
void noUnmap(thandle_t, void *, toff_t) {}

// What the mappings need between strips. makeTables() fills just the member the page's format
// uses, and mapStrip() reads it; wide is scratch space for CMYK, kept so that later strips reuse
// its memory.
struct Mapper {
    tifsrc::SmallSampleTable small{};
    tifsrc::FloatRule floats{};
    tifsrc::FloatLayout layout{4, false, false, 0};
    tifsrc::YCbCrTables ycbcr{};
    tifsrc::LabTables lab{};
    std::vector<uint8_t> wide;
};

// Maps one decoded strip to 8-bit output. makeTables() must have run on the same Mapper. The
// photometric is tested before the sample format because YCbCr and L*a*b* have conversions of
// their own, whatever the format says.
void mapStrip(const Picture &p, Mapper &m, const uint8_t *in, uint32_t rows, uint8_t *out) {
    const size_t pixels = size_t(kWidth) * rows;
    if (p.photometric == PHOTOMETRIC_YCBCR) {
        // Bytes of one row of blocks, each block holding h * v luma samples and two chroma
        // samples. For 2x2 that is 1000 blocks of 6 bytes, 6000 in all, and it covers two picture
        // rows.
        const size_t blockRow = size_t((kWidth + p.h - 1) / p.h) * (p.h * p.v + 2);
        for (uint32_t y = 0; y < rows; ++y)
            tifsrc::ycbcrRow(m.ycbcr, in + (y / p.v) * blockRow, int32_t(kWidth), p.h, p.v, 3, int32_t(y % p.v),
                             out + size_t(y) * kWidth * 3);
        return;
    }
    if (p.photometric == PHOTOMETRIC_CIELAB) return tifsrc::labRow(m.lab, in, int32_t(pixels), 3, out);
    // The strip is mapped as a single run of samples, which holds only because no row ends in
    // padding bits: 2000 pixels take 3000 bytes at 12-bit grey, 7500 at 10-bit RGB and 3000 at
    // 4-bit RGB. A width that left a part-filled byte would shift every row after the first.
    const int32_t samples = int32_t(pixels * p.samples);
    if (p.format == SAMPLEFORMAT_IEEEFP) return tifsrc::widenFloats(m.floats, m.layout, in, samples, out);
    if (p.photometric != PHOTOMETRIC_SEPARATED) return tifsrc::widenIntegers(in, samples, p.bits, false, m.small, out);
    // CMYK: the inks made 8-bit, then the plug-in's 8-bit CMYK loop.
    m.wide.resize(size_t(samples));
    tifsrc::widenIntegers(in, samples, p.bits, false, m.small, m.wide.data());
    // The inks are interleaved, so the four pointers start one byte apart and step by 4. They are
    // taken after the resize, which may move the buffer.
    const tifsrc::Samples inks{{m.wide.data(), m.wide.data() + 1, m.wide.data() + 2, m.wide.data() + 3}, 4, int32_t(pixels)};
    tifsrc::cmyk(inks, out);
}

// libtiff beside tifsrc: decode() is the full competitor, the other passes are its parts. libtiff
// keeps the address of file_, so an object must stay where it was built, and the picture's bytes
// must outlive it.
class LibtiffReader {
public:
    LibtiffReader(const Picture &p, const std::vector<uint8_t> &bytes) : p_(p), file_{&bytes} {
        // The m in the mode turns memory mapping off, so the bytes come through memRead.
        tif_ = TIFFClientOpen("bench", "rm", &file_, memRead, memWrite, memSeek, memClose, memSize, noMap, noUnmap);
        // The size of a full strip, which also holds the shorter last one.
        strip_.resize(size_t(TIFFStripSize(tif_)));
        out_.resize(size_t(kWidth) * kRowsPerStrip * 3);
    }
    // The tables the page's mapping takes, made in the timed part as tifsrc
    // makes them at its page-image start.
    void makeTables() {
        // YCbCr and L*a*b* tables are made from w as it is initialised, since make() writes no
        // conversion tags for those pages.
        tifsrc::WideSamples w;
        if (p_.photometric == PHOTOMETRIC_YCBCR) return tifsrc::makeYCbCrTables(m_.ycbcr, w);
        if (p_.photometric == PHOTOMETRIC_CIELAB) return tifsrc::makeLabTables(m_.lab, w);
        if (p_.format != SAMPLEFORMAT_IEEEFP) {
            // Deeper samples get no table; widenIntegers() is still handed the untouched one.
            if (p_.bits <= tifsrc::kTableBits) m_.small = tifsrc::smallSampleTable(p_.bits, false);
            return;
        }
        w.rangeGiven[0] = w.rangeGiven[1] = true;
        // Must equal the SMax that make() writes: the floating-point pages this reader is given
        // all carry bounds, and another range here would make the two sides compute different
        // mappings.
        w.range[1] = 1000.0;
        tifsrc::settleFloatRule(m_.floats, w);
    }
    ~LibtiffReader() { TIFFClose(tif_); }
    bool decode() {
        makeTables();
        const uint32_t strips = TIFFNumberOfStrips(tif_);
        for (uint32_t s = 0; s < strips; ++s) {
            // The full buffer size is passed even for the last strip; libtiff limits the read to
            // what that strip holds.
            if (TIFFReadEncodedStrip(tif_, s, strip_.data(), tmsize_t(strip_.size())) < 0) return false;
            // Each strip overwrites the output of the one before, so the memory in use stays at
            // one strip.
            mapStrip(p_, m_, strip_.data(), rowsOf(s), out_.data());
        }
        return true;
    }
    // The floors: libtiff's reading alone; the mapping alone, of each strip
    // just read (its bytes warm), the reading not timed; the bare copy of
    // each strip's stored bytes into one buffer.
    bool readOnly() {
        const uint32_t strips = TIFFNumberOfStrips(tif_);
        for (uint32_t s = 0; s < strips; ++s)
            if (TIFFReadEncodedStrip(tif_, s, strip_.data(), tmsize_t(strip_.size())) < 0) return false;
        return true;
    }
    // Keeps its own clock instead of going through seconds(), because the reads between the
    // mappings must not count. The tables count once, as they do in decode(). Returns -1 when a
    // strip cannot be read.
    double mapOnly() {
        const auto made = std::chrono::steady_clock::now();
        makeTables();
        double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count();
        const uint32_t strips = TIFFNumberOfStrips(tif_);
        for (uint32_t s = 0; s < strips; ++s) {
            if (TIFFReadEncodedStrip(tif_, s, strip_.data(), tmsize_t(strip_.size())) < 0) return -1;
            const auto t0 = std::chrono::steady_clock::now();
            mapStrip(p_, m_, strip_.data(), rowsOf(s), out_.data());
            spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        return spent;
    }
    bool copyOnly() {
        const uint32_t strips = TIFFNumberOfStrips(tif_);
        for (uint32_t s = 0; s < strips; ++s) {
            const uint64_t at = TIFFGetStrileOffset(tif_, s), n = TIFFGetStrileByteCount(tif_, s);
            // Checks both ends of the copy: the stored bytes must lie within the file, and they
            // must fit a buffer sized for decoded data.
            if (at + n > file_.bytes->size() || n > strip_.size()) return false;
            std::memcpy(strip_.data(), file_.bytes->data() + at, size_t(n));
        }
        return true;
    }

private:
    // 16 for strips 0 to 61 and 8 for strip 62. Valid only for existing strips: beyond them the
    // unsigned subtraction would wrap.
    static uint32_t rowsOf(uint32_t s) { return std::min(kRowsPerStrip, kHeight - s * kRowsPerStrip); }
    Picture p_;
    MemoryFile file_;
    TIFF *tif_ = nullptr;
    std::vector<uint8_t> strip_, out_;
    Mapper m_;
};

// tifsrc over the bytes: every row by the row decoder.
class TifsrcReader {
public:
    // Opens the document here, so the opening stays outside the timed decode(), as it does for
    // LibtiffReader. Selecting the page falls inside it.
    explicit TifsrcReader(const std::vector<uint8_t> &bytes)
        : doc_(refhost::linkedPlugin(), refhost::Stream::overBytes(bytes.data(), bytes.size())), open_(doc_.open()) {}
    bool decode() {
        if (!open_ || doc_.gotoPage(1) != 1) return false;
        int32_t kind = 0;
        auto *image = reinterpret_cast<SrcImageObject *>(doc_.nextObject(&kind));
        // The pointer may be used as a page image only once the kind confirms it.
        if (kind != SRC_OBJECT_PAGE_IMAGE) return false;
        row_.resize(size_t(image->rowBytes));
        // The row decoder is given an address 16 bytes into the object, not the object's start.
        void *imagePart = reinterpret_cast<uint8_t *>(image) + 16;
        // No row number is passed: the source keeps its own place, so one call per row, in order,
        // walks the page. Each row overwrites the last.
        for (int32_t y = 0; y < image->height; ++y) image->rowDecoder(imagePart, row_.data());
        return true;
    }
    size_t peak() { return doc_.services().peakBytes(); }

private:
    refhost::Document doc_;
    bool open_;
    std::vector<uint8_t> row_;
};

// Elapsed wall-clock time of one call, or -1 when f reports failure.
double seconds(const std::function<bool()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!f()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    // Searched for anywhere in a name, so LZW picks every page that mentions it. Names contain
    // pattern characters: L*a*b* taken as a pattern also matches nothing at all and so selects
    // every page. A malformed pattern makes the constructor throw.
    const std::regex chosen(argc > 2 ? argv[2] : ".*");
    constexpr uint16_t kNone = COMPRESSION_NONE, kLzw = COMPRESSION_LZW, kZip = COMPRESSION_ADOBE_DEFLATE;
    const Picture pictures[] = {
        {"grey 12-bit", 12, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE},
        {"grey 12-bit LZW", 12, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kLzw, PREDICTOR_NONE},
        {"RGB 10-bit", 10, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE},
        {"grey 32-bit", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE},
        {"RGB 4-bit", 4, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE},
        {"CMYK 16-bit", 16, 4, PHOTOMETRIC_SEPARATED, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE},
        {"YCbCr 2x2", 8, 3, PHOTOMETRIC_YCBCR, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE, 2, 2},
        {"YCbCr 2x2 LZW", 8, 3, PHOTOMETRIC_YCBCR, SAMPLEFORMAT_UINT, kLzw, PREDICTOR_NONE, 2, 2},
        {"YCbCr 4x1", 8, 3, PHOTOMETRIC_YCBCR, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE, 4, 1},
        {"YCbCr 1x1", 8, 3, PHOTOMETRIC_YCBCR, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE},
        {"L*a*b*", 8, 3, PHOTOMETRIC_CIELAB, SAMPLEFORMAT_UINT, kNone, PREDICTOR_NONE},
        {"float 32-bit, SMin/SMax", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, kNone, PREDICTOR_NONE, 1, 1, true},
        {"float 32-bit Deflate pred. 3, SMin/SMax", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP, kZip,
         PREDICTOR_FLOATINGPOINT, 1, 1, true},
    };
    std::printf("| page (%u x %u) | tifsrc Mpx/s | libtiff + map Mpx/s | ratio | libtiff read ms | copy ms | map ms "
                "| tifsrc ms | floor (copy + map) / tifsrc | tifsrc peak bytes |\n",
                kWidth, kHeight);
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Picture &p : pictures) {
        if (!std::regex_search(p.name, chosen)) continue;
        const std::vector<uint8_t> bytes = make(p);
        // Start values larger than any real time, so the first round replaces them. copy keeps its
        // value on compressed pages, where the table prints a dash instead.
        double ours = 1e9, theirs = 1e9, read = 1e9, copy = 1e9, map = 1e9;
        size_t peak = 0;
        for (int r = 0; r < rounds; ++r) {
            // Readers are built anew in each round, outside the timing, so no tables or buffers
            // carry over from an earlier round.
            TifsrcReader t(bytes);
            ours = std::min(ours, seconds([&] { return t.decode(); }));
            peak = t.peak();
            LibtiffReader l(p, bytes);
            theirs = std::min(theirs, seconds([&] { return l.decode(); }));
            // One reader serves the three floors. Sharing strip_ does no harm, because mapOnly()
            // reads every strip again after copyOnly() has filled the buffer with stored bytes.
            LibtiffReader alone(p, bytes);
            read = std::min(read, seconds([&] { return alone.readOnly(); }));
            if (p.compression == COMPRESSION_NONE) copy = std::min(copy, seconds([&] { return alone.copyOnly(); }));
            map = std::min(map, alone.mapOnly());
        }
        // The copy floor is the uncompressed pages' (a codec's page has its own).
        const double mpx = double(kWidth) * kHeight / 1e6;
        char copied[32] = "-", floor[32] = "-";
        if (p.compression == COMPRESSION_NONE) {
            std::snprintf(copied, sizeof copied, "%.3f", copy * 1e3);
            // The share of tifsrc's time that copying and mapping alone would need: 1 ms + 4 ms
            // against 6.25 ms gives 0.80, and the rest is overhead.
            std::snprintf(floor, sizeof floor, "%.2f", (copy + map) / ours);
        }
        // A page is 2 megapixels, so 4 ms reads as 500 Mpx/s. The ratio is libtiff's time over
        // tifsrc's, above 1 when tifsrc is faster.
        std::printf("| %s | %.1f | %.1f | %.2f | %.3f | %s | %.3f | %.3f | %s | %zu |\n", p.name, mpx / ours,
                    mpx / theirs, theirs / ours, read * 1e3, copied, map * 1e3, ours * 1e3, floor, peak);
    }
    // Floating point: the page without its bounds (two passes) beside the same page with them.
    std::printf("\n| floating-point page | one pass ms | two passes ms | two / one |\n|---|---|---|---|\n");
    for (const auto &pair : {std::make_pair(Picture{"float 32-bit", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP,
                                                    kNone, PREDICTOR_NONE},
                                            "uncompressed"),
                             std::make_pair(Picture{"float 32-bit", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP,
                                                    kZip, PREDICTOR_FLOATINGPOINT},
                                            "Deflate, predictor 3"),
                             std::make_pair(Picture{"float 32-bit", 32, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP,
                                                    kLzw, PREDICTOR_NONE},
                                            "LZW")}) {
        // The pattern is matched against this composed name, not the Picture's, so "two passes"
        // selects this table alone.
        if (!std::regex_search(std::string("two passes, ") + pair.second, chosen)) continue;
        Picture bounded = pair.first, open = pair.first;
        bounded.bounds = true;
        // Both files hold the same samples, since stripBytes() does not look at bounds; only the
        // two tags differ, and with them the number of passes.
        const std::vector<uint8_t> one = make(bounded), two = make(open);
        double onePass = 1e9, twoPasses = 1e9;
        for (int r = 0; r < rounds; ++r) {
            TifsrcReader a(one), b(two);
            onePass = std::min(onePass, seconds([&] { return a.decode(); }));
            twoPasses = std::min(twoPasses, seconds([&] { return b.decode(); }));
        }
        std::printf("| %s | %.2f | %.2f | %.2f |\n", pair.second, onePass * 1e3, twoPasses * 1e3, twoPasses / onePass);
    }
    return 0;
}
