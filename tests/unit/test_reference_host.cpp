// The reference host's own accounting, fault injection and document walk,
// driven by direct calls through its tables and by a tiny fake source.
#include <gtest/gtest.h>

#include <cstring>

#include "reference_host.h"
#include "test_paths.h"

using refhost::FaultPlan;
using refhost::Services;
using refhost::Stream;

namespace {

// Exercises the host side of a plug-in interface: tests call the C-style function tables as a
// plug-in would, then read the host's counters and its text of problems, where an empty text means
// the books balance. Fault plans make a chosen call fail, counting from 1, so failure paths can be
// checked too. The document tests run a small source through the same tables: start fills in its
// callbacks, the host pulls objects and rows from it, and shutdown gives its memory back. Those
// callbacks read one shared configuration, so each document test sets it before opening.
bool mentions(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

TEST(ReferenceHostServices, ReportsLeaksUntilReleased) {
    Services host;
    SrcServices *s = host.table();
    void *a = s->allocate(s, 100);
    void *b = s->allocateZeroed(s, 4, 8);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(host.liveBlocks(), 2u);
    // 100 bytes plus 4 x 8 gives 132. The peak checked at the end stays at this figure after both
    // blocks have gone back.
    EXPECT_EQ(host.liveBytes(), 132u);
    EXPECT_TRUE(mentions(host.problems(), "still held by the plug-in: block #1 of 100 bytes"));
    s->release(s, a);
    s->release(s, b);
    EXPECT_EQ(host.problems(), "");
    EXPECT_EQ(host.peakBytes(), 132u);
    EXPECT_EQ(host.releaseCalls(), 2u);
}

TEST(ReferenceHostServices, FreshBlocksArePatternedZeroedBlocksAreZero) {
    Services host;
    SrcServices *s = host.table();
    auto *a = static_cast<uint8_t *>(s->allocate(s, 16));
    auto *z = static_cast<uint8_t *>(s->allocateZeroed(s, 1, 16));
    // The empty block must still be a non-null pointer that can be released like the others, since
    // null means a refused allocation.
    auto *empty = s->allocate(s, 0); // a directory without entries asks for 0 bytes
    ASSERT_TRUE(a && z && empty);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(a[i], 0xA5);
        EXPECT_EQ(z[i], 0);
    }
    s->release(s, a);
    s->release(s, z);
    s->release(s, empty);
    EXPECT_EQ(host.problems(), "");
}

// Each case runs against a fresh host, so a report can only come from its own action. The static
// variables in the "unknown" cases have valid addresses that the host never handed out. The object
// case ends with a proper destroyObject, so that its live count can return to zero after the
// rejected release.
TEST(ReferenceHostServices, BadReleasesAreFaults) {
    struct Case {
        const char *name;
        void (*act)(SrcServices *);
        const char *report;
    };
    const Case cases[] = {
        {"double release", [](SrcServices *s) { void *p = s->allocate(s, 8); s->release(s, p); s->release(s, p); },
         "already given back"},
        {"null", [](SrcServices *s) { s->release(s, nullptr); }, "release of null"},
        {"unknown", [](SrcServices *s) { static int x; s->release(s, &x); }, "unknown address"},
        {"object through release",
         [](SrcServices *s) { SrcObject *o = s->createObject(s, 1); s->release(s, o); s->destroyObject(s, o); },
         "wrong operation"},
        {"palette twice",
         [](SrcServices *s) { SrcPalette *p = s->createPalette(s, 2); s->releasePalette(s, p); s->releasePalette(s, p); },
         "releasePalette of an item already given back"},
        {"unknown object", [](SrcServices *s) { static SrcObject o; s->destroyObject(s, &o); }, "destroyObject of an unknown"},
    };
    for (const Case &c : cases) {
        Services host;
        c.act(host.table());
        EXPECT_TRUE(mentions(host.problems(), c.report)) << c.name << ": " << host.problems();
        EXPECT_EQ(host.liveBlocks() + host.liveObjects() + host.livePalettes(), 0u) << c.name;
    }
}

// A write outside an item's own bytes must be reported, whether the item is looked at while live
// or when it is given back. The stray bytes land in memory the host keeps around each item, so
// these tests depend on that margin being there.
TEST(ReferenceHostServices, GuardOverwritesAreReported) {
    Services host;
    SrcServices *s = host.table();
    auto *block = static_cast<uint8_t *>(s->allocate(s, 10));
    block[10] = 0; // one past the end
    s->release(s, block);
    EXPECT_TRUE(mentions(host.problems(), "bytes written past the end of block #1"));

    Services host2;
    s = host2.table();
    SrcObject *o = s->createObject(s, SRC_OBJECT_PAGE_BREAK);
    o->hostHead[3] = 0;
    // The same damage is looked for twice: here by asking for problems while the object is live,
    // and below after destroying it, when the report names it by its number instead.
    EXPECT_TRUE(mentions(host2.problems(), "host bytes 0-15 written in live object"));
    s->destroyObject(s, o);
    EXPECT_TRUE(mentions(host2.problems(), "host bytes 0-15 written in object #1"));

    Services host3;
    s = host3.table();
    auto *image = reinterpret_cast<uint8_t *>(s->createObject(s, SRC_OBJECT_PAGE_IMAGE));
    image[sizeof(SrcImageObject)] = 1;
    EXPECT_TRUE(mentions(host3.problems(), "past the end of live object"));
    SrcPalette *p = s->createPalette(s, 2);
    // A palette is a 4-byte host word followed by 3 bytes per colour. Two colours fill offsets 4
    // to 9, so offset 10 is the first byte outside. It is reported as #2 because the image object
    // took number 1 from the same counter.
    reinterpret_cast<uint8_t *>(p)[4 + 6] = 0; // entry 2 of a 2-colour palette
    s->releasePalette(s, p);
    EXPECT_TRUE(mentions(host3.problems(), "past the end of palette #2"));
    s->destroyObject(s, reinterpret_cast<SrcObject *>(image));
}

// One counter runs over all five kinds of call, so k picks the call by its position and not by its
// type. The other calls must succeed, and whatever was made must be returnable without a problem
// being reported.
TEST(ReferenceHostServices, FailsTheKthAllocationTypeCall) {
    for (uint64_t k = 1; k <= 5; ++k) {
        FaultPlan plan;
        plan.failAllocation = k;
        Services host(plan);
        SrcServices *s = host.table();
        void *a = s->allocate(s, 8);
        void *z = s->allocateZeroed(s, 2, 2);
        // With k = 1 there is no block to resize, so this call is skipped and the host counts 4
        // calls instead of 5.
        void *r = a ? s->reallocate(s, a, 16) : nullptr;
        SrcObject *o = s->createObject(s, SRC_OBJECT_END);
        SrcPalette *p = s->createPalette(s, 2);
        const bool made[] = {a != nullptr, z != nullptr, r != nullptr, o != nullptr, p != nullptr};
        for (uint64_t i = 1; i <= 5; ++i) {
            if (k == 1 && i == 3) continue; // nothing to reallocate
            EXPECT_EQ(made[i - 1], i != k) << "k " << k << " call " << i;
        }
        EXPECT_EQ(host.allocationCalls(), k == 1 ? 4u : 5u);
        // A successful reallocate has already consumed the old block, so only the new one is
        // released. When k = 3 the reallocate fails, the old block is still live, and the else
        // branch gives it back.
        if (r) s->release(s, r);
        else if (a) s->release(s, a);
        if (z) s->release(s, z);
        if (o) s->destroyObject(s, o);
        if (p) s->releasePalette(s, p);
        EXPECT_EQ(host.problems(), "") << "k " << k;
    }
}

TEST(ReferenceHostServices, ReallocateKeepsContentsAndTheOldBlockOnFailure) {
    FaultPlan plan;
    plan.failAllocation = 3;
    Services host(plan);
    SrcServices *s = host.table();
    auto *a = static_cast<uint8_t *>(s->allocate(s, 4));
    std::memcpy(a, "abcd", 4);
    auto *b = static_cast<uint8_t *>(s->reallocate(s, a, 8));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(b, "abcd", 4), 0);
    // Bytes added by growing carry the same pattern as a fresh block; only the first 4 are copied
    // over.
    EXPECT_EQ(b[4], 0xA5);
    // The old pointer serves only as a lookup key here, and 0 means no live block has that
    // address. This holds only if the host moves the block on every successful reallocate: at the
    // same address the answer would be 2.
    EXPECT_EQ(host.allocationNumber(a), 0u); // the old block is gone
    EXPECT_EQ(s->reallocate(s, b, 64), nullptr); // the third call fails
    EXPECT_EQ(host.allocationNumber(b), 2u);     // and the block is still live
    EXPECT_EQ(std::memcmp(b, "abcd", 4), 0);
    s->release(s, b);
    EXPECT_EQ(host.problems(), "");
}

