// The object stream: page images, page breaks and the end of the document,
// page jumps, byte-aligned geometry, fill bytes, the decoder of each page,
// and every failure of the host's createObject and of a decoder's set-up.
#include <gtest/gtest.h>

#include "boundary/source_record.h"
#include "reference_host.h"
#include "tiff_builder.h"

using Bytes = std::vector<uint8_t>;

namespace {

fixture::PageSpec grey8(uint32_t width, uint32_t height, uint16_t compression = 1) {
    fixture::PageSpec p;
    p.width = width;
    p.height = height;
    p.bitsPerSample = 8;
    p.photometric = 1;
    p.compression = compression;
    Bytes rows(size_t(width) * height, 0x40);
    p.strips = {compression == 32773 ? fixture::packBits(rows, width) : rows};
    return p;
}

fixture::PageSpec bilevel(uint32_t width, uint32_t height, uint16_t photometric = 0) {
    fixture::PageSpec p;
    p.width = width;
    p.height = height;
    p.photometric = photometric;
    p.strips = {Bytes(size_t((width + 7) / 8) * height, 0x00)};
    return p;
}

Bytes document(const std::vector<fixture::PageSpec> &pages) {
    fixture::Tiff tiff('I');
    for (const auto &p : pages) fixture::addPage(tiff, p);
    return tiff.build();
}

struct Session {
    refhost::Document doc;
    explicit Session(const Bytes &file, int32_t byteAlign = 0)
        : doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file)) {
        opened = doc.open(byteAlign);
    }
    bool opened = false;
    TIFSrc *src() const { return doc.source(); }
    SrcImageObject *image() {
        int32_t kind = 0;
        SrcObject *o = doc.nextObject(&kind);
        return kind == SRC_OBJECT_PAGE_IMAGE ? reinterpret_cast<SrcImageObject *>(o) : nullptr;
    }
    int32_t next(int32_t *pageNumber = nullptr) {
        int32_t kind = 0;
        SrcObject *o = doc.nextObject(&kind);
        if (pageNumber && o && kind == SRC_OBJECT_PAGE_BREAK) *pageNumber = o->pageNumber;
        return kind;
    }
    // The next n kinds, with the page number after each page break.
    std::vector<int32_t> kinds(int n) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; ++i) {
            int32_t page = 0;
            out.push_back(next(&page));
            if (out.back() == SRC_OBJECT_PAGE_BREAK) out.push_back(page);
        }
        return out;
    }
    void failNextAllocation() {
        refhost::FaultPlan plan;
        plan.failAllocation = doc.services().allocationCalls() + 1;
        doc.services().setPlan(plan);
    }
    std::string close() {
        doc.close();
        return doc.services().problems();
    }
};

} // namespace

TEST(ObjectStream, PagesBreaksAndTheEnd) {
    {
        Session s(document({grey8(4, 2)}));
        ASSERT_TRUE(s.opened);
        EXPECT_EQ(s.kinds(4), std::vector<int32_t>({22, 1, 1, 1}));
        EXPECT_EQ(s.close(), "");
    }
    {
        // No rows taken: the second call is the page break all the same.
        Session s(document({grey8(4, 2), bilevel(8, 3), grey8(2, 2)}));
        ASSERT_TRUE(s.opened);
        EXPECT_EQ(s.kinds(7), std::vector<int32_t>({22, 34, 2, 22, 34, 3, 22, 1, 1}));
        EXPECT_EQ(s.close(), "");
    }
}

TEST(ObjectStream, GotoPageJumpsWithoutAPageBreak) {
    Session s(document({grey8(4, 2), bilevel(8, 3), grey8(2, 5)}));
    ASSERT_TRUE(s.opened);
    ASSERT_NE(s.image(), nullptr);
    EXPECT_EQ(s.doc.gotoPage(0), 0);
    EXPECT_EQ(s.doc.gotoPage(4), 0);
    EXPECT_EQ(s.src()->page.index, 0) << "an out-of-range page changes nothing";
    EXPECT_EQ(s.doc.gotoPage(3), 1);
    SrcImageObject *image = s.image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->height, 5);
    EXPECT_EQ(s.kinds(2), std::vector<int32_t>({1, 1}));
    EXPECT_EQ(s.close(), "");
}

