// Generated pictures for the unit tests, the fault sweeps and the fuzzer's
// seed corpus (fuzz/make_seeds.sh has the unit tests write them): every
// compression the plug-in decodes, each pixel depth, several strips, several
// pages, both fill orders, bottom-up rows and the wrapped container.  The
// CCITT pages come from the reference host's test encoder
// (host/ccitt_encoder.h); the oracle tests check decoding against libtiff.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ccitt_encoder.h"
#include "tiff_builder.h"

namespace samples {

// ---- CCITT coding ----------------------------------------------------------

using Pixels = refhost::ccitt::Row; // one byte per pixel: 0 white, 1 black

// The code table is the encoder's own: always there.  Kept for the tests
// that ask whether it loaded.
struct RunCodes {
    bool loaded = true;
    static const RunCodes &get() {
        static const RunCodes codes;
        return codes;
    }
};

inline std::vector<uint8_t> codeMH(const std::vector<Pixels> &rows) { return refhost::ccitt::encodeMH(rows); }
inline std::vector<uint8_t> codeG3(const std::vector<Pixels> &rows, bool fillBits) {
    return refhost::ccitt::encodeG3(rows, fillBits);
}
inline std::vector<uint8_t> codeG4(const std::vector<Pixels> &rows) { return refhost::ccitt::encodeG4(rows); }
inline std::vector<uint8_t> codeG3TwoD(const std::vector<Pixels> &rows, bool fillBits, int k = 4) {
    return refhost::ccitt::encodeG3TwoD(rows, fillBits, k);
}

// ---- LZW coding ------------------------------------------------------------

// LZW codes (TIFF compression 5), each at the width a decoder reads it with:
// 9 bits after a Clear, one more when the decoder's next entry reaches 511,
// 1023 and 2047 (512, 1024 and 2048 in the old order), 12 at most.  Most
// significant bit first; the old order of very old encoders puts the least
// significant bit first.
class LzwWriter {
public:
    // The choice of order is fixed for the writer's life, because it changes both the bit packing
    // in put() and the points where width() grows.
    explicit LzwWriter(bool oldOrder = false) : old_(oldOrder) {}

    // The width is taken before made_ changes, since a decoder picks the width of a code from the
    // codes it has already read. A Clear is itself written at the old width and only then resets
    // the count; EndOfInformation makes no table entry and so is not counted.
    void code(uint32_t c) {
        put(c, width());
        if (c == 256) made_ = 0;
        else if (c != 257) ++made_;
    }
    void codes(std::initializer_list<uint32_t> list) {
        for (uint32_t c : list) code(c);
    }
    // The decoder's next entry when it reads the next code.
    int nextEntry() const { return 258 + (made_ > 0 ? made_ - 1 : 0); }
    // The first code after a Clear adds no entry, as the decoder has no earlier string to extend,
    // so nextEntry() lags the count by one. In the new order 254 codes after a Clear give 258 +
    // 253 = 511, so the 255th code is the first with 10 bits; in the old order the limit is 512
    // and the 256th code is the first.
    int width() const {
        const int early = old_ ? 0 : 1, next = nextEntry();
        return next >= 2048 - early ? 12 : next >= 1024 - early ? 11 : next >= 512 - early ? 10 : 9;
    }
    // Counts the bits written without the padding, so it can be up to 7 less than eight times the
    // size of bytes().
    size_t bitCount() const { return bits_; }
    // The bytes so far, the last one padded with 0 bits.
    std::vector<uint8_t> bytes() const { return out_; }

private:
    // A byte is appended only when its first bit is due, so out_ never ends in an unused byte. The
    // Clear code 256 in 9 bits becomes 0x80 0x00 in the new order, where its top bit goes first,
    // and 0x00 0x01 in the old order, where its top bit goes last and lands in the lowest bit of
    // the second byte.
    void put(uint32_t c, int n) {
        for (int i = 0; i < n; ++i, ++bits_) {
            if (bits_ % 8 == 0) out_.push_back(0);
            const bool bit = old_ ? (c >> i) & 1 : (c >> (n - 1 - i)) & 1;
            if (bit) out_.back() |= uint8_t(old_ ? 1 << (bits_ % 8) : 0x80 >> (bits_ % 8));
        }
    }
    // Put here once by the constructor and read by both width() and put(), which must agree on the
    // order.
    bool old_;
    int made_ = 0; // codes since the last Clear
    size_t bits_ = 0;
    std::vector<uint8_t> out_;
};

// The LZW code stream of `data`: Clear first, Clear again before the table
// would need 13-bit codes, EndOfInformation last.
inline std::vector<uint8_t> codeLzw(const std::vector<uint8_t> &data, bool oldOrder = false) {
    // The writer works out the code widths from the codes it is given, while this function keeps
    // only the string table. The two stay in step because both start again at 258 after each
    // Clear.
    LzwWriter w(oldOrder);
    std::map<uint32_t, uint32_t> table; // prefix code << 8 | byte -> code
    uint32_t next = 258;
    w.code(256);
    // Empty input has no first byte to start a string with, so the stream is just Clear and
    // EndOfInformation: 18 bits in three bytes.
    if (data.empty()) {
        w.code(257);
        return w.bytes();
    }
    // The code of the longest string matched so far. Codes below 256 stand for single bytes, so
    // the first byte is its own code and needs no table entry.
    uint32_t string = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
        // Codes stay below 4096, so the key fits in 20 bits and two different pairs never share
        // one. For code 65 followed by byte 66 the key is 65 * 256 + 66 = 16706.
        const auto found = table.find(string << 8 | data[i]);
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        // The string ends here because string plus this byte is not in the table. Its code goes
        // out, and the longer string gets the next number for later matches.
        w.code(string);
        table[string << 8 | data[i]] = next++;
        // The last number given out is then 4093, so codes never outgrow 12 bits. The Clear
        // directly follows the code of the finished string, and the next string starts as a single
        // byte below, so no code from the cleared table is used after it.
        if (next == 4094) {
            w.code(256);
            table.clear();
            next = 258;
        }
        string = data[i];
    }
    // The loop writes a code only when a match fails, so the last string is still pending here,
    // even for input of a single byte.
    w.code(string);
    w.code(257);
    return w.bytes();
}