TEST(ReferenceHostServices, LiveByteLimitRefusesLikeAHostShortOfMemory) {
    FaultPlan plan;
    plan.maxLiveBytes = 1000;
    Services host(plan);
    SrcServices *s = host.table();
    void *a = s->allocate(s, 600);
    // 600 bytes are already live, so another 600 would make 1200, over the limit of 1000. A
    // refusal is an ordinary null result and adds nothing to the problems.
    EXPECT_EQ(s->allocate(s, 600), nullptr);
    // The product is 2^32, which is 0 in 32-bit arithmetic and would then slip under the limit, so
    // the size has to be worked out in a wider type.
    EXPECT_EQ(s->allocateZeroed(s, 0x10000, 0x10000), nullptr);
    s->release(s, a);
    EXPECT_EQ(host.problems(), "");
}

TEST(ReferenceHostServices, ObjectsAndPalettesBySize) {
    Services host;
    SrcServices *s = host.table();
    EXPECT_EQ(s->createObject(s, 0), nullptr);
    EXPECT_EQ(s->createObject(s, 23), nullptr);
    EXPECT_EQ(s->createPalette(s, 0), nullptr);
    EXPECT_EQ(s->createPalette(s, 1 << 20), nullptr);
    SrcObject *image = s->createObject(s, SRC_OBJECT_PAGE_IMAGE);
    SrcObject *brk = s->createObject(s, SRC_OBJECT_PAGE_BREAK);
    ASSERT_TRUE(image && brk);
    EXPECT_EQ(host.objectKind(image), SRC_OBJECT_PAGE_IMAGE);
    EXPECT_EQ(host.objectKind(brk), SRC_OBJECT_PAGE_BREAK);
    // Clears everything after the 16 host bytes up to the very end of the object. This is the
    // plug-in's own area, so the final check must find no guard damage.
    std::memset(reinterpret_cast<uint8_t *>(image) + 16, 0, sizeof(SrcImageObject) - 16);
    brk->pageNumber = 2;
    SrcPalette *p = s->createPalette(s, 256);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->hostWord, 256u);
    EXPECT_EQ(host.paletteSize(p), 256);
    // Offset 4 + 3 x 255 + 2 = 771 is the last byte of the last of 256 entries. Fresh palettes are
    // filled with 0x5A, not the 0xA5 used for blocks.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(p)[4 + 3 * 255 + 2], 0x5A);
    s->destroyObject(s, image);
    s->destroyObject(s, brk);
    s->releasePalette(s, p);
    EXPECT_EQ(host.problems(), "");
}