TEST(ObjectStream, ByteAlignedGeometryOnlyForOneBitPagesAndOnlyWhenAskedWithOne) {
    struct Case {
        fixture::PageSpec page;
        int32_t byteAlign;
        int32_t width, height, extraBits, extraRows, rowBytes;
    };
    const Case cases[] = {
        {bilevel(13, 10), 1, 16, 16, 3, 6, 2},
        {bilevel(13, 10), 0, 13, 10, 0, 0, 2},
        {bilevel(13, 10), 2, 13, 10, 0, 0, 2},
        {bilevel(16, 8), 1, 16, 8, 0, 0, 2},
        {grey8(13, 10), 1, 13, 10, 0, 0, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.page.width << "x" << c.page.height << " bits " << c.page.bitsPerSample
                                        << " byteAlign " << c.byteAlign);
        Session s(document({c.page}), c.byteAlign);
        ASSERT_TRUE(s.opened);
        SrcImageObject *image = s.image();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->rowBytes, c.rowBytes);
        EXPECT_EQ(s.src()->decoding.frame.extraBits, c.extraBits);
        EXPECT_EQ(s.src()->decoding.frame.extraRows, c.extraRows);
        const refhost::DeliveredPage page = s.doc.takeRows(image, image->height + 1);
        EXPECT_TRUE(page.complete);
        EXPECT_EQ(page.results.back(), -1);
        EXPECT_EQ(s.close(), "");
    }
}

TEST(ObjectStream, FillByteFollowsPaletteEntryZeroOfOneBitPages) {
    // Photometric 1 makes entry 0 black; an 8-bit page has 0x00, whatever
    // page came before it.
    Session s(document({bilevel(8, 1, 1), grey8(2, 1), bilevel(8, 1, 0), grey8(2, 1)}));
    ASSERT_TRUE(s.opened);
    const uint8_t want[4] = {0xFF, 0x00, 0x00, 0x00};
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        ASSERT_NE(s.image(), nullptr);
        EXPECT_EQ(s.src()->decoding.frame.fillByte, want[page]);
        if (page < 3) {
            EXPECT_EQ(s.next(), SRC_OBJECT_PAGE_BREAK);
        }
    }
    EXPECT_EQ(s.close(), "");
}

TEST(ObjectStream, ObjectFieldsAndTheDecoderOfEachPage) {
    struct Case {
        uint16_t compression;
        int64_t t4Options;
        uint16_t orientation;
        int32_t codec; // cases of the same codec share their decoder, and only they
        int32_t topDown;
    };
    const Case cases[] = {
        // A quarter-turned page's decoder is an entry of its own.
        {1, -1, 0, 0, 1}, {1, -1, 4, 0, 0}, {32773, -1, 3, 1, 0}, {32773, -1, 5, 5, 1}, {2, -1, 1, 2, 1},
        {3, 0, 1, 2, 1},  {3, 1, 1, 3, 1},  {4, -1, 1, 4, 1},
    };
    std::vector<RowDecoder> decoders;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "compression " << c.compression << " orientation " << c.orientation);
        fixture::PageSpec p = bilevel(16, 4);
        p.compression = c.compression;
        p.t4Options = c.t4Options;
        p.orientation = c.orientation;
        Session s(document({p}));
        ASSERT_TRUE(s.opened);
        SrcImageObject *image = s.image();
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->rowDecoder, nullptr);
        decoders.push_back(image->rowDecoder);
        EXPECT_EQ(image->topDown, c.topDown);
        EXPECT_EQ(image->source, s.src());
        // Orientations 5 to 8 turn the page a quarter: 4 x 16.
        const bool turned = c.orientation >= 5;
        EXPECT_EQ(image->width, turned ? 4 : 16);
        EXPECT_EQ(image->height, turned ? 16 : 4);
        EXPECT_EQ(image->rowBytes, turned ? 1 : 2);
        EXPECT_EQ(image->bitsPerPixel, 1);
        EXPECT_EQ(image->imageType, SRC_IMAGE_BILEVEL);
        EXPECT_EQ(image->docWidth, turned ? 4 : 16);
        EXPECT_EQ(image->docHeight2, turned ? 16 : 4);
        EXPECT_NE(image->palette, nullptr);
        EXPECT_EQ(s.src()->page.palette, nullptr) << "the palette went to the host with the object";
        EXPECT_EQ(s.src()->phase, tifsrc::Phase::ImageOut);
        EXPECT_EQ(s.src()->decoding.frame.rowIndex, 0);
        EXPECT_EQ(s.close(), "");
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t j = 0; j < std::size(cases); ++j)
            EXPECT_EQ(decoders[i] == decoders[j], cases[i].codec == cases[j].codec) << i << " " << j;
}