// Rows of `rowBytes` as the horizontal predictor stores them: each byte less
// the byte `stride` before it in its row.
inline std::vector<uint8_t> differenced(const std::vector<uint8_t> &data, size_t rowBytes, size_t stride) {
    // Differences are read from data and written to the copy, so each one is taken against the
    // source byte and not against a difference already stored. With a stride of 1, the bytes 10,
    // 12, 11 become 10, 2, 255: the first stride bytes of a row stay as they are and the
    // subtraction wraps modulo 256.
    std::vector<uint8_t> out = data;
    // rowBytes is the loop's step and must be above 0. Bytes after the last full row are copied
    // unchanged.
    for (size_t row = 0; row + rowBytes <= data.size(); row += rowBytes)
        for (size_t i = stride; i < rowBytes; ++i) out[row + i] = uint8_t(data[row + i] - data[row + i - stride]);
    return out;
}

// ---- Pictures --------------------------------------------------------------

// A bi-level picture with long runs, short runs and rows that begin black.
inline std::vector<Pixels> bilevel(int width, int height, int seed = 0) {
    // Everything starts white, and the loop below sets each pixel from its position and seed
    // alone, so the same arguments give the same picture every time.
    std::vector<Pixels> rows(size_t(height), Pixels(size_t(width), 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Distances are taken from the middle of the page. The disc has a radius of a third of
            // the height and is hatched: along a row, three pixels in twelve are black, which
            // gives the short runs.
            int dx = x - width / 2, dy = y - height / 2;
            bool disc = dx * dx + dy * dy < (height * height) / 9 && (x / 3 + y + seed) % 4 == 0;
            // Two full rows in every eleven are black (rows 0 and 1 with seed 0), and so is every
            // 23rd column from column 5. The last term makes every third row begin black, so a run
            // coder has to open those rows with a white run of length 0.
            bool rule = (y + seed) % 11 < 2 || x % 23 == 5 || (x == 0 && y % 3 == 0);
            rows[size_t(y)][size_t(x)] = uint8_t(disc || rule);
        }
    return rows;
}

// 1-bit rows packed, black = 1 bits.
inline std::vector<uint8_t> packBilevel(const std::vector<Pixels> &rows) {
    std::vector<uint8_t> out;
    for (const Pixels &row : rows) {
        // Each row starts on a fresh byte, as TIFF wants. A row of 13 pixels takes 2 bytes, and
        // the 3 spare low bits stay 0 from the resize.
        size_t n = (row.size() + 7) / 8;
        size_t base = out.size();
        out.resize(base + n, 0);
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x]) out[base + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    return out;
}

// Samples of bitsPerPixel (4, 8 or 24) packed row by row.
inline std::vector<uint8_t> samplesOf(int width, int height, int bitsPerPixel, int seed = 0) {
    // The pattern is laid down by bytes, not by samples, so the depth matters only for this size,
    // and the other depths that layoutFile and tiledFile pass work the same way. Where a row does
    // not fill its last byte, the spare bits carry pattern too: 21 pixels of 4 bits take 11 bytes,
    // with 4 bits to spare.
    const int rowBytes = (width * bitsPerPixel + 7) / 8;
    std::vector<uint8_t> out(size_t(rowBytes) * size_t(height));
    // Blocks of nine bytes alternate, one constant and two changing, and the order shifts with the
    // row. In row 0 bytes 0 to 8 are 0x40, while bytes 9 to 26 grow by 31 each, modulo 256. The
    // seed changes only the literal blocks.
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < rowBytes; ++i) {
            // Runs of equal bytes and literal stretches, for PackBits.
            uint8_t v = (i / 9 + y) % 3 == 0 ? uint8_t(0x40 + y % 7) : uint8_t(i * 31 + y * 17 + seed);
            out[size_t(y) * size_t(rowBytes) + size_t(i)] = v;
        }
    return out;
}

