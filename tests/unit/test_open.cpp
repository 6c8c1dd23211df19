// Opening a source: header forms, the directory chain, the document
// information, the clean-up of a failed open, and page selection.  Every
// open runs under the reference host's accounting: after the close (or the
// failed open) nothing may be left allocated.  The tables of cases open with
// a report and name what it must say: read, or refused with the code, the
// tag and the value.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "boundary/pages.h"
#include "directory/page_description.h"
#include "reference_host.h"
#include "refusals.h"
#include "tiff_builder.h"

namespace {

using fixture::Directory;
using fixture::kRead;
using fixture::LONG;
using fixture::Refused;
using fixture::refusedBy;
using fixture::SHORT;
using fixture::Tiff;

// A page of the given size and compression with one small strip.
fixture::PageSpec pageSpec(uint32_t width = 8, uint32_t height = 2, uint16_t compression = 1) {
    fixture::PageSpec p;
    p.width = width;
    p.height = height;
    p.compression = compression;
    p.strips = {std::vector<uint8_t>(16, 0)};
    return p;
}

// n pages; page i is 8 + i pixels wide.
std::vector<uint8_t> pagesFile(size_t n, char order = 'I', uint16_t compression = 1) {
    Tiff tiff(order);
    for (size_t i = 0; i < n; ++i) fixture::addPage(tiff, pageSpec(uint32_t(8 + i), 2, compression));
    return tiff.build();
}

struct Opened {
    bool opened;
    int32_t pageCount;
    int32_t docWidth;
    std::string problems;
    SrcReport report; // as the open left it
};

Opened openAndClose(std::vector<uint8_t> file, const refhost::FaultPlan &plan = {}) {
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(std::move(file)), plan);
    const SrcReport *report = doc.askForReport();
    Opened o{doc.open(), 0, 0, "", {}};
    o.report = *report;
    if (o.opened) {
        o.pageCount = doc.docInfo().pageCount;
        o.docWidth = doc.docInfo().docWidth;
    }
    doc.close();
    o.problems = doc.problems();
    return o;
}

