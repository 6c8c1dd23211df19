// The test fixture writer, read back by libtiff: what the builder claims to
// write is what a real reader finds.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <string>

#include "tiff_builder.h"

namespace {

// libtiff over a file holding the bytes; the caller closes it.
TIFF *openBytes(const std::vector<uint8_t> &bytes, const std::string &name) {
    const std::string path = testing::TempDir() + name;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so libtiff finds the whole file when it opens the path.
    std::fclose(f);
    // The handlers are global to the process, so libtiff stays silent after this call; failures
    // show only in return values.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return TIFFOpen(path.c_str(), "r");
}

// Joins the strips of the current directory in order, taking only the n bytes decoded from each,
// so a short last strip adds no padding. One strip that fails empties the whole result.
std::vector<uint8_t> decodedStrips(TIFF *t) {
    std::vector<uint8_t> out;
    const tmsize_t size = TIFFStripSize(t);
    std::vector<uint8_t> buf(size_t(size > 0 ? size : 0));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(t, s, buf.data(), size);
        if (n < 0) return {};
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

TEST(TiffBuilder, LibtiffReadsSimplePagesInBothByteOrders) {
    // 16 pixels of 1 bit make 2 bytes a row, so these 10 bytes are the 5 rows.
    const std::vector<uint8_t> rows = {0x0F, 0xF0, 0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x00};
    struct Case {
        char order;
        uint16_t compression;
        std::vector<std::vector<uint8_t>> strips;
        uint32_t rowsPerStrip;
    };
    // With 2 rows a strip, the second case splits the rows into 4, 4 and 2 bytes; the joined
    // strips must still equal rows.
    const Case cases[] = {
        {'I', 1, {rows}, 0},
        {'M', 1, {{rows.begin(), rows.begin() + 4}, {rows.begin() + 4, rows.begin() + 8}, {rows.begin() + 8, rows.end()}}, 2},
        {'M', 32773, {fixture::packBits(rows, 2)}, 5},
        {'I', 32773, {fixture::packBits(rows)}, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        auto file = fixture::simplePage(16, 5, 1, 1, 0, c.compression, c.strips, c.rowsPerStrip, c.order);
        // The increment gives each case its own file and makes the case number in the message
        // below start at 1.
        TIFF *t = openBytes(file, "builder-page-" + std::to_string(n++) + ".tif");
        ASSERT_NE(t, nullptr);
        uint32_t w = 0, h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(h, 5u);
        EXPECT_EQ(TIFFIsBigEndian(t) != 0, c.order == 'M');
        EXPECT_EQ(decodedStrips(t), rows) << "case " << n;
        // No case passes a resolution, so 200 is what simplePage writes by itself.
        float xres = 0;
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        EXPECT_EQ(xres, 200.0f);
        TIFFClose(t);
    }
}

TEST(TiffBuilder, ChainsValuesAwayFromTheirEntriesAndPalettes) {
    fixture::Tiff tiff('M');
    fixture::PageSpec grey;
    grey.width = 3;
    grey.height = 2;
    grey.bitsPerSample = 8;
    grey.photometric = 1;
    grey.strips = {{1, 2, 3, 4, 5, 6}};
    fixture::addPage(tiff, grey).ascii(305, "fixture writer");
    fixture::PageSpec palette = grey;
    palette.bitsPerSample = 4;
    palette.photometric = 3;
    palette.width = 4;
    palette.strips = {{0x01, 0x23, 0x45, 0x67}};
    // A 4-bit palette has 16 entries a colour, stored as all reds, then greens, then blues: g[0]
    // is value 16 (16000) and b[15] is value 47 (47000).
    for (int i = 0; i < 48; ++i) palette.colormap.push_back(uint16_t(i * 1000));
    fixture::addPage(tiff, palette);
    const auto file = tiff.build();
    TIFF *t = openBytes(file, "builder-chain.tif");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(t), 2);
    char *software = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_SOFTWARE, &software));
    EXPECT_STREQ(software, "fixture writer");
    EXPECT_EQ(decodedStrips(t), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    // Moves to the palette page; decodedStrips reads the current directory, so the grey page had
    // to be checked before this.
    ASSERT_TRUE(TIFFReadDirectory(t));
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b));
    EXPECT_EQ(r[1], 1000);
    EXPECT_EQ(g[0], 16000);
    EXPECT_EQ(b[15], 47000);
    EXPECT_EQ(decodedStrips(t), (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67}));
    TIFFClose(t);
}

// The built bytes are checked directly, without libtiff. Entry i starts at dir + 2 + 12 * i, after
// the two-byte entry count, so the order of the add calls fixes the offsets 24, 36 and 48 used
// below.
TEST(TiffBuilder, MalformedFormsComeOutAsAsked) {
    fixture::Tiff tiff('I');
    int strip = tiff.blob({0xAB}, 500);
    auto &d = tiff.addDirectory();
    d.add(259, fixture::SHORT, {1}).add(256, fixture::SHORT, {9});
    d.add(277, fixture::SHORT, {1, 1}).count(7);
    d.add(258, fixture::SHORT, {8}).at(600);
    d.add(262, fixture::SHORT, {0}).rawField(0xDEADBEEF);
    // Directory 0 is this one, so its next offset must be its own, 8.
    d.stripOffsets({strip}).nextToDirectory(0);
    auto file = tiff.build();
    // Entries as added: 259 first.
    const uint32_t dir = tiff.directoryOffset(0);
    EXPECT_EQ(dir, 8u);
    EXPECT_EQ(file[dir + 2], 0x03); // 259 = 0x0103, little-endian
    EXPECT_EQ(file[dir + 3], 0x01);
    // Count 7 of SHORT is away from the entry; two values written there.
    const uint8_t *e277 = &file[dir + 2 + 24];
    EXPECT_EQ(e277[4], 7);
    // Seven SHORTs need 14 bytes, more than the entry's four-byte field holds, so the field is an
    // offset.
    const uint32_t away = e277[8] | e277[9] << 8 | e277[10] << 16 | uint32_t(e277[11]) << 24;
    EXPECT_EQ(file[away], 1);
    EXPECT_EQ(file[away + 2], 1);
    const uint8_t *e258 = &file[dir + 2 + 36];
    EXPECT_EQ(e258[8] | e258[9] << 8, 600);
    EXPECT_EQ(file[600], 8);
    const uint8_t *e262 = &file[dir + 2 + 48];
    EXPECT_EQ(e262[8], 0xEF);
    EXPECT_EQ(e262[11], 0xDE);
    EXPECT_EQ(file[500], 0xAB);
    const uint8_t *next = &file[dir + 2 + 12 * 6];
    EXPECT_EQ(next[0], 8); // loops to itself
    EXPECT_EQ(tiff.build(10).size(), 10u);

    fixture::Tiff wrapped('M');
    wrapped.wrapped();
    wrapped.addDirectory().add(256, fixture::SHORT, {1});
    file = wrapped.build();
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "QOLM VER");
    EXPECT_EQ(std::string(file.begin() + 80, file.begin() + 82), "ZQ");
    // Big-endian order puts the low byte of the offset field, bytes 84 to 87, last; 88 counts from
    // the start of the file, not from byte 80.
    EXPECT_EQ(file[87], 88); // the first directory at stream offset 88
    // Spaces are skipped, and the ninth bit is padded with zeros on the right to 0x80.
    EXPECT_EQ(fixture::bits("0011 0101 1"), (std::vector<uint8_t>{0x35, 0x80}));
}

} // namespace