// Cuts uncoded rows into strips, the last one shorter when the rows do not divide evenly: 10 rows
// at 4 to a strip give strips of 4, 4 and 2 rows. Both rowBytes and rowsPerStrip must be above 0,
// or the step would be 0 and the loop would not end.
inline std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t> &data, size_t rowBytes, int rowsPerStrip) {
    std::vector<std::vector<uint8_t>> strips;
    size_t step = rowBytes * size_t(rowsPerStrip);
    for (size_t at = 0; at < data.size(); at += step)
        strips.emplace_back(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(std::min(data.size(), at + step)));
    return strips;
}

// The same cut as split(), but on unpacked pixel rows. It is done before coding, so that every
// CCITT strip is coded on its own and does not depend on the rows of the strip before it.
inline std::vector<std::vector<Pixels>> splitRows(const std::vector<Pixels> &rows, int rowsPerStrip) {
    std::vector<std::vector<Pixels>> strips;
    for (size_t at = 0; at < rows.size(); at += size_t(rowsPerStrip))
        strips.emplace_back(rows.begin() + std::ptrdiff_t(at), rows.begin() + std::ptrdiff_t(std::min(rows.size(), at + size_t(rowsPerStrip))));
    return strips;
}

// Mirrors the bits of a byte: 0x01 becomes 0x80 and 0x16 becomes 0x68. Doing it twice gives the
// byte back.
inline uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

// Some values share a compression number and differ elsewhere: the four G3 values in the coding
// options entry (T4Options), and LzwPredictor from Lzw in the predictor entry. Deflate and
// OldDeflate hold the same kind of stream under two numbers.
enum class Coding { Raw, PackBits, MH, G3, G3Fill, G3TwoD, G3TwoDFill, G4, Deflate, OldDeflate, Lzw, LzwPredictor };

inline uint16_t compressionOf(Coding c) {
    // There is no default case, so a compiler that checks switches can point out a new Coding that
    // has no number yet. The return after the switch is reached only by a value outside the enum.
    switch (c) {
    case Coding::Raw: return 1;
    case Coding::PackBits: return 32773;
    case Coding::MH: return 2;
    case Coding::G3:
    case Coding::G3Fill:
    case Coding::G3TwoD:
    case Coding::G3TwoDFill: return 3;
    case Coding::G4: return 4;
    case Coding::Deflate: return 8;
    case Coding::OldDeflate: return 32946;
    case Coding::Lzw:
    case Coding::LzwPredictor: return 5;
    }
    return 1;
}

struct PageDesign {
    // Depth is counted per pixel here: 24 stands for three samples of 8 bits. The CCITT codings
    // need a depth of 1, and LzwPredictor needs 8 or 24.
    int width = 40, height = 24, bitsPerPixel = 1;
    Coding coding = Coding::Raw;
    int rowsPerStrip = 0; // 0: one strip
    // Used only when the page is neither 24-bit nor has a colormap; addPage sets 2 or 3 for those.
    // The default 0 means that 0 is white, which matches the black = 1 bits of packBilevel.
    uint16_t photometric = 0;
    bool colormap = false;
    uint16_t fillOrder = 0, orientation = 0;
    int seed = 0;
};