TEST(ReferenceHostServices, ReleaseOrderNumbersTheCallsThatMadeTheBlocks) {
    Services host;
    SrcServices *s = host.table();
    void *a = s->allocate(s, 1);
    SrcPalette *p = s->createPalette(s, 2);
    void *c = s->allocateZeroed(s, 1, 1);
    EXPECT_EQ(host.allocationNumber(a), 1u);
    EXPECT_EQ(host.allocationNumber(p), 2u);
    EXPECT_EQ(host.allocationNumber(c), 3u);
    s->release(s, c);
    s->releasePalette(s, p);
    s->release(s, a);
    // The list holds the creation numbers in the order the items came back, with blocks and
    // palettes sharing one sequence.
    EXPECT_EQ(host.releaseOrder(), (std::vector<uint64_t>{3, 2, 1}));
}

// Adoption moves ownership to the host: the items no longer count as leaks although they still
// exist, and a later release by the plug-in is a fault. freeHostItems then disposes of what was
// adopted.
TEST(ReferenceHostServices, WhatTheHostTookOverIsNoLeakAndNotThePluginsToFree) {
    Services host;
    SrcServices *s = host.table();
    auto *image = reinterpret_cast<SrcImageObject *>(s->createObject(s, SRC_OBJECT_PAGE_IMAGE));
    SrcPalette *p = s->createPalette(s, 2);
    host.adoptObject(reinterpret_cast<SrcObject *>(image));
    host.adoptPalette(p);
    EXPECT_EQ(host.problems(), "");
    s->releasePalette(s, p); // the plug-in gave it away with the object
    EXPECT_TRUE(mentions(host.problems(), "that the host already owns"));
    host.freeHostItems();
    EXPECT_EQ(host.liveObjects() + host.livePalettes(), 0u);
}

