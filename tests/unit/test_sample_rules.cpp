// The mapping rules over every value they take, through the row decoder:
// every 16-bit sample value, rounded (RGB) or as its high byte (grey), in
// either byte order, and every pair of ink and black values of CMYK pages.
// The vector loops and their scalar tails both see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hand_source.h"
#include "page/predictor.h"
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

// The 16-bit sums straight on stored rows, against their definition (each
// sample plus the same sample a pixel before, modulo 2^16, in the file's byte
// order): one to five samples per pixel (the fixed loops and the general
// one), either order, rows cut inside a pixel and inside a sample.
TEST(SampleRules, PredictorSums16BitSamples) {
    for (const bool bigEndian : {false, true})
        for (int32_t samples = 1; samples <= 5; ++samples)
            for (const int32_t pixels : {1, 2, 7, 61})
                for (const int32_t cut : {0, 1, 3}) {
                    SCOPED_TRACE(testing::Message() << samples << " samples, " << pixels << " pixels, cut " << cut
                                                    << (bigEndian ? ", big-endian" : ""));
                    const int32_t stride = 2 * samples, bytes = std::max(pixels * stride - cut, 0);
                    Bytes row(size_t(pixels * stride));
                    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 151u + size_t(samples) * 29u + 7u);
                    Bytes want = row;
                    const int32_t hi = bigEndian ? 0 : 1, lo = 1 - hi;
                    for (int32_t i = stride; i + 1 < bytes; i += 2) {
                        const uint32_t sum = (uint32_t(want[size_t(i + hi)]) << 8 | want[size_t(i + lo)]) +
                                             (uint32_t(want[size_t(i - stride + hi)]) << 8 | want[size_t(i - stride + lo)]);
                        want[size_t(i + hi)] = uint8_t(sum >> 8);
                        want[size_t(i + lo)] = uint8_t(sum);
                    }
                    tifsrc::Predictor p;
                    p.stride = stride;
                    p.rowBytes = int32_t(row.size());
                    p.wideSamples = true;
                    p.bigEndian = bigEndian;
                    tifsrc::undoPredictor(p, row.data(), bytes);
                    EXPECT_EQ(row, want);
                }
}

} // namespace

// The scaling of integer depths at the edges of its steps, through the row
// decoder: 64-bit samples on either side of the half-way values (exact on
// 32-bit builds too), 24- and 32-bit ones, and every 12-bit value.
TEST(SampleRules, ScaledDepthsAtTheirSteps) {
    struct Case {
        int bits;
        uint64_t value;
        uint8_t scaled;
    };
    const uint64_t top = ~uint64_t(0);
    const Case cases[] = {
        {64, 0, 0}, {64, top, 255}, {64, (uint64_t(1) << 63) - 1, 127}, {64, uint64_t(1) << 63, 128},
        // The least value of each step k: ceil(((2^n - 1) k - (2^n - 1) / 2) / 255), and the one before.
        {64, 0x80808080808081u, 1}, {64, 0x80808080808080u, 0}, {64, 0xFF7F7F7F7F7F7F7Fu, 255},
        {64, 0xFF7F7F7F7F7F7F7Eu, 254}, {32, 0x7FFFFFFFu, 127}, {32, 0x80000000u, 128}, {32, 0x808081u, 1},
        {32, 0x808080u, 0}, {32, 0xFF7F7F7Fu, 255}, {32, 0xFF7F7F7Eu, 254}, {24, 0x8081u, 1}, {24, 0x8080u, 0},
        {24, 0x7FFFFFu, 127}, {24, 0x800000u, 128}, {24, 0xFF7F7Eu, 254}, {24, 0xFFFFFFu, 255},
    };
    for (const Case &c : cases)
        for (char order : {'I', 'M'}) {
            SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.value << ", " << order);
            Bytes stored;
            for (int b = 0; b < c.bits / 8; ++b) {
                const int shift = order == 'I' ? 8 * b : c.bits - 8 - 8 * b;
                stored.push_back(uint8_t(c.value >> shift));
            }
            const refhost::DeliveredPage page = deliver(order, 1, 1, {uint64_t(c.bits)}, 1, 1, stored);
            ASSERT_EQ(page.pixels.size(), 1u);
            EXPECT_EQ(page.pixels[0], c.scaled);
        }
    // Every 12-bit value, two to three bytes, most significant bit first.
    Bytes stored;
    for (uint32_t v = 0; v < 4096; v += 2) {
        const uint32_t w = v + 1;
        stored.insert(stored.end(), {uint8_t(v >> 4), uint8_t((v & 15) << 4 | w >> 8), uint8_t(w)});
    }
    const refhost::DeliveredPage page = deliver('I', 4096, 1, {12}, 1, 1, stored);
    ASSERT_EQ(page.pixels.size(), 4096u);
    for (uint32_t v = 0; v < 4096; ++v) ASSERT_EQ(page.pixels[v], (v * 255 + 2047) / 4095) << v;
}