// Adds one page to a file under construction.
inline void addPage(fixture::Tiff &tiff, const PageDesign &d) {
    fixture::PageSpec layout;
    layout.width = uint32_t(d.width);
    layout.height = uint32_t(d.height);
    layout.bitsPerSample = uint16_t(d.bitsPerPixel == 24 ? 8 : d.bitsPerPixel);
    layout.samples = uint16_t(d.bitsPerPixel == 24 ? 3 : 1);
    layout.photometric = d.bitsPerPixel == 24 ? 2 : d.colormap ? 3 : d.photometric;
    layout.compression = compressionOf(d.coding);
    // The strips are always cut with this value, but the layout's rowsPerStrip is set only when
    // the design names one. With 0 the page is a single strip of all its rows.
    const int rowsPerStrip = d.rowsPerStrip > 0 ? d.rowsPerStrip : d.height;
    if (d.rowsPerStrip > 0) layout.rowsPerStrip = uint32_t(d.rowsPerStrip);
    layout.fillOrder = d.fillOrder;
    layout.orientation = d.orientation;
    // In the T4Options entry bit 0 stands for two-dimensional coding and bit 2 for fill bits
    // before the end-of-line codes, so two-dimensional coding with fill is 1 + 4 = 5.
    if (d.coding == Coding::G3) layout.t4Options = 0;
    if (d.coding == Coding::G3Fill) layout.t4Options = 4;
    if (d.coding == Coding::G3TwoD) layout.t4Options = 1;
    if (d.coding == Coding::G3TwoDFill) layout.t4Options = 5;
    // TIFF lists all the red values, then all the green, then all the blue, so the channel is the
    // outer loop. The mask keeps a value in 16 bits: at 4 bits, the last blue entry is 15 * 4099 +
    // 40000 = 101485, stored as 35949.
    if (d.colormap) {
        int n = 1 << d.bitsPerPixel;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i) layout.colormap.push_back(uint16_t((i * 4099 + c * 20000) & 0xFFFF));
    }
    const bool deflate = d.coding == Coding::Deflate || d.coding == Coding::OldDeflate;
    const bool lzw = d.coding == Coding::Lzw || d.coding == Coding::LzwPredictor;
    if (d.coding == Coding::LzwPredictor) layout.predictor = 2;
    // Only the CCITT codings take this branch, as their encoders want rows of one byte per pixel.
    // All others work on packed bytes in the branch below.
    if (d.bitsPerPixel == 1 && d.coding != Coding::Raw && d.coding != Coding::PackBits && !deflate && !lzw) {
        for (const auto &strip : splitRows(bilevel(d.width, d.height, d.seed), rowsPerStrip)) {
            switch (d.coding) {
            case Coding::MH: layout.strips.push_back(codeMH(strip)); break;
            case Coding::G3: layout.strips.push_back(codeG3(strip, false)); break;
            case Coding::G3Fill: layout.strips.push_back(codeG3(strip, true)); break;
            case Coding::G3TwoD: layout.strips.push_back(codeG3TwoD(strip, false)); break;
            case Coding::G3TwoDFill: layout.strips.push_back(codeG3TwoD(strip, true)); break;
            // G4 is the one coding left for this case, since the condition above shuts out the
            // byte codings.
            default: layout.strips.push_back(codeG4(strip)); break;
            }
        }
    } else {
        const size_t rowBytes = size_t(d.width * d.bitsPerPixel + 7) / 8;
        std::vector<uint8_t> data = d.bitsPerPixel == 1 ? packBilevel(bilevel(d.width, d.height, d.seed))
                                                        : samplesOf(d.width, d.height, d.bitsPerPixel, d.seed);
        for (auto &strip : split(data, rowBytes, rowsPerStrip)) {
            // Differences are taken within one strip, before the LZW coding, against the same
            // sample of the pixel to the left: 3 bytes back for 24 bits, 1 byte back for 8. Below
            // 8 bits the stride would be 0.
            if (d.coding == Coding::LzwPredictor) strip = differenced(strip, rowBytes, size_t(d.bitsPerPixel / 8));
            layout.strips.push_back(d.coding == Coding::PackBits ? fixture::packBits(strip, rowBytes)
                                    : deflate                    ? fixture::zlibStream(strip)
                                    : lzw                        ? codeLzw(strip)
                                                                 : strip);
        }
    }
    // Fill order concerns the stored bytes, so the bits are turned last, after any coding, and for
    // every compression alike, Deflate included. Turning them before coding would change the
    // picture instead.
    if (d.fillOrder == 2)
        for (auto &strip : layout.strips)
            for (uint8_t &b : strip) b = reversed(b);
    fixture::addPage(tiff, layout);
}

