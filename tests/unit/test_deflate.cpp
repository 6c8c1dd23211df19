// Deflate rows: zlib streams inflated across the window's edges and strip
// boundaries, streams that are damaged, cut, too long or followed by other
// bytes, hostile streams that make no rows, and the memory a page holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "../../fuzz/contract_walk.h"
#include "codecs/inflate_adler32.h"
#include "hand_source.h"
#include "tiff_builder.h"

using handsrc::HandSource;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kFill = 0xA5;

// A page of 8-bit rows whose strips are given coded: rowBytes pixels,
// `rows` rows of `rowsPerStrip`, the window `capacity` bytes.
struct DeflatePage {
    int32_t rowBytes = 40, rows = 12, rowsPerStrip = 0;
    int32_t capacity = tifsrc::kWindowData;
};

struct Decoded {
    std::vector<int32_t> results;
    std::vector<Bytes> rows;
    SrcReport report{};
    std::string problems;
};

Decoded decode(const std::vector<Bytes> &strips, const DeflatePage &page) {
    Bytes file;
    std::vector<handsrc::Strip> table;
    for (const Bytes &s : strips) {
        table.push_back({uint32_t(file.size()), uint32_t(s.size())});
        file.insert(file.end(), s.begin(), s.end());
    }
    Decoded d;
    HandSource h(file, table);
    h.window().capacity = page.capacity;
    d.report.size = sizeof d.report;
    h.src->report = &d.report;
    handsrc::PageShape shape;
    shape.width = page.rowBytes;
    shape.height = page.rows;
    shape.bitsPerPixel = 8;
    shape.rowsPerStrip = page.rowsPerStrip;
    shape.compression = tifsrc::Compression::AdobeDeflate;
    shape.fillByte = kFill;
    EXPECT_TRUE(h.startPage(shape));
    for (int32_t i = 0; i < page.rows; ++i) {
        Bytes row;
        d.results.push_back(h.row(row));
        d.rows.push_back(row);
    }
    h.src->report = nullptr;
    d.problems = h.releaseAll();
    return d;
}

// The page's rows, and its strips coded one zlib stream each.
Bytes rowsOf(const DeflatePage &page, uint32_t seed = 1) {
    return handsrc::pattern(size_t(page.rowBytes) * size_t(page.rows), seed);
}

std::vector<Bytes> codedStrips(const Bytes &data, const DeflatePage &page, int level = 6, size_t flushEvery = 0) {
    const int32_t perStrip = page.rowsPerStrip > 0 ? page.rowsPerStrip : page.rows;
    const size_t step = size_t(perStrip) * size_t(page.rowBytes);
    std::vector<Bytes> strips;
    for (size_t at = 0; at < data.size(); at += step) {
        const Bytes strip(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + step)));
        strips.push_back(fixture::zlibStream(strip, level, flushEvery));
    }
    return strips;
}

Bytes rowAt(const Bytes &data, const DeflatePage &page, int32_t r) {
    const auto first = data.begin() + long(r) * page.rowBytes;
    return Bytes(first, first + page.rowBytes);
}

void expectAllRows(const Decoded &d, const Bytes &data, const DeflatePage &page) {
    for (int32_t r = 0; r < page.rows; ++r) {
        EXPECT_EQ(d.results[size_t(r)], r);
        EXPECT_EQ(d.rows[size_t(r)], rowAt(data, page, r)) << "row " << r;
    }
    EXPECT_EQ(d.report.rowsLacking, 0);
    EXPECT_EQ(d.report.checksumErrors, 0);
    EXPECT_EQ(d.problems, "");
}

} // namespace

