// What hosts built against earlier headers rely on: a report of
// SRC_REPORT_SIZE_MIN bytes (the first report) gets every field it had, as a
// report of today's size gets it, and nothing is written past its end; a
// smaller one is never written at all; the refusal codes keep their numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "reference_host.h"
#include "tiff_builder.h"
#include "walk.h"

namespace {

constexpr uint8_t kUnwritten = 0x5A;

// Three pages that make the plug-in write every field of the first report:
// rows the data lacks, a page refused at its selection, a stream whose check
// value does not match.
std::vector<uint8_t> reportingFile() {
    fixture::Tiff tiff('I');
    fixture::PageSpec lacking;
    lacking.width = 16;
    lacking.height = 8;
    lacking.bitsPerSample = 8;
    lacking.photometric = 1;
    lacking.strips = {std::vector<uint8_t>(16 * 5, 0x40)}; // 5 of the 8 rows
    fixture::addPage(tiff, lacking);
    fixture::PageSpec refused = lacking;
    refused.compression = 34712; // JPEG 2000, not read
    fixture::addPage(tiff, refused);
    fixture::PageSpec deflated = lacking;
    deflated.compression = 8;
    deflated.predictor = 2;
    std::vector<uint8_t> stream = fixture::zlibStream(std::vector<uint8_t>(16 * 8, 0x33));
    stream.back() ^= 0xFF; // the check value
    deflated.strips = {stream};
    deflated.rowsPerStrip = 8;
    fixture::addPage(tiff, deflated);
    return tiff.build();
}

// A host's record of `size` bytes inside a larger block of unwritten bytes,
// its fields set as the reference host sets a report's.
struct HostReport {
    alignas(SrcReport) uint8_t block[sizeof(SrcReport) + 64];
    explicit HostReport(int32_t size) {
        std::memset(block, kUnwritten, sizeof block);
        SrcReport initial{};
        initial.size = size;
        initial.rowIndex = -1;
        initial.firstLacking = -1;
        std::memcpy(block, &initial, SRC_REPORT_SIZE_MIN);
    }
    SrcReport *report() { return reinterpret_cast<SrcReport *>(block); }
    // The first index at or after `from` whose byte was written; -1 for none.
    int firstWritten(size_t from) const {
        for (size_t i = from; i < sizeof block; ++i)
            if (block[i] != kUnwritten) return int(i);
        return -1;
    }
};

// The first byte of the first report's fields, its size left out, where
// `a` and `b` differ; -1 for none.
int firstDifference(const uint8_t *a, const uint8_t *b) {
    for (int i = 4; i < SRC_REPORT_SIZE_MIN; ++i)
        if (a[i] != b[i]) return i;
    return -1;
}

refhost::WalkPlan walkPlan() {
    refhost::WalkPlan plan;
    plan.skipFailedPages = true;
    plan.extraCalls = 2;
    return plan;
}

// The same walk, gotoPage calls that fail included, once with a report of
// today's size and once with a first-size one, compared after every call.
TEST(ReportSizes, TheFirstSizeGetsEveryFieldItHad) {
    const std::vector<uint8_t> file = reportingFile();
    refhost::Document full(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    SrcReport *want = full.askForReport();
    refhost::Document first(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    HostReport host(SRC_REPORT_SIZE_MIN);
    first.docInfo().reportKey = SRC_REPORT_KEY;
    first.docInfo().reportCheck = ~uint32_t(SRC_REPORT_KEY);
    first.docInfo().report = host.report();

    refhost::Walk a(full, walkPlan()), b(first, walkPlan());
    for (refhost::Walk *w : {&a, &b}) {
        w->jump(7);
        w->jump(2);
        w->jump(1, 3);
    }
    int steps = 0;
    bool lacking = false, refused = false, checksum = false;
    // The walk clears the refusal of the report it knows before each object
    // and page selection; both are cleared before every call.
    auto clear = [&] { want->refusal = host.report()->refusal = SRC_REFUSAL_NONE; };
    for (clear(); a.next(); clear()) {
        SCOPED_TRACE(testing::Message() << "call " << steps);
        ASSERT_TRUE(b.next());
        ASSERT_EQ(a.step().kind, b.step().kind);
        ASSERT_EQ(a.step().value, b.step().value);
        // Every field of the first report but its size, byte for byte.
        EXPECT_EQ(firstDifference(host.block, reinterpret_cast<const uint8_t *>(want)), -1)
            << "the first report differs from the full one at this byte";
        EXPECT_EQ(host.firstWritten(SRC_REPORT_SIZE_MIN), -1) << "written past the report's size";
        lacking = lacking || want->rowsLacking > 0;
        refused = refused || want->refusal == SRC_REFUSAL_COMPRESSION;
        checksum = checksum || want->checksumErrors > 0;
        ++steps;
    }
    EXPECT_FALSE(b.next());
    // The walk made the plug-in write what the comparison is about.
    EXPECT_GT(steps, 30);
    EXPECT_TRUE(lacking && refused && checksum);
    EXPECT_EQ(host.report()->size, SRC_REPORT_SIZE_MIN);
    first.docInfo().reportKey = 0; // the host's words as the reference host checks them
    first.docInfo().reportCheck = 0;
    first.docInfo().report = nullptr;
    EXPECT_EQ(full.problems(), "");
    EXPECT_EQ(first.problems(), "");
}

// A record smaller than the first report, or keys that do not match: the
// plug-in never writes it, and the walk is the same as without one.
TEST(ReportSizes, ASmallerReportIsNeverWritten) {
    const std::vector<uint8_t> file = reportingFile();
    struct Case {
        const char *what;
        int32_t size;
        uint32_t check;
    };
    const Case cases[] = {
        {"one byte short of the first report", SRC_REPORT_SIZE_MIN - 1, ~uint32_t(SRC_REPORT_KEY)},
        {"no size", 0, ~uint32_t(SRC_REPORT_KEY)},
        {"a negative size", -1, ~uint32_t(SRC_REPORT_KEY)},
        {"the check word not the key's complement", int32_t(sizeof(SrcReport)), uint32_t(SRC_REPORT_KEY)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
        HostReport host(c.size);
        std::vector<uint8_t> before(host.block, host.block + sizeof host.block);
        doc.docInfo().reportKey = SRC_REPORT_KEY;
        doc.docInfo().reportCheck = c.check;
        doc.docInfo().report = host.report();
        refhost::Walk walk(doc, walkPlan());
        walk.jump(2);
        int steps = 0;
        while (walk.next()) ++steps;
        EXPECT_GT(steps, 20);
        EXPECT_EQ(std::vector<uint8_t>(host.block, host.block + sizeof host.block), before);
        doc.docInfo().reportKey = 0;
        doc.docInfo().reportCheck = 0;
        doc.docInfo().report = nullptr;
        EXPECT_EQ(doc.problems(), "");
    }
}

// Codes are only ever appended: a host knows a refusal by its number.
TEST(ReportCodes, KeepTheirNumbers) {
    const int32_t codes[] = {
        SRC_REFUSAL_NONE,          SRC_REFUSAL_NOT_TIFF,       SRC_REFUSAL_NO_PAGE,       SRC_REFUSAL_STREAM,
        SRC_REFUSAL_MEMORY,        SRC_REFUSAL_ENTRY,          SRC_REFUSAL_COMPRESSION,   SRC_REFUSAL_PHOTOMETRIC,
        SRC_REFUSAL_BITS,          SRC_REFUSAL_SAMPLES,        SRC_REFUSAL_PLANAR,        SRC_REFUSAL_TILES,
        SRC_REFUSAL_PREDICTOR,     SRC_REFUSAL_SIZE,           SRC_REFUSAL_STRIPS,        SRC_REFUSAL_INK_SET,
        SRC_REFUSAL_CODING,        SRC_REFUSAL_COLOR_MAP,      SRC_REFUSAL_PAGE_NUMBER,   SRC_REFUSAL_SAMPLE_FORMAT,
        SRC_REFUSAL_JPEG_PRECISION, SRC_REFUSAL_JPEG_PROCESS,  SRC_REFUSAL_JPEG_STREAM,   SRC_REFUSAL_JPEG_BUFFER,
        SRC_REFUSAL_SUBSAMPLING,   SRC_REFUSAL_OLD_JPEG,       SRC_REFUSAL_OFFSET,        SRC_REFUSAL_TURN,
    };
    for (int32_t i = 0; i < int32_t(std::size(codes)); ++i) EXPECT_EQ(codes[i], i);
}

} // namespace