TEST(ReferenceHostStream, ShortReadsFailuresAndSeeksBeyondTheEnd) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    FaultPlan plan;
    plan.maxReadBytes = 7;
    plan.failRead = 3;
    plan.failSeek = 2;
    auto stream = Stream::fromBytes(bytes, plan);
    SrcStream *t = stream->table();
    uint8_t buf[32];
    EXPECT_EQ(t->prepare(t), 1);
    EXPECT_EQ(t->read(t, buf, 32), 7);
    EXPECT_EQ(t->read(t, buf, 32), 7);
    // The first read took bytes 0 to 6, so the second starts at 7: a short read moves the position
    // only by what it delivered.
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(t->read(t, buf, 32), 0); // the third read fails
    EXPECT_EQ(t->seek(t, 95, 0), 1);
    EXPECT_EQ(t->read(t, buf, 32), 5); // up to the end
    EXPECT_EQ(buf[4], 99);
    EXPECT_EQ(t->seek(t, 50, 0), 0); // the second seek fails
    EXPECT_EQ(t->seek(t, 1000, 0), 1); // beyond the end, as fseek allows
    EXPECT_EQ(stream->position(), 1000);
    EXPECT_EQ(t->read(t, buf, 32), 0);
    EXPECT_EQ(t->read(t, buf, -1), 0);
    // Failed and empty reads count as calls too, while the delivered total is 7 + 7 + 5 = 19. None
    // of the injected failures is a contract violation.
    EXPECT_EQ(stream->readCalls(), 6u);
    EXPECT_EQ(stream->seekCalls(), 3u);
    EXPECT_EQ(stream->bytesDelivered(), 19u);
    EXPECT_TRUE(stream->violations().empty());
}

TEST(ReferenceHostStream, SlotsAndContractViolations) {
    auto stream = Stream::fromBytes({1, 2, 3});
    SrcStream *t = stream->table();
    // Switching a slot off puts null in the table itself, which is how a plug-in sees that the
    // operation is not offered. Switching it on again with 0 gives a prepare that reports failure.
    stream->setPrepare(false);
    stream->setClose(false);
    EXPECT_EQ(t->prepare, nullptr);
    EXPECT_EQ(t->close, nullptr);
    stream->setPrepare(true, 0);
    stream->setClose(true);
    EXPECT_EQ(t->prepare(t), 0);
    t->seek(t, 0, 1);
    t->close(t);
    t->close(t);
    uint8_t b;
    t->read(t, &b, 1);
    const auto &v = stream->violations();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], "seek with origin 1");
    EXPECT_EQ(v[1], "close called twice");
    EXPECT_EQ(v[2], "read after close");
    EXPECT_EQ(stream->closeCalls(), 2u);
}

TEST(ReferenceHostStream, FileStreamReadsWhatTheFileHolds) {
    const std::string path = testpaths::sourceDir() + "/samples/sample.tif";
    const std::vector<uint8_t> whole = refhost::readFileBytes(path);
    ASSERT_FALSE(whole.empty());
    auto stream = Stream::fromFile(path);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->size(), whole.size());
    SrcStream *t = stream->table();
    std::vector<uint8_t> got(whole.size());
    ASSERT_EQ(t->seek(t, 4, 0), 1);
    // Asks for the whole file's length from offset 4, so the read has to stop at the end of the
    // file, 4 bytes short. That stop also keeps it inside the buffer. The first 4 bytes are
    // fetched afterwards, which proves that seeking back works.
    EXPECT_EQ(t->read(t, got.data() + 4, int32_t(got.size())), int32_t(got.size() - 4));
    ASSERT_EQ(t->seek(t, 0, 0), 1);
    EXPECT_EQ(t->read(t, got.data(), 4), 4);
    EXPECT_EQ(got, whole);
    EXPECT_FALSE(Stream::fromFile(path + ".missing"));
}