inline std::vector<uint8_t> file(const std::vector<PageDesign> &pages, char byteOrder = 'I', bool wrapped = false) {
    fixture::Tiff tiff(byteOrder);
    if (wrapped) tiff.wrapped();
    // Pages go in as listed, so the order of the designs is the order of the pages. The type of p
    // picks the addPage above rather than the one in fixture.
    for (const PageDesign &p : pages) addPage(tiff, p);
    return tiff.build();
}

struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A page of the layouts mapped onto delivered pixels: samples of any depth,
// CMYK, separate planes (each plane's strips after the previous plane's),
// any orientation.
struct LayoutDesign {
    // Here bits counts one sample, unlike bitsPerPixel in PageDesign, so RGBA at 16 bits is bits
    // 16 with samples 4.
    int width = 23, height = 11, bits = 16, samples = 1;
    uint16_t photometric = 1, planar = 1, orientation = 0;
    Coding coding = Coding::Raw;
    // Must be above 0: it goes straight to split(), and 0 does not stand for a single strip as it
    // does in PageDesign.
    int rowsPerStrip = 4;
};

// The page entries a layout's or a tiled design's picture shares.
template <class Design>
fixture::PageSpec pictureSpec(const Design &d) {
    // Works for any design type with these field names. Strips or tiles, planes, orientation and
    // the coding options are left to the caller, which must add them before the page goes into the
    // file.
    fixture::PageSpec page;
    page.width = uint32_t(d.width);
    page.height = uint32_t(d.height);
    page.bitsPerSample = uint16_t(d.bits);
    page.samples = uint16_t(d.samples);
    page.photometric = d.photometric;
    page.compression = compressionOf(d.coding);
    return page;
}

// Strips are coded here only for PackBits; any other coding would leave them raw under its own
// compression number, so a design should use Raw or PackBits.
inline std::vector<uint8_t> layoutFile(const LayoutDesign &d, char byteOrder = 'I') {
    fixture::Tiff tiff(byteOrder);
    fixture::PageSpec page = pictureSpec(d);
    page.rowsPerStrip = uint32_t(d.rowsPerStrip);
    page.orientation = d.orientation;
    // With planar 2 each sample becomes a plane of its own and a stored pixel is a single sample;
    // otherwise one plane holds whole pixels. Four samples of 16 bits give 64 bits a pixel in one
    // plane, so 23 pixels take 184 bytes, while three planes of 8 bits take 23 bytes a row each.
    const int planes = d.planar == 2 ? d.samples : 1;
    const int pixelBits = d.bits * (d.samples / planes);
    const size_t rowBytes = size_t(d.width * pixelBits + 7) / 8;
    // The seed moves by 5 from plane to plane, so the literal stretches differ between planes and
    // a reader that mixes planes up gives a different picture.
    for (int plane = 0; plane < planes; ++plane)
        for (auto &strip : split(samplesOf(d.width, d.height, pixelBits, plane * 5), rowBytes, d.rowsPerStrip))
            page.strips.push_back(d.coding == Coding::PackBits ? fixture::packBits(strip, rowBytes) : strip);
    // The bound reads as 3 << bits, three channels of 2^bits entries each: 12 entries for 2-bit
    // samples.
    if (d.photometric == 3)
        for (int i = 0; i < 3 << d.bits; ++i) page.colormap.push_back(uint16_t(i * 5227));
    // The directory is kept by reference so that entries PageSpec is not given here can still be
    // added before build(). Tag 284 (PlanarConfiguration) is left out at 1, its default in TIFF,
    // and tag 332 (InkSet) with value 1 says CMYK.
    fixture::Directory &dir = fixture::addPage(tiff, page);
    if (d.planar != 1) dir.add(284, fixture::SHORT, {d.planar});
    if (d.photometric == 5) dir.add(332, fixture::SHORT, {1});
    return tiff.build();
}

// A tiled page: the picture's rows cut into tiles, each coded on its own.
struct TiledDesign {
    int width = 45, height = 30, bits = 8, samples = 1;
    uint16_t photometric = 1, planar = 1;
    Coding coding = Coding::Raw;
    int tileWidth = 16, tileLength = 16;
};

