// Group 4 and two-dimensional Group 3 rows whose coding passes the width,
// coded by hand: each such row is reported partial, and every row's pixels
// are libtiff's, the rows after it coded
// against the same reference line as libtiff's; on both bit paths, in
// strips and in tiles, under the reference host's accounting.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "ccitt_encoder.h"
#include "fax_pages.h"
#include "reference_host.h"
#include "tiff_builder.h"

namespace {

// One row's codes as words: modes (V0, VR1 to VR3, VL1 to VL3, H, P),
// runs (W10: white 10, B20: black 20, with their make-up codes) and bits
// as they stand (0000000001: a bad code).  A row
// that begins with "1D" is coded as runs from white (two-dimensional
// Group 3 only).
struct CodedRow {
    const char *codes;
    bool pastWidth; // a run or a change passes the width
};

struct Case {
    const char *name;
    uint32_t width; // of the coded rows
    std::vector<CodedRow> rows;
};

bool putCodes(refhost::ccitt::BitWriter &w, const std::string &codes) {
    static const std::pair<const char *, const char *> modes[] = {
        {"V0", "1"},       {"VR1", "011"},    {"VR2", "000011"}, {"VR3", "0000011"}, {"VL1", "010"},
        {"VL2", "000010"}, {"VL3", "0000010"}, {"H", "001"},      {"P", "0001"},
    };
    std::istringstream words(codes);
    for (std::string word; words >> word;) {
        if (word == "1D") continue;
        bool found = false;
        for (const auto &m : modes)
            if (word == m.first) {
                w.put(m.second);
                found = true;
            }
        if (found) continue;
        if (word.find_first_not_of("01") == std::string::npos) {
            w.put(word); // bits as they stand
            continue;
        }
        if (word[0] != 'W' && word[0] != 'B') return false;
        refhost::ccitt::putRun(w, word[0] == 'B' ? 1 : 0, std::stoi(word.substr(1)));
    }
    return true;
}

// The rows as a Group 4 strip (then an end-of-facsimile-block), or as a
// two-dimensional Group 3 strip: an EOL before every row (after fill bits
// that make it end on a byte), then the tag bit.
std::vector<uint8_t> strip(const std::vector<CodedRow> &rows, uint16_t compression, uint32_t t4Options) {
    refhost::ccitt::BitWriter w;
    for (const CodedRow &row : rows) {
        const std::string codes = row.codes;
        if (compression == COMPRESSION_CCITTFAX3) {
            if (t4Options & GROUP3OPT_FILLBITS)
                while ((w.bitCount() + 12) % 8 != 0) w.putBit(false);
            w.put(refhost::ccitt::kEol);
            w.putBit(codes.rfind("1D", 0) == 0);
        }
        EXPECT_TRUE(putCodes(w, codes)) << codes;
    }
    w.put(refhost::ccitt::kEol);
    w.put(refhost::ccitt::kEol);
    return w.take();
}

bool hasOneDRows(const Case &c) {
    for (const CodedRow &row : c.rows)
        if (std::string(row.codes).rfind("1D", 0) == 0) return true;
    return false;
}

} // namespace