TEST(ObjectStream, DocumentWordsComeFromTheHostsRecordAndTheSizeFromThePage) {
    // The six words at bytes 16-36 are read from SrcDocInfo when each image
    // is made (page 1's size from the open, and whatever the host put there
    // since); width and height are the page's own.
    Session s(document({grey8(4, 2), grey8(9, 5)}));
    ASSERT_TRUE(s.opened);
    ASSERT_NE(s.image(), nullptr);
    ASSERT_EQ(s.next(), SRC_OBJECT_PAGE_BREAK);
    SrcDocInfo *doc = s.src()->head.docInfo;
    doc->originX = 11;
    doc->originY = 22;
    SrcImageObject *image = s.image();
    ASSERT_NE(image, nullptr);
    const int32_t words[6] = {image->originX, image->originY,  image->docWidth,
                              image->docHeight, image->originX2, image->docHeight2};
    EXPECT_EQ(std::vector<int32_t>(words, words + 6), std::vector<int32_t>({11, 22, 4, 2, 11, 2}));
    EXPECT_EQ(image->width, 9);
    EXPECT_EQ(image->height, 5);
    EXPECT_EQ(image->rowBytes, 9);
    EXPECT_EQ(s.close(), "");
}

TEST(ObjectStream, EachPageImageReplacesTheDecodersState) {
    Session s(document({grey8(6, 2, 32773), grey8(10, 3, 32773)}));
    ASSERT_TRUE(s.opened);
    SrcImageObject *first = s.image();
    ASSERT_NE(first, nullptr);
    const uint64_t firstBuffer = s.doc.services().allocationNumber(s.src()->decoding.block);
    EXPECT_NE(firstBuffer, 0u);
    const size_t blocksWithImage = s.doc.services().liveBlocks();
    EXPECT_EQ(s.doc.takeRows(first, 2).pixels, Bytes(12, 0x40));
    EXPECT_EQ(s.next(), SRC_OBJECT_PAGE_BREAK);
    EXPECT_EQ(s.src()->decoding.block, nullptr) << "the page selection released it";
    EXPECT_EQ(s.doc.services().liveBlocks(), blocksWithImage - 1);
    SrcImageObject *second = s.image();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(s.doc.services().liveBlocks(), blocksWithImage);
    EXPECT_NE(s.doc.services().allocationNumber(s.src()->decoding.block), firstBuffer);
    EXPECT_EQ(s.doc.takeRows(second, 3).pixels, Bytes(30, 0x40));
    EXPECT_EQ(s.close(), "");
}