// The value of a NOT_TIFF refusal: the stream's first four bytes, the first
// one highest.
constexpr int32_t firstBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return int32_t(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

TEST(Open, HeaderForms) {
    struct Case {
        const char *what;
        std::function<std::vector<uint8_t>()> file;
        Refused refused;
    };
    auto patched = [](char order, size_t at, std::vector<uint8_t> bytes) {
        return [=]() {
            std::vector<uint8_t> f = pagesFile(1, order);
            if (!bytes.empty()) std::memcpy(f.data() + at, bytes.data(), bytes.size());
            return f;
        };
    };
    auto wrapped = [](char order, const char *marks) {
        return [=]() {
            Tiff t(order);
            t.wrapped();
            if (marks) t.marks(marks);
            fixture::addPage(t, pageSpec(11));
            return t.build();
        };
    };
    const Refused notTiff = refusedBy(SRC_REFUSAL_NOT_TIFF, firstBytes('Q', 'O', 'L', 'M'));
    const Case cases[] = {
        {"II", patched('I', 0, {}), kRead},
        {"MM", patched('M', 0, {}), kRead},
        {"II with version 0xFFFF", patched('I', 2, {0xFF, 0xFF}), kRead},
        // Version 43 is BigTIFF: the classic form's bytes under it are no header.
        {"MM with version 43 over a classic header", patched('M', 2, {0x00, 0x2B}),
         refusedBy(SRC_REFUSAL_NOT_TIFF, firstBytes('M', 'M', 0, 43))},
        {"IM", patched('I', 0, {'I', 'M'}), refusedBy(SRC_REFUSAL_NOT_TIFF, firstBytes('I', 'M', 42, 0))},
        {"MI", patched('M', 0, {'M', 'I'}), refusedBy(SRC_REFUSAL_NOT_TIFF, firstBytes('M', 'I', 0, 42))},
        {"something else", patched('I', 0, {'P', 'K', 3, 4}), refusedBy(SRC_REFUSAL_NOT_TIFF, firstBytes('P', 'K', 3, 4))},
        {"first directory offset 0", patched('I', 4, {0, 0, 0, 0}), refusedBy(SRC_REFUSAL_NO_PAGE)},
        {"first directory offset past the end", patched('M', 4, {0, 0x10, 0, 0}), refusedBy(SRC_REFUSAL_NO_PAGE)},
        {"header of 7 bytes", [] { return std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0}; },
         refusedBy(SRC_REFUSAL_NOT_TIFF, firstBytes('I', 'I', 42, 0))},
        {"empty stream", [] { return std::vector<uint8_t>{}; }, refusedBy(SRC_REFUSAL_NOT_TIFF, 0)},
        {"container QZ", wrapped('I', nullptr), kRead},
        {"container ZQ", wrapped('M', nullptr), kRead},
        {"container with II at 80", wrapped('I', "II"), notTiff},
        {"container with MM at 80", wrapped('M', "MM"), notTiff},
        {"container cut before byte 88",
         [wrapped] {
             std::vector<uint8_t> f = wrapped('I', nullptr)();
             f.resize(85);
             return f;
         },
         notTiff},
        {"QOLM VEX is no container",
         [wrapped] {
             std::vector<uint8_t> f = wrapped('I', nullptr)();
             f[7] = 'X';
             return f;
         },
         notTiff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Opened o = openAndClose(c.file());
        EXPECT_EQ(o.opened, c.refused == kRead);
        if (o.opened) {
            EXPECT_EQ(o.pageCount, 1);
        }
        fixture::expectReported(o.report, c.refused, 0);
        EXPECT_EQ(o.problems, "");
    }
    // Offsets inside the container count from the start of the stream: the
    // page of width 11 is found where the builder put it.
    EXPECT_EQ(openAndClose(wrapped('M', nullptr)()).docWidth, 11);
}

TEST(Open, DirectoryChain) {
    struct Case {
        const char *what;
        std::function<std::vector<uint8_t>()> file;
        int32_t pageCount; // 0: the open fails
        Refused refused = kRead;
    };
    // A chain of `pages` pages whose last next-offset names directory `to`.
    auto loop = [](size_t to, uint32_t pages = 3) {
        return [to, pages] {
            Tiff t;
            for (uint32_t i = 0; i < pages; ++i) fixture::addPage(t, pageSpec(8 + i));
            t.directory(pages - 1).nextToDirectory(to);
            return t.build();
        };
    };
    // Three pages, the file cut inside the last directory: after its count,
    // entriesLeft entries and `extra` bytes more (the strips stand before
    // the directories).
    auto cut = [](size_t entriesLeft, int64_t extra) {
        return [=] {
            Tiff t;
            for (uint32_t i = 0; i < 3; ++i) fixture::addPage(t, pageSpec(8 + i));
            const uint32_t last = t.directoryOffset(2);
            return t.build(size_t(int64_t(last) + 2 + int64_t(12 * entriesLeft) + extra));
        };
    };
    Tiff probe;
    const size_t entries = fixture::addPage(probe, pageSpec()).entries.size(); // entries of one page
    const Case cases[] = {
        {"65 directories grow the table once", [] { return pagesFile(65); }, 65},
        {"129 directories grow it twice", [] { return pagesFile(129, 'M'); }, 129},
        {"a chain back to itself", loop(2), 3},
        {"a chain back to the first", loop(0), 3},
        {"a chain back to the middle", loop(1), 3},
        {"70 pages, the last back to the sixth", loop(5, 70), 70},
        {"70 pages, the last back to itself", loop(69, 70), 70},
        {"last next-offset cut off", cut(entries, 2), 3},
        {"last directory's entries cut off", cut(entries - 1, 4), 2},
        {"last entry count cut off", cut(0, -1), 2},
        {"a next offset beyond the stream", [] {
             Tiff t;
             fixture::addPage(t, pageSpec());
             t.directory(0).nextOffset(0x00FFFFF0);
             return t.build();
         }, 1},
        {"a page that describes nothing still counts", [] {
             Tiff t;
             fixture::addPage(t, pageSpec());
             t.addDirectory();
             return t.build();
         }, 2},
        {"a first page that cannot be described fails the open", [] {
             Tiff t;
             t.addDirectory();
             fixture::addPage(t, pageSpec());
             return t.build();
         }, 0, refusedBy(SRC_REFUSAL_SIZE)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Opened o = openAndClose(c.file());
        EXPECT_EQ(o.opened, c.pageCount > 0);
        EXPECT_EQ(o.pageCount, c.pageCount);
        fixture::expectReported(o.report, c.refused, 1);
        EXPECT_EQ(o.problems, "");
    }
}

TEST(Open, DocumentInformationAndKind) {
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        int32_t srcKind, docClass;
    };
    Tiff marked;
    fixture::PageSpec mh = pageSpec(8, 2, 2);
    mh.t4Options = 0;
    fixture::addPage(marked, mh).ascii(305, "QLIIFAX");
    const Case cases[] = {
        {"one uncompressed page", pagesFile(1), 4246, 19},
        {"one modified-Huffman page", pagesFile(1, 'I', 2), 4246, 19},
        {"one PackBits page", pagesFile(1, 'I', 32773), 4246, 19},
        {"one Group 3 page", pagesFile(1, 'I', 3), 4146, 7},
        {"one Group 4 page", pagesFile(1, 'M', 4), 4146, 7},
        {"two uncompressed pages", pagesFile(2), 4146, 7},
        {"a marked modified-Huffman page is Group 3", marked.build(), 4146, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(c.file));
        ASSERT_TRUE(doc.open());
        EXPECT_EQ(tifsrcHead(doc.source())->srcKind, c.srcKind);
        EXPECT_EQ(doc.docInfo().docClass, c.docClass);
        doc.close();
        EXPECT_EQ(doc.problems(), "");
    }

    // 800 x 1100 at 200 pixels per inch, grey.
    Tiff tiff('M');
    fixture::PageSpec p = pageSpec(800, 1100);
    p.bitsPerSample = 8;
    p.photometric = 1;
    fixture::addPage(tiff, p);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
    ASSERT_TRUE(doc.open());
    const SrcDocInfo &info = doc.docInfo();
    EXPECT_DOUBLE_EQ(info.physWidth, 4.0);
    EXPECT_DOUBLE_EQ(info.physHeight, 5.5);
    EXPECT_EQ(info.docWidth, 800);
    EXPECT_EQ(info.docHeight, 1100);
    EXPECT_EQ(info.originX, 0);
    EXPECT_EQ(info.originY, 0);
    EXPECT_EQ(info.imageType, SRC_IMAGE_GREY);
    EXPECT_EQ(info.openMark, 2);
    EXPECT_EQ(info.pageCount, 1);
    const TIFSrcHead *head = tifsrcHead(doc.source());
    EXPECT_EQ(head->srcKind, 4246);
    EXPECT_EQ(head->getObject, &getTIFobject);
    EXPECT_EQ(head->shutDown, &shutDownTIFsrc);
    EXPECT_EQ(head->gotoPage, &tifsrc::gotoTIFpage);
    EXPECT_EQ(doc.source()->page.index, 0);
    EXPECT_EQ(doc.source()->phase, tifsrc::Phase::Described);
    doc.close();
    EXPECT_EQ(doc.problems(), ""); // the Document checks the head and the untouched host words
}

TEST(Open, RefusedBeforeAnything) {
    refhost::Services services;
    auto stream = refhost::Stream::fromBytes(pagesFile(1));
    SrcDocInfo info{};
    EXPECT_EQ(startSrcTIF(stream->table(), &info), nullptr); // no services
    EXPECT_EQ(stream->readCalls() + stream->seekCalls() + stream->prepareCalls(), 0u);
    info.services = services.table();
    EXPECT_EQ(startSrcTIF(nullptr, &info), nullptr);
    EXPECT_EQ(startSrcTIF(stream->table(), nullptr), nullptr);
    EXPECT_EQ(services.allocationCalls(), 0u);
}

TEST(Open, PrepareHook) {
    for (int32_t result : {1, 0}) {
        SCOPED_TRACE(result);
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(pagesFile(1)));
        doc.stream().setPrepare(true, result);
        EXPECT_EQ(doc.open(), result != 0);
        EXPECT_EQ(doc.stream().prepareCalls(), 1u);
        if (result == 0) {
            EXPECT_EQ(doc.stream().readCalls(), 0u);
        }
        doc.close();
        EXPECT_EQ(doc.problems(), "");
    }
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(pagesFile(1)));
    doc.stream().setPrepare(false);
    EXPECT_TRUE(doc.open());
}

