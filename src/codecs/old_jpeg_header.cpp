#include "codecs/old_jpeg_header.h"

namespace tifsrc {

namespace {

constexpr int32_t kQuantBytes = 64;
constexpr int32_t kCountBytes = 16;

// The table a component takes: its own, or the last one the entry holds.
int32_t tableOf(int32_t component, int32_t tables) { return component < tables ? component : tables - 1; }

// The values a Huffman table's 16 counts announce, or -1 when the bytes do
// not hold the counts.
int32_t huffmanValues(const uint8_t *table, int32_t bytes) {
    if (table == nullptr || bytes < kCountBytes) return -1;
    int32_t sum = 0;
    for (int32_t i = 0; i < kCountBytes; ++i) sum += table[i];
    return sum;
}

// A Huffman table libjpeg accepts: at least one code, at most 256, and the
// bytes hold every value.
bool huffmanUsable(const uint8_t *table, int32_t bytes) {
    const int32_t values = huffmanValues(table, bytes);
    return values > 0 && values <= kOldJpegMaxHuffmanValues && kCountBytes + values <= bytes;
}

// A DC table's values are the sizes of the differences: 15 at most.
bool dcUsable(const uint8_t *table, int32_t bytes) {
    if (!huffmanUsable(table, bytes)) return false;
    const int32_t values = huffmanValues(table, bytes);
    for (int32_t i = 0; i < values; ++i)
        if (table[kCountBytes + i] > 15) return false;
    return true;
}

bool quantUsable(const uint8_t *table, int32_t bytes) { return table != nullptr && bytes >= kQuantBytes; }

// Every component has a table in each entry, and each one it takes is usable.
template <typename Usable>
bool tablesUsable(const OldJpegTables &t, int32_t tables, const uint8_t *const *table, const int32_t *bytes,
                  Usable usable) {
    if (tables < 1 || tables > 4) return false;
    for (int32_t c = 0; c < t.components; ++c) {
        const int32_t k = tableOf(c, tables);
        if (!usable(table[k], bytes[k])) return false;
    }
    return true;
}

// Grey is never subsampled: its sampling is 1x1 whatever the entries say.
bool samplingUsable(const OldJpegTables &t) {
    const auto one = [](int32_t s) { return s == 1 || s == 2 || s == 4; };
    return t.components == 1 || (one(t.sampling[0]) && one(t.sampling[1]));
}

// The tables of an entry the components take: the first min(components, tables).
int32_t tablesWritten(const OldJpegTables &t, int32_t tables) { return t.components < tables ? t.components : tables; }

int32_t headerBytes(const OldJpegTables &t) {
    int32_t bytes = 2 + tablesWritten(t, t.qTables) * (4 + 1 + kQuantBytes);
    for (int32_t k = 0; k < tablesWritten(t, t.dcTables); ++k)
        bytes += 4 + 1 + kCountBytes + huffmanValues(t.dc[k], t.dcBytes[k]);
    for (int32_t k = 0; k < tablesWritten(t, t.acTables); ++k)
        bytes += 4 + 1 + kCountBytes + huffmanValues(t.ac[k], t.acBytes[k]);
    bytes += 4 + 6 + 3 * t.components;
    if (t.restartInterval > 0) bytes += 6;
    return bytes + 4 + 1 + 2 * t.components + 3;
}

// ---- Writing -------------------------------------------------------------

struct Out {
    uint8_t *at;
    void byte(int32_t v) { *at++ = uint8_t(v); }
    void word(int32_t v) {
        byte(v >> 8);
        byte(v);
    }
    void bytes(const uint8_t *from, int32_t n) {
        for (int32_t i = 0; i < n; ++i) byte(from[i]);
    }
    void marker(int32_t code, int32_t length) {
        word(0xFF00 | code);
        word(length);
    }
};

void writeQuant(Out &out, const OldJpegTables &t) {
    for (int32_t k = 0; k < tablesWritten(t, t.qTables); ++k) {
        out.marker(0xDB, 2 + 1 + kQuantBytes);
        out.byte(k); // 8-bit precision, table k
        out.bytes(t.q[k], kQuantBytes);
    }
}

void writeHuffman(Out &out, int32_t tableClass, int32_t tables, const uint8_t *const *table, const int32_t *bytes) {
    for (int32_t k = 0; k < tables; ++k) {
        const int32_t n = kCountBytes + huffmanValues(table[k], bytes[k]);
        out.marker(0xC4, 2 + 1 + n);
        out.byte(tableClass << 4 | k);
        out.bytes(table[k], n);
    }
}

void writeFrame(Out &out, const OldJpegTables &t) {
    out.marker(0xC0, 2 + 6 + 3 * t.components);
    out.byte(8);
    out.word(t.height);
    out.word(t.width);
    out.byte(t.components);
    for (int32_t c = 0; c < t.components; ++c) {
        out.byte(c + 1);
        out.byte(c == 0 && t.components > 1 ? t.sampling[0] << 4 | t.sampling[1] : 0x11);
        out.byte(tableOf(c, t.qTables));
    }
}

void writeScan(Out &out, const OldJpegTables &t) {
    out.marker(0xDA, 2 + 1 + 2 * t.components + 3);
    out.byte(t.components);
    for (int32_t c = 0; c < t.components; ++c) {
        out.byte(c + 1);
        out.byte(tableOf(c, t.dcTables) << 4 | tableOf(c, t.acTables));
    }
    out.byte(0);  // spectral selection 0 to 63: the whole block
    out.byte(63);
    out.byte(0);  // no successive approximation
}

} // namespace

OldJpegTablesFault oldJpegTablesFault(const OldJpegTables &t, int32_t capacity) {
    using F = OldJpegTablesFault;
    if (t.process != 1) return F::Process;
    if (t.components != 1 && t.components != 3) return F::Components;
    if (t.width < 1 || t.width > 65535 || t.height < 1 || t.height > 65535) return F::Size;
    if (!samplingUsable(t)) return F::Sampling;
    if (t.restartInterval < 0 || t.restartInterval > 65535) return F::Restart;
    if (!tablesUsable(t, t.qTables, t.q, t.qBytes, quantUsable)) return F::QTable;
    if (!tablesUsable(t, t.dcTables, t.dc, t.dcBytes, dcUsable)) return F::DcTable;
    if (!tablesUsable(t, t.acTables, t.ac, t.acBytes, huffmanUsable)) return F::AcTable;
    if (headerBytes(t) > capacity) return F::Capacity;
    return F::None;
}

int32_t writeOldJpegHeader(const OldJpegTables &t, uint8_t *out, int32_t capacity) {
    if (oldJpegTablesFault(t, capacity) != OldJpegTablesFault::None) return 0;
    Out o{out};
    o.word(0xFFD8);
    writeQuant(o, t);
    writeHuffman(o, 0, tablesWritten(t, t.dcTables), t.dc, t.dcBytes);
    writeHuffman(o, 1, tablesWritten(t, t.acTables), t.ac, t.acBytes);
    writeFrame(o, t);
    if (t.restartInterval > 0) {
        o.marker(0xDD, 4);
        o.word(t.restartInterval);
    }
    writeScan(o, t);
    return int32_t(o.at - out);
}

} // namespace tifsrc
