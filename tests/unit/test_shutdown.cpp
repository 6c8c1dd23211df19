// Ending a source: every block released exactly once and in a fixed order,
// the stream's close hook called once (or not at all when it is null), and
// what the host received left alone.
#include <gtest/gtest.h>

#include <vector>

#include "boundary/source_record.h"
#include "reference_host.h"
#include "tiff_builder.h"

namespace {

// What the stream's close hook saw of the source being ended.
struct AtClose {
    TIFSrc *source = nullptr;
    refhost::Services *services = nullptr;
    SrcStreamClose original = nullptr;
    int32_t srcKind = -1;
    size_t liveBlocks = 0;
    bool dirsReleased = false;
    int calls = 0;
};
AtClose gAtClose;

void TIFSRC_CALL recordingClose(SrcStream *stream) {
    AtClose &a = gAtClose;
    a.calls += 1;
    a.srcKind = tifsrcHead(a.source)->srcKind;
    a.liveBlocks = a.services->liveBlocks();
    a.original(stream);
}

void watchClose(refhost::Document &doc) {
    gAtClose = AtClose{};
    gAtClose.source = doc.source();
    gAtClose.services = &doc.services();
    SrcStream *table = doc.stream().table();
    gAtClose.original = table->close;
    table->close = recordingClose;
}

fixture::PageSpec pageSpec(uint16_t compression, uint16_t photometric = 0) {
    fixture::PageSpec p;
    p.compression = compression;
    p.photometric = photometric;
    p.strips = {std::vector<uint8_t>(16, 0), std::vector<uint8_t>(16, 0)};
    p.rowsPerStrip = 4;
    return p;
}

// The tail of the release order since `from`.
std::vector<uint64_t> releasedSince(refhost::Services &services, size_t from) {
    const std::vector<uint64_t> &order = services.releaseOrder();
    return std::vector<uint64_t>(order.begin() + long(from), order.end());
}

TEST(Shutdown, RightAfterTheOpen) {
    fixture::Tiff tiff;
    fixture::addPage(tiff, pageSpec(1));
    fixture::addPage(tiff, pageSpec(1));
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
    ASSERT_TRUE(doc.open());
    TIFSrc *src = doc.source();
    refhost::Services &s = doc.services();
    ASSERT_NE(src->page.palette, nullptr);
    ASSERT_NE(src->page.strips.cache, nullptr);
    const std::vector<uint64_t> expected = {
        s.allocationNumber(src->page.strips.cache), s.allocationNumber(src->page.palette),
        s.allocationNumber(src->directories.offsets), s.allocationNumber(src->window.buffer),
        s.allocationNumber(src),
    };
    for (uint64_t n : expected) ASSERT_NE(n, 0u);
    const size_t before = s.releaseOrder().size();
    watchClose(doc);
    doc.close();

    EXPECT_EQ(releasedSince(s, before), expected);
    EXPECT_EQ(gAtClose.calls, 1);
    EXPECT_EQ(gAtClose.srcKind, 0);
    EXPECT_EQ(gAtClose.liveBlocks, 2u); // the window and the record go after the close hook
    EXPECT_EQ(doc.stream().closeCalls(), 1u);
    EXPECT_EQ(doc.problems(), "");
}

// A page image leaves its decoder's state: the teardown releases it first,
// then the page's strip table.  The palette went to the host with the page
// image.
TEST(Shutdown, DecoderStateAndHandedOutPalette) {
    fixture::Tiff tiff('M');
    fixture::addPage(tiff, pageSpec(32773, 1));
    fixture::addPage(tiff, pageSpec(4));
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
    ASSERT_TRUE(doc.open());
    int32_t kind = 0;
    doc.nextObject(&kind);
    ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
    doc.nextObject(&kind);
    ASSERT_EQ(kind, SRC_OBJECT_PAGE_BREAK);
    auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
    ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
    ASSERT_NE(image->palette, nullptr);

    TIFSrc *src = doc.source();
    refhost::Services &s = doc.services();
    ASSERT_EQ(src->page.palette, nullptr);
    ASSERT_NE(src->decoding.block, nullptr);
    ASSERT_EQ(src->page.strips.segments, 2);
    const std::vector<uint64_t> expected = {
        s.allocationNumber(src->decoding.block),      s.allocationNumber(src->page.strips.cache),
        s.allocationNumber(src->directories.offsets), s.allocationNumber(src->window.buffer),
        s.allocationNumber(src),
    };
    for (uint64_t n : expected) ASSERT_NE(n, 0u);
    const size_t before = s.releaseOrder().size();
    watchClose(doc);
    doc.close();

    EXPECT_EQ(releasedSince(s, before), expected);
    EXPECT_EQ(gAtClose.calls, 1);
    EXPECT_EQ(gAtClose.liveBlocks, 2u); // window, record
    EXPECT_EQ(s.livePalettes(), 2u);    // both pages' palettes are the host's now
    EXPECT_EQ(doc.problems(), "");      // the plug-in did not give that palette back
}

TEST(Shutdown, NullCloseSlotAndFailedSelection) {
    fixture::Tiff tiff;
    fixture::addPage(tiff, pageSpec(3));
    fixture::PageSpec jpeg = pageSpec(7);
    jpeg.colormap.assign(6, 0); // a page refused after its entries were read
    fixture::addPage(tiff, jpeg);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
    doc.stream().setClose(false);
    ASSERT_TRUE(doc.open());
    EXPECT_EQ(doc.gotoPage(2), 0);
    doc.close();
    EXPECT_EQ(doc.stream().closeCalls(), 0u);
    EXPECT_EQ(doc.problems(), "");

    shutDownTIFsrc(nullptr); // no source: nothing happens
}

} // namespace