TEST(ObjectStream, CreateObjectFailures) {
    const Bytes file = document({grey8(4, 2), grey8(3, 3)});
    {
        // Page image refused: the page counts as handed out.
        Session s(file);
        ASSERT_TRUE(s.opened);
        s.failNextAllocation();
        EXPECT_EQ(s.next(), 0);
        EXPECT_EQ(s.kinds(3), std::vector<int32_t>({34, 2, 22, 1}));
        EXPECT_EQ(s.close(), "");
    }
    {
        // Page break refused: the next page is selected, its image comes next.
        // The page selection allocates before the object is made, so the
        // call to fail is the last one that the same step makes without faults.
        Session probe(file);
        ASSERT_NE(probe.image(), nullptr);
        const uint64_t before = probe.doc.services().allocationCalls();
        ASSERT_EQ(probe.next(), SRC_OBJECT_PAGE_BREAK);
        const uint64_t callsOfTheStep = probe.doc.services().allocationCalls() - before;

        Session s(file);
        ASSERT_TRUE(s.opened);
        ASSERT_NE(s.image(), nullptr);
        refhost::FaultPlan plan;
        plan.failAllocation = s.doc.services().allocationCalls() + callsOfTheStep;
        s.doc.services().setPlan(plan);
        EXPECT_EQ(s.next(), 0);
        EXPECT_EQ(s.src()->page.index, 1);
        EXPECT_EQ(s.kinds(2), std::vector<int32_t>({22, 1}));
        EXPECT_EQ(s.close(), "");
    }
    {
        // End refused: nothing changes, the next call tries again.
        Session s(document({grey8(4, 2)}));
        ASSERT_TRUE(s.opened);
        ASSERT_NE(s.image(), nullptr);
        s.failNextAllocation();
        EXPECT_EQ(s.next(), 0);
        EXPECT_EQ(s.kinds(1), std::vector<int32_t>({1}));
        EXPECT_EQ(s.close(), "");
    }
}

