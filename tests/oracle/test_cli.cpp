// The command-line host end to end: the built `tifsrc` is run on real files
// and fixtures, its PNGs are read back with libpng and compared with what the
// reference host receives through the linked plug-in, and with libtiff.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "reference_host.h"
#include "test_paths.h"
#include "tiff_builder.h"

extern char **environ;

namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    const auto bytes = refhost::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs build/tifsrc with the arguments as given: no shell, so nothing in
// them is interpreted.
CliRun runTifsrc(const std::vector<std::string> &args) {
    const std::string program = testpaths::buildDir() + "/tifsrc";
    const std::string outPath = testing::TempDir() + "tifsrc-cli-out-" + std::to_string(getpid());
    const std::string errPath = outPath + ".err";
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    CliRun run;
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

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

private:
    std::string path_;
};

std::set<std::string> listDir(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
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

// A PNG as stored: packed rows without any transformation.
struct Png {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = -1;
    std::vector<uint8_t> palette; // 3 bytes per entry
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;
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
    png_read_info(p, info);
    png->width = png_get_image_width(p, info);
    png->height = png_get_image_height(p, info);
    png->depth = png_get_bit_depth(p, info);
    png->colourType = png_get_color_type(p, info);
    png->rowBytes = png_get_rowbytes(p, info);
    if (!png_get_PLTE(p, info, entries, count)) *count = 0;
    return true;
}

bool readRows(png_structp p, png_bytepp rows) {
    if (setjmp(png_jmpbuf(p))) return false;
    png_read_image(p, rows);
    png_read_end(p, nullptr);
    return true;
}

Png readPng(const std::string &path) {
    Png png;
    const std::vector<uint8_t> bytes = refhost::readFileBytes(path);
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

// The PNG holds exactly what the plug-in delivered for the page.
void expectPngIsPage(const std::string &path, const refhost::DeliveredPage &page) {
    SCOPED_TRACE(path);
    const Png png = readPng(path);
    ASSERT_TRUE(png.ok);
    ASSERT_TRUE(page.complete);
    EXPECT_EQ(png.width, uint32_t(page.width));
    EXPECT_EQ(png.height, uint32_t(page.height));
    if (page.bitsPerPixel == 24) {
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.depth, 8);
    } else {
        EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(png.depth, page.bitsPerPixel);
        EXPECT_EQ(png.palette, page.palette);
    }
    ASSERT_LE(png.rowBytes, size_t(page.rowBytes));
    // Bits behind the last pixel of a row are no pixels (and libpng does not
    // read them back): compare the pixels only.
    const size_t usedBits = size_t(page.width) * size_t(page.bitsPerPixel);
    const size_t whole = usedBits / 8;
    const uint8_t lastMask = uint8_t(0xFF00 >> (usedBits % 8));
    size_t differing = 0;
    int64_t first = -1;
    for (uint32_t r = 0; r < png.height && r < uint32_t(page.height); ++r) {
        const uint8_t *a = png.pixels.data() + r * png.rowBytes;
        const uint8_t *b = page.pixels.data() + r * size_t(page.rowBytes);
        if (std::memcmp(a, b, whole) != 0 || (lastMask && ((a[whole] ^ b[whole]) & lastMask))) {
            if (first < 0) first = r;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0u) << "rows that differ, the first is row " << first;
}

refhost::DeliveredDocument deliver(const std::string &path, int32_t byteAlign = 0) {
    refhost::DeliveryOptions options;
    options.byteAlign = byteAlign;
    std::string problems;
    auto doc = refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromFile(path), options, {}, &problems);
    EXPECT_EQ(problems, "") << path;
    return doc;
}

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
    EXPECT_NE(run.out.find("5 files, 9 pages written, 0 pages failed"), std::string::npos) << run.out;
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
                const uint8_t *row = png.pixels.data() + y * png.rowBytes;
                const uint8_t *rgb;
                if (png.colourType == PNG_COLOR_TYPE_RGB) {
                    rgb = row + 3 * x;
                } else {
                    const unsigned bit = x * unsigned(png.depth);
                    const unsigned index = (row[bit / 8] >> (8 - png.depth - bit % 8)) & ((1u << png.depth) - 1);
                    ASSERT_LT(3 * index + 2, png.palette.size());
                    rgb = png.palette.data() + 3 * index;
                }
                const uint32_t want = rgba[size_t(y) * w + x];
                differing += rgb[0] != TIFFGetR(want) || rgb[1] != TIFFGetG(want) || rgb[2] != TIFFGetB(want);
            }
        EXPECT_EQ(differing, 0u);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    EXPECT_EQ(page, 5);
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
    fixture::Directory &d = fixture::addPage(tiff, cut);
    const uint32_t at = tiff.layoutEnd() + 64;
    const int strip = tiff.blob(std::vector<uint8_t>(16, 0x55), at); // cut off below
    for (auto &e : d.entries)
        if (e.tag == 273 || e.tag == 279) {
            e.values = {fixture::Value{e.tag == 273 ? fixture::Value::Kind::BlobOffset : fixture::Value::Kind::BlobSize,
                                       uint64_t(strip)}};
            e.count = 1;
        }
    return tiff.build(at);
}