// A page file that makes the open do everything it can: three pages, the
// first with a ColorMap, two strips and resolutions staged from offsets.
std::vector<uint8_t> richFile(size_t pages = 3) {
    Tiff tiff('M');
    fixture::PageSpec first = pageSpec(16, 4);
    first.bitsPerSample = 4;
    first.photometric = 3;
    first.strips = {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 2)};
    first.rowsPerStrip = 2;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) first.colormap.push_back(uint16_t(i * 4096 + c));
    fixture::addPage(tiff, first);
    for (size_t i = 1; i < pages; ++i) fixture::addPage(tiff, pageSpec(8, 2, 4));
    return tiff.build();
}

// Five pages, the last one's next-offset naming the second: the open loads
// some directories again before it finds the loop.
std::vector<uint8_t> loopingFile() {
    Tiff tiff;
    for (uint32_t i = 0; i < 5; ++i) fixture::addPage(tiff, pageSpec(8 + i));
    tiff.directory(4).nextToDirectory(1);
    return tiff.build();
}

// Every allocation, every seek and every read of the open and of the page
// selections after it fails in turn: no crash, nothing left allocated, and
// a failed open returns null.
TEST(Open, FaultsAtEveryStep) {
    struct Kind {
        const char *what;
        std::vector<uint8_t> file;
        uint64_t refhost::FaultPlan::*field;
    };
    const Kind kinds[] = {
        {"allocation", richFile(), &refhost::FaultPlan::failAllocation},
        {"allocation while the table grows", pagesFile(66), &refhost::FaultPlan::failAllocation},
        {"seek", richFile(), &refhost::FaultPlan::failSeek},
        {"read", richFile(), &refhost::FaultPlan::failRead},
        {"allocation in a looping chain", loopingFile(), &refhost::FaultPlan::failAllocation},
        {"read in a looping chain", loopingFile(), &refhost::FaultPlan::failRead},
    };
    for (const Kind &kind : kinds) {
        for (uint64_t k = 1;; ++k) {
            SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(k));
            refhost::FaultPlan plan;
            plan.*kind.field = k;
            refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(kind.file), plan);
            const bool opened = doc.open();
            uint64_t used = 0;
            if (opened) {
                for (int32_t n = 1; n <= doc.docInfo().pageCount; ++n) doc.gotoPage(n);
                doc.gotoPage(1);
            }
            if (kind.field == &refhost::FaultPlan::failAllocation)
                used = doc.services().allocationCalls();
            else if (kind.field == &refhost::FaultPlan::failSeek)
                used = doc.stream().seekCalls();
            else
                used = doc.stream().readCalls();
            doc.close();
            EXPECT_EQ(doc.problems(), "");
            if (used < k) {
                EXPECT_TRUE(opened); // the fault was never reached
                EXPECT_GT(k, 3u);    // ... but the earlier ones were
                break;
            }
        }
    }
}

