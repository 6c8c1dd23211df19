/*
 * Walks the chain of directories in a TIFF or BigTIFF file and decodes the values of their
 * entries. readTiffFile() checks the header and follows the offsets from one directory to the
 * next; for each entry readEntry() fetches the bytes and decode() turns them into text or numbers.
 * One Reader serves the whole walk and holds the byte order, the offset width and a shared budget
 * of values. When the chain breaks, chainEnd says why and the directories read before it are kept.
 */
#include "tiff_directory.h"

#include <cstring>
#include <set>

namespace cli {

namespace {

// Bytes of one value of each type; 0 for unknown types.
size_t typeSize(uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    // The rationals, types 5 and 10, are two 4-byte halves, which decode() reads separately.
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
    }
}

class Reader {
public:
    Reader(std::FILE *f, char order, bool big) : f_(f), order_(order), big_(big) {}

    bool at(uint64_t offset, void *out, size_t n) {
        // Seeking past the end of a file succeeds, so it is the count from fread() that catches an
        // offset out of range.
        return fseeko(f_, off_t(offset), SEEK_SET) == 0 && std::fread(out, 1, n, f_) == n;
    }
    uint64_t get(const uint8_t *b, size_t n) const {
        uint64_t v = 0;
        // Gathers the value from its lowest byte up: the bytes 01 02 read as 513 in 'I' order and
        // as 258 in 'M' order. n may be at most 8.
        for (size_t i = 0; i < n; ++i) v |= uint64_t(b[order_ == 'I' ? i : n - 1 - i]) << (8 * i);
        return v;
    }
    bool big() const { return big_; }
    // Takes `n` values from the budget; false once it is spent.
    bool spend(size_t n) {
        // A refusal takes nothing, so a smaller entry later on can still be served.
        if (n > valuesLeft_) return false;
        valuesLeft_ -= n;
        return true;
    }

private:
    // Spent across all directories, since readTiffFile() reads every entry through the same
    // Reader; it bounds the memory one file can claim.
    size_t valuesLeft_ = kMaxStoredValues;
    std::FILE *f_;
    char order_;
    bool big_;
};

double asNumber(uint16_t type, uint64_t raw) {
    // get() fills the upper bits with zeros, so signed types are first narrowed to their own
    // width: 0xFFFF as type 8 becomes -1, not 65535.
    switch (type) {
    case 6: return double(int8_t(raw));
    case 8: return double(int16_t(raw));
    case 9: return double(int32_t(raw));
    case 17: return double(int64_t(raw));
    case 11: {
        float f;
        const uint32_t bits = uint32_t(raw);
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case 12: {
        double d;
        std::memcpy(&d, &raw, 8);
        return d;
    }
    // Large 64-bit values may be rounded as a double; decode() keeps the exact ones in `whole`.
    default: return double(raw);
    }
}

// The values of an entry whose bytes are `bytes` (as many as could be read).
void decode(Reader &r, TiffEntry &e, const std::vector<uint8_t> &bytes) {
    const size_t size = typeSize(e.type);
    if (e.type == 2) {
        e.text.assign(bytes.begin(), bytes.end());
        // Cuts the text at its first NUL. c_str() supplies a terminator when the file has none, so
        // strlen() stays within the text.
        e.text.resize(std::strlen(e.text.c_str()));
        return;
    }
    for (size_t i = 0; (i + 1) * size <= bytes.size() && i < kMaxValues; ++i) {
        const uint8_t *b = bytes.data() + i * size;
        if (e.type == 5 || e.type == 10) {
            const uint64_t num = r.get(b, 4), den = r.get(b + 4, 4);
            const double n = e.type == 10 ? double(int32_t(num)) : double(num), d = e.type == 10 ? double(int32_t(den)) : double(den);
            // A rational adds two whole values but one number: 300/1 gives 300 and 1 in `whole`
            // and 300 in `numbers`. TiffDirectory::number() therefore returns its numerator.
            e.whole.push_back(num);
            e.whole.push_back(den);
            // A zero denominator yields 0 rather than an infinity or a NaN.
            e.numbers.push_back(d == 0 ? 0 : n / d);
            continue;
        }
        const uint64_t raw = r.get(b, size);
        // Floating-point types stay out of `whole`, so TiffDirectory::number() returns its
        // fallback for them.
        if (e.type != 11 && e.type != 12) e.whole.push_back(raw);
        e.numbers.push_back(asNumber(e.type, raw));
    }
}

bool readEntry(Reader &r, const uint8_t *b, TiffEntry &e) {
    // An entry is tag, type, count and value field: 2 + 2 + 4 + 4 = 12 bytes in a classic file, 2
    // + 2 + 8 + 8 = 20 in a BigTIFF.
    const size_t countBytes = r.big() ? 8 : 4, valueBytes = r.big() ? 8 : 4;
    e.tag = uint16_t(r.get(b, 2));
    e.type = uint16_t(r.get(b + 2, 2));
    e.count = r.get(b + 4, countBytes);
    const uint8_t *value = b + 4 + countBytes;
    const size_t size = typeSize(e.type);
    // An unknown type keeps its tag, type and count, with no values.
    if (size == 0) return true;
    // Caps what is read, not what is reported: e.count keeps the number the file states.
    const uint64_t shown = e.type == 2 ? std::min<uint64_t>(e.count, 4096) : std::min<uint64_t>(e.count, kMaxValues);
    if (!r.spend(size_t(shown))) {
        e.complete = false;
        return true;
    }
    std::vector<uint8_t> bytes(size_t(shown) * size);
    if (bytes.empty()) return true;
    // The full count decides, not the capped one, because it determines what the file stored in
    // the value field. In a classic file two SHORTs fit into its 4 bytes; with three the field
    // holds an offset to them.
    if (e.count <= valueBytes / size) {
        std::memcpy(bytes.data(), value, bytes.size());
    } else if (!r.at(r.get(value, valueBytes), bytes.data(), bytes.size())) {
        // Marks this entry alone; the rest of the directory is still read.
        e.complete = false;
        bytes.clear();
    }
    decode(r, e, bytes);
    return true;
}

} // namespace

const TiffEntry *TiffDirectory::find(uint16_t tag) const {
    // If a tag occurs twice, the first in file order wins.
    for (const TiffEntry &e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

uint64_t TiffDirectory::number(uint16_t tag, uint64_t otherwise) const {
    const TiffEntry *e = find(tag);
    // The fallback also covers an entry that is present but has no whole values, such as text, a
    // float or one that could not be read.
    return e != nullptr && !e->whole.empty() ? e->whole[0] : otherwise;
}

std::string TiffDirectory::text(uint16_t tag) const {
    const TiffEntry *e = find(tag);
    return e != nullptr ? e->text : "";
}

TiffFile readTiffFile(std::FILE *f) {
    TiffFile file;
    uint8_t head[16];
    if (fseeko(f, 0, SEEK_SET) != 0 || std::fread(head, 1, 8, f) != 8) return file;
    if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) return file;
    file.byteOrder = char(head[0]);
    // The version is needed before the offset width is known; get() does not depend on that width,
    // so a classic Reader will do here.
    Reader probe(f, file.byteOrder, false);
    const uint64_t version = probe.get(head + 2, 2);
    if (version != 42 && version != 43) return file;
    // From here on the file counts as a TIFF even if its chain turns out broken; chainEnd carries
    // the trouble.
    file.tiff = true;
    file.bigTiff = version == 43;
    Reader r(f, file.byteOrder, file.bigTiff);
    uint64_t next = probe.get(head + 4, 4);
    if (file.bigTiff) {
        // A BigTIFF keeps the offset of its first directory in bytes 8 to 15, behind the 8 bytes
        // already read.
        if (!r.at(8, head + 8, 8)) return file.chainEnd = "the header is cut", file;
        next = r.get(head + 8, 8);
    }
    const size_t countBytes = file.bigTiff ? 8 : 2, entryBytes = file.bigTiff ? 20 : 12;
    std::set<uint64_t> seen;
    size_t entriesRead = 0;
    while (next != 0) {
        if (file.pages.size() >= kMaxDirectories) return file.chainEnd = "more directories than " + std::to_string(kMaxDirectories), file;
        // Each offset may occur once, so a chain that points back to an earlier directory ends
        // instead of running forever.
        if (!seen.insert(next).second) return file.chainEnd = "loops back to a directory already read", file;
        uint8_t count[8];
        if (!r.at(next, count, countBytes)) return file.chainEnd = "a directory at byte " + std::to_string(next) + " cannot be read", file;
        const uint64_t entries = r.get(count, countBytes);
        // A BigTIFF count has 64 bits, so it is capped before it is added up or sizes the table
        // below.
        entriesRead += size_t(std::min<uint64_t>(entries, 65535));
        if (entriesRead > kMaxEntries) return file.chainEnd = "more directory entries than " + std::to_string(kMaxEntries), file;
        // The table also takes in the offset of the next directory, which follows the entries: 10
        // classic entries need 10 * 12 + 4 = 124 bytes.
        std::vector<uint8_t> table(size_t(std::min<uint64_t>(entries, 65535)) * entryBytes + (file.bigTiff ? 8 : 4));
        if (!r.at(next + countBytes, table.data(), table.size()))
            return file.chainEnd = "a directory at byte " + std::to_string(next) + " cannot be read", file;
        TiffDirectory dir;
        dir.offset = next;
        // The trailing offset is shorter than an entry, so the division drops it: 124 / 12 is 10.
        for (size_t i = 0; i < table.size() / entryBytes; ++i) {
            TiffEntry e;
            readEntry(r, table.data() + i * entryBytes, e);
            dir.entries.push_back(std::move(e));
        }
        file.pages.push_back(std::move(dir));
        // Read from the table's last 4 or 8 bytes; 0 marks the end of the chain.
        next = r.get(table.data() + table.size() - (file.bigTiff ? 8 : 4), file.bigTiff ? 8 : 4);
    }
    return file;
}

const char *typeName(uint16_t type) {
    static const char *const names[] = {"",       "BYTE",  "ASCII",  "SHORT",  "LONG",  "RATIONAL", "SBYTE",
                                        "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE", "IFD",
                                        "",       "",      "LONG8",  "SLONG8", "IFD8"};
    // The length is tested first, so a type beyond the table is not looked up. The blank names at
    // 0, 14 and 15 also come out as unknown.
    return type < sizeof names / sizeof names[0] && names[type][0] ? names[type] : "unknown type";
}

// Returns "" for a tag not listed, so a caller has to show the number itself.
const char *tagName(uint16_t tag) {
    switch (tag) {
    case 254: return "NewSubfileType";
    case 255: return "SubfileType";
    case 256: return "ImageWidth";
    case 257: return "ImageLength";
    case 258: return "BitsPerSample";
    case 259: return "Compression";
    case 262: return "PhotometricInterpretation";
    case 263: return "Threshholding";
    case 266: return "FillOrder";
    case 269: return "DocumentName";
    case 270: return "ImageDescription";
    case 271: return "Make";
    case 272: return "Model";
    case 273: return "StripOffsets";
    case 274: return "Orientation";
    case 277: return "SamplesPerPixel";
    case 278: return "RowsPerStrip";
    case 279: return "StripByteCounts";
    case 280: return "MinSampleValue";
    case 281: return "MaxSampleValue";
    case 282: return "XResolution";
    case 283: return "YResolution";
    case 284: return "PlanarConfiguration";
    case 285: return "PageName";
    case 286: return "XPosition";
    case 287: return "YPosition";
    case 290: return "GrayResponseUnit";
    case 291: return "GrayResponseCurve";
    case 292: return "T4Options";
    case 293: return "T6Options";
    case 296: return "ResolutionUnit";
    case 297: return "PageNumber";
    case 301: return "TransferFunction";
    case 305: return "Software";
    case 306: return "DateTime";
    case 315: return "Artist";
    case 316: return "HostComputer";
    case 317: return "Predictor";
    case 318: return "WhitePoint";
    case 319: return "PrimaryChromaticities";
    case 320: return "ColorMap";
    case 321: return "HalftoneHints";
    case 322: return "TileWidth";
    case 323: return "TileLength";
    case 324: return "TileOffsets";
    case 325: return "TileByteCounts";
    case 326: return "BadFaxLines";
    case 327: return "CleanFaxData";
    case 328: return "ConsecutiveBadFaxLines";
    case 330: return "SubIFDs";
    case 332: return "InkSet";
    case 333: return "InkNames";
    case 334: return "NumberOfInks";
    case 338: return "ExtraSamples";
    case 339: return "SampleFormat";
    case 340: return "SMinSampleValue";
    case 341: return "SMaxSampleValue";
    case 347: return "JPEGTables";
    case 512: return "JPEGProc";
    case 513: return "JPEGInterchangeFormat";
    case 514: return "JPEGInterchangeFormatLength";
    case 519: return "JPEGQTables";
    case 520: return "JPEGDCTables";
    case 521: return "JPEGACTables";
    case 529: return "YCbCrCoefficients";
    case 530: return "YCbCrSubSampling";
    case 531: return "YCbCrPositioning";
    case 532: return "ReferenceBlackWhite";
    case 700: return "XMLPacket";
    case 33432: return "Copyright";
    case 33723: return "IPTC";
    case 34377: return "Photoshop";
    case 34665: return "ExifIFD";
    case 34675: return "ICCProfile";
    case 34853: return "GPSIFD";
    default: return "";
    }
}

} // namespace cli