// Byte codings return from the first switch; what falls through is CCITT and must be a 1-bit tile.
// rowBytes is the length of a whole tile row, spare bits included.
inline std::vector<uint8_t> codeTile(const TiledDesign &d, const std::vector<uint8_t> &tile, size_t rowBytes) {
    switch (d.coding) {
    case Coding::Raw: return tile;
    case Coding::PackBits: return fixture::packBits(tile, rowBytes);
    case Coding::Deflate: return fixture::zlibStream(tile);
    case Coding::Lzw: return codeLzw(tile);
    // The stride spans all samples of a pixel, 3 bytes for 8-bit RGB, so it fits pages whose
    // samples are stored together, not in planes.
    case Coding::LzwPredictor: return codeLzw(differenced(tile, rowBytes, size_t(d.bits / 8) * size_t(d.samples)));
    default: break;
    }
    std::vector<Pixels> rows;
    // Unpacks the bits to one byte per pixel, highest bit first: pixel 9 is bit 6 of byte 1. Only
    // tileWidth pixels are taken, so for a tile 20 wide the last 4 of its 24 bits never reach the
    // encoder.
    for (size_t at = 0; at < tile.size(); at += rowBytes) {
        Pixels row(size_t(d.tileWidth));
        for (int x = 0; x < d.tileWidth; ++x) row[size_t(x)] = (tile[at + size_t(x) / 8] >> (7 - x % 8)) & 1;
        rows.push_back(row);
    }
    switch (d.coding) {
    case Coding::MH: return codeMH(rows);
    case Coding::G4: return codeG4(rows);
    case Coding::G3TwoD: case Coding::G3TwoDFill: return codeG3TwoD(rows, d.coding == Coding::G3TwoDFill);
    default: return codeG3(rows, d.coding == Coding::G3Fill);
    }
}

inline std::vector<uint8_t> tiledFile(const TiledDesign &d, char byteOrder = 'I') {
    fixture::Tiff tiff(byteOrder);
    fixture::PageSpec page = pictureSpec(d);
    page.tileWidth = uint32_t(d.tileWidth);
    page.tileLength = uint32_t(d.tileLength);
    if (d.coding == Coding::G3Fill) page.t4Options = 4;
    if (d.coding == Coding::G3TwoD) page.t4Options = 1;
    if (d.coding == Coding::G3TwoDFill) page.t4Options = 5;
    if (d.coding == Coding::LzwPredictor) page.predictor = 2;
    const int planes = d.planar == 2 ? d.samples : 1;
    const int pixelBits = d.bits * (d.samples / planes);
    // A tile row is rounded up to whole bytes by itself: 10 pixels of 1 bit take 2 bytes.
    const size_t tileRowBytes = (size_t(d.tileWidth) * size_t(pixelBits) + 7) / 8;
    // All tiles of one plane come before those of the next, the order TIFF sets for separate
    // planes. The tiles go into page.strips, the same list that strips use.
    for (int plane = 0; plane < planes; ++plane) {
        const std::vector<uint8_t> rows = d.bits == 1 ? packBilevel(bilevel(d.width, d.height, plane))
                                                      : samplesOf(d.width, d.height, pixelBits, plane * 5);
        for (const auto &tile : fixture::tilesOf(rows, page.width, page.height, uint32_t(pixelBits), page.tileWidth,
                                                 page.tileLength))
            page.strips.push_back(codeTile(d, tile, tileRowBytes));
    }
    fixture::Directory &dir = fixture::addPage(tiff, page);
    if (d.planar != 1) dir.add(284, fixture::SHORT, {d.planar});
    return tiff.build();
}

