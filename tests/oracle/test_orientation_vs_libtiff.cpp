// Orientations 1 to 8 of the same page, in strips and in tiles, 1-bit,
// 4-bit, grey and RGB: the oracle is libtiff's stored page turned as TIFF
// 6.0 defines each orientation (its RGBA interface flips but does not turn
// 5 to 8).  A page above the turn budget is delivered in passes, its peak
// memory under the reference host's accounting within the budget.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expect_pages.h"
#include "fax_pages.h"
#include "reported_pages.h"
#include "tiff_builder.h"

namespace {

struct Picture {
    const char *name;
    uint32_t width, height;
    uint16_t bits, samples, photometric;
};

const Picture kPictures[] = {
    {"bilevel", 61, 43, 1, 1, PHOTOMETRIC_MINISWHITE},
    {"bilevel of whole 64-row batches and a remainder", 203, 140, 1, 1, PHOTOMETRIC_MINISWHITE},
    {"grey4", 37, 29, 4, 1, PHOTOMETRIC_MINISBLACK},
    {"grey8", 45, 30, 8, 1, PHOTOMETRIC_MINISBLACK},
    {"rgb8", 33, 52, 8, 3, PHOTOMETRIC_RGB},
};

struct Storage {
    const char *name;
    uint16_t compression;
    uint32_t rowsPerStrip, tileWidth, tileLength; // tileWidth 0: strips
};

// The picture with libtiff: every pixel of its own value, one orientation.
bool writePicture(const std::string &path, const Picture &p, const Storage &s, uint16_t orientation) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 98.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::mt19937 rng(p.width * 131 + p.bits);
    const uint32_t rowBytes = (p.width * p.bits * p.samples + 7) / 8;
    std::vector<uint8_t> rows(size_t(rowBytes) * p.height);
    for (uint8_t &b : rows) b = uint8_t(rng());
    bool ok = true;
    if (s.tileWidth == 0) {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
        for (uint32_t y = 0; y < p.height && ok; ++y) ok = TIFFWriteScanline(t, rows.data() + size_t(y) * rowBytes, y, 0) == 1;
    } else {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, s.tileLength);
        const auto tiles = fixture::tilesOf(rows, p.width, p.height, p.bits * p.samples, s.tileWidth, s.tileLength);
        for (size_t i = 0; i < tiles.size() && ok; ++i)
            ok = TIFFWriteEncodedTile(t, uint32_t(i), const_cast<uint8_t *>(tiles[i].data()), tmsize_t(tiles[i].size())) >= 0;
    }
    TIFFClose(t);
    return ok;
}

TEST(OrientationVsLibtiff, EveryOrientationTurnedAsDefined) {
    oracle::quietLibtiff();
    const Storage storages[] = {{"strips", COMPRESSION_NONE, 7, 0, 0},
                                {"LZW strips", COMPRESSION_LZW, 5, 0, 0},
                                {"tiles", COMPRESSION_NONE, 0, 16, 16},
                                {"PackBits tiles", COMPRESSION_PACKBITS, 0, 32, 16},
                                {"JPEG strips", COMPRESSION_JPEG, 16, 0, 0},
                                {"JPEG tiles", COMPRESSION_JPEG, 0, 16, 16}};
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Picture &p : kPictures)
        for (const Storage &s : storages)
            for (uint16_t o = 1; o <= 8; ++o) {
                if (s.compression == COMPRESSION_JPEG && p.bits != 8) continue; // JPEG codes 8-bit samples
                const std::string what = std::string(p.name) + ", " + s.name + ", orientation " + std::to_string(o);
                SCOPED_TRACE(what);
                const std::string path = dir.file("page.tif");
                ASSERT_TRUE(writePicture(path, p, s, o));
                // libtiff's stored page, turned as the orientation defines
                // (oracle::turnAsOriented).
                const std::vector<oracle::OraclePage> pages = faxpages::libtiffPages(path);
                ASSERT_EQ(pages.size(), 1u);
                ASSERT_TRUE(pages[0].decoded) << pages[0].why;
                const oracle::OraclePage &want = pages[0];
                const oracle::ReportedDocument got = oracle::deliverReported(refhost::readFileBytes(path));
                EXPECT_EQ(got.problems, "");
                ASSERT_EQ(got.pages.size(), 1u);
                const refhost::DeliveredPage &page = got.pages[0].page;
                EXPECT_EQ(got.pages[0].turned, o >= 5 ? 1 : 0);
                EXPECT_EQ(uint32_t(page.width), want.width);
                EXPECT_EQ(uint32_t(page.height), want.height);
                EXPECT_TRUE(page.complete);
                oracle::expectPixels(page, want);
            }
}

