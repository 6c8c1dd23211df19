// Directories libtiff repairs as it reads them, made by hand: the plug-in
// makes the same repair (the page delivers libtiff's pixels and colours, or
// is refused where libtiff refuses it) and counts it in the report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "expect_pages.h"
#include "reported_pages.h"
#include "tiff_builder.h"

namespace {

using fixture::Directory;
using fixture::LONG;
using fixture::SHORT;
using fixture::Tiff;

// Neither side is a multiple of 16, so 16 by 16 tiles overhang the right and bottom edges, and the
// odd width leaves half a byte over in a 4-bit row.
constexpr uint32_t kWidth = 37, kHeight = 21;

// Stored rows of `samples` 8-bit samples a pixel, every byte different.
std::vector<uint8_t> rowsOf(int samples) {
    std::vector<uint8_t> rows(size_t(kWidth) * kHeight * samples);
    // Neighbouring bytes differ by 7 or 8. The i / 97 term keeps the pattern from repeating every
    // 256 bytes: byte 0 is 0, byte 256 is 1792 + 2, stored as 2.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 7 + i / 97);
    return rows;
}

struct RepairCase {
    const char *what;
    std::function<void(Tiff &, Directory &)> fill;
    int32_t warnings;           // the report's count
    int32_t refusal = SRC_REFUSAL_NONE; // and libtiff cannot read the page either
    bool rgba = true;           // libtiff's RGBA interface reads the page too
};

// Gives the same bytes to libtiff, through a file, and to the plug-in, from memory, then compares
// either the refusals or the first page. A failed ASSERT leaves only this function, so the
// remaining cases still run.
void runRepair(const RepairCase &c) {
    SCOPED_TRACE(c.what);
    Tiff tiff('I');
    c.fill(tiff, tiff.addDirectory());
    const std::vector<uint8_t> bytes = tiff.build();
    oracle::MadeFile file("repair.tif");
    ASSERT_TRUE(oracle::writeBytes(file.path(), bytes));
    oracle::quietLibtiff();
    // Opening reads the first directory, so a directory libtiff refuses shows up here as a null
    // handle.
    TIFF *tif = TIFFOpen(file.path().c_str(), "r");
    const oracle::ReportedDocument got = oracle::deliverReported(bytes);
    EXPECT_EQ(got.problems, "");
    if (c.refusal != SRC_REFUSAL_NONE) {
        EXPECT_EQ(tif, nullptr) << "libtiff reads the page";
        EXPECT_FALSE(got.opened);
        EXPECT_EQ(got.last.refusal, c.refusal);
        // A refused file has no page to carry the count, so it is taken from the last report.
        EXPECT_EQ(got.last.directoryWarnings, c.warnings);
        // The EXPECT above does not return, so the handle may be open here.
        if (tif) TIFFClose(tif);
        return;
    }
    ASSERT_NE(tif, nullptr);
    const oracle::OraclePage want = oracle::readPage(tif, 0);
    ASSERT_TRUE(want.decoded) << want.why;
    ASSERT_EQ(got.pages.size(), 1u);
    EXPECT_EQ(got.pages[0].directoryWarnings, c.warnings);
    oracle::expectPixels(got.pages[0].page, want);
    if (c.rgba) oracle::expectRgbaColours(got.pages[0].page, tif, 0);
    // The RGBA comparison still reads through this handle, so it is closed last.
    TIFFClose(tif);
}

// ImageWidth, ImageLength, 8-bit samples, uncompressed, one strip of `rows`.
Directory &plain(Tiff &t, Directory &d, uint16_t photometric, uint16_t samples, const std::vector<uint8_t> &rows) {
    const int strip = t.blob(rows);
    d.add(256, SHORT, {kWidth}).add(257, SHORT, {kHeight});
    // With more samples BitsPerSample is left to the caller, which adds its own list; adding it
    // here too would make it a duplicate tag.
    if (samples == 1) d.add(258, SHORT, {8});
    d.add(259, SHORT, {1}).add(262, SHORT, {photometric}).stripOffsets({strip});
    return d.add(277, SHORT, {samples}).stripByteCounts({strip});
}

TEST(DirectoryRepairsVsLibtiff, AsLibtiffReadsThem) {
    const std::vector<RepairCase> cases = {
        {"a tiled page whose tiles are in StripOffsets and StripByteCounts", [](Tiff &t, Directory &d) {
             std::vector<int> tiles;
             // 37 by 21 pixels give 3 tiles across and 2 down, so six blobs.
             for (const auto &tile : fixture::tilesOf(rowsOf(1), kWidth, kHeight, 8, 16, 16)) tiles.push_back(t.blob(tile));
             d.add(256, SHORT, {kWidth}).add(257, SHORT, {kHeight}).add(258, SHORT, {8}).add(259, SHORT, {1});
             d.add(262, SHORT, {1}).stripOffsets(tiles).add(277, SHORT, {1}).stripByteCounts(tiles);
             d.add(322, SHORT, {16}).add(323, SHORT, {16});
         }, 1},
        {"ImageWidth and BitsPerSample given twice: the first of each", [](Tiff &t, Directory &d) {
             // The second values are 32 and 4; each repeated tag counts once, hence two warnings.
             plain(t, d, 1, 1, rowsOf(1)).add(256, SHORT, {kWidth - 5}).add(258, SHORT, {4});
         }, 2},
        {"BitsPerSample 8, 8, 8, 1 on three samples", [](Tiff &t, Directory &d) {
             plain(t, d, 2, 3, rowsOf(3)).add(258, SHORT, {8, 8, 8, 1});
         }, 1},
        {"an 8-bit ColorMap of 16 colours: black-is-zero grey", [](Tiff &t, Directory &d) {
             // 8-bit samples need 3 * 256 = 768 entries; 48 is 3 * 16.
             plain(t, d, 3, 1, rowsOf(1)).add(320, SHORT, std::vector<uint64_t>(48, 0x8000));
         }, 1},
        {"an 8-bit ColorMap of 255 colours", [](Tiff &t, Directory &d) {
             // 765 is 3 * 255, one colour short of a full map.
             plain(t, d, 3, 1, rowsOf(1)).add(320, SHORT, std::vector<uint64_t>(765, 0x4000));
         }, 1},
        // libtiff's scanlines read it as RGB; its RGBA interface reads nothing.
        {"an 8-bit palette page of three samples without a ColorMap: RGB", [](Tiff &t, Directory &d) {
             plain(t, d, 3, 3, rowsOf(3)).add(258, SHORT, {8, 8, 8});
         }, 1, SRC_REFUSAL_NONE, false},
        {"a 4-bit ColorMap of 256 colours: refused", [](Tiff &t, Directory &d) {
             // Two pixels share a byte, so a row takes (37 + 1) / 2 = 19 bytes.
             const int strip = t.blob(std::vector<uint8_t>(size_t(kHeight) * ((kWidth + 1) / 2), 0x12));
             d.add(256, SHORT, {kWidth}).add(257, SHORT, {kHeight}).add(258, SHORT, {4}).add(259, SHORT, {1});
             d.add(262, SHORT, {3}).stripOffsets({strip}).stripByteCounts({strip});
             // Here the map is too long: 4-bit samples need 3 * 16 = 48 entries, not 768.
             d.add(320, SHORT, std::vector<uint64_t>(768, 0x8000));
         }, 1, SRC_REFUSAL_COLOR_MAP},
    };
    for (const RepairCase &c : cases) runRepair(c);
}

} // namespace