// What the report names when the host's stream or services refuse the open
// at one step or another, in a file of two pages whose first has a ColorMap
// and two strips.
TEST(Open, HostRefusalsReported) {
    struct Case {
        const char *what;
        refhost::FaultPlan plan;
        Refused refused;
        int32_t page; // the page the refusal names
        bool prepareRefuses = false;
    };
    auto allocation = [](uint64_t k) {
        refhost::FaultPlan p;
        p.failAllocation = k;
        return p;
    };
    auto seek = [](uint64_t k) {
        refhost::FaultPlan p;
        p.failSeek = k;
        return p;
    };
    auto read = [](uint64_t k) {
        refhost::FaultPlan p;
        p.failRead = k;
        return p;
    };
    const Case cases[] = {
        {"the stream's prepare", {}, refusedBy(SRC_REFUSAL_STREAM), 0, true},
        {"the record", allocation(1), refusedBy(SRC_REFUSAL_MEMORY), 0},
        {"the window", allocation(2), refusedBy(SRC_REFUSAL_MEMORY), 0},
        {"the directory table", allocation(3), refusedBy(SRC_REFUSAL_MEMORY), 0},
        {"page 1's entries block", allocation(4), refusedBy(SRC_REFUSAL_MEMORY), 1},
        {"page 1's palette", allocation(5), refusedBy(SRC_REFUSAL_MEMORY), 1},
        {"page 1's strip table", allocation(6), refusedBy(SRC_REFUSAL_MEMORY), 1},
        {"the seek to the first directory", seek(1), refusedBy(SRC_REFUSAL_STREAM), 0},
        // The reads and seeks in the order the open makes them: the header,
        // both directories' counts and ends, page 1's count, its entries,
        // its resolutions, its ColorMap, its strip table, its first strip.
        {"the header's read: no bytes, no header", read(1), refusedBy(SRC_REFUSAL_NOT_TIFF, 0), 0},
        {"page 1's entries", read(7), refusedBy(SRC_REFUSAL_STREAM), 1},
        {"page 1's ColorMap", read(10), refusedBy(SRC_REFUSAL_STREAM), 1},
        {"the seek to page 1's strip table", seek(7), refusedBy(SRC_REFUSAL_STRIPS), 1},
        {"the seek to page 1's first strip", seek(8), refusedBy(SRC_REFUSAL_STREAM), 1},
    };
    const std::vector<uint8_t> file = richFile(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file), c.plan);
        if (c.prepareRefuses) doc.stream().setPrepare(true, 0);
        const SrcReport *report = doc.askForReport();
        EXPECT_FALSE(doc.open());
        fixture::expectReported(*report, c.refused, c.page);
        doc.close();
        EXPECT_EQ(doc.problems(), "");
    }
}

