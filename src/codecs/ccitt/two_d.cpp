// The two-dimensional row coder's state, its set-up and strip start, the
// painting of a row from its changes and the reference line made from a
// delivered row.
#include "codecs/ccitt/two_d.h"

#include <cstring>

namespace tifsrc {

namespace {

// The state's header in its block, rounded so that the arrays behind it are aligned.
constexpr uint32_t kStateBytes = (sizeof(TwoDState) + 7) & ~7u;
// Entries of each change array beyond the row's width, and bytes of the row
// buffer beyond rowBytes.
constexpr int32_t kArraySlack = 256;
constexpr int32_t kRowBufSlack = 128;
// A strip starts against the all-white line: entry 0 = 0, entries 1 to this = width.
constexpr int32_t kWhiteLineEntries = 99;
// Widest page the state is made for: the arrays' byte counts stay far within 32 bits.
constexpr int32_t kMaxWidth = 1 << 28;

void startWhiteLine(int32_t *changes, int32_t width) {
    changes[0] = 0;
    for (int32_t i = 1; i <= kWhiteLineEntries; ++i) changes[i] = width;
}

// Sets the bits of pixels s to e - 1.
inline void setPixels(uint8_t *row, int32_t s, int32_t e) {
    const int32_t first = s >> 3, last = (e - 1) >> 3;
    const uint8_t head = uint8_t(0xFFu >> (s & 7));
    const uint8_t tail = uint8_t(0xFF00u >> (((e - 1) & 7) + 1));
    if (first == last) {
        row[first] |= uint8_t(head & tail);
        return;
    }
    row[first] |= head;
    const int32_t whole = last - first - 1;
    if (whole > 16)
        std::memset(row + first + 1, 0xFF, size_t(whole));
    else
        for (int32_t i = first + 1; i < last; ++i) row[i] = 0xFF;
    row[last] |= tail;
}

// Rows with this many changes or more are painted by parity, word by word.
constexpr int32_t kManyChanges = 16;

// Pixels 0 to end - 1 from non-decreasing changes cod[1..codPos], none past
// end: a pixel is black when an odd number of changes stand at or before it.
// Each change toggles its bit, then a prefix XOR runs through 64-bit words.
// Writes what memset and setPixels would (bits past end in the last byte
// 0); the whole words it uses lie in the row buffer's slack, and the bytes
// past the row's last one get back what they held.
inline void paintByParity(uint8_t *row, const int32_t *cod, int32_t codPos, int32_t end) {
    const int32_t bytes = (end + 7) >> 3;
    const int32_t words = (bytes + 7) >> 3;
    uint8_t after[8];
    std::memcpy(after, row + bytes, sizeof after);
    std::memset(row, 0, size_t(words) * 8);
    for (int32_t i = 1; i <= codPos; ++i) {
        const int32_t c = cod[i];
        if (c < end) row[c >> 3] ^= uint8_t(0x80u >> (c & 7));
    }
    uint64_t carry = 0;
    for (int32_t w = 0; w < words; ++w) {
        uint64_t x = loadBigEndian64(row + 8 * w);
        x ^= x >> 1;
        x ^= x >> 2;
        x ^= x >> 4;
        x ^= x >> 8;
        x ^= x >> 16;
        x ^= x >> 32;
        x ^= carry;
        carry = 0 - (x & 1);
        storeBigEndian64(row + 8 * w, x);
    }
    std::memcpy(row + bytes, after, sizeof after);
    if ((end & 7) != 0) row[bytes - 1] &= uint8_t(0xFF00u >> (end & 7));
}

// The bits past the end in the last byte: 1 only after a black run that
// wrote that byte whole (one that began on a byte boundary or in an earlier
// byte).  Runs of length 0 join their neighbours.
void paintPastEnd(uint8_t *row, const int32_t *cod, int32_t codPos, int32_t end) {
    if ((end & 7) == 0) return;
    int32_t j = codPos;
    auto startOf = [&](int32_t k) { return k == 0 ? 0 : (cod[k] < end ? cod[k] : end); };
    auto stopOf = [&](int32_t k) { return k == codPos ? end : (cod[k + 1] < end ? cod[k + 1] : end); };
    while (j > 0 && startOf(j) >= stopOf(j)) --j;
    while (j >= 2 && startOf(j - 1) >= stopOf(j - 1)) j -= 2;
    const int32_t from = startOf(j);
    if ((j & 1) != 0 && ((from & 7) == 0 || (from >> 3) != ((end - 1) >> 3))) row[end >> 3] |= uint8_t(0xFFu >> (end & 7));
}

} // namespace

int32_t DeferredPainter::paintChanges(uint8_t *row, int32_t room, const int32_t *cod, int32_t codPos, int32_t end) {
    const bool cut = end > room; // only past the width
    if (cut) end = room;
    if (end <= 0) return 0;
    if (!cut && codPos >= kManyChanges) {
        paintByParity(row, cod, codPos, end);
    } else if (!cut) {
        std::memset(row, 0, size_t((end + 7) >> 3));
        // The changes do not decrease and none lies past the end.
        int32_t i = 1;
        for (; i < codPos; i += 2)
            if (cod[i + 1] > cod[i]) setPixels(row, cod[i], cod[i + 1]);
        if (i == codPos && end > cod[i]) setPixels(row, cod[i], end);
    } else {
        std::memset(row, 0, size_t((end + 7) >> 3));
        for (int32_t i = 1; i <= codPos; i += 2) {
            const int32_t s = cod[i];
            if (s >= end) break;
            const int32_t e = i < codPos && cod[i + 1] < end ? cod[i + 1] : end;
            if (e > s) setPixels(row, s, e);
        }
    }
    paintPastEnd(row, cod, codPos, end);
    return end;
}

void paintPastTheWidth(TwoDState &g, int32_t *cod, int32_t codPos, int32_t pastEntry) {
    const int32_t width = g.width;
    // Only a vertical mode's a1, the last entry, lies past the width.
    if (cod[codPos] > width) cod[codPos] = width;
    // A black run that passed (it ends at an even entry) stays in the line
    // as a run of length 0 at its start, as libtiff codes the next row
    // against it; a white one ends at the width.
    if ((pastEntry & 1) == 0) cod[pastEntry] = cod[pastEntry - 1];
    // The runs before the dropped one: up to its start when it is white (an
    // odd entry ends a white run), and without the change that began it
    // when it is black.  Each black run is painted between its changes, cut
    // to the row; the bits past the width are 0.
    const int32_t kept = (pastEntry - 1) & ~1;
    std::memset(g.rowBuf, 0, size_t(g.rowBytes));
    for (int32_t i = 1; i < kept; i += 2) {
        const int32_t s = cod[i] < 0 ? 0 : cod[i];
        const int32_t e = cod[i + 1] > width ? width : cod[i + 1];
        if (e > s) setPixels(g.rowBuf, s, e);
    }
}

uint32_t twoDBlockBytes(const CodecSetup &setup) {
    const uint64_t entries = uint64_t(setup.pixels) + kArraySlack;
    const uint64_t bytes = kStateBytes + 2 * entries * 4 + uint64_t(setup.rowBytes) + kRowBufSlack;
    return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
}

bool setUpTwoD(TwoDState &g, const CodecSetup &setup) {
    const int32_t width = setup.pixels;
    if (width < 0 || width > kMaxWidth || setup.rowBytes < 0 || setup.rowBytes > kMaxWidth) return false;
    const int32_t entries = width + kArraySlack;
    uint8_t *const block = reinterpret_cast<uint8_t *>(&g);
    g = TwoDState{};
    g.width = width;
    g.rowBytes = setup.rowBytes;
    g.fill = setup.fill;
    g.path = setup.path;
    g.arrayEntries = entries;
    g.firstChanges = reinterpret_cast<int32_t *>(block + kStateBytes);
    g.secondChanges = g.firstChanges + entries;
    g.rowBuf = reinterpret_cast<uint8_t *>(g.secondChanges + entries);
    // Every entry starts as the all-white line and the buffer as a fill row,
    // so that nothing the host's allocator left can reach a row.
    g.firstChanges[0] = 0;
    g.secondChanges[0] = 0;
    for (int32_t i = 1; i < entries; ++i) {
        g.firstChanges[i] = width;
        g.secondChanges[i] = width;
    }
    std::memset(g.rowBuf, setup.fill, size_t(setup.rowBytes) + kRowBufSlack);
    return true;
}

void startTwoDStrip(TwoDState &g, StripWindow &window) {
    g.in.start(window);
    g.spent = false;
    g.pendingZeros = 0;
    startWhiteLine(g.firstChanges, g.width);
    startWhiteLine(g.secondChanges, g.width);
    g.firstIsRef = 1;
}

void fillTwoDRow(TwoDState &g) { std::memset(g.rowBuf, g.fill, size_t(g.rowBytes)); }

// Bound: one step per byte of the row and one per change.
void lineFromRow(TwoDState &g) {
    int32_t *cod = g.firstIsRef != 0 ? g.secondChanges : g.firstChanges;
    const uint8_t *row = g.rowBuf;
    const int32_t width = g.width; // 1-bit rows: within rowBytes
    int32_t n = 0;
    uint8_t colour = 0x00; // the colour of the pixels before x
    for (int32_t x = 0; x < width;) {
        const uint32_t differs = uint8_t((row[x >> 3] ^ colour) << (x & 7));
        if (differs == 0) {
            x = (x | 7) + 1;
            continue;
        }
        x += __builtin_clz(differs) - 24;
        if (x >= width) break;
        cod[++n] = x;
        colour = uint8_t(~colour);
    }
    cod[n + 1] = g.width;
    cod[n + 2] = g.width;
    cod[n + 3] = g.width;
    g.firstIsRef = g.firstIsRef != 0 ? 0 : 1;
}

} // namespace tifsrc
