// The wider sample formats' own blocks and reads under faults: a
// floating-point page's first pass (strips and tiles), a 16-bit palette's
// ColorMap read at the page-image start, subsampled YCbCr in planes and in
// tiles.  Each allocation, seek and read of an unfaulted run is failed once;
// every run must end cleanly under the reference host's accounting and
// behave as the unfaulted run until the fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../fuzz/contract_walk.h"
#include "tiff_builder.h"

namespace {

using fixture::LONG;
using fixture::SHORT;

// Both layouts carry the same 256 floats, so only the storage differs: two strips of 8 rows, or
// four 8 by 8 tiles.
std::vector<uint8_t> floatPage(bool tiled) {
    fixture::Tiff tiff('I');
    std::vector<uint8_t> data(16 * 16 * 4);
    for (size_t i = 0; i < 256; ++i) {
        // The values climb from -5.5 to 30.5 and start again every 37 samples, so negative and
        // fractional ones occur and rows 16 wide do not repeat.
        const float f = float(i % 37) - 5.5f;
        // The copy keeps the host's byte order, which agrees with the 'I' given to the builder on
        // a little-endian host.
        std::memcpy(data.data() + 4 * i, &f, 4);
    }
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, SHORT, {16}).add(257, SHORT, {16}).add(258, SHORT, {32}).add(259, SHORT, {1});
    d.add(262, SHORT, {1}).add(339, SHORT, {3});
    if (!tiled) {
        // 512 bytes are 8 rows of 16 four-byte samples, which must agree with the 8 rows per strip
        // set below.
        const int a = tiff.blob(std::vector<uint8_t>(data.begin(), data.begin() + 512));
        const int b = tiff.blob(std::vector<uint8_t>(data.begin() + 512, data.end()));
        d.add(278, SHORT, {8}).stripOffsets({a, b}).stripByteCounts({a, b});
        return tiff.build();
    }
    std::vector<int> tiles;
    for (int t = 0; t < 4; ++t) {
        std::vector<uint8_t> tile(8 * 8 * 4);
        // Tiles go left to right, then down. For t = 3, y = 2 the source sample is (8 + 2) * 16 +
        // 8 = 168, byte 672, and the row lands at byte 64 of the tile.
        for (int y = 0; y < 8; ++y)
            std::memcpy(tile.data() + y * 32, data.data() + ((t / 2 * 8 + y) * 16 + t % 2 * 8) * 4, 32);
        tiles.push_back(tiff.blob(tile));
    }
    d.add(322, SHORT, {8}).add(323, SHORT, {8}).tileOffsets(tiles).tileByteCounts(tiles);
    return tiff.build();
}

std::vector<uint8_t> widePalettePage() {
    fixture::Tiff tiff('M');
    std::vector<uint8_t> data;
    // High byte first, to match 'M'. Index 2 gives 1994, stored as 07 CA; the largest, 63 * 997 =
    // 62811, still fits 16 bits.
    for (int i = 0; i < 64; ++i) data.insert(data.end(), {uint8_t(i * 997 >> 8), uint8_t(i * 997)});
    const int strip = tiff.blob(data);
    // A 16-bit index needs 65536 entries per colour, stored as three runs one after the other.
    std::vector<uint64_t> map(3 * 65536);
    // The multiplier is odd, so each run of 65536 entries takes every 16-bit value exactly once,
    // with neighbours far from equal.
    for (size_t i = 0; i < map.size(); ++i) map[i] = (i * 2654435761u) & 0xFFFF;
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, SHORT, {8}).add(257, SHORT, {8}).add(258, SHORT, {16}).add(259, SHORT, {1}).add(262, SHORT, {3});
    d.add(320, SHORT, map).stripOffsets({strip}).stripByteCounts({strip});
    return tiff.build();
}

// 8 by 8 YCbCr subsampled 2 by 2: in planes (one strip each), or in tiles of
// 8 by 4.
std::vector<uint8_t> subsampledPage(bool tiled) {
    fixture::Tiff tiff('I');
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, SHORT, {8}).add(257, SHORT, {8}).add(258, SHORT, {8, 8, 8}).add(259, SHORT, {1});
    d.add(262, SHORT, {6}).add(277, SHORT, {3}).add(530, SHORT, {2, 2});
    // The seed shifts the start (11, 22, 33), so swapped planes or tiles would not hold equal
    // bytes.
    auto bytes = [](size_t n, int seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 37 + seed * 11);
        return v;
    };
    if (tiled) {
        const int a = tiff.blob(bytes(2 * 4 * 6, 1)), b = tiff.blob(bytes(2 * 4 * 6, 2));
        d.add(322, SHORT, {16}).add(323, SHORT, {4}).tileOffsets({a, b}).tileByteCounts({a, b});
        return tiff.build();
    }
    // Halving both directions leaves 4 by 4 chroma samples, hence 16 bytes against 64 for luma.
    const int y = tiff.blob(bytes(64, 1)), cb = tiff.blob(bytes(16, 2)), cr = tiff.blob(bytes(16, 3));
    d.add(284, SHORT, {2}).stripOffsets({y, cb, cr}).stripByteCounts({y, cb, cr});
    return tiff.build();
}

// Empty only when the walk recorded neither errors nor problems, so one comparison checks both and
// prints whatever was found.
std::string errorsOf(const hostile::WalkResult &w) {
    std::string out;
    for (const std::string &e : w.errors) out += e + "\n";
    return out + w.problems;
}

TEST(SampleFormatFaults, EveryCallFailsOnceCleanly) {
    const std::vector<std::pair<const char *, std::vector<uint8_t>>> files = {
        {"floating point, first pass over strips", floatPage(false)},
        {"floating point, first pass over tiles", floatPage(true)},
        {"16-bit palette", widePalettePage()},
        {"subsampled YCbCr in planes", subsampledPage(false)},
        {"subsampled YCbCr in tiles", subsampledPage(true)},
    };
    for (const auto &[name, file] : files) {
        SCOPED_TRACE(name);
        hostile::WalkOptions options;
        options.gotoPages = {1};
        const hostile::WalkResult clean = hostile::walkContract(file, options);
        // The clean walk supplies the call counts and the behaviour to compare with, so the test
        // stops here if it is not sound.
        ASSERT_EQ(errorsOf(clean), "");
        ASSERT_TRUE(clean.opened);
        for (const hostile::PageRecord &p : clean.pages) EXPECT_TRUE(p.allRowsTaken);
        const struct {
            const char *axis;
            uint64_t count;
            // A pointer to member lets one loop set whichever plan field belongs to the axis.
            uint64_t refhost::FaultPlan::*field;
        } axes[] = {{"allocation", clean.allocationCalls, &refhost::FaultPlan::failAllocation},
                    {"seek", clean.seekCalls, &refhost::FaultPlan::failSeek},
                    {"read", clean.readCalls, &refhost::FaultPlan::failRead}};
        // k runs from 1 through the clean count, so the last call of each kind is failed too.
        for (const auto &axis : axes)
            for (uint64_t k = 1; k <= axis.count; ++k) {
                // A fresh copy for each k keeps the walk the same and leaves just one fault set.
                hostile::WalkOptions faultedOptions = options;
                faultedOptions.plan.*axis.field = k;
                const hostile::WalkResult faulted = hostile::walkContract(file, faultedOptions);
                // An expectation rather than an assertion, so the remaining faults still run after
                // a mismatch.
                EXPECT_EQ(errorsOf(faulted) + hostile::compareFaulted(clean, faulted, faultedOptions.plan), "")
                    << axis.axis << " " << k << " of " << axis.count;
            }
    }
}

} // namespace