// ---- A fake source, to check the Document's walk on its own. ---------------
// Pages are 10 x rows 1-bit images whose row r holds the byte r; the last page
// is stored bottom-up.  `leakOnClose` keeps one block back at shutdown.
struct FakeConfig {
    int32_t pages = 2;
    int32_t rows = 3;
    bool leakOnClose = false;
    bool palette = true;
};
FakeConfig fake;

struct FakeSource {
    // Must stay the first member: the host holds a TIFSrc pointer to this struct, and the
    // callbacks cast it straight back to FakeSource.
    TIFSrcHead head;
    int32_t page;     // 0-based
    int32_t rowIndex; // -1: image not handed out
    void *spare;
};

// The host passes a pointer just past the object's 16 host bytes, so stepping back 16 recovers the
// image. Call r, counted from 0, fills the row with r + 1 and returns the row's place: for 3
// bottom-up rows the results are 2, 1, 0, then -1.
int32_t TIFSRC_CALL fakeDecode(void *part, uint8_t *row) {
    auto *image = reinterpret_cast<SrcImageObject *>(static_cast<uint8_t *>(part) - 16);
    auto *src = reinterpret_cast<FakeSource *>(image->source);
    if (src->rowIndex >= image->height) return -1;
    const int32_t r = src->rowIndex++;
    std::memset(row, r + 1, size_t(image->rowBytes));
    return image->topDown ? r : image->height - 1 - r;
}

// Hands out one object per call, steered by page and rowIndex: an image if the current page's has
// not gone out, else a break that moves to the next page, else the end object. It does not wait
// for the rows to be decoded, so the host may leave a page early.
SrcObject *TIFSRC_CALL fakeGet(TIFSrc *t) {
    auto *src = reinterpret_cast<FakeSource *>(t);
    SrcServices *s = src->head.services;
    if (src->rowIndex == -1) {
        auto *o = reinterpret_cast<SrcImageObject *>(s->createObject(s, SRC_OBJECT_PAGE_IMAGE));
        src->rowIndex = 0;
        o->width = 10;
        o->height = fake.rows;
        o->bitsPerPixel = 1;
        // Ten 1-bit pixels need 10 bits, rounded up to 2 whole bytes.
        o->rowBytes = 2;
        o->topDown = src->page + 1 < fake.pages;
        o->imageType = SRC_IMAGE_BILEVEL;
        o->palette = fake.palette ? s->createPalette(s, 2) : nullptr;
        o->rowDecoder = fakeDecode;
        o->source = t;
        return reinterpret_cast<SrcObject *>(o);
    }
    if (src->page + 1 < fake.pages) {
        SrcObject *o = s->createObject(s, SRC_OBJECT_PAGE_BREAK);
        // The page index moves on first and is then turned into a number counted from 1: leaving
        // index 0 gives index 1 and page number 2.
        o->pageNumber = ++src->page + 1;
        src->rowIndex = -1;
        return o;
    }
    return s->createObject(s, SRC_OBJECT_END);
}

// The order matters: the stream and the spare block are reached through the source's own memory,
// so that memory is released last. The services pointer is copied out beforehand for the same
// reason.
void TIFSRC_CALL fakeShutDown(TIFSrc *t) {
    auto *src = reinterpret_cast<FakeSource *>(t);
    SrcServices *s = src->head.services;
    if (src->head.stream->close) src->head.stream->close(src->head.stream);
    if (!fake.leakOnClose) s->release(s, src->spare);
    s->release(s, src);
}

// Pages count from 1, and a number out of range leaves the position untouched. Resetting rowIndex
// makes the next object the page's image, with no page break before it.
int32_t TIFSRC_CALL fakeGoto(TIFSrc *t, int32_t n) {
    auto *src = reinterpret_cast<FakeSource *>(t);
    if (n < 1 || n > fake.pages) return 0;
    src->page = n - 1;
    src->rowIndex = -1;
    return 1;
}