// A stream that delivers fewer bytes than asked: the header and directory
// reads need all of theirs, so the open fails or ends the chain early, and
// leaves nothing allocated.
TEST(Open, ShortReads) {
    const std::vector<uint8_t> file = richFile();
    for (int32_t most : {1, 2, 4, 7, 8, 12, 100, 4096}) {
        SCOPED_TRACE(most);
        refhost::FaultPlan plan;
        plan.maxReadBytes = most;
        const Opened o = openAndClose(file, plan);
        EXPECT_EQ(o.opened, most >= 4096); // a directory of this file takes more than 100 bytes
        EXPECT_EQ(o.problems, "");
    }
}

// A realloc that fails leaves the old table; the open fails with every
// directory loaded so far released.
TEST(Open, TableGrowthFailure) {
    const std::vector<uint8_t> file = pagesFile(65);
    // Allocations: record, window, table, then its growth at the 65th directory.
    refhost::FaultPlan plan;
    plan.failAllocation = 4;
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file), plan);
    EXPECT_FALSE(doc.open());
    EXPECT_EQ(doc.services().allocationCalls(), plan.failAllocation);
    EXPECT_EQ(doc.problems(), "");
    const Opened o = openAndClose(file);
    EXPECT_EQ(o.pageCount, 65);
}

// Page 1 described but its first strip out of reach: the clean-up gives back
// the strip table, the palette, the directory table, the window and the
// record, in that order (the entries block went when the description was
// done), and never calls the stream's close.
TEST(Open, FailedOpenReleaseOrder) {
    const std::vector<uint8_t> file = richFile(2);
    std::vector<uint64_t> expected;
    uint64_t primeSeek = 0;
    {
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
        ASSERT_TRUE(doc.open());
        const TIFSrc *src = doc.source();
        refhost::Services &s = doc.services();
        expected = s.releaseOrder(); // the entries block
        ASSERT_EQ(expected.size(), 1u);
        for (const void *block : {static_cast<const void *>(src->page.strips.cache),
                                  static_cast<const void *>(src->page.palette),
                                  static_cast<const void *>(src->directories.offsets),
                                  static_cast<const void *>(src->window.buffer), static_cast<const void *>(src)})
            expected.push_back(s.allocationNumber(block));
        primeSeek = doc.stream().seekCalls(); // the open's last seek is the first strip's
        doc.close();
    }
    for (uint64_t n : expected) ASSERT_NE(n, 0u);
    refhost::FaultPlan plan;
    plan.failSeek = primeSeek;
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file), plan);
    EXPECT_FALSE(doc.open());
    EXPECT_EQ(doc.services().releaseOrder(), expected);
    EXPECT_EQ(doc.docInfo().pageCount, 2); // written before page 1 was selected
    EXPECT_EQ(doc.docInfo().openMark, 2);
    EXPECT_EQ(doc.stream().closeCalls(), 0u);
    EXPECT_EQ(doc.problems(), "");
}