// Rows so long that fewer than a batch fit 1 MiB are placed pixel by pixel.
TEST(OrientationVsLibtiff, VeryLongRowsInSmallerBatches) {
    oracle::quietLibtiff();
    const Picture wide[] = {{"1-bit, 41 rows a batch", 200003, 70, 1, 1, PHOTOMETRIC_MINISWHITE},
                            {"grey, 5 rows a batch", 200001, 13, 8, 1, PHOTOMETRIC_MINISBLACK}};
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const Picture &p : wide)
        for (uint16_t o : {uint16_t(5), uint16_t(7)}) {
            SCOPED_TRACE(std::string(p.name) + ", orientation " + std::to_string(o));
            const std::string path = dir.file("wide.tif");
            ASSERT_TRUE(writePicture(path, p, {"strips", COMPRESSION_PACKBITS, 16, 0, 0}, o));
            const std::vector<oracle::OraclePage> want = faxpages::libtiffPages(path);
            ASSERT_EQ(want.size(), 1u);
            const oracle::ReportedDocument got = oracle::deliverReported(refhost::readFileBytes(path));
            EXPECT_EQ(got.problems, "");
            ASSERT_EQ(got.pages.size(), 1u);
            oracle::expectPixels(got.pages[0].page, want[0]);
        }
}

// A host that asks for byte-aligned 1-bit pages gets the turned page
// rounded up to whole bytes and 8 rows, the data rows as without.
TEST(OrientationVsLibtiff, ByteAlignedTurnedPages) {
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(writePicture(path, kPictures[0], {"strips", COMPRESSION_NONE, 7, 0, 0}, 8)); // 61 x 43 stored
    const std::vector<oracle::OraclePage> want = faxpages::libtiffPages(path);
    ASSERT_EQ(want.size(), 1u);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(path));
    ASSERT_TRUE(doc.open(1));
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
    EXPECT_EQ(image->width, 48);
    EXPECT_EQ(image->height, 64);
    const refhost::DeliveredPage page = doc.takeRows(image, image->height + 1);
    EXPECT_TRUE(page.complete);
    ASSERT_EQ(want[0].rowBytes, 6);
    for (uint32_t y = 0; y < want[0].height; ++y)
        for (int32_t b = 0; b < 6; ++b) {
            const uint8_t mask = b == 5 ? 0xE0 : 0xFF; // 43 pixels: three bits of the last byte
            ASSERT_EQ(page.pixels[size_t(y) * 6 + b] & mask, want[0].rows[size_t(y) * 6 + b] & mask) << y << " " << b;
        }
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

// A 204 x 98 dpi page turned a quarter is a 98 x 204 dpi page, its size in
// inches the turned page's.
TEST(OrientationVsLibtiff, TheTurnedPagesResolution) {
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(writePicture(path, kPictures[0], {"strips", COMPRESSION_NONE, 7, 0, 0}, 6));
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(path));
    ASSERT_TRUE(doc.open());
    EXPECT_EQ(doc.docInfo().docWidth, 43);
    EXPECT_EQ(doc.docInfo().docHeight, 61);
    EXPECT_NEAR(doc.docInfo().physWidth, 43 / 98.0, 1e-9);
    EXPECT_NEAR(doc.docInfo().physHeight, 61 / 204.0, 1e-9);
}

// ImageMagick's -auto-orient agrees with the oracle's turn.
TEST(OrientationVsLibtiff, AsImageMagickAutoOrients) {
#ifndef TIFSRC_IMAGEMAGICK
    GTEST_SKIP() << "ImageMagick's convert is not installed";
#else
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (uint16_t o = 5; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const std::string path = dir.file("page.tif"), shown = dir.file("shown.tif");
        ASSERT_TRUE(writePicture(path, kPictures[2], {"strips", COMPRESSION_NONE, 7, 0, 0}, o));
        ASSERT_TRUE(faxpages::run(std::string(TIFSRC_IMAGEMAGICK) + " " + faxpages::quoted(path) +
                                  " -auto-orient +repage -compress none " + faxpages::quoted(shown)));
        const std::vector<oracle::OraclePage> want = faxpages::libtiffPages(shown);
        ASSERT_EQ(want.size(), 1u);
        const oracle::ReportedDocument got = oracle::deliverReported(refhost::readFileBytes(path));
        ASSERT_EQ(got.pages.size(), 1u);
        oracle::expectPixels(got.pages[0].page, want[0]);
    }
#endif
}