// Rows inflated ahead (short rows) and straight into the row (rows of 16 KiB
// and more), with the window's edge anywhere, strips of every size, stored
// blocks and empty blocks between the rows.
TEST(Deflate, RowsComeWholeAcrossWindowEdgesAndStrips) {
    struct Case {
        const char *what;
        DeflatePage page;
        int level;
        size_t flushEvery;
    };
    const Case cases[] = {
        {"short rows, one strip", {40, 12, 0, tifsrc::kWindowData}, 6, 0},
        {"short rows, strips of 5 rows, a window of 7 bytes", {40, 12, 5, 7}, 6, 0},
        {"a strip per row", {33, 9, 1, 5}, 9, 0},
        {"more rows than the rows inflated ahead", {3000, 14, 0, 1000}, 1, 0},
        {"rows of 20000 bytes, strips of 2 rows", {20000, 5, 2, 999}, 6, 0},
        {"stored blocks", {70000, 2, 0, 4096}, 0, 0},
        {"an empty block after every 7 bytes", {50, 10, 4, 64}, 6, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes data = rowsOf(c.page);
        expectAllRows(decode(codedStrips(data, c.page, c.level, c.flushEvery), c.page), data, c.page);
    }
}

// Damaged streams in the first of two strips: the rows the data holds, then
// fill rows (-1); the second strip is read whole whatever the first did.  A
// check value that does not match leaves the rows delivered and is counted.
TEST(Deflate, DamagedStreamsGiveTheRowsTheyHoldThenFill) {
    const DeflatePage page{40, 8, 4, 64};
    const Bytes data = rowsOf(page);
    const std::vector<Bytes> good = codedStrips(data, page, 6);
    const std::vector<Bytes> stored = codedStrips(data, page, 0);
    // Stored: 2 bytes of header and 5 of block header before the rows.
    auto cut = [](Bytes s, size_t n) { return Bytes(s.begin(), s.begin() + long(n)); };
    auto badCheck = [](Bytes s) {
        s.back() ^= 0x01;
        return s;
    };
    // A whole stream of the strip's first two rows only.
    const Bytes twoRows = fixture::zlibStream(Bytes(data.begin(), data.begin() + 2 * page.rowBytes));
    // A stream of six rows in a strip of four.
    const Bytes sixRows = fixture::zlibStream(Bytes(data.begin(), data.begin() + 6 * page.rowBytes));
    Bytes trailing = good[0];
    trailing.insert(trailing.end(), 100, 0x77);
    Bytes badHeader = good[0];
    badHeader[0] = 0x79;
    // Headers that check but that zlib refuses: a 64 KiB window, a preset dictionary.
    Bytes wideWindow = good[0];
    wideWindow[0] = 0x88;
    wideWindow[1] = 0x1C;
    Bytes dictionary = good[0];
    dictionary[1] = 0x20;

    struct Case {
        const char *what;
        Bytes first;
        int32_t whole;     // rows of the first strip delivered whole
        int32_t partBytes; // bytes of the next row that the data holds (0: none)
        int32_t checksumErrors;
    };
    const Case cases[] = {
        {"a bad header", badHeader, 0, 0, 0},
        {"a window of 64 KiB", wideWindow, 0, 0, 0},
        {"a preset dictionary", dictionary, 0, 0, 0},
        {"a bad check value, Huffman blocks", badCheck(good[0]), 4, 0, 1},
        {"a bad check value, a stored block", badCheck(stored[0]), 4, 0, 1},
        {"cut before the check value", cut(good[0], good[0].size() - 4), 4, 0, 0},
        {"cut inside row 2", cut(stored[0], 7 + 2 * 40 + 15), 2, 15, 0},
        {"cut inside the header", cut(good[0], 1), 0, 0, 0},
        {"empty", Bytes{}, 0, 0, 0},
        {"a stream that ends after two rows", twoRows, 2, 0, 0},
        {"a stream of more rows than the strip", sixRows, 4, 0, 0},
        {"bytes after the stream's end", trailing, 4, 0, 0},
    };
    // A window of one byte ends the input at every byte, the last row's too,
    // so that the check value is read after the rows.
    for (const Case &c : cases)
        for (const int32_t capacity : {64, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", a window of " << capacity);
            DeflatePage paged = page;
            paged.capacity = capacity;
            const Decoded d = decode({c.first, good[1]}, paged);
            for (int32_t r = 0; r < page.rows; ++r) {
                SCOPED_TRACE(r);
                Bytes want = rowAt(data, page, r);
                const bool lacking = r < 4 && r >= c.whole;
                if (lacking) std::fill(want.begin() + (r == c.whole ? c.partBytes : 0), want.end(), kFill);
                const bool missing = lacking && !(r == c.whole && c.partBytes > 0);
                EXPECT_EQ(d.results[size_t(r)], missing ? -1 : r);
                EXPECT_EQ(d.rows[size_t(r)], want);
            }
            EXPECT_EQ(d.report.rowsLacking, 4 - c.whole);
            EXPECT_EQ(d.report.checksumErrors, c.checksumErrors);
            EXPECT_EQ(d.problems, "");
        }
}

namespace {

// Deflate bits, least significant first within each byte.
struct DeflateBits {
    Bytes bytes;
    size_t used = 0;
    void put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i, ++used) {
            if (used % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(1u << (used % 8));
        }
    }
};

// A zlib header and then `blocks` times the block given, never a last one.
Bytes endless(const Bytes &block, size_t bytes) {
    Bytes out{0x78, 0x01};
    while (out.size() < bytes) out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes emptyFixedBlocks(size_t bytes) {
    DeflateBits b{{0x78, 0x01}, 16};
    while (b.bytes.size() < bytes) {
        b.put(0, 1); // not the last block
        b.put(1, 2); // fixed codes
        b.put(0, 7); // end of block
    }
    return b.bytes;
}

std::vector<uint8_t> deflateFile(const Bytes &strip, uint32_t width, uint32_t height, uint32_t rowsPerStrip) {
    fixture::PageSpec layout;
    layout.width = width;
    layout.height = height;
    layout.bitsPerSample = 8;
    layout.photometric = 1;
    layout.compression = 8;
    layout.rowsPerStrip = rowsPerStrip;
    for (uint32_t i = 0; i < (height + rowsPerStrip - 1) / rowsPerStrip; ++i) layout.strips.push_back(strip);
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, layout);
    return tiff.build();
}

} // namespace

