// The mapping rules over every value they take, through the row decoder:
// every 16-bit sample value, rounded (RGB) or as its high byte (grey), in
// either byte order, and every pair of ink and black values of CMYK pages.
// The vector loops and their scalar tails both see them.
#include <gtest/gtest.h>

#include <vector>

#include "hand_source.h"
#include "page/samples.h"
#include "reference_host.h"
#include "tiff_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One uncompressed page of the given stored bytes, delivered under the accounting.
refhost::DeliveredPage deliver(char order, uint32_t width, uint32_t height, std::initializer_list<uint64_t> bits,
                               uint16_t samples, uint16_t photometric, const Bytes &stored) {
    fixture::Tiff tiff(order);
    const int strip = tiff.blob(stored);
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::SHORT, {width}).add(257, fixture::SHORT, {height}).add(258, fixture::SHORT, bits);
    d.add(262, fixture::SHORT, {photometric}).add(277, fixture::SHORT, {samples});
    d.stripOffsets({strip}).stripByteCounts({strip});
    std::string problems;
    const refhost::DeliveredDocument doc =
        refhost::deliverAll(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()), {}, {}, &problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(doc.pages.size(), 1u);
    return doc.pages.empty() ? refhost::DeliveredPage{} : doc.pages[0];
}

TEST(SampleRules, EverySixteenBitValue) {
    // 256 x 86 RGB pixels and 256 x 256 grey pixels hold every value (and then some).
    for (char order : {'I', 'M'})
        for (const bool rgb : {true, false}) {
            SCOPED_TRACE(testing::Message() << order << (rgb ? " RGB" : " grey"));
            const uint32_t width = 256, height = rgb ? 86 : 256, samples = rgb ? 3 : 1;
            Bytes stored;
            std::vector<uint32_t> values;
            for (uint32_t j = 0; j < width * height * samples; ++j) {
                const uint32_t v = (j * 7919) % 65536; // every value, in an order that mixes neighbours
                values.push_back(v);
                const uint8_t hi = uint8_t(v >> 8), lo = uint8_t(v);
                stored.insert(stored.end(), order == 'M' ? std::initializer_list<uint8_t>{hi, lo}
                                                         : std::initializer_list<uint8_t>{lo, hi});
            }
            const refhost::DeliveredPage page =
                deliver(order, width, height, {16}, uint16_t(samples), rgb ? 2 : 1, stored);
            ASSERT_EQ(page.pixels.size(), values.size());
            size_t wrong = 0;
            for (size_t j = 0; j < values.size(); ++j) {
                const uint32_t want = rgb ? (values[j] * 255 + 32767) / 65535 : values[j] >> 8;
                wrong += page.pixels[j] != want;
            }
            EXPECT_EQ(wrong, 0u);
        }
}

TEST(SampleRules, EveryInkAndBlackPair) {
    // Pixel (x, y): cyan x, magenta 255 - x, yellow x ^ 0x5A, black y.
    const uint32_t width = 256, height = 256;
    Bytes stored;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            stored.insert(stored.end(), {uint8_t(x), uint8_t(255 - x), uint8_t(x ^ 0x5A), uint8_t(y)});
    const refhost::DeliveredPage page = deliver('I', width, height, {8, 8, 8, 8}, 4, 5, stored);
    ASSERT_EQ(page.pixels.size(), size_t(width) * height * 3);
    size_t wrong = 0;
    for (size_t p = 0; p < size_t(width) * height; ++p)
        for (int c = 0; c < 3; ++c)
            wrong += page.pixels[3 * p + c] != (255 - stored[4 * p + c]) * (255 - stored[4 * p + 3]) / 255;
    EXPECT_EQ(wrong, 0u);
}

// 16-bit RGBA rows stored as horizontal differences (predictor 2, in the
// file's byte order): the sums come back before the samples are rounded and
// the alpha dropped, and the rows are never mapped from the window as stored.
TEST(SampleRules, PredictorUndoneBeforeTheMapping) {
    const int32_t width = 37, rows = 3, samples = 4;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::vector<uint32_t> values;
        Bytes stored;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < samples; ++c) {
                    const uint32_t v = (uint32_t(x) * 40503u + uint32_t(y) * 977u + uint32_t(c) * 16411u) % 65536u;
                    const uint32_t left = x == 0 ? 0 : values[values.size() - samples];
                    const uint32_t d = (v - left) & 0xFFFF;
                    values.push_back(v);
                    stored.insert(stored.end(), bigEndian ? std::initializer_list<uint8_t>{uint8_t(d >> 8), uint8_t(d)}
                                                          : std::initializer_list<uint8_t>{uint8_t(d), uint8_t(d >> 8)});
                }
        handsrc::HandSource h(stored, {{0, uint32_t(stored.size())}});
        handsrc::PageShape shape;
        shape.width = width;
        shape.height = rows;
        shape.bitsPerPixel = 24;
        shape.bitsPerSample = 16;
        shape.storedSamples = samples;
        shape.layout = tifsrc::PixelLayout::Rounded16;
        shape.horizontalPredictor = true;
        shape.bigEndian = bigEndian;
        ASSERT_TRUE(h.startPage(shape));
        std::vector<uint8_t> row;
        for (int32_t y = 0; y < rows; ++y) {
            ASSERT_EQ(h.row(row), y);
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    EXPECT_EQ(row[size_t(3 * x + c)], (values[size_t((y * width + x) * samples + c)] * 255 + 32767) / 65535)
                        << "row " << y << " pixel " << x << " sample " << c;
        }
        EXPECT_EQ(h.releaseAll(), "");
    }
}

} // namespace

// Mirrored rows of whole-byte pixels at every width up to past four vector
// blocks (both ends' blocks, the middle left over, and rows too short for
// any block): every pixel lands at its mirror place, its bytes in order.
TEST(SampleRules, MirroredRowsAtEveryWidth) {
    for (const int32_t bitsPerPixel : {8, 24})
        for (int32_t width = 1; width <= 80; ++width) {
            SCOPED_TRACE(testing::Message() << bitsPerPixel << " bits, width " << width);
            const int32_t bytes = width * bitsPerPixel / 8, pixelBytes = bitsPerPixel / 8;
            Bytes row(size_t(bytes) + 1, 0xEE); // the byte past the row stays
            for (int32_t i = 0; i < bytes; ++i) row[size_t(i)] = uint8_t(i * 37 + 11);
            Bytes want = row;
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < pixelBytes; ++c)
                    want[size_t((width - 1 - x) * pixelBytes + c)] = row[size_t(x * pixelBytes + c)];
            tifsrc::mirrorRow(row.data(), width, bitsPerPixel);
            EXPECT_EQ(row, want);
        }
}
