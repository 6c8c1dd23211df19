// A small TIFF writer for tests: any entries, in any order, well formed or not.
//
//   fixture::Tiff tiff('M');                       // "MM" header; 'I' for "II"
//   int strip = tiff.blob({0x00, 0xFF});           // strip data, placed automatically
//   fixture::Directory &d = tiff.addDirectory();
//   d.add(256, fixture::SHORT, {16})               // ImageWidth
//    .add(257, fixture::LONG, {1})                 // ImageLength
//    .stripOffsets({strip})                        // tag 273 = the blob's offset
//    .stripByteCounts({strip});                    // tag 279 = the blob's size
//   d.add(258, fixture::SHORT, {1}).at(400);       // value forced to offset 400
//   d.add(262, fixture::SHORT, {0}).rawField(0xDEADBEEF); // value field as given
//   d.add(277, fixture::SHORT, {1, 1}).count(7);   // count field 7, two values written
//   tiff.addDirectory().nextToDirectory(0);        // a chain that loops back
//   std::vector<uint8_t> file = tiff.build();      // or tiff.build(20): cut after 20 bytes
//
//   auto page = fixture::simplePage(8, 2, 1, 1, 0, 1, {{0x0F, 0xF0}}); // a ready file
//   auto data = fixture::packBits(rows);           // PackBits-coded bytes
//   auto code = fixture::bits("0011 0101 1");      // MSB first, padded with 0 bits
//
// Layout: the header (8 bytes, or 88 for the wrapped container), then every
// blob without a fixed offset, then each directory followed by its values kept
// away from the entry.  Everything is placed on even offsets.  Items with a
// fixed offset are written there last, over whatever the automatic layout put
// there, so give them offsets beyond it (tiff.layoutEnd()).  Offsets count
// from the start of the stream, in the wrapped container too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace fixture {

enum Type : uint16_t {
    BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, SBYTE = 6, UNDEFINED = 7,
    SSHORT = 8, SLONG = 9, SRATIONAL = 10, FLOAT = 11, DOUBLE = 12, IFD = 13,
};
size_t typeSize(uint16_t type); // bytes of one value; 0 for an unknown type

// A value of an entry: a number, or the offset / size of a blob or the offset
// of a directory, resolved when the file is built.
struct Value {
    enum class Kind { Number, BlobOffset, BlobSize, DirectoryOffset } kind = Kind::Number;
    uint64_t number = 0; // the number, or the blob / directory index
};

struct Entry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;           // the count field
    std::vector<Value> values;    // RATIONAL: numerator and denominator for each value
    std::vector<uint8_t> bytes;   // instead of values: raw value bytes, written as given
    bool useBytes = false;
    enum class Place { Auto, Inline, Offset } place = Place::Auto;
    int64_t offset = -1;          // Place::Offset at this stream offset; -1 automatic
    bool raw = false;             // the value field is rawValue and nothing else is written
    uint32_t rawValue = 0;        // in the file's byte order
};

class Tiff;

class Directory {
public:
    // Numbers of the given type; the count is the number of values (halved for rationals).
    Directory &add(uint16_t tag, uint16_t type, std::initializer_list<uint64_t> values);
    Directory &add(uint16_t tag, uint16_t type, const std::vector<uint64_t> &values);
    Directory &ascii(uint16_t tag, const std::string &text);                        // with its terminating 0
    Directory &bytes(uint16_t tag, uint16_t type, const std::vector<uint8_t> &raw, uint32_t count); // raw value bytes
    Directory &rational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    Directory &stripOffsets(const std::vector<int> &blobs, uint16_t type = LONG);    // tag 273
    Directory &stripByteCounts(const std::vector<int> &blobs, uint16_t type = LONG); // tag 279
    Directory &tileOffsets(const std::vector<int> &blobs, uint16_t type = LONG);     // tag 324
    Directory &tileByteCounts(const std::vector<int> &blobs, uint16_t type = LONG);  // tag 325

    // Adjust the entry added last.
    Directory &count(uint32_t n);        // the count field, whatever was written
    Directory &inlineValue();            // keep the value in the entry (first 4 bytes)
    Directory &atOffset();               // place the value away from the entry, automatically
    Directory &at(uint32_t offset);      // place the value at this stream offset
    Directory &rawField(uint32_t field); // the 4-byte value field as given (in the file's byte order)
    Entry &last();

    Directory &sortEntries();                // by tag number (otherwise as added)
    Directory &entryCountField(uint32_t n);  // the stored entry count, whatever follows
    Directory &placeAt(uint32_t offset);     // this directory at a fixed stream offset
    Directory &nextOffset(uint32_t offset);  // next-directory field as given
    Directory &nextToDirectory(size_t index); // next-directory field names directory `index`