// Streams that make no rows however much of them is read: every call stays
// within the walk's budget of stream bytes, and the page ends in fill rows.
// A stream of the largest ratio Deflate allows makes its rows without
// reading more than it needs.
TEST(Deflate, HostileStreamsCostBoundedWork) {
    struct Case {
        const char *what;
        Bytes strip;
    };
    const Case cases[] = {
        {"empty stored blocks", endless({0x00, 0x00, 0x00, 0xFF, 0xFF}, 400000)},
        {"empty fixed-code blocks", emptyFixedBlocks(400000)},
        {"garbage after a header", endless({0x5C, 0xA3, 0x11, 0xE9}, 400000)},
        {"zeros at the largest ratio", fixture::zlibStream(Bytes(8 << 20, 0), 9)},
    };
    for (const Case &c : cases)
        for (uint32_t width : {3u, 1728u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", width " << width);
            hostile::WalkOptions o;
            o.maxCallsPerPage = 1 << 20;
            o.maxPixelBytesPerPage = int64_t(1) << 30;
            const hostile::WalkResult w = hostile::walkContract(deflateFile(c.strip, width, 400, 100), o);
            for (const std::string &e : w.errors) ADD_FAILURE() << e;
            EXPECT_EQ(w.problems, "");
            ASSERT_EQ(w.pages.size(), 1u);
            EXPECT_TRUE(w.pages[0].allRowsTaken);
        }
}

// However large the strip, a Deflate page holds its window, the inflate
// back-end's state and 16 KiB of rows: within 65536 + 12 x width + 12 x
// entries + 48 KiB for zlib (its state and 32 KiB window), 88 KiB for ISA-L
// (its state, 32 KiB history twice over and its tables, in the codec's block).
TEST(Deflate, MemoryStaysWithinTheBoundWhateverTheStrip) {
    const uint32_t width = 2000, height = 1500;
    Bytes pixels(size_t(width) * height);
    uint32_t state = 7;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = uint8_t((i % width) / 8 + (state >> 29));
    }
    for (uint32_t rowsPerStrip : {height, 8u, 1u}) {
        SCOPED_TRACE(rowsPerStrip);
        fixture::PageSpec layout;
        layout.width = width;
        layout.height = height;
        layout.bitsPerSample = 8;
        layout.photometric = 1;
        layout.compression = 8;
        layout.rowsPerStrip = rowsPerStrip;
        for (uint32_t y = 0; y < height; y += rowsPerStrip) {
            const auto first = pixels.begin() + long(y) * width;
            layout.strips.push_back(fixture::zlibStream(Bytes(first, first + long(std::min(rowsPerStrip, height - y)) * width)));
        }
        fixture::Tiff tiff('I');
        fixture::Directory &dir = fixture::addPage(tiff, layout);
        const size_t inflater = TIFSRC_INFLATE_ISAL ? 88 * 1024 : 48 * 1024;
        const size_t limit = 65536 + 12 * width + 12 * dir.entries.size() + inflater;
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
        ASSERT_TRUE(doc.open());
        int32_t kind = 0;
        auto *image = reinterpret_cast<SrcImageObject *>(doc.nextObject(&kind));
        ASSERT_EQ(kind, SRC_OBJECT_PAGE_IMAGE);
        const refhost::DeliveredPage page = doc.takeRows(image, image->height);
        doc.close();
        EXPECT_EQ(doc.problems(), "");
        EXPECT_TRUE(page.complete);
        EXPECT_TRUE(page.pixels == pixels);
        EXPECT_LE(doc.services().peakBytes(), limit);
    }
}

#if TIFSRC_INFLATE_ISAL
// The ISA-L back-end's Adler-32 loops against zlib's: lengths about each
// 32-byte block and each run of blocks, starts off any alignment, bytes of
// 0xFF (the largest sums) and mixed, from first sums just below the base.
TEST(Deflate, AdlerLoopsMatchZlib) {
    Bytes bytes(3 * 32768 + 200);
    uint32_t state = 11;
    for (uint8_t &b : bytes) b = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    Bytes ones(bytes.size(), 0xFF);
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (Bytes *data : {&bytes, &ones})
        for (const uint32_t start : {1u, 0xFFF0FFF0u})
            for (const size_t length : {0, 1, 31, 32, 33, 5552, 5553, 32767, 32768, 32800, 3 * 32768 + 199})
                for (const size_t offset : {0, 1, 17}) {
                    SCOPED_TRACE(testing::Message() << length << " bytes at " << offset << " from " << start);
                    const uint8_t *p = data->data() + offset;
                    const uint32_t want = uint32_t(adler32(start, p, uInt(length)));
                    EXPECT_EQ(tifsrc::inflate::adler32Plain(start, p, length), want);
                    if (avx2) {
                        EXPECT_EQ(tifsrc::inflate::adler32Avx2(start, p, length), want);
                    }
                }
}
#endif
