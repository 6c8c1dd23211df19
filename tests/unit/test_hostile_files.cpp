// Files made to cost the reader what they claim rather than what they hold,
// or to make it deliver something wrong as good: memory at the open bounded
// by the file, strip tables of any length, data that ends early, palettes
// and codings that do not fit the page.  Every case runs under the reference
// host's accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boundary/source_record.h"
#include "reference_host.h"
#include "refusals.h"
#include "tiff_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

void putLong(Bytes &file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A plain first page whose chain then runs through `count` directories that
// overlap one another, each claiming 65535 entries (786 420 bytes): the file
// is well under a megabyte, the entries it claims over a gigabyte.
Bytes overlappingDirectories(uint32_t count) {
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.strips = {Bytes(8, 0)};
    fixture::addPage(tiff, page);
    const uint32_t base = tiff.layoutEnd() + 16;
    tiff.directory(0).nextOffset(base);
    Bytes file = tiff.build();
    const uint32_t entries = 65535 * 12;
    file.resize(size_t(base) + 4 * count + entries + 4 * count + 16, 0xFF);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = base + 4 * k; // count field 0xFFFF, entries overlapping the next ones
        putLong(file, size_t(at) + 2 + entries, k + 1 < count ? at + 4 : 0);
    }
    return file;
}

} // namespace

TEST(HostileFiles, OverlappingDirectoriesCostTheOpenTheirOffsetsOnly) {
    const Bytes file = overlappingDirectories(2000);
    ASSERT_LT(file.size(), size_t(1) << 20);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    ASSERT_TRUE(doc.open());
    EXPECT_EQ(doc.docInfo().pageCount, 2001);
    // The window, the directory offsets and page 1: no directory's entries
    // are held once its page is described.
    EXPECT_LT(doc.services().peakBytes(), size_t(64) << 10);
    // Selecting one of them holds its entries while it is described, and
    // refuses it (they name no width).
    EXPECT_EQ(doc.gotoPage(1500), 0);
    EXPECT_LT(doc.services().peakBytes(), (size_t(64) << 10) + 65535 * 12);
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

TEST(HostileFiles, APageOfThousandsOfStripsDecodes) {
    // 7017 strips of one row each: the strip table is read block by block.
    const uint32_t rows = 7017;
    std::vector<std::vector<uint8_t>> strips;
    for (uint32_t r = 0; r < rows; ++r) strips.push_back({uint8_t(r), uint8_t(r >> 8)});
    fixture::Tiff tiff('M');
    fixture::PageSpec page;
    page.width = 2;
    page.height = rows;
    page.bitsPerSample = 8;
    page.photometric = 1;
    page.rowsPerStrip = 1;
    page.strips = strips;
    fixture::addPage(tiff, page);
    std::string problems;
    const refhost::DeliveredDocument d =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(d.pages.size(), 1u);
    ASSERT_TRUE(d.pages[0].complete);
    for (uint32_t r = 0; r < rows; ++r) {
        ASSERT_EQ(d.pages[0].pixels[2 * r], uint8_t(r)) << r;
        ASSERT_EQ(d.pages[0].pixels[2 * r + 1], uint8_t(r >> 8)) << r;
    }
}

TEST(HostileFiles, DataThatEndsEarlyNeverRepeatsEarlierRows) {
    // 200 rows of 16 bytes, each row a value of its own, in a strip that
    // holds only the first 100: the rows the data lacks are fill rows (-1),
    // never copies of rows 0-99.
    for (uint16_t compression : {uint16_t(1), uint16_t(32773)}) {
        SCOPED_TRACE(compression);
        Bytes rows;
        for (int r = 0; r < 100; ++r) rows.insert(rows.end(), 16, uint8_t(r + 1));
        fixture::Tiff tiff('I');
        fixture::PageSpec page;
        page.width = 16;
        page.height = 200;
        page.bitsPerSample = 8;
        page.photometric = 1;
        page.compression = compression;
        page.strips = {compression == 1 ? rows : fixture::packBits(rows, 16)};
        fixture::addPage(tiff, page);
        std::string problems;
        const refhost::DeliveredDocument d =
            refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()), {}, {}, &problems);
        EXPECT_EQ(problems, "");
        ASSERT_EQ(d.pages.size(), 1u);
        const refhost::DeliveredPage &p = d.pages[0];
        for (int r = 0; r < 100; ++r) ASSERT_EQ(p.pixels[size_t(r) * 16], uint8_t(r + 1)) << r;
        for (int r = 100; r < 200; ++r) ASSERT_EQ(p.results[size_t(r)], -1) << r;
    }
}

TEST(HostileFiles, PagesWhoseCodingOrPaletteDoesNotFitAreRefused) {
    struct Case {
        const char *what;
        uint16_t compression, bits, photometric;
        bool colorMap;
        fixture::Refused refused;
        uint16_t samples = 1;
    };
    using fixture::refusedBy;
    const Case cases[] = {
        {"Group 4 of 8-bit samples", 4, 8, 1, false, refusedBy(SRC_REFUSAL_BITS, 8)},
        {"modified Huffman of 4-bit samples", 2, 4, 0, false, refusedBy(SRC_REFUSAL_BITS, 4)},
        // The codings have one sample a pixel: the stored row's other
        // samples would come from no data.
        {"Group 3 of four 1-bit samples a pixel", 3, 1, 0, false, refusedBy(SRC_REFUSAL_SAMPLES, 4), 4},
        {"Group 4 of two 1-bit samples a pixel", 4, 1, 0, false, refusedBy(SRC_REFUSAL_SAMPLES, 2), 2},
        {"palette page of 4 bits without a ColorMap", 1, 4, 3, false, refusedBy(SRC_REFUSAL_COLOR_MAP)},
        {"palette page of 8 bits without one: read as grey, as libtiff reads it", 1, 8, 3, false, fixture::kRead},
        {"palette page with one", 1, 8, 3, true, fixture::kRead},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Tiff tiff('I');
        fixture::PageSpec page;
        page.bitsPerSample = c.bits;
        page.samples = c.samples;
        page.photometric = c.photometric;
        page.compression = c.compression;
        page.strips = {Bytes(64, 0)};
        if (c.colorMap) page.colormap.assign(3 * 256, 0x8000);
        fixture::addPage(tiff, page);
        SrcReport report{};
        report.size = sizeof report;
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
        doc.docInfo().reportKey = SRC_REPORT_KEY;
        doc.docInfo().reportCheck = ~uint32_t(SRC_REPORT_KEY);
        doc.docInfo().report = &report;
        EXPECT_EQ(doc.open(), c.refused == fixture::kRead);
        fixture::expectReported(report, c.refused, 1);
        doc.close();
        doc.docInfo().reportKey = 0; // the host's words as the reference host checks them
        doc.docInfo().reportCheck = 0;
        doc.docInfo().report = nullptr;
        EXPECT_EQ(doc.problems(), "");
    }
}