// A directory of 0 entries asks for a block of 0 bytes when its page is
// selected; a null answer refuses the page, and nothing leaks.
TEST(Open, EmptyDirectoryBlock) {
    Tiff tiff;
    fixture::addPage(tiff, pageSpec());
    tiff.addDirectory();
    const std::vector<uint8_t> file = tiff.build();
    EXPECT_EQ(openAndClose(file).pageCount, 2);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    ASSERT_TRUE(doc.open());
    refhost::FaultPlan plan;
    plan.failAllocation = doc.services().allocationCalls() + 1;
    doc.services().setPlan(plan);
    EXPECT_EQ(doc.gotoPage(2), 0);
    EXPECT_EQ(doc.services().allocationCalls(), plan.failAllocation);
    doc.services().setPlan({});
    EXPECT_EQ(doc.gotoPage(2), 0); // read, and refused: no width
    EXPECT_EQ(doc.source()->page.description.dirError, tifsrc::kPageRefused);
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

// Page selection through the record's gotoPage slot.
TEST(PageSelection, RangeRefusalAndRecovery) {
    Tiff tiff('M');
    fixture::PageSpec second = pageSpec(9, 3);
    second.fillOrder = 2;
    second.orientation = 4;
    fixture::addPage(tiff, pageSpec(8, 2));
    fixture::addPage(tiff, second);
    tiff.addDirectory().add(256, SHORT, {8}); // page 3 cannot be described
    fixture::PageSpec fourth = pageSpec(12, 2);
    fourth.xResolution = fourth.yResolution = 0; // every value in its entry: the only seek is the strip's
    fixture::addPage(tiff, fourth);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
    const SrcReport *report = doc.askForReport();
    ASSERT_TRUE(doc.open());
    TIFSrc *src = doc.source();
    EXPECT_EQ(doc.docInfo().pageCount, 4);

    // Out of range: nothing changes but the report, which names the number.
    using tifsrc::Phase;
    for (int32_t n : {0, -1, 5, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(doc.gotoPage(n), 0);
        EXPECT_EQ(src->page.index, 0);
        EXPECT_EQ(src->phase, Phase::Described);
        fixture::expectReported(*report, refusedBy(SRC_REFUSAL_PAGE_NUMBER, n), 0);
        EXPECT_EQ(report->page, 1);
    }

    const tifsrc::PageDescription &d = src->page.description;
    EXPECT_EQ(doc.gotoPage(2), 1);
    EXPECT_EQ(src->page.index, 1);
    EXPECT_EQ(src->phase, Phase::Described);
    fixture::expectReported(*report, kRead, 0);
    EXPECT_EQ(report->page, 2);
    EXPECT_EQ(d.width, 9);
    EXPECT_TRUE(d.fillOrderReversed);
    EXPECT_TRUE(d.bottomUp);

    // A page that cannot be described: refused, the page named, no page ready.
    EXPECT_EQ(doc.gotoPage(3), 0);
    EXPECT_EQ(src->page.index, 2);
    EXPECT_EQ(src->phase, Phase::NoPage);
    EXPECT_EQ(d.dirError, tifsrc::kPageRefused);
    fixture::expectReported(*report, refusedBy(SRC_REFUSAL_SIZE), 3); // no height
    EXPECT_EQ(doc.nextObject(), nullptr); // no page image for it

    // Back to page 1: its own fields again, none carried over from page 2.
    EXPECT_EQ(doc.gotoPage(1), 1);
    EXPECT_EQ(d.width, 8);
    EXPECT_FALSE(d.fillOrderReversed);
    EXPECT_FALSE(d.bottomUp);
    EXPECT_EQ(src->phase, Phase::Described);

    // The first strip out of reach: described, but not ready.
    refhost::Stream &stream = doc.stream();
    const uint64_t before = stream.seekCalls();
    EXPECT_EQ(doc.gotoPage(4), 1);
    refhost::FaultPlan plan;
    plan.failSeek = 2 * stream.seekCalls() - before; // the same selection's last seek, the strip's
    stream.setPlan(plan);
    EXPECT_EQ(doc.gotoPage(4), 0);
    EXPECT_EQ(d.dirError, 0);
    EXPECT_EQ(src->phase, Phase::NoPage);
    fixture::expectReported(*report, refusedBy(SRC_REFUSAL_STREAM), 4);
    stream.setPlan({});
    EXPECT_EQ(doc.gotoPage(4), 1);
    EXPECT_EQ(d.width, 12);
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

} // namespace