// Mirrored rows of whole-byte pixels at every width up to past four vector
// blocks (both ends' blocks, the middle left over, and rows too short for
// any block), in place and copied into another row: every pixel lands at
// its mirror place, its bytes in order.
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
            Bytes copied(row.size(), 0xEE);
            tifsrc::mirroredCopy(row.data(), copied.data(), width, bitsPerPixel);
            EXPECT_EQ(copied, want);
            tifsrc::mirrorRow(row.data(), width, bitsPerPixel);
            EXPECT_EQ(row, want);
        }
}

namespace {

// (v * 255 + (2^n - 1) / 2) / (2^n - 1) for n of 1 to 64, by trying each
// result q on the 128-bit sum as two words (q (2^64 - 1) = (q - 1, -q)).
uint8_t scaledByTheRule(uint64_t v, int n) {
    if (n < 64) {
        const uint64_t m = (uint64_t(1) << n) - 1;
        return uint8_t(((v & m) * 255 + m / 2) / m);
    }
    const uint64_t low = v * 255 + ((uint64_t(1) << 63) - 1);
    uint64_t high = (v >> 56) - ((v << 8) < v ? 1 : 0); // v * 255 = v * 256 - v
    high += low < v * 255 ? 1 : 0;
    uint8_t q = 0;
    for (uint32_t t = 1; t < 256; ++t) {
        const uint64_t th = t - 1, tl = ~uint64_t(0) - t + 1;
        if (th < high || (th == high && tl <= low)) q = uint8_t(t);
    }
    return q;
}

} // namespace

// Every integer depth scaled, at every row length up to past three groups
// of eight samples and at longer ones, in either byte order, random values
// and values on either side of the steps' edges: the loops with a depth of
// their own, the vector loops, the bit-by-bit tails and the table of 1-, 2-
// and 4-bit samples all give the rule's value for each sample.
TEST(SampleRules, EveryDepthAtEveryRowLength) {
    uint32_t random = 12345;
    std::vector<int> depths;
    for (int n = 1; n <= 32; ++n)
        if (n != 8) depths.push_back(n);
    depths.push_back(64);
    for (int n : depths)
        for (uint32_t width : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 11u, 13u, 16u, 21u, 61u, 203u})
            for (char order : {'I', 'M'}) {
                SCOPED_TRACE(testing::Message() << n << " bits, width " << width << ", " << order);
                const size_t count = size_t(width) * 3;
                std::vector<uint64_t> values(count);
                for (uint64_t &v : values) {
                    random = random * 1664525u + 1013904223u;
                    const uint64_t r = uint64_t(random) << 32 | (random * 2654435761u);
                    v = n == 64 ? r : r & ((uint64_t(1) << n) - 1);
                    // Every fourth at the least value of a step k or the one before it.
                    const uint64_t m = (uint64_t(1) << n) - 1, k = r >> 56;
                    if (n <= 32 && k > 0 && (r >> 20 & 3) == 0) v = (m * k - m / 2 + 254) / 255 - (r >> 22 & 1);
                }
                Bytes stored;
                if (n % 8 == 0) {
                    for (uint64_t v : values)
                        for (int b = 0; b < n / 8; ++b) stored.push_back(uint8_t(v >> (order == 'I' ? 8 * b : n - 8 - 8 * b)));
                } else {
                    stored.assign((count * n + 7) / 8, 0);
                    for (size_t i = 0; i < count; ++i)
                        for (int b = 0; b < n; ++b)
                            if (values[i] >> (n - 1 - b) & 1) stored[(i * n + b) / 8] |= uint8_t(0x80 >> ((i * n + b) % 8));
                }
                const refhost::DeliveredPage page = deliver(order, width, 1, {uint64_t(n), uint64_t(n), uint64_t(n)}, 3, 2, stored);
                ASSERT_EQ(page.pixels.size(), count);
                for (size_t i = 0; i < count; ++i) ASSERT_EQ(page.pixels[i], scaledByTheRule(values[i], n)) << i;
            }
}
