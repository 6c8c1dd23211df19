// Tiny files that claim large fax pages: a page of 1728 x 2292 whose only
// strip is one byte (a file of about a hundred bytes) must cost about a fill
// row per row once that byte is spent.  Work is counted, never timed: the
// stream's reads and bytes during the rows, and the bits the decoder's bit
// reader took, 0 bits past the end of the data included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "codecs/ccitt/one_d.h"
#include "codecs/ccitt/two_d.h"
#include "reference_host.h"
#include "tiff_builder.h"

namespace {

struct Coding {
    const char *name;
    uint16_t compression;
    int64_t t4Options; // -1: no tag
};

const Coding kCodings[] = {
    {"modified Huffman", 2, -1}, {"Group 3", 3, 0},     {"Group 3 fill bits", 3, 4},
    {"Group 3 2-D", 3, 1},       {"Group 3 2-D fill bits", 3, 5}, {"Group 4", 4, -1},
};

std::vector<uint8_t> tinyPage(const Coding &c, uint8_t onlyByte) {
    fixture::Tiff tiff('I');
    fixture::PageSpec page;
    page.width = 1728;
    page.height = 2292;
    page.compression = c.compression;
    page.t4Options = c.t4Options;
    page.strips = {{onlyByte}};
    fixture::addPage(tiff, page);
    return tiff.build();
}

// Bits the page's bit reader has taken from its strip.
int64_t bitsTaken(const TIFSrc *src) {
    const tifsrc::PageDescription &d = src->page.description;
    const bool twoD = d.compression == tifsrc::Compression::CcittFax4 || (d.t4Options & tifsrc::kT4TwoDimensional) != 0;
    const void *block = src->decoding.block;
    return twoD ? static_cast<const tifsrc::TwoDState *>(block)->in.position()
                : static_cast<const tifsrc::OneDimensionalCodec::State *>(block)->in.position();
}

} // namespace

TEST(CcittBoundedWork, AOneByteStripCostsAboutAFillRowPerRow) {
    for (const Coding &c : kCodings)
        for (uint8_t onlyByte : {0x00, 0xFF, 0x01, 0x80, 0x5A})
            for (int32_t exact : {0, 1}) {
                const std::string what = std::string(c.name) + ", strip byte " + std::to_string(onlyByte) +
                                         (exact ? ", bit at a time" : "");
                const std::vector<uint8_t> file = tinyPage(c, onlyByte);
                ASSERT_LT(file.size(), 300u) << what;
                refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
                ASSERT_TRUE(doc.open()) << what;
                doc.source()->exactBits = exact;
                int32_t kind = 0;
                auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
                ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE) << what;
                const uint64_t reads = doc.stream().readCalls(), bytes = doc.stream().bytesDelivered();
                const refhost::DeliveredPage page = doc.takeRows(image, image->height + 1);
                EXPECT_TRUE(page.complete) << what;
                // The strip's byte came with the page selection: the rows
                // read nothing, and decode no more than one row's worth of
                // bits past it in all.
                EXPECT_EQ(doc.stream().readCalls(), reads) << what;
                EXPECT_EQ(doc.stream().bytesDelivered(), bytes) << what;
                EXPECT_LE(bitsTaken(doc.source()), 8 + 2 * 128 + 64) << what;
                doc.close();
                EXPECT_EQ(doc.problems(), "") << what;
            }
}