    std::vector<Entry> entries;

private:
    friend class Tiff;
    Directory() = default;
    bool sort_ = false;
    int64_t countField_ = -1;
    int64_t fixedOffset_ = -1;
    enum class Next { Chain, Raw, ToDirectory } next_ = Next::Chain;
    uint64_t nextValue_ = 0;
};

class Tiff {
public:
    explicit Tiff(char byteOrder = 'I');
    Tiff(const Tiff &) = delete;
    Tiff &operator=(const Tiff &) = delete;

    char byteOrder() const { return order_; }
    // The wrapped container: "QOLM VERSION" at 0, the inner header at 80 with
    // the marks "QZ" ('I') or "ZQ" ('M').
    Tiff &wrapped(bool on = true);
    Tiff &marks(const std::string &twoBytes);  // the header's byte-order marks as given
    Tiff &version(uint16_t v);                 // default 42
    Tiff &firstOffset(uint32_t offset);        // the header's directory offset as given (default: directory 0, or 0)

    // Strip data (or anything else) at an automatic or a fixed offset; returns its index.
    int blob(std::vector<uint8_t> bytes, int64_t offset = -1);
    Directory &addDirectory(); // appended to the chain
    Directory &directory(size_t index);

    std::vector<uint8_t> build(size_t cutAt = SIZE_MAX) const;
    uint32_t blobOffset(int blob) const;      // where build() puts it
    uint32_t directoryOffset(size_t index) const;
    uint32_t layoutEnd() const;               // end of the automatic layout

private:
    friend class Directory;
    struct Layout;
    Layout computeLayout() const;
    uint16_t headerSize() const { return wrapped_ ? 88 : 8; }

    char order_;
    bool wrapped_ = false;
    std::string marks_;
    uint16_t version_ = 42;
    int64_t firstOffset_ = -1;
    struct Blob {
        std::vector<uint8_t> bytes;
        int64_t offset;
    };
    std::vector<Blob> blobs_;
    std::vector<std::unique_ptr<Directory>> dirs_;
};

// A ready single-page file.
struct PageSpec {
    uint32_t width = 8, height = 8;
    uint16_t bitsPerSample = 1, samples = 1, photometric = 0, compression = 1;
    std::vector<std::vector<uint8_t>> strips; // one blob each
    uint32_t rowsPerStrip = 0;                // 0: tag left out
    std::vector<uint16_t> colormap;           // tag 320 when not empty: all reds, then greens, then blues
    uint32_t xResolution = 200, yResolution = 200; // 0: tag left out; unit inch
    uint16_t fillOrder = 0, orientation = 0;  // 0: tag left out
    int64_t t4Options = -1;                   // tag 292 when >= 0
    uint16_t predictor = 0;                   // tag 317 when not 0
    uint16_t stripType = LONG;                // type of tags 273 and 279
    // Non-zero: a tiled page whose strips are its tiles (tags 322 to 325 instead of 273, 278, 279).
    uint32_t tileWidth = 0, tileLength = 0;
};
Directory &addPage(Tiff &tiff, const PageSpec &page);
std::vector<uint8_t> simplePage(uint32_t width, uint32_t height, uint16_t bitsPerSample, uint16_t samples,
                                uint16_t photometric, uint16_t compression,
                                const std::vector<std::vector<uint8_t>> &strips, uint32_t rowsPerStrip = 0,
                                char byteOrder = 'I');

// The tiles of a page's stored rows (`rowBytes` each, `pixelBits` a pixel,
// one plane), left to right and top to bottom, each tileLength rows of
// (tileWidth * pixelBits + 7) / 8 bytes; pixels past the image are 0.
std::vector<std::vector<uint8_t>> tilesOf(const std::vector<uint8_t> &rows, uint32_t width, uint32_t height,
                                          uint32_t pixelBits, uint32_t tileWidth, uint32_t tileLength);

// PackBits (TIFF compression 32773) of the bytes given, coded row by row when
// rowBytes > 0 (runs never cross a row), else as one sequence.
std::vector<uint8_t> packBits(const std::vector<uint8_t> &data, size_t rowBytes = 0);
// One zlib stream of the bytes given (TIFF compressions 8 and 32946), by
// zlib at the level given (0: stored blocks); with flushEvery > 0, a sync
// flush (an empty stored block) after every flushEvery bytes.
std::vector<uint8_t> zlibStream(const std::vector<uint8_t> &data, int level = 6, size_t flushEvery = 0);
// "0011 0101 1" -> {0x35, 0x80}: '0' and '1' are bits, most significant
// first; every other character is ignored; the last byte is padded with 0.
std::vector<uint8_t> bits(const std::string &text);

} // namespace fixture