TIFSrc *TIFSRC_CALL fakeStart(SrcStream *stream, SrcDocInfo *info) {
    SrcServices *s = info->services;
    auto *src = static_cast<FakeSource *>(s->allocateZeroed(s, 1, sizeof(FakeSource)));
    src->head = TIFSrcHead{SRC_KIND_FAX, stream, info, fakeGet, fakeShutDown, fakeGoto, 0, 0, s, info->hostData};
    // Zeroed memory already gives page 0, but a rowIndex of 0 would mean the first image had been
    // handed out, and that page would be skipped.
    src->rowIndex = -1;
    src->spare = s->allocate(s, 32);
    info->pageCount = fake.pages;
    return reinterpret_cast<TIFSrc *>(src);
}

const refhost::PluginApi fakeApi{fakeStart, nullptr, nullptr};

TEST(ReferenceHostDocument, DeliversEveryPageAtTheIndicesTheDecoderReturns) {
    fake = FakeConfig{};
    // Starts with a non-empty text so that the check below fails if deliverAll never writes its
    // report.
    std::string problems = "unset";
    auto doc = refhost::deliverAll(fakeApi, Stream::fromBytes({0}), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    EXPECT_TRUE(doc.opened && doc.ended);
    EXPECT_EQ(doc.pageCount, 2);
    // Image, page break, image, end: two pages with a break only between them.
    EXPECT_EQ(doc.objectKinds, (std::vector<int32_t>{22, 34, 22, 1}));
    EXPECT_EQ(doc.pageBreaks, (std::vector<int32_t>{2}));
    ASSERT_EQ(doc.pages.size(), 2u);
    for (const auto &page : doc.pages) {
        EXPECT_TRUE(page.complete);
        EXPECT_EQ(page.paletteSize, 2);
        EXPECT_EQ(page.results.size(), 4u); // 3 rows and one call past the end
        EXPECT_EQ(page.results.back(), -1);
    }
    EXPECT_EQ(doc.pages[1].pageNumber, 2);
    // Page 2 is bottom-up: the first row decoded lands at the bottom.
    EXPECT_EQ(doc.pages[0].pixels, (std::vector<uint8_t>{1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(doc.pages[1].pixels, (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
}

TEST(ReferenceHostDocument, ALeakOrAFailedCallShows) {
    fake = FakeConfig{};
    fake.leakOnClose = true;
    std::string problems;
    refhost::deliverAll(fakeApi, Stream::fromBytes({0}), {}, {}, &problems);
    EXPECT_TRUE(mentions(problems, "still held by the plug-in: block #2 of 32 bytes")) << problems;

    // The first page's palette cannot be made: the fake hands out no palette.
    fake = FakeConfig{};
    FaultPlan plan;
    // Calls 1 and 2 make the source and its spare block, 3 the first image object and 4 its
    // palette. Only that call fails, so the second page still gets its two colours.
    plan.failAllocation = 4;
    auto doc = refhost::deliverAll(fakeApi, Stream::fromBytes({0}), {}, plan, &problems);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(doc.pages[0].paletteSize, 0);
    EXPECT_EQ(doc.pages[1].paletteSize, 2);
}

TEST(ReferenceHostDocument, GotoPageAndRowsTakenByHand) {
    fake = FakeConfig{};
    fake.pages = 3;
    refhost::Document doc(fakeApi, Stream::fromBytes({0}));
    ASSERT_TRUE(doc.open());
    EXPECT_EQ(doc.docInfo().hostData, refhost::Document::kHostData);
    EXPECT_EQ(doc.gotoPage(4), 0);
    EXPECT_EQ(doc.gotoPage(3), 1);
    int32_t kind = 0;
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    EXPECT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
    auto page = doc.takeRows(image, 2); // fewer calls than rows
    EXPECT_FALSE(page.complete);
    // Page 3 is the last of three and so bottom-up: its 3 rows start at index 2, and two calls
    // give 2 and 1.
    EXPECT_EQ(page.results, (std::vector<int32_t>{2, 1}));
    doc.nextObject(&kind);
    EXPECT_EQ(kind, SRC_OBJECT_END);
    doc.close();
    // Closing twice must be harmless: the stream sees a single close, where a second would be a
    // violation.
    doc.close();
    EXPECT_EQ(doc.stream().closeCalls(), 1u);
    doc.releaseReceived();
    EXPECT_EQ(doc.problems(), "");
}

} // namespace
