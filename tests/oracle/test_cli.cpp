// The command-line host end to end: the built `tifsrc` is run on real files
// and fixtures, its PNGs are read back with libpng and compared with what the
// reference host receives through the linked plug-in, and with libtiff.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include "ccitt_encoder.h"
#include "old_jpeg_writer.h"
#include "reference_host.h"
#include "test_paths.h"
#include "tiff_builder.h"

namespace {

struct CliRun {
    int status = -1; // the exit status; -1 when the run did not exit
    int signal = 0;  // the signal that ended it
    long maxRssKb = 0; // the peak resident memory of tifsrc itself, as sampled while it ran
    std::string out, err;
};

// How a run is set up beyond its arguments.
struct RunSetup {
    std::string program;             // default: build/tifsrc
    std::string input;               // file for standard input; default /dev/null
    std::string cwd;                 // default: the test's own
    std::vector<std::string> env;    // NAME=VALUE set, or NAME unset
    rlim_t fileSizeLimit = RLIM_INFINITY;
    int killAfterMs = -1;            // `killWith` after this long
    int killWith = SIGTERM;
    int timeoutSeconds = 120;        // SIGKILL after this long: the run failed
    bool closedPipeOut = false;      // standard output a pipe whose reader has gone
};

std::string slurp(const std::string &path) {
    const auto bytes = refhost::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void childSetUp(const RunSetup &setup, const std::string &outPath, const std::string &errPath) {
    const int in = open(setup.input.empty() ? "/dev/null" : setup.input.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    int ends[2];
    if (setup.closedPipeOut && (pipe(ends) != 0 || dup2(ends[1], 1) < 0 || close(ends[0]) != 0)) _exit(127);
    signal(SIGPIPE, SIG_DFL); // as a shell starts it
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(127);
    for (const std::string &e : setup.env) {
        const size_t eq = e.find('=');
        if (eq == std::string::npos) unsetenv(e.c_str());
        else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    if (setup.fileSizeLimit != RLIM_INFINITY) {
        const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
}

// The high-water mark of a running tifsrc's own memory (VmHWM, which a new
// program starts afresh; ru_maxrss would keep the test's own from before the
// exec); 0 before the exec and once it has ended.
long highWaterKb(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (slurp(proc + "/comm") != "tifsrc\n") return 0;
    const std::string status = slurp(proc + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

// Runs tifsrc with the arguments as given: no shell, so nothing in them is
// interpreted.
CliRun runTifsrc(const std::vector<std::string> &args, const RunSetup &setup = {}) {
    const std::string program = setup.program.empty() ? testpaths::buildDir() + "/tifsrc" : setup.program;
    static int serial = 0;
    const std::string outPath = testing::TempDir() + "tifsrc-cli-out-" + std::to_string(getpid()) + "-" +
                                std::to_string(serial++);
    const std::string errPath = outPath + ".err";
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    CliRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        childSetUp(setup, outPath, errPath);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const auto start = std::chrono::steady_clock::now();
    bool termSent = false;
    int status = 0;
    for (;;) {
        run.maxRssKb = std::max(run.maxRssKb, highWaterKb(pid));
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (setup.killAfterMs >= 0 && !termSent && ms >= setup.killAfterMs) {
            kill(pid, setup.killWith);
            termSent = true;
        }
        if (ms > setup.timeoutSeconds * 1000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "tifsrc did not finish in " << setup.timeoutSeconds << " s";
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (status != -1 && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A fresh empty directory for one test, removed with everything in it after.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &name)
        : path_(testing::TempDir() + "tifsrc-cli-" + name + "-" + std::to_string(getpid())) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directory(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    operator const std::string &() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Every name in a directory, hidden ones included (a temporary left behind
// shows).
std::set<std::string> listDir(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The project root: the shared directory is ../shared beside it.
std::string projectRoot() {
    std::string shared = testpaths::sharedDir();
    const std::string tail = "/../shared";
    if (shared.size() > tail.size() && shared.compare(shared.size() - tail.size(), tail.size(), tail) == 0)
        return shared.substr(0, shared.size() - tail.size());
    return testpaths::buildDir() + "/..";
}

std::string samplePath() { return projectRoot() + "/samples/sample.tif"; }
// "sample" for ".../sample.tif".
std::string fileStemOf(const std::string &path) {
    std::string stem = path.substr(path.rfind('/') + 1);
    return stem.substr(0, stem.rfind('.'));
}
std::string pluginPath() { return testpaths::buildDir() + "/libtifsrc.so"; }

// ---- PNGs -------------------------------------------------------------------

// A PNG as stored: packed rows without any transformation.
struct Png {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = -1;
    std::vector<uint8_t> palette; // 3 bytes per entry
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = -1;
};

struct PngInput {
    const std::vector<uint8_t> *bytes;
    size_t at;
};

void readFromMemory(png_structp p, png_bytep out, png_size_t n) {
    auto *in = static_cast<PngInput *>(png_get_io_ptr(p));
    if (in->at + n > in->bytes->size()) png_error(p, "short file");
    std::memcpy(out, in->bytes->data() + in->at, n);
    in->at += n;
}

// The two steps that libpng may leave by longjmp; they own nothing.
bool readHeader(png_structp p, png_infop info, Png *png, png_colorp *entries, int *count) {
    if (setjmp(png_jmpbuf(p))) return false;
    png_set_user_limits(p, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(p, info);
    png->width = png_get_image_width(p, info);
    png->height = png_get_image_height(p, info);
    png->depth = png_get_bit_depth(p, info);
    png->colourType = png_get_color_type(p, info);
    png->rowBytes = png_get_rowbytes(p, info);
    if (!png_get_PLTE(p, info, entries, count)) *count = 0;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(p, info, &x, &y, &unit)) {
        png->hasPhys = true;
        png->physX = x;
        png->physY = y;
        png->physUnit = unit;
    }
    return true;
}

bool readRows(png_structp p, png_bytepp rows) {
    if (setjmp(png_jmpbuf(p))) return false;
    png_read_image(p, rows);
    png_read_end(p, nullptr);
    return true;
}

Png readPngBytes(const std::vector<uint8_t> &bytes) {
    Png png;
    if (bytes.empty()) return png;
    PngInput input{&bytes, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    png_set_read_fn(p, &input, readFromMemory);
    png_colorp entries = nullptr;
    int count = 0;
    if (readHeader(p, info, &png, &entries, &count)) {
        for (int i = 0; i < count; ++i) png.palette.insert(png.palette.end(), {entries[i].red, entries[i].green, entries[i].blue});
        png.pixels.resize(png.rowBytes * png.height);
        std::vector<png_bytep> rows(png.height);
        for (uint32_t r = 0; r < png.height; ++r) rows[r] = png.pixels.data() + r * png.rowBytes;
        png.ok = readRows(p, rows.data());
    }
    png_destroy_read_struct(&p, &info, nullptr);
    return png;
}

Png readPng(const std::string &path) { return readPngBytes(refhost::readFileBytes(path)); }

// The colour of pixel x of a PNG row as stored: grey, palette or RGB.
void pngColour(const Png &png, const uint8_t *row, uint32_t x, uint8_t rgb[3]) {
    if (png.colourType == PNG_COLOR_TYPE_RGB) return void(std::memcpy(rgb, row + 3 * x, 3));
    const unsigned depth = unsigned(png.depth), bit = x * depth;
    const unsigned value = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    if (png.colourType == PNG_COLOR_TYPE_PALETTE) {
        std::memset(rgb, 0, 3);
        if (3 * value + 2 < png.palette.size()) std::memcpy(rgb, png.palette.data() + 3 * value, 3);
        return;
    }
    rgb[0] = rgb[1] = rgb[2] = uint8_t(value * 255 / ((1u << depth) - 1));
}

// The colour of pixel x of a delivered row: its palette entry, or RGB.
void pageColour(const refhost::DeliveredPage &page, const uint8_t *row, int x, uint8_t rgb[3]) {
    if (page.bitsPerPixel == 24) return void(std::memcpy(rgb, row + 3 * x, 3));
    const unsigned depth = unsigned(page.bitsPerPixel), bit = unsigned(x) * depth;
    const unsigned index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    std::memset(rgb, 0, 3);
    if (3 * index + 2 < page.palette.size()) std::memcpy(rgb, page.palette.data() + 3 * index, 3);
}

// The form a PNG of the page takes: palette for a palette page, 1-bit grey
// for black and white, grey for grey levels, palette for colours, RGB for RGB.
int expectedColourType(const refhost::DeliveredPage &page) {
    if (page.bitsPerPixel == 24) return PNG_COLOR_TYPE_RGB;
    if (page.imageType == SRC_IMAGE_PALETTE) return PNG_COLOR_TYPE_PALETTE;
    for (size_t i = 0; i + 2 < page.palette.size() && i < 3u << page.bitsPerPixel; i += 3)
        if (page.palette[i] != page.palette[i + 1] || page.palette[i] != page.palette[i + 2]) return PNG_COLOR_TYPE_PALETTE;
    return PNG_COLOR_TYPE_GRAY;
}

void expectSameColours(const Png &png, const refhost::DeliveredPage &page, uint32_t repeat = 1, const char *by = "");

// The PNG shows exactly the colours the plug-in delivered for the page, each
// row `repeat` times, in the form that fits the page.
void expectPngIsPage(const Png &png, const refhost::DeliveredPage &page, uint32_t repeat = 1) {
    ASSERT_TRUE(png.ok);
    ASSERT_TRUE(page.complete);
    EXPECT_EQ(png.width, uint32_t(page.width));
    ASSERT_EQ(png.height, uint32_t(page.height) * repeat);
    EXPECT_EQ(png.colourType, expectedColourType(page));
    if (png.colourType == PNG_COLOR_TYPE_PALETTE) {
        EXPECT_EQ(png.depth, page.bitsPerPixel);
    }
    if (page.bitsPerPixel == 1) {
        EXPECT_EQ(png.depth, 1);
    }
    expectSameColours(png, page, repeat);
}

void expectSameColours(const Png &png, const refhost::DeliveredPage &page, uint32_t repeat, const char *by) {
    SCOPED_TRACE(by);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, uint32_t(page.width));
    ASSERT_EQ(png.height, uint32_t(page.height) * repeat);
    size_t differing = 0;
    int64_t first = -1;
    for (uint32_t r = 0; r < png.height; ++r) {
        const uint8_t *a = png.pixels.data() + r * png.rowBytes;
        const uint8_t *b = page.pixels.data() + (r / repeat) * size_t(page.rowBytes);
        bool same = true;
        for (int x = 0; x < page.width && same; ++x) {
            uint8_t want[3], got[3];
            pageColour(page, b, x, want);
            pngColour(png, a, uint32_t(x), got);
            same = std::memcmp(want, got, 3) == 0;
        }
        if (!same && first < 0) first = r;
        differing += !same;
    }
    EXPECT_EQ(differing, 0u) << "rows that differ, the first is row " << first;
}

void expectPngIsPage(const std::string &path, const refhost::DeliveredPage &page) {
    SCOPED_TRACE(path);
    expectPngIsPage(readPng(path), page);
}

refhost::DeliveredDocument deliver(const std::string &path, int32_t byteAlign = 0) {
    refhost::DeliveryOptions options;
    options.byteAlign = byteAlign;
    std::string problems;
    auto doc = refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), options, {}, &problems);
    EXPECT_EQ(problems, "") << path;
    return doc;
}

// ---- Fixtures -------------------------------------------------------------------

std::vector<uint8_t> tinyPage(uint8_t row = 0x81) { return fixture::simplePage(8, 1, 1, 1, 0, 1, {{row}}); }

// A file of `pages` tiny pages.
std::vector<uint8_t> pagesFile(int pages) {
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = 8;
    page.height = 1;
    for (int i = 0; i < pages; ++i) {
        page.strips = {{uint8_t(i)}};
        fixture::addPage(tiff, page);
    }
    return tiff.build();
}

// Puts the page's one strip after the automatic layout, where cutting the
// file leaves the directory whole; returns the strip's offset.
uint32_t placeStripAfter(fixture::Tiff &tiff, fixture::Directory &d, const std::vector<uint8_t> &data) {
    const uint32_t at = tiff.layoutEnd() + 64;
    const int strip = tiff.blob(data, at);
    for (auto &e : d.entries)
        if (e.tag == 273 || e.tag == 279) {
            e.values = {fixture::Value{e.tag == 273 ? fixture::Value::Kind::BlobOffset : fixture::Value::Kind::BlobSize,
                                       uint64_t(strip)}};
            e.count = 1;
        }
    return at;
}

// A two-page file whose second page's strip lies beyond the end of the file.
std::vector<uint8_t> cutSecondPage() {
    fixture::Tiff tiff('I');
    fixture::PageSpec good;
    good.width = 8;
    good.height = 2;
    good.strips = {{0x0F, 0xF0}};
    fixture::addPage(tiff, good);
    fixture::PageSpec cut = good;
    cut.height = 16;
    cut.strips = {};
    const uint32_t at = placeStripAfter(tiff, fixture::addPage(tiff, cut), std::vector<uint8_t>(16, 0x55));
    return tiff.build(at); // cut before the strip
}

// Three pages, the second of them LogLuv-coded, which the plug-in refuses.
std::vector<uint8_t> refusedMiddlePage() {
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = 8;
    page.height = 1;
    for (uint16_t compression : {1, 34676, 1}) {
        page.compression = compression;
        page.strips = {{uint8_t(0x80 | compression)}};
        fixture::addPage(tiff, page);
    }
    return tiff.build();
}

// A Group 4 page that says it has width x height pixels and whose data is
// nothing but the end-of-facsimile-block.
std::vector<uint8_t> g4Claiming(uint32_t width, uint32_t height) {
    fixture::PageSpec page;
    page.width = width;
    page.height = height;
    page.compression = 4;
    page.strips = {fixture::bits("000000000001 000000000001")};
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, page);
    return tiff.build();
}

// A Group 4 page of white rows (each a vertical-0 code against the white
// row above) and the end-of-facsimile-block: large pages from a few bytes.
std::vector<uint8_t> g4White(uint32_t width, uint32_t height) {
    fixture::PageSpec page;
    page.width = width;
    page.height = height;
    page.compression = 4;
    page.strips = {fixture::bits(std::string(height, '1') + "000000000001 000000000001")};
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, page);
    return tiff.build();
}

// A Group 4 page coded by the test encoder: black rules, or noise that no
// PNG compresses.
std::vector<uint8_t> g4Page(int width, int height, uint32_t xRes = 200, uint32_t yRes = 200, bool noise = false) {
    std::vector<refhost::ccitt::Row> rows(size_t(height), refhost::ccitt::Row(size_t(width), 0));
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            rows[size_t(y)][size_t(x)] = uint8_t(noise ? (seed >> 16) & 1 : (x / 7 + y / 5) % 3 == 0);
        }
    fixture::PageSpec page;
    page.width = uint32_t(width);
    page.height = uint32_t(height);
    page.compression = 4;
    page.xResolution = xRes;
    page.yResolution = yRes;
    page.rowsPerStrip = uint32_t(height);
    page.strips = {refhost::ccitt::encodeG4(rows)};
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, page);
    return tiff.build();
}

// ---- Converting ------------------------------------------------------------------

TEST(Cli, ConvertsEveryPageOfSeveralFilesExactlyAsDelivered) {
    TIFSRC_REQUIRE_CORPUS();
    const ScratchDir scratch("many");
    const std::string &dir = scratch;
    const std::string corpus = testpaths::corpusDir() + "/peer-a/";
    const std::vector<std::string> files = {samplePath(), corpus + "miniswhite-1c-1b.tiff",
                                            corpus + "palette-1c-4b.tiff", corpus + "rgb-3c-8b.tiff",
                                            corpus + "testfax4.tiff"};
    std::vector<std::string> args = {"convert", "-j", "3", "-o", dir + "/%s-%d.png"};
    args.insert(args.end(), files.begin(), files.end());
    const CliRun run = runTifsrc(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ""); // quiet on success
    size_t expected = 0;
    for (const auto &file : files) {
        const auto doc = deliver(file);
        ASSERT_TRUE(doc.ended) << file;
        std::string stem = file.substr(file.rfind('/') + 1);
        stem.resize(stem.rfind('.'));
        for (const auto &page : doc.pages)
            expectPngIsPage(dir + "/" + stem + "-" + std::to_string(page.pageNumber) + ".png", page);
        expected += doc.pages.size();
    }
    EXPECT_EQ(listDir(dir).size(), expected); // nothing else, no temporary left
}

// libtiff's own reading of the sample, colour for colour: the palettes the
// PNGs carry make the same picture.
TEST(Cli, SamplePngsShowWhatLibtiffReads) {
    const ScratchDir scratch("sample");
    const std::string &dir = scratch;
    const CliRun run = runTifsrc({"convert", samplePath(), "-o", dir + "/page-%d.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    TIFFSetWarningHandler(nullptr);
    TIFF *tif = TIFFOpen(samplePath().c_str(), "r");
    ASSERT_NE(tif, nullptr);
    int page = 0;
    do {
        ++page;
        SCOPED_TRACE("page " + std::to_string(page));
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> rgba(size_t(w) * h);
        ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0));
        const Png png = readPng(dir + "/page-" + std::to_string(page) + ".png");
        ASSERT_TRUE(png.ok);
        ASSERT_EQ(png.width, w);
        ASSERT_EQ(png.height, h);
        size_t differing = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t rgb[3];
                pngColour(png, png.pixels.data() + y * png.rowBytes, x, rgb);
                const uint32_t want = rgba[size_t(y) * w + x];
                differing += rgb[0] != TIFFGetR(want) || rgb[1] != TIFFGetG(want) || rgb[2] != TIFFGetB(want);
            }
        EXPECT_EQ(differing, 0u);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    EXPECT_EQ(page, 5);
}

// A file that is no TIFF, a page whose strip lies past the end of the file
// and a refused page: each is named with its page, the other pages and files
// are written, the damaged page as delivered (or, with --strict, not at all).
TEST(Cli, FailedAndDamagedPagesAreNamedAndTheBatchGoesOn) {
    const ScratchDir scratch("cut");
    const std::string &dir = scratch;
    const std::string bad = scratch / "cut.tif", good = scratch / "good.tif", junk = scratch / "junk.tif";
    const std::string middle = scratch / "middle.tif";
    writeFile(bad, cutSecondPage());
    writeFile(good, tinyPage());
    writeFile(junk, {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f'});
    writeFile(middle, refusedMiddlePage());
    const CliRun run = runTifsrc({"convert", junk, bad, good, middle});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, bad + ": page 2: rows 0-15 (16 of 16) could not be decoded from the data\n")) << run.err;
    EXPECT_TRUE(has(run.err, junk + ": ")) << run.err;
    EXPECT_TRUE(has(run.err, middle + ": page 2: ")) << run.err;
    EXPECT_FALSE(has(run.err, bad + ": page 1")) << run.err;
    EXPECT_TRUE(has(run.err, "4 files, 5 pages written, 1 page failed, 1 damaged, 3 files with errors")) << run.err;
    // The pages after a refused one still come.
    EXPECT_EQ(listDir(dir), (std::set<std::string>{"cut.tif", "good.tif", "junk.tif", "middle.tif", "cut-1.png",
                                                   "cut-2.png", "good-1.png", "middle-1.png", "middle-3.png"}));
    const auto delivered = deliver(bad);
    ASSERT_EQ(delivered.pages.size(), 2u);
    expectPngIsPage(dir + "/cut-1.png", delivered.pages[0]);
    const Png damaged = readPng(dir + "/cut-2.png");
    ASSERT_TRUE(damaged.ok);
    EXPECT_EQ(damaged.height, 16u);

    // --strict: no PNG for the damaged page, the rest as before.
    const CliRun strict = runTifsrc({"convert", "--strict", bad, "-o", dir + "/strict-%d.png"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(has(strict.err, "could not be decoded from the data; not written (--strict)")) << strict.err;
    EXPECT_EQ(listDir(dir).count("strict-1.png"), 1u);
    EXPECT_EQ(listDir(dir).count("strict-2.png"), 0u);

    // An output that cannot be made: its folder would be inside a file.
    const CliRun unwritable = runTifsrc({"convert", good, "-o", good + "/g-%d.png"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(has(unwritable.err, good + ": page 1: cannot write " + good + "/g-1.png: ")) << unwritable.err;
    EXPECT_TRUE(has(unwritable.err, "Not a directory")) << unwritable.err;
}

TEST(Cli, RowsLandWhereTheDecoderPutsThemAndByteAlignmentAsked) {
    const ScratchDir scratch("rows");
    const std::string &dir = scratch;
    fixture::Tiff tiff('M');
    fixture::PageSpec up;
    up.width = 8;
    up.height = 3;
    up.orientation = 4; // stored bottom row first
    up.strips = {{0x01, 0x02, 0x03}};
    fixture::addPage(tiff, up);
    fixture::PageSpec odd;
    odd.width = 13;
    odd.height = 10;
    odd.photometric = 1;
    std::vector<uint8_t> rows;
    for (int r = 0; r < 10; ++r) rows.insert(rows.end(), {uint8_t(0xF0 | r), uint8_t(0x80 >> (r % 5))});
    odd.strips = {rows};
    fixture::addPage(tiff, odd);
    const std::string file = dir + "/pages.tif";
    writeFile(file, tiff.build());
    for (int align = 0; align <= 1; ++align) {
        std::vector<std::string> args = {"convert", file, "-o", dir + "/a" + std::to_string(align) + "-%d.png"};
        if (align) args.push_back("--byte-align");
        const CliRun run = runTifsrc(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto doc = deliver(file, align);
        ASSERT_EQ(doc.pages.size(), 2u);
        for (const auto &page : doc.pages)
            expectPngIsPage(dir + "/a" + std::to_string(align) + "-" + std::to_string(page.pageNumber) + ".png", page);
        const Png second = readPng(dir + "/a" + std::to_string(align) + "-2.png");
        EXPECT_EQ(second.width, align ? 16u : 13u);
        EXPECT_EQ(second.height, align ? 16u : 10u);
    }
    const Png first = readPng(dir + "/a0-1.png"); // min-is-white: 1-bit grey, 0 black
    EXPECT_EQ(first.pixels, (std::vector<uint8_t>{0xFC, 0xFD, 0xFE}));
}

// Pages that no PNG writer holds whole: a bottom-up page beyond what is kept
// in memory (held in a temporary file until its top row comes), a page
// wider than libpng's default limit of 1000000 pixels, and a tall top-down
// page whose rows go out as they come: the run never holds a page.
TEST(Cli, LargePagesAreWrittenWhole) {
    const ScratchDir scratch("large");
    fixture::Tiff tiff('I');
    fixture::PageSpec up;
    up.width = 4200;
    up.height = 4100; // 17.2 MB of rows
    up.bitsPerSample = 8;
    up.photometric = 1;
    up.orientation = 4;
    up.compression = 32773;
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < up.height; ++y) rows.insert(rows.end(), up.width, uint8_t(y * 7));
    up.strips = {fixture::packBits(rows, up.width)};
    fixture::addPage(tiff, up);
    fixture::PageSpec wide;
    wide.width = 1000001;
    wide.height = 2;
    std::vector<uint8_t> wideRows(2 * ((wide.width + 7) / 8), 0x5A);
    wide.strips = {wideRows};
    fixture::addPage(tiff, wide);
    const std::string file = scratch / "large.tif";
    writeFile(file, tiff.build());
    const CliRun run = runTifsrc({"convert", file, "-o", scratch / "l-%d.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto doc = deliver(file);
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(doc.pages[0].topDown, 0);
    expectPngIsPage(scratch / "l-1.png", doc.pages[0]);
    expectPngIsPage(scratch / "l-2.png", doc.pages[1]);
    EXPECT_EQ(listDir(scratch).size(), 3u);
    EXPECT_LT(run.maxRssKb, 14 * 1024) << "the 17 MB bottom-up page was held in memory";

    writeFile(scratch / "tall.tif", g4White(4096, 60000)); // 31 MB of white rows
    const CliRun tall = runTifsrc({"convert", scratch / "tall.tif"});
    ASSERT_EQ(tall.status, 0) << tall.err;
    const Png png = readPng(scratch / "tall-1.png");
    EXPECT_TRUE(png.ok && png.width == 4096 && png.height == 60000);
    EXPECT_LT(tall.maxRssKb, 14 * 1024) << "the page's rows were held";
}

// One memory budget across every job: bottom-up pages held beyond it go to
// temporary files, so the run's peak does not grow with -j.
TEST(Cli, HeldPagesShareOneMemoryBudgetWhateverTheJobs) {
    const ScratchDir scratch("budget");
    fixture::Tiff tiff('I');
    fixture::PageSpec up;
    up.width = 2048;
    up.height = 2048; // 4 MiB of rows, held until the top row comes
    up.bitsPerSample = 8;
    up.photometric = 1;
    up.orientation = 4;
    up.compression = 32773;
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < up.height; ++y) rows.insert(rows.end(), up.width, uint8_t(y * 7));
    up.strips = {fixture::packBits(rows, up.width)};
    fixture::addPage(tiff, up);
    const std::vector<uint8_t> bytes = tiff.build();
    std::vector<std::string> args = {"convert", "-o", scratch / "out/%s-%d.png"};
    for (int i = 0; i < 24; ++i) {
        writeFile(scratch / ("up" + std::to_string(i) + ".tif"), bytes);
        args.push_back(scratch / ("up" + std::to_string(i) + ".tif"));
    }
    auto peakWith = [&](const std::vector<std::string> &extra) {
        std::vector<std::string> all = args;
        all.insert(all.end(), extra.begin(), extra.end());
        const CliRun run = runTifsrc(all);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(listDir(scratch / "out").size(), 24u);
        return run.maxRssKb;
    };
    const long one = peakWith({"-j", "1"});
    const long many = peakWith({"-j", "24", "--memory", "8M"});
    const long unbounded = peakWith({"-j", "24", "--memory", "1G"});
    std::printf("peak resident: -j 1 %ld KiB, -j 24 within 8 MiB %ld KiB, within 1 GiB %ld KiB\n", one, many, unbounded);
    // 24 jobs hold at most 8 MiB of pages between them (beside each job's
    // PNG writer and its thread, under 768 KiB), where with room for all
    // they hold up to 96 MiB.
    EXPECT_LT(many, one + 8 * 1024 + 24 * 768);
    EXPECT_GT(unbounded, one + 24 * 1024);
    const auto doc = deliver(scratch / "up3.tif");
    expectPngIsPage(scratch / "out/up3-1.png", doc.pages[0]);
}

// A reader that closes its pipe stops the run with one line and exit 1.
TEST(Cli, AnOutputPipeClosedByItsReaderStopsTheRunWithOneLine) {
    const std::string sample = samplePath();
    const std::vector<std::vector<std::string>> runs = {
        {"info", sample},
        {"convert", "-o", "-", "--pages", "2", sample},
    };
    for (const auto &args : runs) {
        SCOPED_TRACE(args[0]);
        RunSetup setup;
        setup.closedPipeOut = true;
        const CliRun run = runTifsrc(args, setup);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tifsrc: the output was closed by its reader (broken pipe): stopped\n");
    }
}

// ---- Names, inputs and outputs ----------------------------------------------------

TEST(Cli, PatternIsTextAndUsageErrorsExitTwo) {
    const ScratchDir scratch("pattern");
    const std::string &dir = scratch;
    const CliRun run = runTifsrc({"convert", samplePath(), "-o", dir + "/%s%n%x%%d-%d.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listDir(dir).count("sample%n%x%d-3.png"), 1u);
    const CliRun widths = runTifsrc({"convert", samplePath(), "-o", dir + "/w%03d-%2d.png"});
    EXPECT_EQ(widths.status, 0) << widths.err;
    EXPECT_EQ(listDir(dir).count("w004- 4.png"), 1u);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string sample = samplePath(), other = scratch / "other.tif";
    writeFile(other, tinyPage());
    const Case cases[] = {
        {{}, "no command"},
        {{"frobnicate", sample}, "unknown command"},
        {{"info"}, "no file"},
        {{"info", "--bogus", sample}, "unknown option --bogus"},
        {{"convert", sample, "-o", dir + "/x.png"}, "has 5 pages to write and the output name " + dir +
                                                    "/x.png has no %d for the page number: use -o " + dir + "/x-%d.png"},
        {{"convert", sample, other, "-o", dir + "/x-%d.png"}, "needs %s"},
        {{"convert", "-j", "0", sample}, "-j needs a number"},
        {{"convert", sample, "-o"}, "-o needs a value"},
        {{"convert", "--json", sample}, "--json is not an option of convert"},
        {{"info", "-n", sample}, "--no-clobber is not an option of info"},
        {{"info", "--json=yes", sample}, "--json takes no value"},
        {{"info", "--pages", "0", sample}, "--pages needs page numbers"},
        {{"info", "--pages", "3-1", sample}, "--pages needs page numbers"},
        {{"info", "--max-pixels", "many", sample}, "--max-pixels needs a number"},
        {{"convert", "--memory", "12MB", sample}, "--memory needs a size"},
        {{"info", "--memory", "1G", sample}, "--memory is not an option of info"},
        {{"info", "--pages", "1 2", sample}, "--pages needs page numbers"},
        {{"info", "-q", "-v", sample}, "contradict"},
        {{"info", "-", "-"}, "standard input (-) can be read only once"},
        {{"convert", sample, "-o", "-"}, "-o - writes one page"},
    };
    for (const Case &c : cases) {
        const CliRun bad = runTifsrc(c.args);
        EXPECT_EQ(bad.status, 2) << c.message;
        EXPECT_TRUE(has(bad.err, c.message)) << bad.err;
    }
    EXPECT_EQ(listDir(dir).size(), 11u); // the usage errors wrote nothing
}

// Options go before or after the command, values after a space or an '=';
// every command has its own help.
TEST(Cli, OptionsInAnyPlaceAndHelpPerCommand) {
    const ScratchDir scratch("options");
    const std::string sample = samplePath();
    struct Case {
        std::vector<std::string> args;
        std::string expected;    // in standard output
        std::string notExpected; // nor this
    };
    const Case cases[] = {
        {{"--plugin", pluginPath(), "info", sample}, "sample.tif: 5 pages, ", ""},
        {{"info", sample, "--plugin=" + pluginPath()}, "sample.tif: 5 pages, ", ""},
        {{"--json", "info", sample}, "\"pageCount\":5", ""},
        {{"info", "--pages", "2,4-", sample, "--json"}, "\"pages\":[{\"page\":2,", "\"page\":3,"},
        {{"convert", "-o=" + (scratch / "e-%d.png"), sample}, "", "written"},
        {{"convert", sample, "--output=" + (scratch / "f-%02d.png")}, "", "written"},
        {{"-q", "convert", "-o", scratch / "q-%d.png", sample}, "", "written"},
        {{"--help"}, "tifsrc convert [-o NAME]", ""},
        {{"help"}, "tifsrc convert [-o NAME]", ""},
        {{"info", "--help"}, "--check", "--no-clobber"},
        {{"convert", "-h"}, "-n, --no-clobber", "--check"},
        {{"verify", "--help"}, "without writing anything", "--no-clobber"},
        {{"--version"}, "tifsrc ", ""},
    };
    for (const Case &c : cases) {
        const CliRun run = runTifsrc(c.args);
        const std::string what = c.args.empty() ? "" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(run.status, 0) << what << ": " << run.err;
        EXPECT_TRUE(has(run.out, c.expected)) << what << ": " << run.out;
        if (!c.notExpected.empty()) {
            EXPECT_FALSE(has(run.out, c.notExpected)) << what << ": " << run.out;
        }
    }
    EXPECT_EQ(listDir(scratch).count("f-05.png"), 1u);
    EXPECT_EQ(listDir(scratch).count("q-5.png"), 1u);
    const CliRun version = runTifsrc({"--version"});
    EXPECT_TRUE(version.out.size() > 8 && std::isdigit(static_cast<unsigned char>(version.out[7]))) << version.out;
    const CliRun verbose = runTifsrc({"convert", "-v", "-o", scratch / "v-%d.png", sample});
    EXPECT_TRUE(has(verbose.err, "page 5: wrote " + (scratch / "v-5.png"))) << verbose.err;
    EXPECT_TRUE(has(verbose.err, "1 file, 5 pages written, 0 pages failed")) << verbose.err;
}

// Only the pages asked for, selected directly: a broken page between them is
// never decoded, a page beyond the document is named.
TEST(Cli, PagesAreSelectedWithoutDecodingThoseBetween) {
    const ScratchDir scratch("pages");
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = 8;
    page.height = 2;
    page.strips = {{0x11, 0x22}};
    fixture::addPage(tiff, page);
    const std::vector<uint8_t> cut = cutSecondPage(); // page 2 of it is cut
    writeFile(scratch / "cut.tif", cut);
    const CliRun run = runTifsrc({"convert", "--pages", "1", scratch / "cut.tif", "-o", scratch / "p-%d.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(listDir(scratch), (std::set<std::string>{"cut.tif", "p-1.png"}));

    writeFile(scratch / "eleven.tif", pagesFile(11));
    const CliRun some = runTifsrc({"convert", "--pages", "3,9-,5,3", scratch / "eleven.tif", "-o", scratch / "e-%d.png"});
    EXPECT_EQ(some.status, 0) << some.err;
    for (int p : {3, 5, 9, 10, 11}) EXPECT_EQ(listDir(scratch).count("e-" + std::to_string(p) + ".png"), 1u) << p;
    EXPECT_EQ(listDir(scratch).count("e-4.png"), 0u);
    const auto doc = deliver(scratch / "eleven.tif");
    expectPngIsPage(scratch / "e-9.png", doc.pages[8]);

    const CliRun beyond = runTifsrc({"info", "--pages", "2,12", scratch / "eleven.tif"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_TRUE(has(beyond.err, "eleven.tif: page 12: ")) << beyond.err;
    EXPECT_TRUE(has(beyond.out, "page 2: 8 x 1")) << beyond.out;
}

// A selection that names nothing of the document is that file's error,
// naming its page count; a range is cut at the last page; blanks around
// the numbers are passed over.
TEST(Cli, SelectionsPastTheLastPageAreErrorsThatNameThePageCount) {
    const ScratchDir scratch("selections");
    writeFile(scratch / "five.tif", pagesFile(5));
    struct Case {
        const char *pages;
        int status;
        std::set<int> written;
        const char *message; // on standard error, after "five.tif: "
    };
    const Case cases[] = {
        {"2147483647", 1, {}, "page 2147483647: page 2147483647 does not exist (the document has 5 pages)"},
        {"5-2147483647", 0, {5}, ""},
        {"6-", 1, {}, "page 6: pages 6- begin past the last page: the document has 5 pages"},
        {"7-9", 1, {}, "page 7: pages 7-9 begin past the last page: the document has 5 pages"},
        {"2-3,8-", 1, {2, 3}, "page 8: pages 8- begin past the last page: the document has 5 pages"},
        {" 1", 0, {1}, ""},
        {"1 ", 0, {1}, ""},
        {" 2 - 3 ,\t5\t", 0, {2, 3, 5}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pages);
        std::filesystem::remove_all(scratch / "out");
        const CliRun run =
            runTifsrc({"convert", "-q", "--pages", c.pages, scratch / "five.tif", "-o", scratch / "out/p-%d.png"});
        EXPECT_EQ(run.status, c.status) << run.err;
        std::set<std::string> want;
        for (int p : c.written) want.insert("p-" + std::to_string(p) + ".png");
        EXPECT_EQ(listDir(scratch / "out"), want);
        if (*c.message != 0) EXPECT_TRUE(has(run.err, std::string("five.tif: ") + c.message)) << run.err;
        else EXPECT_EQ(run.err, "");
    }
    const CliRun info = runTifsrc({"info", "--pages", "6-", scratch / "five.tif"});
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(has(info.err, "five.tif: page 6: pages 6- begin past the last page: the document has 5 pages")) << info.err;
}

// The same file under several names is converted once; a second run
// replaces what the first wrote and says so; --no-clobber keeps it.
TEST(Cli, SameFilesOnceAndExistingOutputsReplacedOrKept) {
    const ScratchDir scratch("same");
    std::filesystem::create_directory(scratch / "c1");
    writeFile(scratch / "c1/x.tif", tinyPage());
    std::filesystem::create_symlink(scratch / "c1/x.tif", scratch / "link.tif");
    std::filesystem::create_hard_link(scratch / "c1/x.tif", scratch / "hard.tif");
    const std::vector<std::string> names = {scratch / "c1/x.tif", scratch / "c1/./x.tif", scratch / "link.tif",
                                            scratch / "hard.tif"};
    std::vector<std::string> args = {"convert", "-o", scratch / "out/%s-%d.png"};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("-v");
    const CliRun first = runTifsrc(args);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(has(first.err, "4 files, 1 page written, 0 pages failed")) << first.err;
    EXPECT_TRUE(has(first.err, "link.tif: the same file as " + names[0] + ", converted once")) << first.err;
    EXPECT_EQ(listDir(scratch / "out"), (std::set<std::string>{"x-1.png"})); // the folder was made

    const CliRun again = runTifsrc({"convert", "-v", "-o", scratch / "out/%s-%d.png", names[0]});
    EXPECT_TRUE(has(again.err, "1 page written (1 replaced)")) << again.err;
    writeFile(scratch / "out/x-1.png", {'k', 'e', 'e', 'p'});
    const CliRun kept = runTifsrc({"convert", "-v", "-n", "-o", scratch / "out/%s-%d.png", names[0]});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_TRUE(has(kept.err, "out/x-1.png exists, kept (--no-clobber)")) << kept.err;
    EXPECT_TRUE(has(kept.err, "0 pages written, 1 kept")) << kept.err;
    EXPECT_EQ(slurp(scratch / "out/x-1.png"), "keep");
    EXPECT_EQ(listDir(scratch / "out").size(), 1u);
}

// No output ever replaces an input, whatever its spelling; the names pages
// actually produce never collide; both are usage errors before anything is
// written.
TEST(Cli, InputsAreNeverOverwrittenAndNoFileIsWrittenTwice) {
    const ScratchDir scratch("clobber");
    writeFile(scratch / "p1.tif", tinyPage());
    const std::string original = slurp(scratch / "p1.tif");
    std::filesystem::create_symlink(scratch / "p1.tif", scratch / "lin1.png");
    writeFile(scratch / "a.tif", pagesFile(11));
    writeFile(scratch / "a1.tif", pagesFile(1));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"convert", "--format", "png", "-o", scratch / "p%d.tif", scratch / "p1.tif"},
         "which is the input " + (scratch / "p1.tif")},
        {{"convert", "--format", "png", "-o", scratch / "./p%d.tif", scratch / "p1.tif"}, "an output never replaces an input"},
        {{"convert", "-o", scratch / "lin%d.png", scratch / "p1.tif"}, "an output never replaces an input"},
        {{"convert", "-o", scratch / "out/%s%d.png", scratch / "a.tif", scratch / "a1.tif"},
         (scratch / "a.tif") + " page 11 and " + (scratch / "a1.tif") + " page 1 would both write " +
             (scratch / "out/a11.png")},
        {{"convert", scratch / "a1.tif", scratch / "a1.tiff"}, "would both write"},
    };
    writeFile(scratch / "a1.tiff", pagesFile(1));
    for (const Case &c : cases) {
        const CliRun run = runTifsrc(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
    }
    EXPECT_EQ(slurp(scratch / "p1.tif"), original);
    EXPECT_EQ(listDir(scratch), (std::set<std::string>{"p1.tif", "lin1.png", "a.tif", "a1.tif", "a1.tiff"}));
}

// Inputs that are no regular files are refused before they are opened (a
// FIFO without a writer would block the open for ever); every file error
// says why.
TEST(Cli, InputsThatCannotBeReadSayWhy) {
    const ScratchDir scratch("inputs");
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch / "folder");
    writeFile(scratch / "empty.tif", {});
    writeFile(scratch / "good.tif", tinyPage());
    struct Case {
        std::string file, message;
    };
    std::vector<Case> cases = {
        {scratch / "missing.tif", "cannot open: No such file or directory"},
        {scratch / "fifo", "is a FIFO, not a regular file"},
        {scratch / "folder", "is a directory"},
        {"/dev/null", "is a character device, not a regular file"},
        {scratch / "empty.tif", "the file is empty"},
    };
    if (geteuid() != 0) { // root reads whatever the permissions say
        writeFile(scratch / "locked.tif", tinyPage());
        chmod((scratch / "locked.tif").c_str(), 0);
        cases.push_back({scratch / "locked.tif", "cannot open: Permission denied"});
    }
    for (const char *command : {"info", "convert"}) {
        std::vector<std::string> args = {command};
        for (const Case &c : cases) args.push_back(c.file);
        args.push_back(scratch / "good.tif");
        RunSetup setup;
        setup.timeoutSeconds = 20;
        const CliRun run = runTifsrc(args, setup);
        EXPECT_EQ(run.status, 1) << command;
        for (const Case &c : cases) EXPECT_TRUE(has(run.err, c.file + ": " + c.message + "\n")) << run.err;
    }
    EXPECT_EQ(listDir(scratch).count("good-1.png"), 1u);
}

// "-" reads standard input (the plug-in seeks: it is held in a temporary
// file); -o - writes one page to standard output.
TEST(Cli, StandardInputAndOutput) {
    const ScratchDir scratch("stdio");
    RunSetup fromSample;
    fromSample.input = samplePath();
    fromSample.cwd = scratch;
    const CliRun info = runTifsrc({"info", "-"}, fromSample);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(has(info.out, "-: 5 pages, TIFF (little-endian), document kind: fax pages\n")) << info.out;
    const CliRun convert = runTifsrc({"convert", "-"}, fromSample);
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(listDir(scratch).count("stdin-5.png"), 1u);
    const CliRun one = runTifsrc({"convert", "-v", "--pages", "4", "-o", "-", samplePath()});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(has(one.err, "1 page written")) << one.err; // the summary stays off the PNG
    const auto doc = deliver(samplePath());
    expectPngIsPage(readPngBytes(std::vector<uint8_t>(one.out.begin(), one.out.end())), doc.pages[3]);
    const CliRun both = runTifsrc({"convert", "--pages", "4", "-o", "-", "-"}, fromSample);
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, one.out);
}

// Names not valid UTF-8 stay recoverable in JSON: each stray byte is a lone
// surrogate \uDCxx.  Booleans are booleans, codes come with their names.
TEST(Cli, InfoJsonCarriesTheKeysAndEscapesTheName) {
    const ScratchDir scratch("json");
    const std::string &dir = scratch;
    const std::string odd = dir + "/a\"b\\c\td\xc3\xa9\xff.tif"; // "é" is UTF-8, 0xFF is not
    writeFile(odd, refhost::readFileBytes(samplePath()));
    const CliRun run = runTifsrc({"info", "--json", odd, dir + "/missing.tif"});
    EXPECT_EQ(run.status, 1);
    const size_t newline = run.out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string first = run.out.substr(0, newline);
    EXPECT_EQ(first.rfind("{\"file\":\"" + dir + "/a\\\"b\\\\c\\td\xc3\xa9\\uDCFF.tif\",", 0), 0u) << first;
    for (const char *key :
         {"\"format\":\"TIFF\",\"byteOrder\":\"little-endian\",\"pageCount\":5,\"documentKind\":\"fax pages\",",
          "\"docClass\":7,\"docClassName\":\"fax\",", "\"srcKind\":4146,\"srcKindName\":\"fax\",",
          "\"docWidth\":320,", "\"docHeight\":240,", "\"physWidth\":3.2,", "\"physHeight\":2.4,",
          "\"imageType\":3,\"imageTypeName\":\"bilevel\",", "\"chainEnd\":0,\"chainEndName\":\"complete\",",
          "\"pages\":[{\"page\":1,\"width\":320,\"height\":240,\"bitsPerSample\":1,\"samplesPerPixel\":1,",
          "\"read\":true,\"delivered\":{\"width\":320,\"height\":240,\"bitsPerPixel\":1,\"rowBytes\":40,\"topDown\":true,",
          "\"paletteSize\":2}", "{\"page\":4,\"width\":240,\"height\":130,\"bitsPerSample\":8,\"samplesPerPixel\":3,",
          "\"xResolution\":96,\"yResolution\":96,\"resolutionUnit\":2,\"resolutionUnitName\":\"inch\","})
        EXPECT_TRUE(has(first, key)) << key << " in " << first;
    EXPECT_TRUE(has(run.out, "{\"file\":\"" + dir + "/missing.tif\",\"pageCount\":0,\"error\":{\"message\":\"cannot open: No such file"))
        << run.out;
    EXPECT_TRUE(has(run.err, dir + "/missing.tif: cannot open: No such file or directory")) << run.err;

    // A line for the file and one for each page, in words.
    const CliRun text = runTifsrc({"info", samplePath()});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 6) << text.out;
    EXPECT_TRUE(has(text.out, "sample.tif: 5 pages, TIFF (little-endian), document kind: fax pages\n")) << text.out;
    EXPECT_TRUE(has(text.out, "  page 4: 240 x 130, 8 bits x 3 samples, RGB, PackBits, 1 strip of 130 rows, resolution 96 x "
                              "96 per inch, orientation top-left, read as RGB\n"))
        << text.out;
}

// info --check and verify decode every page and write nothing; the damaged
// page is named with its rows, in text and in JSON.
TEST(Cli, CheckAndVerifyNameTheRowsTheDataLacks) {
    const ScratchDir scratch("check");
    writeFile(scratch / "cut.tif", cutSecondPage());
    const CliRun check = runTifsrc({"info", "--check", scratch / "cut.tif"});
    EXPECT_EQ(check.status, 1);
    EXPECT_TRUE(has(check.out, "every row from the data")) << check.out;
    EXPECT_TRUE(has(check.out, "rows 0-15 (16 of 16) could not be decoded from the data")) << check.out;
    EXPECT_TRUE(has(check.err, "cut.tif: page 2: rows 0-15 (16 of 16) could not be decoded")) << check.err;
    const CliRun json = runTifsrc({"info", "--check", "--json", scratch / "cut.tif"});
    EXPECT_TRUE(has(json.out, "\"check\":{\"complete\":true,\"rowsLacking\":0,\"lackingRows\":[],\"checksumErrors\":0}"))
        << json.out;
    EXPECT_TRUE(has(json.out, "\"check\":{\"complete\":false,\"rowsLacking\":16,\"lackingRows\":[[0,15]],")) << json.out;
    const CliRun verify = runTifsrc({"verify", scratch / "cut.tif", samplePath()});
    EXPECT_EQ(verify.status, 1);
    EXPECT_TRUE(has(verify.out, samplePath() + ": every row of 5 pages from the data")) << verify.out;
    EXPECT_TRUE(has(verify.err, "cut.tif: page 2: rows 0-15")) << verify.err;
    EXPECT_EQ(listDir(scratch).size(), 1u);
    const CliRun plain = runTifsrc({"info", scratch / "cut.tif"}); // without --check, rows are not decoded
    EXPECT_EQ(plain.status, 0) << plain.err;
}

// ---- Limits and hostile use --------------------------------------------------------

// A tiny file may declare a page of billions of pixels: it is refused before
// any row is decoded, as that page's error, and the batch goes on.  The
// limit can be raised.
TEST(Cli, PagesBeyondThePixelLimitAreRefusedAndTheBatchGoesOn) {
    const ScratchDir scratch("limit");
    writeFile(scratch / "huge.tif", g4Claiming(8, 1u << 30)); // 8 x 2^30 pixels in a few hundred bytes
    writeFile(scratch / "good.tif", tinyPage());
    writeFile(scratch / "page.tif", g4Page(64, 40));
    const CliRun run = runTifsrc({"convert", "-j", "1", scratch / "huge.tif", scratch / "good.tif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "huge.tif: page 1: the page has 8 x 1073741824 pixels, more than the limit of 268435456"))
        << run.err;
    EXPECT_TRUE(has(run.err, "1 page written, 1 page failed")) << run.err;
    EXPECT_EQ(listDir(scratch).count("good-1.png"), 1u);
    EXPECT_EQ(listDir(scratch).count("huge-1.png"), 0u);

    const CliRun low = runTifsrc({"convert", "--max-pixels", "2559", scratch / "page.tif"});
    EXPECT_EQ(low.status, 1);
    EXPECT_TRUE(has(low.err, "more than the limit of 2559 (--max-pixels)")) << low.err;
    const CliRun enough = runTifsrc({"convert", "--max-pixels=2560", scratch / "page.tif"});
    EXPECT_EQ(enough.status, 0) << enough.err;
    expectPngIsPage(scratch / "page-1.png", deliver(scratch / "page.tif").pages[0]);
}

// A write that fails (here: past the file-size limit, as a full disk would)
// is that page's error with the system's reason; nothing is left behind and
// the next file is written.
TEST(Cli, AFailedWriteIsThatPagesErrorAndLeavesNothing) {
    const ScratchDir scratch("full");
    writeFile(scratch / "big.tif", g4Page(1728, 400, 200, 200, true));
    writeFile(scratch / "small.tif", tinyPage());
    RunSetup limited;
    limited.fileSizeLimit = 4096;
    const CliRun run = runTifsrc({"convert", "-j", "1", scratch / "big.tif", scratch / "small.tif"}, limited);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.err, "big.tif: page 1: cannot write " + (scratch / "big-1.png") + ": File too large")) << run.err;
    EXPECT_EQ(listDir(scratch), (std::set<std::string>{"big.tif", "small.tif", "small-1.png"}));
}

// SIGINT or SIGTERM in the middle of a page: no partial PNG and no
// temporary file is left.  The longest legal output name works (a temporary
// name never needs more room than the final one).
TEST(Cli, InterruptedRunsLeaveNothingAndLongNamesWork) {
    const ScratchDir scratch("interrupt");
    writeFile(scratch / "slow.tif", g4Claiming(4096, 1u << 20)); // 2^32 pixels of fill rows take a while
    for (int signal : {SIGINT, SIGTERM}) {
        RunSetup interrupted;
        interrupted.killAfterMs = 300;
        interrupted.killWith = signal;
        const CliRun run = runTifsrc({"convert", "--max-pixels", "0", scratch / "slow.tif"}, interrupted);
        EXPECT_EQ(run.signal, signal) << "status " << run.status << ": " << run.err;
        EXPECT_EQ(listDir(scratch), (std::set<std::string>{"slow.tif"}));
    }

    const std::string longName(251, 'n');
    writeFile(scratch / "one.tif", tinyPage());
    const CliRun named = runTifsrc({"convert", "-o", scratch / (longName + "%d"), scratch / "one.tif"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(listDir(scratch).count(longName + "1"), 1u);
}

// The plug-in is found beside the executable, in the installed library
// folder relative to it, or through TIFSRC_PLUGIN; when none holds it, the
// message names every place looked at.
TEST(Cli, ThePluginIsFoundWhereTifsrcIsInstalled) {
    const ScratchDir scratch("plugin");
    std::filesystem::create_directory(scratch / "bin");
    const std::string program = scratch / "bin/tifsrc";
    std::filesystem::copy_file(testpaths::buildDir() + "/tifsrc", program);
    RunSetup alone;
    alone.program = program;
    alone.env = {"TIFSRC_PLUGIN"};
    const CliRun lost = runTifsrc({"info", samplePath()}, alone);
    EXPECT_EQ(lost.status, 1);
    EXPECT_TRUE(has(lost.err, "cannot find the plug-in: looked for " + (scratch / "bin/libtifsrc.so"))) << lost.err;
    EXPECT_TRUE(has(lost.err, (scratch / "bin/libtifsrc.so") + " (No such file or directory)")) << lost.err;
    EXPECT_TRUE(has(lost.err, "TIFSRC_PLUGIN is not set; name it with --plugin PATH")) << lost.err;
    // The installed library folder, as the message names it first.
    const size_t at = lost.err.find(scratch / "bin/../");
    ASSERT_NE(at, std::string::npos) << lost.err;
    const std::string libPath = lost.err.substr(at, lost.err.find(" (", at) - at);

    RunSetup environment = alone;
    environment.env = {"TIFSRC_PLUGIN=" + pluginPath()};
    EXPECT_EQ(runTifsrc({"info", samplePath()}, environment).status, 0);
    const CliRun wrong = runTifsrc({"info", "--plugin", samplePath(), samplePath()}, alone);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(has(wrong.err, "cannot load the plug-in " + samplePath() + " (")) << wrong.err;

    std::filesystem::create_directories(std::filesystem::path(libPath).parent_path());
    std::filesystem::copy_file(pluginPath(), libPath);
    const CliRun installed = runTifsrc({"info", samplePath()}, alone);
    EXPECT_EQ(installed.status, 0) << installed.err;
    std::filesystem::copy_file(pluginPath(), scratch / "bin/libtifsrc.so");
    std::filesystem::remove(libPath);
    const CliRun beside = runTifsrc({"info", samplePath()}, alone);
    EXPECT_EQ(beside.status, 0) << beside.err;
}

// ---- What the plug-in's report tells ---------------------------------------------------

// Refusals are named with their reason, per page.
TEST(Cli, RefusalsNameTheirReason) {
    const ScratchDir scratch("refusals");
    fixture::Tiff tiledTiff('I');
    const int tile = tiledTiff.blob(std::vector<uint8_t>(32, 0x0F));
    fixture::Directory &d = tiledTiff.addDirectory();
    d.add(256, fixture::SHORT, {16}).add(257, fixture::SHORT, {16}).add(258, fixture::SHORT, {1});
    d.add(259, fixture::SHORT, {1}).add(262, fixture::SHORT, {0});
    d.add(322, fixture::SHORT, {16}).add(323, fixture::SHORT, {0}); // tiles of no length
    d.add(324, fixture::LONG, {uint64_t(tiledTiff.blobOffset(tile))}).add(325, fixture::LONG, {32});
    writeFile(scratch / "tiled.tif", tiledTiff.build());
    writeFile(scratch / "jpeg.tif", refusedMiddlePage());
    writeFile(scratch / "twelve.tif", fixture::simplePage(4, 1, 33, 1, 1, 1, {std::vector<uint8_t>(17, 0)}));
    writeFile(scratch / "junk.tif", {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f'});
    fixture::Tiff planarTiff('I');
    fixture::PageSpec rgb;
    rgb.bitsPerSample = 8;
    rgb.samples = 3;
    rgb.photometric = 2;
    rgb.strips = {std::vector<uint8_t>(8 * 8 * 3, 0)};
    fixture::addPage(planarTiff, rgb).add(284, fixture::SHORT, {3});
    writeFile(scratch / "planar.tif", planarTiff.build());
    const CliRun run = runTifsrc({"info", scratch / "jpeg.tif", scratch / "tiled.tif", scratch / "twelve.tif",
                                  scratch / "junk.tif", scratch / "planar.tif"});
    EXPECT_EQ(run.status, 1);
    // Page 1 refused fails the open: named as page 1's, or as the file's.
    for (const char *line : {"jpeg.tif: page 2: SGI LogLuv compression (34676) is not read\n",
                             "the page's tile width or length is missing or 0\n",
                             "planar configuration 3 is not read\n",
                             "33-bit samples are not read\n", "junk.tif: not a TIFF file (starts with 6E 6F 74 20, \"not \")\n"})
        EXPECT_TRUE(has(run.err, line)) << line << " in " << run.err;
    EXPECT_TRUE(has(run.err, "tiled.tif: page 1: the page's tile") || has(run.err, "tiled.tif: the page's tile"))
        << run.err;
    const CliRun json = runTifsrc({"info", "--json", scratch / "jpeg.tif"});
    EXPECT_TRUE(has(json.out, "\"read\":false,\"error\":{\"message\":\"SGI LogLuv compression (34676) is not read\","
                              "\"refusal\":6,\"refusalName\":\"compression\",\"tag\":"))
        << json.out;
    EXPECT_TRUE(has(json.out, ",\"value\":34676}}")) << json.out;
    const CliRun text = runTifsrc({"info", scratch / "jpeg.tif"});
    EXPECT_TRUE(has(text.out, "  page 2: 8 x 1, 1 bit x 1 sample, min-is-white, SGI LogLuv, 1 strip of 1 row, resolution 200 x "
                              "200 per inch, orientation top-left, refused: SGI LogLuv compression (34676) is not read\n"))
        << text.out;
}

// info shows how each page is stored, by name and by code.
TEST(Cli, InfoShowsHowEachPageIsStored) {
    const ScratchDir scratch("facts");
    writeFile(scratch / "fax.tif", g4Page(1728, 50, 204, 98));
    const CliRun text = runTifsrc({"info", scratch / "fax.tif"});
    EXPECT_TRUE(has(text.out, "  page 1: 1728 x 50, 1 bit x 1 sample, min-is-white, CCITT Group 4, 1 strip of 50 rows, "
                              "resolution 204 x 98 per inch, orientation top-left, read as bilevel\n"))
        << text.out;
    const CliRun json = runTifsrc({"info", "--json", scratch / "fax.tif"});
    for (const char *key : {"\"compression\":4,\"compressionName\":\"CCITT Group 4\"", "\"photometric\":0,",
                            "\"photometricName\":\"min-is-white\"", "\"xResolution\":204,", "\"yResolution\":98,",
                            "\"resolutionUnit\":2,\"resolutionUnitName\":\"inch\"", "\"tiled\":false,\"strips\":1,"})
        EXPECT_TRUE(has(json.out, key)) << key << " in " << json.out;
}

// A JPEG page is named with its colour form and subsampling.
TEST(Cli, InfoNamesJpegColourForms) {
    const ScratchDir scratch("jpeg");
    std::vector<uint8_t> rgb(48 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 / 5);
    writeFile(scratch / "rgb.tif", fixture::simplePage(48, 32, 8, 3, 2, 1, {rgb}));
    const std::string in = scratch / "rgb.tif";
    for (const auto &[options, name, text] :
         {std::tuple{"-c jpeg -r 16", "ycbcr.tif", "8 bits x 3 samples, YCbCr, JPEG, colour YCbCr 2x2, 2 strips of 16 rows"},
          std::tuple{"-c jpeg:r -r 16", "rgb-jpeg.tif", "8 bits x 3 samples, RGB, JPEG, colour RGB, 2 strips of 16 rows"}}) {
        const std::string out = scratch / name;
        ASSERT_EQ(std::system(("tiffcp " + std::string(options) + " " + in + " " + out + " 2>/dev/null").c_str()), 0);
        const CliRun run = runTifsrc({"info", "--check", scratch / name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.out, text)) << run.out;
    }
    const CliRun json = runTifsrc({"info", "--json", scratch / "ycbcr.tif"});
    EXPECT_TRUE(has(json.out, "\"colourForm\":3,\"colourFormName\":\"YCbCr 2x2\",\"subsampling\":[2,2],")) << json.out;
}

// An old-style JPEG page is named with the form its stream takes.
TEST(Cli, InfoNamesOldJpegForms) {
    const ScratchDir scratch("old-jpeg");
    for (const auto &[form, text, code] :
         {std::tuple{ojpeg::Form::Interchange, "YCbCr, old-style JPEG (interchange stream), colour YCbCr 2x2", 1},
          std::tuple{ojpeg::Form::Tables, "YCbCr, old-style JPEG (tables in the directory), colour YCbCr 2x2", 4}}) {
        ojpeg::Options o;
        o.form = form;
        const std::string path = scratch / "page.tif";
        ASSERT_TRUE(ojpeg::writeFile(ojpeg::make(o), path));
        const CliRun run = runTifsrc({"info", "--check", path});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.out, text)) << run.out;
        const CliRun json = runTifsrc({"info", "--json", path});
        EXPECT_TRUE(has(json.out, "\"oldJpegForm\":" + std::to_string(code) + ",")) << json.out;
    }
}

// A tiled page is named tiled, with its tiles and their size.
TEST(Cli, InfoShowsTiles) {
    const ScratchDir scratch("tiles");
    fixture::PageSpec page;
    page.width = 40;
    page.height = 20;
    page.bitsPerSample = 8;
    page.photometric = 1;
    page.tileWidth = 32;
    page.tileLength = 16;
    page.strips = fixture::tilesOf(std::vector<uint8_t>(800, 0x80), 40, 20, 8, 32, 16);
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, page);
    writeFile(scratch / "tiled.tif", tiff.build());
    const CliRun text = runTifsrc({"info", "--check", scratch / "tiled.tif"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(has(text.out, "min-is-black, uncompressed, 4 tiles of 32 x 16, ")) << text.out;
    const CliRun json = runTifsrc({"info", "--json", scratch / "tiled.tif"});
    EXPECT_TRUE(has(json.out, "\"tiled\":true,\"tiles\":4,\"tileWidth\":32,\"tileLength\":16")) << json.out;
}

// A 204 x 98 dpi fax page shows at its real aspect.
TEST(Cli, PngsCarryThePagesResolution) {
    const ScratchDir scratch("phys");
    writeFile(scratch / "fax.tif", g4Page(1728, 50, 204, 98));
    ASSERT_EQ(runTifsrc({"convert", scratch / "fax.tif"}).status, 0);
    const Png png = readPng(scratch / "fax-1.png");
    ASSERT_TRUE(png.hasPhys);
    EXPECT_EQ(png.physUnit, PNG_RESOLUTION_METER);
    EXPECT_EQ(png.physX, 8031u); // 204 per inch
    EXPECT_EQ(png.physY, 3858u); // 98 per inch
}

// A Group 4 page cut short gets fill rows for what it lacks, which only the
// report's row statuses tell apart.
TEST(Cli, RowsAPageCutShortLacksAreNamed) {
    const ScratchDir scratch("short");
    // The strip stands after the directory, and the file ends a third of
    // the way before the strip does.
    std::vector<refhost::ccitt::Row> rows(200, refhost::ccitt::Row(1728, 0));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 1728; ++x) rows[size_t(y)][size_t(x)] = uint8_t((x / 7 + y / 5) % 3 == 0);
    const std::vector<uint8_t> coded = refhost::ccitt::encodeG4(rows);
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = 1728;
    page.height = 200;
    page.compression = 4;
    const uint32_t at = placeStripAfter(tiff, fixture::addPage(tiff, page), coded);
    writeFile(scratch / "short.tif", tiff.build(at + coded.size() * 2 / 3));
    const CliRun run = runTifsrc({"convert", scratch / "short.tif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "short.tif: page 1: rows ")) << run.err;
    EXPECT_TRUE(has(run.err, "-199 (")) << run.err;
    EXPECT_EQ(listDir(scratch).count("short-1.png"), 1u);
    const CliRun strict = runTifsrc({"convert", "--strict", "-o", scratch / "s-%d.png", scratch / "short.tif"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(listDir(scratch).count("s-1.png"), 0u);
}

// A two-page file cut inside its second directory is a one-page document,
// and says so.
TEST(Cli, ADirectoryThatCannotBeReadIsNamed) {
    const ScratchDir scratch("chain");
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.strips = {std::vector<uint8_t>(8, 0x0F)};
    fixture::addPage(tiff, page);
    fixture::addPage(tiff, page);
    writeFile(scratch / "two.tif", tiff.build(tiff.directoryOffset(1) + 20));
    const CliRun run = runTifsrc({"convert", scratch / "two.tif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "two.tif: the directory after page 1 cannot be read")) << run.err;
    EXPECT_EQ(listDir(scratch).count("two-1.png"), 1u);
    const CliRun json = runTifsrc({"info", "--json", scratch / "two.tif"});
    EXPECT_TRUE(has(json.out, "\"chainEnd\":2,\"chainEndName\":\"cut\",\"chainEndAt\":")) << json.out;
}

// ---- Output forms and names -------------------------------------------------------

// A program that is not part of this project (poppler-utils, mupdf-tools,
// Ghostscript, which scripts/setup.sh installs); "" when it is missing.
std::string program(const std::string &name) {
    for (const char *dir : {"/usr/bin/", "/usr/local/bin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return "";
}

#define REQUIRE_PROGRAM(path, name)                                                                              \
    const std::string path = program(name);                                                                    \
    if (path.empty()) {                                                                                        \
        if (testpaths::underCi()) FAIL() << name << " is missing (scripts/setup.sh installs it)";            \
        GTEST_SKIP() << name << " is missing";                                                                 \
    }

CliRun runProgram(const std::string &path, const std::vector<std::string> &args) {
    RunSetup setup;
    setup.program = path;
    return runTifsrc(args, setup);
}

// Pages of the forms a PDF or PNG writes differently: 8-bit min-is-white
// grey (a descending ramp), 4-bit min-is-black grey of an odd width, a
// bilevel page stored bottom row first, and a 204 x 98 dpi fax page.
std::vector<uint8_t> formsFile() {
    fixture::Tiff tiff('I');
    fixture::PageSpec grey;
    grey.width = 40;
    grey.height = 30;
    grey.bitsPerSample = 8;
    grey.photometric = 0;
    grey.xResolution = grey.yResolution = 150;
    std::vector<uint8_t> rows;
    for (int i = 0; i < 40 * 30; ++i) rows.push_back(uint8_t(i * 37 % 251));
    grey.strips = {rows};
    fixture::addPage(tiff, grey);
    fixture::PageSpec four = grey;
    four.width = 33;
    four.height = 20;
    four.bitsPerSample = 4;
    four.photometric = 1;
    rows.clear();
    for (int i = 0; i < 17 * 20; ++i) rows.push_back(uint8_t(i * 29 % 256));
    four.strips = {rows};
    fixture::addPage(tiff, four);
    fixture::PageSpec up;
    up.width = 13;
    up.height = 10;
    up.orientation = 4;
    up.xResolution = up.yResolution = 100;
    rows.clear();
    for (int r = 0; r < 10; ++r) rows.insert(rows.end(), {uint8_t(0xF0 | r), uint8_t(0x80 >> (r % 5))});
    up.strips = {rows};
    fixture::addPage(tiff, up);
    std::vector<refhost::ccitt::Row> fax(60, refhost::ccitt::Row(1728, 0));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 1728; ++x) fax[size_t(y)][size_t(x)] = uint8_t((x / 9 + y / 4) % 3 == 0);
    fixture::PageSpec g4;
    g4.width = 1728;
    g4.height = 60;
    g4.compression = 4;
    g4.xResolution = 204;
    g4.yResolution = 98;
    g4.strips = {refhost::ccitt::encodeG4(fax)};
    fixture::addPage(tiff, g4);
    return tiff.build();
}

// Each page's resolution in pixels per inch as libtiff reads it (72 by 72
// without one), which the PDF's page sizes carry.
std::vector<std::pair<double, double>> dpiOf(const std::string &file) {
    std::vector<std::pair<double, double>> out;
    TIFFSetWarningHandler(nullptr);
    TIFF *tif = TIFFOpen(file.c_str(), "r");
    if (tif == nullptr) return out;
    do {
        float x = 0, y = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) || unit == RESUNIT_NONE)
            x = y = 72;
        if (unit == RESUNIT_CENTIMETER) x *= 2.54f, y *= 2.54f;
        out.emplace_back(x, y);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return out;
}

// Every page of the PDF: the image Poppler extracts is the delivered page,
// the page is as large as the image at its resolution, and Poppler (cairo),
// MuPDF and Ghostscript render it at that resolution with the same pixels.
TEST(CliPdf, PagesExtractAndRenderAsDelivered) {
    REQUIRE_PROGRAM(pdfimages, "pdfimages");
    REQUIRE_PROGRAM(pdftoppm, "pdftoppm");
    REQUIRE_PROGRAM(pdftocairo, "pdftocairo");
    REQUIRE_PROGRAM(pdfinfo, "pdfinfo");
    REQUIRE_PROGRAM(mutool, "mutool");
    REQUIRE_PROGRAM(gs, "gs");
    const ScratchDir scratch("pdf");
    writeFile(scratch / "forms.tif", formsFile());
    std::vector<std::string> files = {samplePath(), scratch / "forms.tif"};
    if (testpaths::corpusPresent()) // pages other encoders wrote: colour palettes of 1 and 4 bits among them
        for (const char *name : {"palette-1c-1b.tiff", "palette-1c-4b.tiff", "miniswhite-1c-1b.tiff", "minisblack-1c-8b.tiff",
                                 "rgb-3c-8b.tiff", "testfax4.tiff"})
            files.push_back(testpaths::corpusDir() + "/peer-a/" + name);
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        const std::string pdf = scratch / (fileStemOf(file) + ".pdf");
        const CliRun run = runTifsrc({"convert", file, "-o", pdf});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto doc = deliver(file);
        const auto dpi = dpiOf(file);
        ASSERT_EQ(dpi.size(), doc.pages.size());
        const CliRun info = runProgram(pdfinfo, {"-f", "1", "-l", "99", pdf});
        ASSERT_EQ(info.status, 0) << info.err;
        ASSERT_TRUE(has(info.out, "Pages:           " + std::to_string(doc.pages.size()) + "\n")) << info.out;
        ASSERT_EQ(runProgram(pdfimages, {"-png", pdf, scratch / "x"}).status, 0);
        for (size_t i = 0; i < doc.pages.size(); ++i) {
            const refhost::DeliveredPage &page = doc.pages[i];
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const auto [xDpi, yDpi] = dpi[i];
            const size_t at = info.out.find(" " + std::to_string(i + 1) + " size:");
            ASSERT_NE(at, std::string::npos) << info.out;
            double w = 0, h = 0;
            ASSERT_EQ(std::sscanf(info.out.c_str() + info.out.find("size:", at) + 5, " %lf x %lf", &w, &h), 2) << info.out;
            EXPECT_NEAR(w, page.width * 72 / xDpi, 0.01);
            EXPECT_NEAR(h, page.height * 72 / yDpi, 0.01);
            char index[32];
            std::snprintf(index, sizeof index, "-%03u.png", unsigned(i));
            expectSameColours(readPng(scratch / ("x" + std::string(index))), page, 1, "pdfimages");

            const std::string n = std::to_string(i + 1), x = std::to_string(int(xDpi)), y = std::to_string(int(yDpi));
            // Poppler's cairo renderer shows the pixels; its Splash renderer
            // (pdftoppm) smooths images even at their own resolution, so only
            // its size is compared.
            ASSERT_EQ(runProgram(pdftocairo, {"-f", n, "-l", n, "-rx", x, "-ry", y, "-png", "-singlefile", pdf,
                                              scratch / "c"})
                          .status,
                      0);
            expectSameColours(readPng(scratch / "c.png"), page, 1, "pdftocairo");
            ASSERT_EQ(runProgram(pdftoppm, {"-f", n, "-l", n, "-rx", x, "-ry", y, "-png", "-singlefile", pdf, scratch / "p"})
                          .status,
                      0);
            const Png splash = readPng(scratch / "p.png");
            EXPECT_TRUE(splash.ok && splash.width == uint32_t(page.width) && splash.height == uint32_t(page.height))
                << "pdftoppm: " << splash.width << " x " << splash.height;
            ASSERT_EQ(runProgram(gs, {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r" + x + "x" + y,
                                      "-dFirstPage=" + n, "-dLastPage=" + n, "-sOutputFile=" + (scratch / "g.png"), pdf})
                          .status,
                      0);
            expectSameColours(readPng(scratch / "g.png"), page, 1, "gs");
            if (x == y) { // MuPDF renders at one resolution both ways
                ASSERT_EQ(runProgram(mutool, {"draw", "-q", "-r", x, "-o", scratch / "m.png", pdf, n}).status, 0);
                expectSameColours(readPng(scratch / "m.png"), page, 1, "mutool draw");
            }
        }
    }
    // Bilevel pages are Group 4 images, the others Flate.
    const CliRun list = runProgram(pdfimages, {"-list", scratch / "forms.pdf"});
    EXPECT_TRUE(has(list.out, "1728    60  gray    1   1  ccitt")) << list.out;
    EXPECT_TRUE(has(list.out, "  40    30  gray    1   8  image")) << list.out;
}

// One PDF per input, or per page with %d; a damaged page goes in as
// delivered (left out with --strict), a refused one is named and the others
// go in; a file of no readable page writes no PDF.
TEST(CliPdf, OneFilePerInputDamagedPagesAsForPng) {
    REQUIRE_PROGRAM(pdfinfo, "pdfinfo");
    const ScratchDir scratch("pdfpages");
    writeFile(scratch / "cut.tif", cutSecondPage());
    writeFile(scratch / "middle.tif", refusedMiddlePage());
    auto pages = [&](const std::string &pdf) {
        const CliRun info = runProgram(pdfinfo, {pdf});
        const size_t at = info.out.find("Pages:");
        return info.status != 0 || at == std::string::npos ? -1 : std::atoi(info.out.c_str() + at + 6);
    };
    const CliRun run = runTifsrc({"convert", "--format", "pdf", scratch / "cut.tif", scratch / "middle.tif"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "cut.tif: page 2: rows 0-15 (16 of 16) could not be decoded from the data\n")) << run.err;
    EXPECT_TRUE(has(run.err, "middle.tif: page 2: ")) << run.err;
    EXPECT_EQ(pages(scratch / "cut.pdf"), 2);
    EXPECT_EQ(pages(scratch / "middle.pdf"), 2);
    const CliRun strict = runTifsrc({"convert", "--strict", scratch / "cut.tif", "-o", scratch / "strict.pdf"});
    EXPECT_TRUE(has(strict.err, "left out of the PDF (--strict)")) << strict.err;
    EXPECT_EQ(pages(scratch / "strict.pdf"), 1);
    const CliRun each = runTifsrc({"convert", "-v", samplePath(), "-o", scratch / "each-%d.pdf"});
    EXPECT_EQ(each.status, 0) << each.err;
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(pages(scratch / ("each-" + std::to_string(p) + ".pdf")), 1) << p;
    const CliRun whole = runTifsrc({"convert", "-v", samplePath(), "-o", scratch / "whole.pdf"});
    EXPECT_TRUE(has(whole.err, "sample.tif: wrote " + (scratch / "whole.pdf") + " (5 pages)")) << whole.err;
    EXPECT_EQ(pages(scratch / "whole.pdf"), 5);
    writeFile(scratch / "huge.tif", g4Claiming(8, 1u << 30));
    const CliRun none = runTifsrc({"convert", scratch / "huge.tif", "-o", scratch / "none.pdf"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(listDir(scratch).count("none.pdf"), 0u);
}

// netpbm files as the corpus's own copies hold them, byte for byte; pnm
// takes the least form a page needs, and a form that cannot hold the page is
// refused with the one that can.
TEST(Cli, NetpbmFilesAreTheCorpusCopies) {
    TIFSRC_REQUIRE_CORPUS();
    const ScratchDir scratch("netpbm");
    const std::string corpus = testpaths::corpusDir() + "/peer-a/";
    for (const char *name : {"miniswhite-1c-1b.pbm", "minisblack-1c-8b.pgm", "rgb-3c-8b.ppm"}) {
        const std::string stem = std::string(name).substr(0, std::strlen(name) - 4);
        const CliRun run = runTifsrc({"convert", corpus + stem + ".tiff", "-o", scratch / name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(slurp(scratch / name), slurp(corpus + name)) << name;
        const CliRun pnm = runTifsrc({"convert", "--format", "pnm", corpus + stem + ".tiff", "-o", scratch / "any.pnm"});
        EXPECT_EQ(pnm.status, 0) << pnm.err;
        EXPECT_EQ(slurp(scratch / "any.pnm"), slurp(corpus + name)) << name;
    }
    const CliRun ppm = runTifsrc({"convert", corpus + "miniswhite-1c-1b.tiff", "-o", scratch / "wide.ppm"});
    EXPECT_EQ(ppm.status, 0) << ppm.err;
    EXPECT_TRUE(slurp(scratch / "wide.ppm").compare(0, 11, "P6\n157 151\n") == 0);
    // A usage error before anything is written: the sample's page 3 is a
    // palette page, its page 1 bilevel.
    const CliRun grey = runTifsrc({"convert", corpus + "minisblack-1c-8b.tiff", "-o", scratch / "grey.pbm"});
    EXPECT_EQ(grey.status, 2);
    EXPECT_TRUE(has(grey.err, "minisblack-1c-8b.tiff page 1: the page is grey, which a pbm file cannot hold: did you mean -o " +
                                  (scratch / "grey.pgm") + " (or --format pnm)?"))
        << grey.err;
    const CliRun colour = runTifsrc({"convert", samplePath(), "-o", scratch / "s-%d.pgm"});
    EXPECT_EQ(colour.status, 2);
    EXPECT_TRUE(has(colour.err, "sample.tif page 3: the page is palette (colour), which a pgm file cannot hold: did you "
                                "mean -o " + (scratch / "s-%d.ppm") + " (or --format pnm)?"))
        << colour.err;
    EXPECT_EQ(listDir(scratch).count("grey.pbm") + listDir(scratch).count("s-1.pgm"), 0u);
}

// --square repeats the rows of a 204 x 98 page twice and says so in pHYs;
// every level writes the same pixels, level 0 stored.
TEST(Cli, SquarePixelsAndPngLevels) {
    const ScratchDir scratch("square");
    writeFile(scratch / "fax.tif", g4Page(1728, 50, 204, 98, true));
    const auto page = deliver(scratch / "fax.tif").pages.at(0);
    ASSERT_EQ(runTifsrc({"convert", "--square", scratch / "fax.tif", "-o", scratch / "sq.png"}).status, 0);
    const Png square = readPng(scratch / "sq.png");
    expectPngIsPage(square, page, 2);
    EXPECT_EQ(square.physX, 8031u);
    EXPECT_EQ(square.physY, 7717u); // 196 per inch
    ASSERT_EQ(runTifsrc({"convert", "--square", scratch / "fax.tif", "-o", scratch / "sq.pbm"}).status, 0);
    EXPECT_TRUE(slurp(scratch / "sq.pbm").compare(0, 12, "P4\n1728 100\n") == 0);
    writeFile(scratch / "picture.tif", fixture::simplePage(300, 200, 8, 3, 2, 1, {std::vector<uint8_t>(180000, 0x7B)}));
    std::vector<size_t> sizes;
    for (const char *level : {"0", "1", "6", "9"}) {
        const CliRun run = runTifsrc({"convert", "--png-level", level, scratch / "picture.tif", "-o", scratch / "l.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        expectPngIsPage(scratch / "l.png", deliver(scratch / "picture.tif").pages.at(0));
        sizes.push_back(slurp(scratch / "l.png").size());
    }
    EXPECT_GT(sizes[0], 180000u); // stored
    EXPECT_LT(sizes[1], 20000u);
    EXPECT_EQ(runTifsrc({"convert", "--png-level", "10", scratch / "fax.tif"}).status, 2);
}

// Habits from other converters: -o FILE for one page, a second name that is
// an output, default names that sort, the format from the name or --format,
// and nothing said on success.
TEST(Cli, OutputNamesAndFormatsAsUsersWriteThem) {
    const ScratchDir scratch("habits");
    writeFile(scratch / "one.tif", tinyPage());
    writeFile(scratch / "twelve.tif", pagesFile(12));
    const CliRun one = runTifsrc({"convert", scratch / "one.tif", "-o", scratch / "out.png"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out + one.err, "");
    EXPECT_EQ(listDir(scratch).count("out.png"), 1u);
    const CliRun page = runTifsrc({"convert", "--pages", "7", scratch / "twelve.tif", "-o", scratch / "seven.png"});
    EXPECT_EQ(page.status, 0) << page.err;
    expectPngIsPage(scratch / "seven.png", deliver(scratch / "twelve.tif").pages.at(6));
    ASSERT_EQ(runTifsrc({"convert", scratch / "twelve.tif"}).status, 0);
    for (const char *name : {"twelve-01.png", "twelve-09.png", "twelve-12.png"})
        EXPECT_EQ(listDir(scratch).count(name), 1u) << name;
    ASSERT_EQ(runTifsrc({"convert", "--format", "pgm", scratch / "one.tif"}).status, 0);
    EXPECT_TRUE(slurp(scratch / "one-1.pgm").compare(0, 3, "P5\n") == 0);

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"convert", scratch / "one.tif", scratch / "new.png"},
         (scratch / "new.png") + " does not exist and is no input: did you mean -o " + (scratch / "new.png") + "?"},
        {{"convert", scratch / "one.tif", "-o", scratch / "x-%d.tif"},
         "tifsrc does not write .tif files (tifsrc writes png, pdf, pbm, pgm, ppm and pnm files): did you mean -o " +
             (scratch / "x-%d.png") + ", or --format?"},
        {{"convert", scratch / "one.tif", "-o", scratch / "x.jpg"}, "does not write .jpg files"},
        {{"convert", "--format", "pdf", scratch / "one.tif", "-o", scratch / "x.png"},
         "--format pdf and -o " + (scratch / "x.png") + " disagree: did you mean -o " + (scratch / "x.pdf") + "?"},
        {{"convert", "--format", "gif", scratch / "one.tif"}, "--format takes png, pdf, pbm, pgm, ppm or pnm"},
        {{"convert", scratch / "twelve.tif", "-o", scratch / "all.png"}, "has 12 pages to write"},
    };
    const std::set<std::string> before = listDir(scratch);
    for (const Case &c : cases) {
        const CliRun run = runTifsrc(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
    }
    EXPECT_EQ(listDir(scratch), before); // nothing was written
}

// ---- info from the directories -------------------------------------------------------

// Two pages written by libtiff: grey with a page name, Software, DateTime
// and a resolution of unit "none"; Deflate RGB without a resolution.
void writeNamedPages(const std::string &path) {
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    std::vector<uint8_t> row(48, 0x40);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PAGENAME, "first");
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "a scanner");
    TIFFSetField(tif, TIFFTAG_DATETIME, "2026:01:02 03:04:05");
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 2.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    for (uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFWriteDirectory(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    TIFFClose(tif);
}

// Every page is described from its directory, read or not: what the pages
// store, in words, and with --tags every entry as tiffdump lists it.
TEST(Cli, InfoDescribesEveryPageFromItsDirectory) {
    const ScratchDir scratch("directories");
    writeNamedPages(scratch / "named.tif");
    const CliRun run = runTifsrc({"info", scratch / "named.tif"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "  page 1: 16 x 8, 8 bits x 1 sample, min-is-black, uncompressed, 1 strip of 8 rows, resolution "
                             "2 x 1 (no unit), orientation top-left, name \"first\", software \"a scanner\", date 2026:01:02 "
                             "03:04:05, read as grey\n"))
        << run.out;
    EXPECT_TRUE(has(run.out, "  page 2: 4 x 4, 8 bits x 3 samples, RGB, Deflate, 1 strip of 4 rows, resolution none, "))
        << run.out;

    // A first page refused: the file is not read, every page still described.
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.compression = 34676;
    page.strips = {std::vector<uint8_t>(8, 0)};
    fixture::addPage(tiff, page);
    page.compression = 1;
    fixture::addPage(tiff, page);
    writeFile(scratch / "first.tif", tiff.build());
    const CliRun first = runTifsrc({"info", scratch / "first.tif"});
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(has(first.out, "first.tif: 2 pages, TIFF (little-endian), not read: page 1: SGI LogLuv compression (34676) "
                               "is not read\n"))
        << first.out;
    EXPECT_TRUE(has(first.out, "orientation top-left, refused: SGI LogLuv compression (34676) is not read\n")) << first.out;
    EXPECT_TRUE(has(first.out, "  page 2: 8 x 8, 1 bit x 1 sample, min-is-white, uncompressed, ")) << first.out;

    // --tags: the entries tiffdump lists, with their types, counts and values.
    REQUIRE_PROGRAM(tiffdump, "tiffdump");
    const CliRun dump = runProgram(tiffdump, {scratch / "named.tif"});
    const CliRun json = runTifsrc({"info", "--json", "--tags", scratch / "named.tif"});
    const CliRun text = runTifsrc({"info", "--tags", scratch / "named.tif"});
    const std::regex entry(R"((\w+) \((\d+)\) (\w+) \((\d+)\) (\d+)<([^>]*)>)");
    size_t entries = 0;
    for (auto it = std::sregex_iterator(dump.out.begin(), dump.out.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        const std::string tag = m[2], type = m[3], count = m[5], values = m[6];
        std::string pattern = "\\{\"tag\":" + tag + ",\"name\":\"[^\"]*\",\"type\":\"" + type + "\",\"count\":" + count + ",";
        if (type != "ASCII") pattern += "\"values\":\\[" + std::regex_replace(values, std::regex(" "), ",") + "\\]";
        EXPECT_TRUE(std::regex_search(json.out, std::regex(pattern))) << pattern << " in " << json.out;
        EXPECT_TRUE(has(text.out, "    " + tag + " ")) << tag << " in " << text.out;
        ++entries;
    }
    size_t listed = 0;
    for (size_t at = json.out.find("{\"tag\":"); at != std::string::npos; at = json.out.find("{\"tag\":", at + 1)) ++listed;
    EXPECT_EQ(listed, entries) << dump.out; // no more than tiffdump lists either
    EXPECT_GT(entries, 20u) << dump.out;
    EXPECT_TRUE(has(text.out, "    305 Software (ASCII 10): \"a scanner\"\n")) << text.out;
}

// verify says a line for every file, one it cannot open included; what is
// wrong is named on standard error.
TEST(Cli, VerifyHasALineForEveryFile) {
    const ScratchDir scratch("verify");
    writeFile(scratch / "middle.tif", refusedMiddlePage());
    const CliRun run = runTifsrc({"verify", scratch / "missing.tif", scratch / "middle.tif", samplePath()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, (scratch / "missing.tif") + ": not read: cannot open: No such file or directory\n" +
                           (scratch / "middle.tif") + ": 3 pages: 1 not read, 0 damaged (named on standard error)\n" +
                           samplePath() + ": every row of 5 pages from the data\n");
    EXPECT_TRUE(has(run.err, "middle.tif: page 2: SGI LogLuv compression (34676) is not read\n")) << run.err;
}

// Every corpus file, the hostile ones included, is described: a JSON line
// each, and no file ends the run.
TEST(Cli, InfoDescribesEveryCorpusFile) {
    TIFSRC_REQUIRE_CORPUS();
    std::vector<std::string> args = {"info", "--json", "--tags"}, files;
    for (const std::string &name : testpaths::corpusTiffFiles()) files.push_back(testpaths::corpusDir() + "/" + name);
    ASSERT_GT(files.size(), 50u);
    args.insert(args.end(), files.begin(), files.end());
    const CliRun run = runTifsrc(args);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.signal;
    EXPECT_EQ(size_t(std::count(run.out.begin(), run.out.end(), '\n')), files.size());
    for (const std::string &file : files) EXPECT_TRUE(has(run.out, "{\"file\":\"" + file + "\",\"format\":\"")) << file;
}

} // namespace

// info names a file's form, TIFF or BigTIFF, on its line and in its JSON.
TEST(Cli, InfoSaysBigTiff) {
    const ScratchDir scratch("bigtiff");
    writeFile(scratch / "classic.tif", tinyPage());
    ASSERT_EQ(std::system(("tiffcp -8 '" + (scratch / "classic.tif") + "' '" + (scratch / "big.tif") + "'").c_str()), 0);
    const CliRun big = runTifsrc({"info", scratch / "big.tif"});
    EXPECT_TRUE(has(big.out, ": 1 page, BigTIFF (")) << big.out;
    const CliRun classic = runTifsrc({"info", scratch / "classic.tif"});
    EXPECT_TRUE(has(classic.out, ": 1 page, TIFF (")) << classic.out;
    EXPECT_TRUE(has(runTifsrc({"info", "--json", scratch / "big.tif"}).out, "\"format\":\"BigTIFF\"")) << big.out;
}