// Three pages, the second of them JPEG-coded, which the plug-in refuses.
std::vector<uint8_t> refusedMiddlePage() {
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = 8;
    page.height = 1;
    for (uint16_t compression : {1, 7, 1}) {
        page.compression = compression;
        page.strips = {{uint8_t(0x80 | compression)}};
        fixture::addPage(tiff, page);
    }
    return tiff.build();
}

TEST(Cli, AFailedPageIsReportedAndLeavesNoPng) {
    const ScratchDir scratch("cut");
    const std::string &dir = scratch;
    const std::string bad = dir + "/cut.tif", good = dir + "/good.tif", junk = dir + "/junk.tif";
    const std::string middle = dir + "/middle.tif";
    writeFile(bad, cutSecondPage());
    writeFile(good, fixture::simplePage(8, 1, 1, 1, 0, 1, {{0x81}}));
    writeFile(junk, {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f'});
    writeFile(middle, refusedMiddlePage());
    const CliRun run = runTifsrc({"convert", junk, bad, good, middle});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(bad + ": page 2: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(junk + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(middle + ": page 2: the page cannot be read"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(bad + ": page 1"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("4 files, 4 pages written, 2 pages failed, 3 files with errors"), std::string::npos) << run.out;
    // The pages after a refused one still come.
    EXPECT_EQ(listDir(dir), (std::set<std::string>{"cut.tif", "good.tif", "junk.tif", "middle.tif", "cut-1.png",
                                                   "good-1.png", "middle-1.png", "middle-3.png"}));
    const auto delivered = deliver(bad);
    ASSERT_FALSE(delivered.pages.empty());
    expectPngIsPage(dir + "/cut-1.png", delivered.pages[0]);

    const std::string nowhere = dir + "/missing/g-%d.png";
    const CliRun unwritable = runTifsrc({"convert", good, "-o", nowhere});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find(good + ": page 1: cannot write " + dir + "/missing/g-1.png: "), std::string::npos)
        << unwritable.err;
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
    const Png first = readPng(dir + "/a0-1.png");
    EXPECT_EQ(first.pixels, (std::vector<uint8_t>{0x03, 0x02, 0x01}));
}

TEST(Cli, PatternIsTextAndUsageErrorsExitTwo) {
    const ScratchDir scratch("pattern");
    const std::string &dir = scratch;
    const CliRun run = runTifsrc({"convert", samplePath(), "-o", dir + "/%s%n%x%%d-%d.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listDir(dir).count("sample%n%x%d-3.png"), 1u);

    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const std::string sample = samplePath();
    const Case cases[] = {
        {{}, "no command"},
        {{"frobnicate", sample}, "unknown command"},
        {{"info"}, "no file"},
        {{"info", "--bogus", sample}, "unknown option --bogus"},
        {{"convert", sample, "-o", dir + "/x.png"}, "needs %d"},
        {{"convert", sample, sample, "-o", dir + "/x-%d.png"}, "needs %s"},
        {{"convert", sample, sample}, "would both write"},
        {{"convert", "-j", "0", sample}, "-j needs a number"},
        {{"convert", sample, "-o"}, "-o needs a value"},
    };
    for (const Case &c : cases) {
        const CliRun bad = runTifsrc(c.args);
        EXPECT_EQ(bad.status, 2) << c.message;
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
    EXPECT_EQ(listDir(dir).size(), 5u); // the usage errors wrote nothing
    const CliRun help = runTifsrc({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("tifsrc convert [-o PATTERN]"), std::string::npos);
}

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
    EXPECT_EQ(first.rfind("{\"file\":\"" + dir + "/a\\\"b\\\\c\\td\xc3\xa9\\u00FF.tif\",", 0), 0u) << first;
    for (const char *key : {"\"pageCount\":5,", "\"docClass\":7,", "\"srcKind\":4146,", "\"physWidth\":3.2,",
                            "\"physHeight\":2.4,", "\"imageType\":3,", "\"pages\":[{\"page\":1,", "\"width\":320,",
                            "\"height\":240,", "\"bitsPerPixel\":1,", "\"rowBytes\":40,", "\"topDown\":1,",
                            "\"paletteSize\":2}", "{\"page\":4,\"width\":240,\"height\":130,\"bitsPerPixel\":24,"})
        EXPECT_NE(first.find(key), std::string::npos) << key << " in " << first;
    EXPECT_NE(run.out.find("\"file\":\"" + dir + "/missing.tif\",\"error\":"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(dir + "/missing.tif: cannot read"), std::string::npos) << run.err;

    const CliRun text = runTifsrc({"info", samplePath()});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("pages:        5"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("320 x 240 pixels, 3.200 x 2.400 inches"), std::string::npos) << text.out;
}

} // namespace