// A grey page whose turned form passes 64 MiB, in strips and in tiles:
// delivered in two passes, every pixel the stored page's, the live memory
// within the budget.
void expectLargePageInPasses(bool tiled) {
    constexpr uint32_t kSide = 8200; // 8200 x 8200 bytes > 64 MiB
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.file("large.tif");
    auto value = [](uint32_t x, uint32_t y) { return uint8_t((x * 7 + y * 3) ^ (x >> 5)); };
    if (tiled) {
        Picture p{"large", kSide, kSide, 8, 1, PHOTOMETRIC_MINISBLACK};
        TIFF *t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 512);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 256);
        std::vector<uint8_t> tile(512 * 256);
        for (uint32_t y0 = 0; y0 < kSide; y0 += 256)
            for (uint32_t x0 = 0; x0 < kSide; x0 += 512) {
                for (uint32_t y = 0; y < 256; ++y)
                    for (uint32_t x = 0; x < 512; ++x) tile[y * 512 + x] = value(x0 + x, y0 + y);
                ASSERT_GE(TIFFWriteTile(t, tile.data(), x0, y0, 0, 0), 0);
            }
        TIFFClose(t);
    } else {
        TIFF *t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
        std::vector<uint8_t> row(kSide);
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) row[x] = value(x, y);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        TIFFClose(t);
    }
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(path));
    ASSERT_TRUE(doc.open());
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
    ASSERT_EQ(image->width, int32_t(kSide));
    std::vector<uint8_t> row(size_t(image->rowBytes));
    size_t wrong = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        ASSERT_EQ(image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row.data()), int32_t(y));
        // Orientation 6: delivered row y is stored column y, right to left over the stored rows.
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t r = kSide - 1 - x, c = y;
            wrong += row[x] != value(c, r);
        }
    }
    EXPECT_EQ(wrong, 0u);
    const size_t budget = size_t(64) << 20;
    // Beside the band: eight stored rows, the window and codec state, and
    // for tiles each tile column's window and zlib's state (17 columns).
    const size_t beside = size_t(tiled ? 2 : 1) << 20;
    EXPECT_LE(doc.services().peakBytes(), budget + beside) << "the turn buffer passes the budget";
    EXPECT_GT(doc.services().peakBytes(), budget - (size_t(1) << 20)) << "the band is the budget's";
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

TEST(OrientationVsLibtiff, APageAboveTheBudgetInPasses) { expectLargePageInPasses(false); }

// A JPEG page above the budget: each pass sets libjpeg up anew; the turned
// page holds the unturned page's pixels, columns for rows.
TEST(OrientationVsLibtiff, AJpegPageAboveTheBudgetInPasses) {
    constexpr uint32_t kSide = 8200;
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    auto write = [&](const std::string &path, uint16_t orientation) {
        TIFF *t = TIFFOpen(path.c_str(), "w");
        if (t == nullptr) return false;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
        std::vector<uint8_t> row(kSide);
        bool ok = true;
        for (uint32_t y = 0; y < kSide && ok; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) row[x] = uint8_t((x / 7 + y / 5) * 9);
            ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
        }
        TIFFClose(t);
        return ok;
    };
    const std::string plain = dir.file("plain.tif"), turned = dir.file("turned.tif");
    ASSERT_TRUE(write(plain, ORIENTATION_TOPLEFT));
    ASSERT_TRUE(write(turned, ORIENTATION_RIGHTBOT));
    std::vector<uint8_t> stored(size_t(kSide) * kSide);
    {
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(plain));
        ASSERT_TRUE(doc.open());
        int32_t kind = 0;
        auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
        ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
        for (uint32_t y = 0; y < kSide; ++y)
            ASSERT_EQ(image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, stored.data() + size_t(y) * kSide), int32_t(y));
    }
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(turned));
    ASSERT_TRUE(doc.open());
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
    std::vector<uint8_t> row(kSide);
    size_t wrong = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        ASSERT_EQ(image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row.data()), int32_t(y));
        // Orientation 7: delivered row y is stored column W - 1 - y, bottom first.
        for (uint32_t x = 0; x < kSide; ++x) wrong += row[x] != stored[size_t(kSide - 1 - x) * kSide + (kSide - 1 - y)];
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(doc.services().peakBytes(), (size_t(64) << 20) + (size_t(2) << 20));
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}
TEST(OrientationVsLibtiff, ATiledPageAboveTheBudgetInPasses) { expectLargePageInPasses(true); }

} // namespace

namespace {

// A delivered row of a turned page crosses every stored row: when the data
// ends inside the page, every delivered row lacks data (partial), and when
// the file ends before the strip, every row is missing; the accounting
// stays clean.
TEST(OrientationVsLibtiff, RowsTheDataCannotSupply) {
    std::vector<uint8_t> rows(16 * 8);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i);
    for (const bool half : {true, false}) {
        SCOPED_TRACE(half ? "the strip cut in half" : "the file ending before the strip");
        // The strip stands after the directory, at 4096, where the file is cut.
        fixture::Tiff tiff('I');
        const int strip = tiff.blob(rows, 4096);
        tiff.addDirectory()
            .add(256, fixture::SHORT, {16})
            .add(257, fixture::SHORT, {8})
            .add(258, fixture::SHORT, {8})
            .add(262, fixture::SHORT, {1})
            .stripOffsets({strip})
            .add(274, fixture::SHORT, {6})
            .stripByteCounts({strip});
        std::vector<uint8_t> file = tiff.build();
        file.resize(4096 + (half ? rows.size() / 2 : 0));
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
        SrcReport *report = doc.askForReport();
        ASSERT_TRUE(doc.open());
        int32_t kind = 0;
        auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
        ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
        ASSERT_EQ(image->width, 8);
        ASSERT_EQ(image->height, 16);
        const refhost::DeliveredPage page = doc.takeRows(image, image->height + 1);
        EXPECT_EQ(report->rowsLacking, 16);
        for (int32_t y = 0; y < 16; ++y)
            EXPECT_EQ(page.rowStatus[size_t(y)], half ? SRC_ROW_PARTIAL : SRC_ROW_MISSING) << y;
        doc.close();
        EXPECT_EQ(doc.problems(), "");
    }
}

} // namespace