TEST(Fax2dVsLibtiff, RowsPastTheWidthAreDamagedRowsWithLibtiffsPixels) {
    const Case cases[] = {
        // A horizontal white run past the width; the next row is coded
        // against the run's start cut at the width (b1 = 16, not 30).
        {"white run past", 16,
         {{"H W20 B5", true}, {"H W4 B4 V0", false}, {"H W10 B20", true}, {"V0 VL1 V0", false}}},
        // A black run past the width is dropped, the row white from its
        // start; in the reference line it is a run of length 0 there (rows
        // 1 and 5 find their b1 and b2 on it).
        {"black run past", 16,
         {{"H W2 B2 H W2 B20", true},
          {"V0 VR1 VL1 V0 V0", false},
          {"H W2 B2 H W2 B20", true},
          {"V0 V0 V0 V0", false},
          {"H W0 B17", true},
          {"V0 V0", false},
          {"H W14 B12", true},
          {"P VR2", true},
          {"V0 V0 V0", false}}},
        // VR3 places a1 past the width: the white run to it is dropped and
        // the next row finds b1 at the width.  Row 2 ends black at the
        // width; row 3 drops a black run from 12 (VR2 onto b1 = 16).
        {"VR3 past", 16,
         {{"H W10 B2 VR3", true}, {"V0 V0 V0", false}, {"H W12 B4", false}, {"V0 VR2", true}, {"V0 V0", false}}},
        // Pass mode takes a0 to b2; a vertical or horizontal run after it
        // that passes the width drops the whole run from the last change
        // (2), the part the pass made too.  Passes to the row's end, in
        // white and in black, are whole.
        {"pass then past", 16,
         {{"H W2 B2 H W2 B10", false},
          {"V0 P VR3", true},
          {"H W2 B2 H W2 B10", false},
          {"V0 P H B20 W0", true},
          {"H W2 B2 H W2 B10", false},
          {"V0 P H B2 W20", true},
          {"V0 V0 V0", false},
          {"P P", false},
          {"H W12 B4", false},
          {"V0 P", false}}},
        // A width that does not end on a byte.
        {"width 13", 13,
         {{"H W5 B8", false},
          {"V0 H B8 W3", true},
          {"V0 H B9 W0", true},
          {"H W8 B2 VR3", true},
          {"H W0 B8 H W0 B20", true},
          {"H W0 B10 VR1", true},
          {"V0 V0 V0 V0", false}}},
        // Rows coded as runs among two-dimensional ones.
        {"one-dimensional rows", 16,
         {{"1D W10 B20", true}, {"V0 V0", false}, {"1D W4 B4 W20", true}, {"V0 V0 V0", false}}},
        // A row whose data ends before the width is partial too; nothing
        // follows it.
        {"row that ends early", 16, {{"H W4 B4 V0", false}, {"H W2 B3", true}}},
        // A horizontal run past the width, then a bad code in place of the
        // second run: the run is dropped all the same.
        {"run past, then a bad code", 16, {{"H W4 B4 V0", false}, {"V0 H B20 0000000001", true}}},
    };
    struct Coding {
        const char *name;
        uint16_t compression;
        uint32_t t4Options;
    };
    const Coding codings[] = {
        {"g4", COMPRESSION_CCITTFAX4, 0},
        {"g3 2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
        {"g3 2d fill", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS},
    };
    oracle::quietLibtiff();
    for (const Case &c : cases)
        for (const Coding &coding : codings)
            for (bool tiled : {false, true}) {
                if (coding.compression == COMPRESSION_CCITTFAX4 && hasOneDRows(c)) continue;
                if (tiled && c.width % 16 != 0) continue; // a tile's width is a multiple of 16
                SCOPED_TRACE(std::string(c.name) + ", " + coding.name + (tiled ? ", tiles" : ", strips"));
                const uint32_t height = uint32_t(c.rows.size());
                const std::vector<uint8_t> data = strip(c.rows, coding.compression, coding.t4Options);
                fixture::PageSpec page;
                page.compression = coding.compression;
                if (coding.compression == COMPRESSION_CCITTFAX3) page.t4Options = coding.t4Options;
                page.height = height;
                if (tiled) {
                    // Two tiles across, the second cut at the page's edge
                    // (a width that does not end on a byte).
                    page.width = 2 * c.width - 3;
                    page.tileWidth = c.width;
                    page.tileLength = height;
                    page.strips = {data, data};
                } else {
                    page.width = c.width;
                    page.rowsPerStrip = height;
                    page.strips = {data};
                }
                fixture::Tiff tiff('I');
                fixture::addPage(tiff, page);
                const std::vector<uint8_t> bytes = tiff.build();
                oracle::MadeFile file("fax2d-past-width.tif");
                FILE *f = std::fopen(file.path().c_str(), "wb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
                std::fclose(f);
                TIFF *tif = TIFFOpen(file.path().c_str(), "r");
                ASSERT_NE(tif, nullptr);
                const oracle::OraclePage want = oracle::readPage(tif, 0);
                TIFFClose(tif);
                ASSERT_TRUE(want.decoded) << want.why;
                int32_t damaged = 0;
                for (const CodedRow &row : c.rows) damaged += row.pastWidth ? 1 : 0;
                for (int exact : {0, 1}) {
                    SCOPED_TRACE(exact ? "exact path" : "table path");
                    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromFile(file.path()));
                    doc.askForReport();
                    ASSERT_TRUE(doc.open());
                    doc.source()->exactBits = exact;
                    int32_t kind = 0;
                    SrcObject *object = doc.nextObject(&kind);
                    ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
                    auto *image = reinterpret_cast<SrcImageObject *>(object);
                    const refhost::DeliveredPage got = doc.takeRows(image, image->height + 1);
                    ASSERT_GE(got.rowStatus.size(), size_t(height));
                    for (size_t y = 0; y < height; ++y)
                        EXPECT_EQ(got.rowStatus[y], c.rows[y].pastWidth ? SRC_ROW_PARTIAL : SRC_ROW_DATA) << "row " << y;
                    EXPECT_EQ(got.rowsLacking, damaged);
                    EXPECT_EQ(faxpages::firstDifference(got, want), -1) << "the first row that differs from libtiff's";
                    doc.close();
                    EXPECT_EQ(doc.problems(), "");
                }
            }
}