// The generated set: each compression and depth, several strips and pages.
inline std::vector<Sample> generated() {
    // Shortens the table below. Fields it does not take, such as photometric, orientation and fill
    // order, are set on the returned design before the page is made.
    auto page = [](int w, int h, int bpp, Coding c, int rps = 0) {
        PageDesign d;
        d.width = w;
        d.height = h;
        d.bitsPerPixel = bpp;
        d.coding = c;
        d.rowsPerStrip = rps;
        return d;
    };
    std::vector<Sample> out;
    out.push_back({"raw_1bit_strips", file({page(13, 10, 1, Coding::Raw, 4)})});
    PageDesign palette4 = page(21, 9, 4, Coding::Raw, 4);
    palette4.colormap = true;
    out.push_back({"raw_4bit_palette", file({palette4}, 'M')});
    PageDesign grey = page(30, 12, 8, Coding::Raw, 5);
    // Photometric 1 makes 0 black, and orientation 4 says that the first stored row is the bottom
    // of the picture.
    grey.photometric = 1;
    grey.orientation = 4;
    out.push_back({"raw_8bit_bottom_up", file({grey})});
    out.push_back({"raw_rgb", file({page(17, 8, 24, Coding::Raw, 3)}, 'M')});
    out.push_back({"packbits_8bit_strips", file({page(50, 20, 8, Coding::PackBits, 6)})});
    PageDesign reversedBits = page(35, 14, 1, Coding::PackBits, 5);
    reversedBits.fillOrder = 2;
    out.push_back({"packbits_1bit_fill_order_2", file({reversedBits})});
    out.push_back({"mh_strips", file({page(64, 30, 1, Coding::MH, 8)})});
    out.push_back({"g3_eol", file({page(60, 20, 1, Coding::G3, 7)})});
    out.push_back({"g3_fill_bits", file({page(45, 16, 1, Coding::G3Fill)}, 'M')});
    out.push_back({"g3_two_dimensional", file({page(32, 10, 1, Coding::G3TwoD)})});
    PageDesign g3TwoDReversed = page(90, 20, 1, Coding::G3TwoDFill, 6);
    g3TwoDReversed.fillOrder = 2;
    out.push_back({"g3_two_dimensional_fill_bits_fill_order_2", file({g3TwoDReversed}, 'M')});
    out.push_back({"g4_strips", file({page(70, 33, 1, Coding::G4, 8)})});
    PageDesign g4Reversed = page(100, 12, 1, Coding::G4);
    g4Reversed.fillOrder = 2;
    out.push_back({"g4_fill_order_2", file({g4Reversed}, 'M')});
    PageDesign deflateGrey = page(50, 20, 8, Coding::Deflate, 6);
    deflateGrey.photometric = 1;
    out.push_back({"deflate_8bit_strips", file({deflateGrey})});
    PageDesign deflateReversed = page(35, 14, 1, Coding::OldDeflate, 5);
    deflateReversed.fillOrder = 2;
    out.push_back({"deflate_32946_1bit_fill_order_2", file({deflateReversed}, 'M')});
    out.push_back({"deflate_rgb", file({page(17, 8, 24, Coding::Deflate, 3)})});
    out.push_back({"lzw_1bit_strips", file({page(45, 16, 1, Coding::Lzw, 5)})});
    out.push_back({"lzw_predictor_rgb", file({page(19, 11, 24, Coding::LzwPredictor, 4)}, 'M')});
    PageDesign lzwGrey = page(33, 12, 8, Coding::LzwPredictor);
    lzwGrey.photometric = 1;
    lzwGrey.orientation = 4;
    out.push_back({"lzw_predictor_8bit_bottom_up", file({lzwGrey})});
    // Quarter turns: the turn block beside the codec's.
    PageDesign turnedGrey = page(29, 11, 8, Coding::Deflate, 5);
    turnedGrey.photometric = 1;
    // Orientations 5 to 8 exchange the sides, so these 29 x 11 stored pixels are shown as 11 wide
    // and 29 high.
    turnedGrey.orientation = 6;
    out.push_back({"deflate_8bit_turned", file({turnedGrey})});
    PageDesign turnedFax = page(70, 33, 1, Coding::G4, 8);
    turnedFax.orientation = 7;
    out.push_back({"g4_turned", file({turnedFax}, 'M')});
    out.push_back({"three_pages", file({page(13, 10, 1, Coding::Raw, 3), page(24, 9, 8, Coding::PackBits, 4),
                                        page(40, 18, 1, Coding::G4, 6)})});
    out.push_back({"wrapped_two_pages", file({page(16, 8, 1, Coding::MH), page(16, 8, 1, Coding::G4)}, 'I', true)});
    // One page more than the first directory table holds: the table grows.
    out.push_back({"sixty_five_pages", file(std::vector<PageDesign>(65, page(8, 2, 1, Coding::Raw)), 'M')});
    // The layouts mapped onto delivered pixels.
    auto layout = [](int bits, int samples, uint16_t photometric, uint16_t planar, Coding c, uint16_t orientation = 0) {
        LayoutDesign d;
        d.bits = bits;
        d.samples = samples;
        d.photometric = photometric;
        d.planar = planar;
        d.coding = c;
        d.orientation = orientation;
        return d;
    };
    out.push_back({"raw_grey16_mm", layoutFile(layout(16, 1, 1, 1, Coding::Raw), 'M')});
    out.push_back({"packbits_rgba16", layoutFile(layout(16, 4, 2, 1, Coding::PackBits))});
    out.push_back({"raw_palette2_mirrored", layoutFile(layout(2, 1, 3, 1, Coding::Raw, 2))});
    out.push_back({"packbits_cmyk", layoutFile(layout(8, 4, 5, 1, Coding::PackBits))});
    // With 11 rows at 4 to a strip, each of the three planes has 3 strips, 9 in all.
    out.push_back({"raw_rgb8_planes_half_turn", layoutFile(layout(8, 3, 2, 2, Coding::Raw, 3))});
    out.push_back({"packbits_rgb16_planes_mm", layoutFile(layout(16, 3, 2, 2, Coding::PackBits), 'M')});
    out.push_back({"raw_cmyk_planes", layoutFile(layout(8, 4, 5, 2, Coding::Raw))});
    // Tiled pages, cut at the right and the bottom: in bands, by tile
    // columns (a band taller than a window), tiles whose rows do not end on
    // a byte, separate planes.
    auto tiledPage = [](int w, int h, int bits, Coding c, int tw, int tl, uint16_t photometric = 1) {
        // Leaves samples at 1 and planar at 1, so the colour and plane designs below set them
        // afterwards. The 1-bit calls pass photometric 0 to keep black as 1 bits.
        TiledDesign d;
        d.width = w;
        d.height = h;
        d.bits = bits;
        d.coding = c;
        d.tileWidth = tw;
        d.tileLength = tl;
        d.photometric = photometric;
        return d;
    };
    out.push_back({"tiled_raw_1bit_10x6", tiledFile(tiledPage(23, 13, 1, Coding::Raw, 10, 6, 0))});
    out.push_back({"tiled_packbits_8bit_16x16", tiledFile(tiledPage(45, 30, 8, Coding::PackBits, 16, 16), 'M')});
    out.push_back({"tiled_g4_64x16", tiledFile(tiledPage(150, 40, 1, Coding::G4, 64, 16, 0))});
    out.push_back({"tiled_mh_20x9", tiledFile(tiledPage(70, 30, 1, Coding::MH, 20, 9, 0))});
    out.push_back({"tiled_g3_fill_32x32", tiledFile(tiledPage(70, 30, 1, Coding::G3Fill, 32, 32, 0))});
    out.push_back({"tiled_g3_2d_48x16", tiledFile(tiledPage(100, 40, 1, Coding::G3TwoD, 48, 16, 0))});
    out.push_back({"tiled_lzw_8bit_16x16", tiledFile(tiledPage(45, 30, 8, Coding::Lzw, 16, 16))});
    TiledDesign lzwRgb = tiledPage(40, 20, 8, Coding::LzwPredictor, 32, 16, 2);
    lzwRgb.samples = 3;
    out.push_back({"tiled_lzw_predictor_rgb_32x16", tiledFile(lzwRgb, 'M')});
    TiledDesign rgb = tiledPage(40, 20, 8, Coding::Deflate, 16, 32, 2);
    rgb.samples = 3;
    out.push_back({"tiled_deflate_rgb_16x32", tiledFile(rgb)});
    // Each tile is as tall as the page, so the 24-pixel width gives two tile columns in one band
    // of 1000 rows, the second column only half used.
    out.push_back({"tiled_packbits_by_columns", tiledFile(tiledPage(24, 1000, 8, Coding::PackBits, 16, 1000))});
    TiledDesign planes = tiledPage(30, 20, 8, Coding::PackBits, 16, 16, 2);
    planes.samples = 3;
    planes.planar = 2;
    out.push_back({"tiled_packbits_rgb_planes", tiledFile(planes)});
    // One tile column wider than the page, for mapped layouts.
    TiledDesign rgba16 = tiledPage(45, 20, 16, Coding::Raw, 48, 8, 2);
    rgba16.samples = 4;
    out.push_back({"tiled_one_column_rgba16", tiledFile(rgba16)});
    TiledDesign rgb16Planes = tiledPage(30, 12, 16, Coding::Deflate, 32, 12, 2);
    rgb16Planes.samples = 3;
    rgb16Planes.planar = 2;
    out.push_back({"tiled_one_column_rgb16_planes", tiledFile(rgb16Planes, 'M')});
    out.push_back({"tiled_one_column_grey2", tiledFile(tiledPage(21, 9, 2, Coding::PackBits, 32, 9))});
    return out;
}

} // namespace samples