TEST(ObjectStream, FailedDecoderSetUpDestroysTheObjectAndLeavesNothingHalfMade) {
    // The palette of the page comes back to the record before the object is
    // destroyed: no host's destroyObject has to know about it, and it is
    // released exactly once, with the page.
    fixture::PageSpec g4 = bilevel(16, 4);
    g4.compression = 4;
    struct Case {
        const char *what;
        fixture::PageSpec page;
        uint64_t failing; // counted calls after the open: createObject is the first
    };
    const Case cases[] = {
        {"PackBits state", grey8(3, 2, 32773), 2},
        {"Group 4 state", g4, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session s(document({c.page, grey8(2, 2)}));
        ASSERT_TRUE(s.opened);
        SrcPalette *palette = s.src()->page.palette;
        ASSERT_NE(palette, nullptr);
        const size_t objects = s.doc.services().liveObjects();
        const size_t blocks = s.doc.services().liveBlocks();
        refhost::FaultPlan plan;
        plan.failAllocation = s.doc.services().allocationCalls() + c.failing;
        s.doc.services().setPlan(plan);
        EXPECT_EQ(s.next(), 0);
        EXPECT_EQ(s.doc.services().liveObjects(), objects);
        EXPECT_EQ(s.doc.services().liveBlocks(), blocks) << "the blocks that were made are released";
        EXPECT_EQ(s.src()->decoding.block, nullptr);
        EXPECT_EQ(s.src()->page.palette, palette);
        EXPECT_EQ(s.kinds(3), std::vector<int32_t>({34, 2, 22, 1}));
        EXPECT_EQ(s.close(), "");
    }
}

TEST(ObjectStream, NoPageImageForAPageWhoseSelectionFailed) {
    fixture::PageSpec lzw = grey8(4, 2);
    lzw.compression = 34712; // JPEG 2000, which is not read
    {
        // Inside the object stream: page 2 cannot be described.
        Session s(document({grey8(4, 2), lzw, grey8(3, 1)}));
        ASSERT_TRUE(s.opened);
        ASSERT_NE(s.image(), nullptr);
        EXPECT_EQ(s.next(), 0);
        EXPECT_EQ(s.src()->page.index, 1);
        EXPECT_EQ(s.next(), 0) << "no image for the refused page";
        EXPECT_EQ(s.next(), 0);
        EXPECT_EQ(s.doc.gotoPage(3), 1);
        SrcImageObject *image = s.image();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(s.kinds(1), std::vector<int32_t>({1}));
        EXPECT_EQ(s.close(), "");
    }
    {
        // Through gotoPage, then back to a good page.
        Session s(document({grey8(4, 2), lzw}));
        ASSERT_TRUE(s.opened);
        EXPECT_EQ(s.doc.gotoPage(2), 0);
        EXPECT_EQ(s.next(), 0);
        EXPECT_EQ(s.doc.gotoPage(1), 1);
        SrcImageObject *image = s.image();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(s.doc.takeRows(image, 2).pixels, Bytes(8, 0x40));
        EXPECT_EQ(s.close(), "");
    }
}

fixture::PageSpec g3TwoD(fixture::PageSpec p) {
    p.t4Options = 1;
    return p;
}

TEST(ObjectStream, AnEarlierPageImageUsedAfterAWiderPageIsSelectedWritesNothingPastItsRow) {
    // The host is to take a page image's rows before it asks for the next
    // object.  One that calls an earlier, narrower page's decoder afterwards
    // gets a fill row and -1, never a write past that object's row buffer.
    auto fax = [](uint32_t width, uint16_t compression, const std::string &rowCode, int rows) {
        fixture::PageSpec p;
        p.width = width;
        p.height = uint32_t(rows);
        p.compression = compression;
        std::string code;
        for (int i = 0; i < rows; ++i) code += rowCode + (compression == 2 ? std::string(8 - rowCode.size() % 8, '0') : "");
        p.strips = {fixture::bits(code)};
        return p;
    };
    struct Case {
        const char *what;
        fixture::PageSpec narrow, wide;
    };
    const Case cases[] = {
        {"uncompressed", grey8(6, 2), grey8(40, 2)},
        {"PackBits", grey8(6, 2, 32773), grey8(40, 2, 32773)},
        {"modified Huffman", fax(8, 2, "10011", 2), fax(64, 2, "11011 00110101", 2)}, // white 8; white 64 + 0
        {"Group 4", fax(8, 4, "1", 2), fax(64, 4, "1", 2)},                              // V0 against a white line
        {"two-dimensional Group 3", g3TwoD(fax(8, 3, "1", 2)), g3TwoD(fax(64, 3, "1", 2))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session s(document({c.narrow, c.wide}));
        ASSERT_TRUE(s.opened);
        SrcImageObject *first = s.image();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(s.doc.takeRows(first, 1).results, std::vector<int32_t>({0}));
        EXPECT_EQ(s.next(), SRC_OBJECT_PAGE_BREAK);
        SrcImageObject *second = s.image();
        ASSERT_NE(second, nullptr);
        ASSERT_GT(second->rowBytes, first->rowBytes);
        EXPECT_EQ(s.doc.takeRows(first, 1).results, std::vector<int32_t>({-1}));
        EXPECT_EQ(s.doc.takeRows(second, 2).results, std::vector<int32_t>({0, 1}));
        EXPECT_EQ(s.close(), "");
    }
}

TEST(ObjectStream, AnEarlierPageImageCalledAfterTheNextSelectionLeavesTheNewPageWhole) {
    // Called after the next page (wider, narrower or the same page again) is
    // selected, an earlier page image's decoder gives -1 and touches neither
    // the source nor the new page: every row of the new page image still
    // comes, from its first one, and the object stream goes on as before.
    struct Case {
        const char *what;
        std::vector<fixture::PageSpec> pages;
        int32_t select; // the page selected before the old decoder is called
    };
    fixture::PageSpec packBitsA = grey8(6, 3, 32773), packBitsB = grey8(6, 3, 32773);
    const Case cases[] = {
        {"the same PackBits page again", {packBitsA}, 1},
        {"a narrower page after a wider one", {grey8(40, 3), grey8(6, 3)}, 2},
        {"a page of the same width", {packBitsA, packBitsB}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session s(document(c.pages));
        ASSERT_TRUE(s.opened);
        SrcImageObject *old = s.image();
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(s.doc.takeRows(old, 1).results, std::vector<int32_t>({0}));
        ASSERT_EQ(s.doc.gotoPage(c.select), 1);
        const int32_t rowsBefore = s.src()->decoding.frame.rowIndex;
        EXPECT_EQ(s.doc.takeRows(old, 2).results, std::vector<int32_t>({-1, -1}));
        EXPECT_EQ(s.src()->decoding.frame.rowIndex, rowsBefore);
        SrcImageObject *image = s.image();
        ASSERT_NE(image, nullptr) << "the selected page's image comes next";
        const refhost::DeliveredPage page = s.doc.takeRows(image, image->height);
        EXPECT_TRUE(page.complete);
        EXPECT_EQ(page.pixels, Bytes(size_t(image->rowBytes) * size_t(image->height), 0x40));
        EXPECT_EQ(s.close(), "");
    }
}
