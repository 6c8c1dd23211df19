// Page description: the entries of one directory, read in the order they
// stand, then the checks of the whole page, resolution and row sizes.
#include "directory/page_description.h"

#include "directory/old_jpeg_form.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tifsrc {
namespace {

inline constexpr double kDefaultResolution = 300.0;
inline constexpr double kInchesPerCentimetre = 0.3937;
// A ColorMap holds at most 256 colours of three SHORTs, or 65536 for a
// 16-bit palette.
inline constexpr uint32_t kMaxColourMapCount = 768;
// The most samples a stored pixel is taken to have; any such row is refused
// by the stored-row bound long before this matters.
inline constexpr uint32_t kMaxStoredSamples = 1u << 30;
// Segments a strip or tile array may list: more than any page can use.
inline constexpr uint32_t kMaxSegments = 1u << 28;

// The Software text of the fax program whose modified-Huffman pages are
// really Group 3 coded, with its terminating zero byte.
inline constexpr uint8_t kFaxMarker[8] = {'Q', 'L', 'I', 'I', 'F', 'A', 'X', 0};

// One entry as it stands: tag, type, count (BigTIFF's 8-byte counts held
// at 2^32 - 1, more than any value read can have) and the value field, of
// 4 bytes or BigTIFF's 8.
struct Entry {
    uint32_t tag, type, count;
    const uint8_t *field;
};

struct Reading {
    PageDescription &page;
    StripTable &strips;
    ColourMapRef &map;
    FileReader &file;
    uint8_t *scratch;
    bool tiled = false;
    ValueArray tileOffsets{}, tileCounts{}; // the strip table's arrays when the page is tiled
    uint64_t seen = 0;                      // the interpreted tags met so far, by slot
    uint32_t bitsCount = 0;                 // BitsPerSample: values given
    uint32_t bitsAlike = 0;                 // and how many of them, from the first, equal the first
    bool mapDropped = false;                // a ColorMap of the wrong count was dropped
    bool pastReach = false;                 // the entry that failed has a value past 4 GiB - 1
};

// Where an entry's values of `bytes` stand when they do not fit its value
// field.  False when they reach past the stream's 4 GiB - 1 (BigTIFF's
// offsets can): the page is then refused with the entry's tag.
bool valuesAt(Reading &r, const Entry &e, uint64_t bytes, uint32_t &at) {
    const uint64_t offset = r.file.offset(e.field);
    if (offset + bytes > uint64_t(UINT32_MAX) + 1) {
        r.pastReach = true;
        return false;
    }
    at = uint32_t(offset);
    return true;
}

// Whether `bytes` of values fit the entry's value field.
inline bool fitsField(const Reading &r, uint64_t bytes) { return bytes <= r.file.offsetBytes(); }

// The tags interpretEntry reads, each with a slot of Reading::seen.
inline constexpr Tag kInterpretedTags[] = {
    Tag::ImageWidth, Tag::ImageLength, Tag::BitsPerSample, Tag::Compression, Tag::Photometric, Tag::FillOrder,
    Tag::StripOffsets, Tag::Orientation, Tag::SamplesPerPixel, Tag::RowsPerStrip, Tag::StripByteCounts,
    Tag::XResolution, Tag::YResolution, Tag::PlanarConfiguration, Tag::T4Options, Tag::T6Options,
    Tag::ResolutionUnit, Tag::Software, Tag::Predictor, Tag::ColorMap, Tag::TileWidth, Tag::TileLength,
    Tag::TileOffsets, Tag::TileByteCounts, Tag::ExtraSamples, Tag::InkSet, Tag::SampleFormat,
};
static_assert(std::size(kInterpretedTags) <= 64, "one bit of Reading::seen a tag");

// A tag met before in this directory: libtiff reads the first entry of a
// tag and ignores the others, and so does this reader (a repair).  Tags it
// does not interpret are never repeated for it.
bool repeatedEntry(Reading &r, uint32_t tag) {
    for (size_t slot = 0; slot < std::size(kInterpretedTags); ++slot) {
        if (uint32_t(kInterpretedTags[slot]) != tag) continue;
        const uint64_t bit = uint64_t(1) << slot;
        if ((r.seen & bit) == 0) {
            r.seen |= bit;
            return false;
        }
        ++r.page.directoryWarnings;
        return true;
    }
    return false;
}

inline uint32_t valueAt(const FileReader &f, const uint8_t *values, uint32_t size, uint32_t i) {
    const uint8_t *v = values + size_t(i) * size;
    return size == 1 ? v[0] : size == 2 ? f.u16(v) : f.u32(v);
}

// The count values of an entry (at most kScratchBytes): in the value field
// when they fit it, otherwise staged into the scratch buffer from the offset
// it holds.
const uint8_t *entryValues(Reading &r, const Entry &e, uint32_t size) {
    const uint32_t n = e.count * size;
    if (fitsField(r, n)) return e.field;
    uint32_t at = 0;
    return valuesAt(r, e, n, at) && r.file.readAt(at, r.scratch, int32_t(n)) ? r.scratch : nullptr;
}

// BitsPerSample: the first value, and how many from the first equal it;
// the values of the page's samples must all be alike, which is settled
// once SamplesPerPixel is known.  BYTE values are read as bytes, SHORT
// values as SHORTs.
bool readBitsPerSample(Reading &r, const Entry &e) {
    if (e.type != uint32_t(FieldType::Byte) && e.type != uint32_t(FieldType::Short)) return false;
    const uint32_t size = e.type == uint32_t(FieldType::Byte) ? 1 : 2;
    if (e.count == 0 || e.count > kScratchBytes / size) return false;
    const uint8_t *values = entryValues(r, e, size);
    if (values == nullptr) return false;
    const uint32_t first = valueAt(r.file, values, size, 0);
    uint32_t alike = 1;
    while (alike < e.count && valueAt(r.file, values, size, alike) == first) ++alike;
    r.page.bitsPerSample = int32_t(first);
    r.bitsCount = e.count;
    r.bitsAlike = alike;
    return true;
}

// BitsPerSample against SamplesPerPixel: the values of the samples there
// are must be alike; values beyond them are ignored, as libtiff ignores them
// (a repair).  Without a SamplesPerPixel entry every value must be alike.
// False refuses the page with the entry's tag.
bool settleBitsPerSample(Reading &r) {
    const uint32_t samples = r.page.samplesGiven ? uint32_t(r.page.storedSamples) : r.bitsCount;
    if (r.bitsAlike < std::min(r.bitsCount, samples)) return false;
    if (r.bitsCount > samples && r.bitsAlike < r.bitsCount) ++r.page.directoryWarnings;
    return true;
}

// StripOffsets, StripByteCounts, TileOffsets or TileByteCounts: where the
// array stands, its values of 2, 4 or (BigTIFF's LONG8) 8 bytes.
bool readArray(Reading &r, const Entry &e, ValueArray &array) {
    const bool long8 = e.type == uint32_t(FieldType::Long8) && r.file.bigTiff;
    if (e.type != uint32_t(FieldType::Short) && e.type != uint32_t(FieldType::Long) && !long8) return false;
    if (e.count == 0 || e.count > kMaxSegments) return false;
    ValueArray a;
    a.count = e.count;
    a.size = e.type == uint32_t(FieldType::Short) ? 2 : long8 ? 8 : 4;
    a.fieldBytes = r.file.offsetBytes();
    a.tag = e.tag;
    std::memcpy(a.inlineBytes, e.field, a.fieldBytes);
    if (!a.isInline() && !valuesAt(r, e, uint64_t(a.count) * a.size, a.at)) return false;
    array = a;
    return true;
}

// XResolution or YResolution: a RATIONAL staged from its offset.  One that
// cannot be read (another type, an offset past the end, a zero denominator)
// counts as missing: the resolution does not change the pixels.
bool readResolution(Reading &r, const Entry &e, double &resolution, uint32_t *stored) {
    if (e.type != uint32_t(FieldType::Rational)) return true;
    const uint8_t *v = e.field;
    uint32_t at = 0;
    if (!fitsField(r, uint64_t(e.count) * 8)) {
        if (!valuesAt(r, e, 8, at)) return false;
        if (!r.file.readAt(at, r.scratch, 8)) return true;
        v = r.scratch;
    }
    stored[0] = r.file.u32(v);
    stored[1] = r.file.u32(v + 4);
    if (stored[1] != 0) resolution = double(stored[0]) / double(stored[1]);
    return true;
}

// A modified-Huffman page written by the fax program that marks its Software
// entry is Group 3 coded.  A failed read only means the marker is absent.
void testFaxMarker(Reading &r, const Entry &e) {
    PageDescription &p = r.page;
    if (!p.t4OptionsSeen || p.compression != Compression::CcittRle || p.bitsPerSample != 1) return;
    // BigTIFF's value field holds the eight bytes of the text itself.
    const uint8_t *text = e.field;
    uint32_t at = 0;
    if (!r.file.bigTiff || e.count > sizeof kFaxMarker) {
        const bool read = valuesAt(r, e, sizeof kFaxMarker, at) && r.file.readAt(at, r.scratch, sizeof kFaxMarker);
        text = read ? r.scratch : nullptr;
        r.pastReach = false; // an unreadable marker is an absent one
    }
    if (text != nullptr && std::memcmp(text, kFaxMarker, sizeof kFaxMarker) == 0)
        p.compression = Compression::CcittFax3;
}

// PlanarConfiguration: anything but contiguous samples is read as separate
// planes; which planes are read, and whether a value other than 1 or 2
// refuses the page, is settled with the whole page.
bool readPlanar(Reading &r, const Entry &e) {
    if (e.type != uint32_t(FieldType::Short)) return false;
    const int32_t planar = int32_t(r.file.u16(e.field));
    r.page.facts.planar = planar;
    r.page.planarSeparate = planar != kPlanarContiguous;
    return true;
}

// A single value kept as the same 32 bits; with zeroKeeps a value of 0
// leaves the field as it was.
bool store(const Reading &r, const Entry &e, int32_t &field, bool zeroKeeps = false) {
    uint32_t value = 0;
    if (!getTIFvalue(e.field, e.type, r.file.byteOrder, &value, r.file.bigTiff)) return false;
    if (value != 0 || !zeroKeeps) field = int32_t(value);
    return true;
}

bool readSamples(Reading &r, const Entry &e) {
    uint32_t value = 0;
    if (!getTIFvalue(e.field, e.type, r.file.byteOrder, &value, r.file.bigTiff)) return false;
    r.page.storedSamples = value < 1 ? 1 : value > kMaxStoredSamples ? int32_t(kMaxStoredSamples) : int32_t(value);
    r.page.facts.samplesPerPixel = int32_t(value);
    r.page.samplesGiven = true;
    return true;
}

bool readT4Options(Reading &r, const Entry &e) {
    if (e.type != uint32_t(FieldType::Short) && e.type != uint32_t(FieldType::Long)) return false;
    uint32_t value = 0;
    getTIFvalue(e.field, e.type, r.file.byteOrder, &value, r.file.bigTiff);
    r.page.t4Options = value;
    r.page.t4OptionsSeen = true;
    return true;
}

// ColorMap: where it stands; whether it is kept is settled with the bits.
bool readColourMap(Reading &r, const Entry &e) {
    if (e.type != uint32_t(FieldType::Short)) return false;
    if (!fitsField(r, uint64_t(e.count) * 2) && !valuesAt(r, e, uint64_t(e.count) * 2, r.map.at)) return false;
    r.map.count = e.count;
    return true;
}

// A ColorMap is kept when it gives the 3 * 2^bits values the samples
// need; libtiff drops one of any other count, and so does this reader (a
// repair: the count becomes 0).  Maps of more than 256 colours (16-bit
// samples) are kept but not read: such palette pages are refused.
void settleColourMap(Reading &r) {
    ColourMapRef &m = r.map;
    if (m.count == 0) return;
    const int32_t bits = r.page.bitsPerSample;
    const bool fits = bits >= 1 && bits <= 16 && m.count == uint64_t(3) << bits;
    if (!fits) {
        ++r.page.directoryWarnings;
        r.mapDropped = true;
        m.count = 0;
    }
    m.entries = m.count <= kMaxColourMapCount ? uint32_t(m.count / 3) : 0;
}

// Values kept only to tell hosts how the page is stored.
bool storeFact(const Reading &r, const Entry &e, int32_t &field) { return store(r, e, field); }

// The first of an entry's BYTE, SHORT or LONG values, from the value field or
// from its offset; false when it cannot be read.
bool firstValue(Reading &r, const Entry &e, int32_t &field) {
    const FieldType t = FieldType(e.type);
    if (e.count == 0 || (t != FieldType::Byte && t != FieldType::Short && t != FieldType::Long)) return false;
    const uint32_t size = t == FieldType::Byte ? 1 : t == FieldType::Short ? 2 : 4;
    const uint8_t *v = fitsField(r, uint64_t(e.count) * size) ? e.field : nullptr;
    uint32_t at = 0;
    if (v == nullptr && valuesAt(r, e, size, at) && r.file.readAt(at, r.scratch, int32_t(size))) v = r.scratch;
    if (v == nullptr) return false;
    field = int32_t(valueAt(r.file, v, size, 0));
    return true;
}

// InkSet matters to separated pages only: one that cannot be read is kept
// as -1, which refuses such a page.
bool readInkSet(Reading &r, const Entry &e) {
    if (!store(r, e, r.page.facts.inkSet)) r.page.facts.inkSet = -1;
    return true;
}

// ---- The entries of the wider sample formats.  One that cannot be read
// counts as missing, as it changes the colours only.

// Field types beyond those the other entries take.
enum : uint32_t { kTypeSByte = 6, kTypeSShort = 8, kTypeSLong = 9, kTypeSRational = 10, kTypeFloat = 11, kTypeDouble = 12 };

inline uint32_t numberBytes(uint32_t type) {
    switch (type) {
    case uint32_t(FieldType::Byte): case kTypeSByte: return 1;
    case uint32_t(FieldType::Short): case kTypeSShort: return 2;
    case uint32_t(FieldType::Long): case kTypeSLong: case kTypeFloat: return 4;
    case uint32_t(FieldType::Rational): case kTypeSRational: case kTypeDouble: return 8;
    default: return 0;
    }
}

// Number i of values of `type` staged in the file's byte order.
double numberAt(const FileReader &f, const uint8_t *values, uint32_t type, uint32_t i) {
    const uint8_t *v = values + size_t(i) * numberBytes(type);
    switch (type) {
    case uint32_t(FieldType::Byte): return v[0];
    case kTypeSByte: return int8_t(v[0]);
    case uint32_t(FieldType::Short): return f.u16(v);
    case kTypeSShort: return int16_t(f.u16(v));
    case uint32_t(FieldType::Long): return f.u32(v);
    case kTypeSLong: return int32_t(f.u32(v));
    case kTypeFloat: {
        const uint32_t bits = f.u32(v);
        float x;
        std::memcpy(&x, &bits, 4);
        return x;
    }
    case kTypeDouble: {
        const bool little = f.byteOrder == 'I';
        const uint64_t bits = uint64_t(f.u32(v + (little ? 4 : 0))) << 32 | f.u32(v + (little ? 0 : 4));
        double x;
        std::memcpy(&x, &bits, 8);
        return x;
    }
    case kTypeSRational: {
        const int32_t d = int32_t(f.u32(v + 4));
        return d != 0 ? double(int32_t(f.u32(v))) / d : NAN;
    }
    default: {
        const uint32_t d = f.u32(v + 4);
        return d != 0 ? double(f.u32(v)) / d : NAN;
    }
    }
}

// Values of an entry that do not fit its value field, staged into `to`:
// false when they stand past the stream's reach or cannot be read (such an
// entry counts as missing, and refuses nothing).
bool stageValues(Reading &r, const Entry &e, uint32_t bytes, void *to) {
    const uint64_t offset = r.file.offset(e.field);
    return offset + bytes <= uint64_t(UINT32_MAX) + 1 && r.file.readAt(uint32_t(offset), to, int32_t(bytes));
}

// The first n (at most `max`) numbers of an entry into out; how many, 0
// when they cannot be read.
uint32_t readNumbers(Reading &r, const Entry &e, double *out, uint32_t max) {
    const uint32_t size = numberBytes(e.type);
    const uint32_t n = uint32_t(std::min<uint64_t>(e.count, max));
    if (size == 0 || n == 0) return 0;
    const uint8_t *v = fitsField(r, uint64_t(e.count) * size) ? e.field : nullptr;
    if (v == nullptr && stageValues(r, e, n * size, r.scratch)) v = r.scratch;
    if (v == nullptr) return 0;
    for (uint32_t i = 0; i < n; ++i) out[i] = numberAt(r.file, v, e.type, i);
    return n;
}

// SMinSampleValue or SMaxSampleValue: the least or greatest of the values
// (one per sample), when it is finite.
void readSampleBound(Reading &r, const Entry &e, int32_t which) {
    double values[16];
    const uint32_t n = readNumbers(r, e, values, 16);
    if (n == 0) return;
    const double bound = which == 0 ? *std::min_element(values, values + n) : *std::max_element(values, values + n);
    r.page.wide.rangeGiven[which] = std::isfinite(bound);
    r.page.wide.range[which] = bound;
}

// 10^k in extended precision, by squaring.
long double powerOfTen(int32_t k) {
    long double result = 1.0L, base = 10.0L;
    for (uint32_t n = uint32_t(k < 0 ? -k : k); n != 0; n >>= 1, base *= base)
        if (n & 1) result *= base;
    return k < 0 ? 1.0L / result : result;
}

inline bool sameLetters(const char *text, const char *word) {
    for (; *word != 0; ++text, ++word)
        if ((*text | 0x20) != *word) return false;
    return true;
}

// A decimal number ([sign] digits [. digits] [e [sign] digits], or nan or
// inf), spaces around it allowed; false for anything else.  Up to 19
// significant digits are kept exactly, the power of ten applied in
// extended precision.
bool parseNumber(const char *text, double &value) {
    while (*text == ' ') ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (sameLetters(text, "nan") || sameLetters(text, "inf")) {
        value = (text[0] | 0x20) == 'n' ? NAN : negative ? -INFINITY : INFINITY;
        return true;
    }
    uint64_t digits = 0;
    int32_t kept = 0, exponent = 0, seen = 0;
    for (bool point = false;; ++text) {
        if (*text == '.' && !point) {
            point = true;
            continue;
        }
        if (*text < '0' || *text > '9') break;
        ++seen;
        if (kept < 19) {
            digits = digits * 10 + uint64_t(*text - '0');
            kept += digits != 0;
            exponent -= point;
        } else {
            exponent += !point;
        }
    }
    if (seen == 0) return false;
    if ((*text | 0x20) == 'e') {
        const bool down = text[1] == '-';
        text += text[1] == '-' || text[1] == '+' ? 2 : 1;
        int32_t e = 0;
        for (; *text >= '0' && *text <= '9'; ++text) e = e < 10000 ? e * 10 + (*text - '0') : e;
        exponent += down ? -e : e;
    }
    while (*text == ' ') ++text;
    if (*text != 0) return false;
    const long double v = (long double)digits * powerOfTen(exponent);
    value = negative ? -double(v) : double(v);
    return true;
}

// GDAL_NODATA: a number written in ASCII.
void readNoData(Reading &r, const Entry &e) {
    constexpr uint32_t kMaxText = 64;
    if (e.type != uint32_t(FieldType::Ascii) || e.count == 0 || e.count > kMaxText) return;
    char text[kMaxText + 1] = {};
    if (fitsField(r, e.count)) std::memcpy(text, e.field, size_t(e.count));
    else if (!stageValues(r, e, uint32_t(e.count), text)) return;
    double value = 0;
    if (!parseNumber(text, value)) return;
    r.page.wide.noDataGiven = true;
    r.page.wide.noData = value;
}

void readWideSampleEntry(Reading &r, const Entry &e) {
    WideSamples &w = r.page.wide;
    double v[6];
    switch (Tag(e.tag)) {
    case Tag::SMinSampleValue: return readSampleBound(r, e, 0);
    case Tag::SMaxSampleValue: return readSampleBound(r, e, 1);
    case Tag::GdalNoData: return readNoData(r, e);
    case Tag::YCbCrCoefficients:
        if (readNumbers(r, e, v, 3) == 3 && std::isfinite(v[0] + v[1] + v[2])) std::copy(v, v + 3, w.luma);
        return;
    case Tag::WhitePoint:
        if (readNumbers(r, e, v, 2) == 2 && v[1] > 0.0 && v[0] > 0.0 && v[0] + v[1] < 1.0) std::copy(v, v + 2, w.whitePoint);
        return;
    default:
        if (readNumbers(r, e, v, 6) == 6 && std::isfinite(v[0] + v[1] + v[2] + v[3] + v[4] + v[5]))
            std::copy(v, v + 6, w.referenceBlackWhite);
        return;
    }
}

// JPEGTables: a stream of BYTE or UNDEFINED values at its offset (four
// bytes or fewer hold no tables and count as none).
bool readJpegTables(Reading &r, const Entry &e) {
    if (e.type != uint32_t(FieldType::Undefined) && e.type != uint32_t(FieldType::Byte)) return true;
    if (e.count <= 4) return true;
    r.page.jpegTablesAt = r.file.u32(e.field);
    r.page.jpegTablesBytes = e.count;
    return true;
}

// YCbCrSubSampling: two SHORTs in the value field; another form is passed
// over (the JPEG page's first stream gives the subsampling in any case).
bool readSubsampling(Reading &r, const Entry &e) {
    if (e.type != uint32_t(FieldType::Short) || e.count != 2) return true;
    r.page.subsampling[0] = int32_t(r.file.u16(e.field));
    r.page.subsampling[1] = int32_t(r.file.u16(e.field + 2));
    return true;
}

// The old-style JPEG entries.  One that cannot be read counts as missing:
// the page's form is settled from those that can (old_jpeg_form.cpp).
void readOldJpegEntry(Reading &r, const Entry &e) {
    OldJpegEntries &o = r.page.oldJpeg;
    const bool integers = e.type == uint32_t(FieldType::Short) || e.type == uint32_t(FieldType::Long) ||
                          e.type == uint32_t(FieldType::Long8);
    double v[4];
    int32_t value = 0;
    const int32_t n = integers ? int32_t(readNumbers(r, e, v, 4)) : 0;
    // Offsets and lengths past 4 GiB - 1 name nothing the stream reaches.
    auto offset = [](double d) { return d >= 0.0 && d <= double(UINT32_MAX) ? uint32_t(d) : 0u; };
    switch (Tag(e.tag)) {
    case Tag::JpegProc: if (store(r, e, value)) o.process = value; return;
    case Tag::JpegRestartInterval: if (store(r, e, value)) o.restartInterval = value; return;
    case Tag::JpegInterchange: if (n > 0) o.interchangeAt = offset(v[0]); return;
    case Tag::JpegInterchangeLength: if (n > 0) o.interchangeBytes = offset(v[0]); return;
    default: {
        const int32_t t = int32_t(e.tag) - int32_t(Tag::JpegQTables);
        o.tables[t] = n;
        for (int32_t i = 0; i < n; ++i) o.tableAt[t][i] = offset(v[i]);
        return;
    }
    }
}

// One entry; false refuses the page with the entry's tag.
bool interpretEntry(Reading &r, const Entry &e) {
    PageDescription &p = r.page;
    SrcPageFacts &f = p.facts;
    int32_t value = 0;
    switch (Tag(e.tag)) {
    case Tag::ImageWidth: return store(r, e, p.width, true);
    case Tag::ImageLength: return store(r, e, p.height, true);
    case Tag::BitsPerSample: return readBitsPerSample(r, e);
    case Tag::Compression:
        if (!store(r, e, value)) return false;
        p.compression = Compression(value);
        return true;
    case Tag::Photometric:
        if (!store(r, e, value)) return false;
        p.photometric = Photometric(value);
        return true;
    case Tag::FillOrder: return store(r, e, f.fillOrder);
    case Tag::StripOffsets: return readArray(r, e, r.strips.offsets);
    case Tag::Orientation: return store(r, e, f.orientation);
    case Tag::SamplesPerPixel: return readSamples(r, e);
    case Tag::RowsPerStrip: return store(r, e, p.rowsPerStrip, true);
    case Tag::StripByteCounts: return readArray(r, e, r.strips.counts);
    case Tag::XResolution: return readResolution(r, e, p.xResolution, f.xResolution);
    case Tag::YResolution: return readResolution(r, e, p.yResolution, f.yResolution);
    case Tag::PlanarConfiguration: return readPlanar(r, e);
    case Tag::T4Options: return readT4Options(r, e);
    case Tag::T6Options: return e.type == uint32_t(FieldType::Short) || e.type == uint32_t(FieldType::Long);
    case Tag::ResolutionUnit: store(r, e, p.resolutionUnit); return true; // unreadable: inches
    case Tag::Software: testFaxMarker(r, e); return true;
    case Tag::Predictor: return store(r, e, f.predictor);
    case Tag::ColorMap: return readColourMap(r, e);
    case Tag::TileWidth: r.tiled = true; return storeFact(r, e, f.segmentWidth);
    case Tag::TileLength: r.tiled = true; return storeFact(r, e, f.segmentLength);
    case Tag::TileOffsets: r.tiled = true; return readArray(r, e, r.tileOffsets);
    case Tag::TileByteCounts: r.tiled = true; return readArray(r, e, r.tileCounts);
    case Tag::ExtraSamples: f.extraSamples = int32_t(e.count); return true;
    case Tag::InkSet: return readInkSet(r, e);
    case Tag::SampleFormat: return firstValue(r, e, f.sampleFormat);
    case Tag::SMinSampleValue: case Tag::SMaxSampleValue: case Tag::YCbCrCoefficients:
    case Tag::ReferenceBlackWhite: case Tag::GdalNoData: case Tag::WhitePoint:
        readWideSampleEntry(r, e);
        return true;
    case Tag::JpegTables: return readJpegTables(r, e);
    case Tag::YCbCrSubSampling: return readSubsampling(r, e);
    case Tag::JpegProc: case Tag::JpegInterchange: case Tag::JpegInterchangeLength: case Tag::JpegRestartInterval:
    case Tag::JpegQTables: case Tag::JpegDcTables: case Tag::JpegAcTables:
        readOldJpegEntry(r, e);
        return true;
    default: return true; // tags this reader does not interpret
    }
}

// A check of the whole page that failed: kPageRefused with its reason.
bool refuse(PageDescription &p, int32_t refusal, int32_t value = 0) {
    p.dirError = kPageRefused;
    p.refusal = refusal;
    p.refusalValue = value;
    return false;
}

// ---- The wider sample formats (docs/sample-formats.md).

// YCbCr in a JPEG stream is the JPEG codec's to convert, not these rules'.
// Old-style JPEG pages are not: their codec delivers each pixel's YCbCr,
// which these rules convert, as libtiff's RGBA interface converts them.
inline bool jpegCoded(const PageDescription &p) { return p.compression == Compression::Jpeg; }

// Integer depths read: 1 to 32 and 64; floating point: 16, 24, 32 and 64.
inline bool wideBitsRead(int32_t bits, bool floating) {
    if (floating) return bits == 16 || bits == 24 || bits == 32 || bits == 64;
    return (bits >= 1 && bits <= 32) || bits == 64;
}

// The floating-point predictor, on floating-point pages only.
bool floatPredictorRead(PageDescription &p) {
    if (p.facts.predictor != kPredictorFloat || !p.wide.floating) return false;
    p.horizontalPredictor = true;
    p.wide.floatPredictor = true;
    return true;
}

// Depths other than those of the 8- and 16-bit rules, floating point, 16-bit
// palettes, YCbCr and L*a*b*: the pages whose samples are made 8-bit first.
bool widePage(const PageDescription &p) {
    const int32_t bits = p.bitsPerSample;
    if (p.photometric == Photometric::YCbCr) return !jpegCoded(p);
    if (p.wide.floating || p.photometric == Photometric::CieLab) return true;
    if (p.photometric == Photometric::Separated) return bits != 8;
    if (p.photometric == Photometric::Rgb) return bits != 8 && bits != 16;
    if (p.photometric == Photometric::Palette) return bits != 1 && bits != 2 && bits != 4 && bits != 8;
    return bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16;
}

PixelLayout wideLayoutOf(const PageDescription &p) {
    if (p.wide.floating) return PixelLayout::Float;
    if (p.photometric == Photometric::YCbCr) return PixelLayout::YCbCr;
    if (p.photometric == Photometric::CieLab) return PixelLayout::Lab;
    if (p.photometric == Photometric::Palette) return p.bitsPerSample == 16 ? PixelLayout::Palette16 : PixelLayout::Indexed;
    return PixelLayout::Scaled;
}

// Palette pages of other depths: 3 to 7 bits as 8-bit pixels, 16 bits as RGB
// through the ColorMap (read when the page image starts).
bool settleWidePalette(PageDescription &p, const ColourMapRef &map) {
    if (p.wide.floating) return refuse(p, SRC_REFUSAL_SAMPLE_FORMAT, kSampleFormatFloat);
    if (p.bitsPerSample == 16) {
        p.imageType = SRC_IMAGE_RGB;
        p.bitsPerPixel = 24;
        p.wide.colourMapAt = map.at;
        p.wide.colourMapEntries = uint32_t(map.count / 3);
        return true;
    }
    if (p.bitsPerSample > 8) return refuse(p, SRC_REFUSAL_BITS, p.bitsPerSample);
    p.bitsPerPixel = 8;
    return true;
}

// YCbCr (other than in a JPEG stream) and CIE L*a*b*: three 8-bit samples
// delivered as RGB.  YCbCr is subsampled 1, 2 or 4 each way, not more
// finely down than across but for 1 by 2.
bool settleConverted(PageDescription &p) {
    p.imageType = SRC_IMAGE_RGB;
    p.bitsPerPixel = 24;
    p.colourForm = p.photometric == Photometric::YCbCr ? SRC_COLOUR_YCBCR : SRC_COLOUR_LAB;
    if (!p.samplesGiven) p.storedSamples = 3;
    if (p.wide.floating) return refuse(p, SRC_REFUSAL_SAMPLE_FORMAT, kSampleFormatFloat);
    if (p.bitsPerSample != 8) return refuse(p, SRC_REFUSAL_BITS, p.bitsPerSample);
    if (p.storedSamples < 3) return refuse(p, SRC_REFUSAL_SAMPLES, p.storedSamples);
    if (p.photometric != Photometric::YCbCr) return true;
    const int32_t h = p.subsampling[0], v = p.subsampling[1];
    const bool factors = (h == 1 || h == 2 || h == 4) && (v == 1 || v == 2 || v == 4);
    if (!factors || (v > h && !(h == 1 && v == 2))) return refuse(p, SRC_REFUSAL_SUBSAMPLING, h * 256 + v);
    if (h * v == 1) return true;
    // Differences would run across the blocks' samples: not read.
    if (p.horizontalPredictor) return refuse(p, SRC_REFUSAL_PREDICTOR, p.facts.predictor);
    if (p.planarSeparate) return true;
    if (p.storedSamples != 3) return refuse(p, SRC_REFUSAL_SAMPLES, p.storedSamples);
    return true;
}

// A subsampled YCbCr page's codec rows are block rows: the samples of v
// delivered rows, a block of h * v luma samples and Cb and Cr for every h
// pixels across.  In planes, the luma plane has a row for every delivered
// row, the Cb and Cr planes one of a sample for every h pixels for every v
// rows.  Tiles hold block rows likewise (a tile's width in blocks); they
// are read a band at a time, so the band must stay within the tile bound.
// Tiles of planes are not read.
bool settleBlockRows(PageDescription &p, bool tiled) {
    const int32_t h = p.subsampling[0], v = p.subsampling[1];
    if (p.layout != PixelLayout::YCbCr || h * v == 1) return true;
    if (tiled && (p.planarSeparate || int64_t(p.rowsPerStrip) * (p.rowBytes + 1) > kMaxTileHoldBytes))
        return refuse(p, SRC_REFUSAL_TILES, p.facts.segmentWidth);
    if (tiled) {
        p.tileRowBytes = int32_t((int64_t(p.tileWidth) + h - 1) / h * (h * v + 2));
        return true;
    }
    const int64_t blocks = (int64_t(p.width) + h - 1) / h;
    if (p.planarSeparate) {
        p.wide.chromaRowBytes = int32_t(blocks);
        return true;
    }
    if (blocks * (h * v + 2) > kMaxStoredRowBytes) return refuse(p, SRC_REFUSAL_SIZE);
    p.storedRowBytes = int32_t(blocks * (h * v + 2));
    return true;
}

// Predictor: pages of the compressions that difference their samples may
// use the horizontal predictor (2) on whole-byte samples; no other predictor
// is read.  The other compressions never apply one, whatever the tag says.
bool settlePredictor(PageDescription &p) {
    if (!compressionPredicts(int(p.compression)) || p.facts.predictor == kPredictorNone) return true;
    if (floatPredictorRead(p)) return true;
    if (p.facts.predictor != kPredictorHorizontal || p.bitsPerSample % 8 != 0)
        return refuse(p, SRC_REFUSAL_PREDICTOR, p.facts.predictor);
    p.horizontalPredictor = true;
    return true;
}

// Grey pages of 1 to 16 bits: 2-bit pixels are delivered as 4-bit ones, 16-bit
// ones as 8-bit.
bool settleGrey(PageDescription &p) {
    const int32_t bits = p.bitsPerSample;
    p.imageType = bits == 1 && !p.wide.floating ? SRC_IMAGE_BILEVEL : SRC_IMAGE_GREY;
    if (bits == 2) p.bitsPerPixel = 4;
    if (widePage(p) || bits == 16) p.bitsPerPixel = 8;
    return true;
}

bool settlePalette(PageDescription &p, const ColourMapRef &map) {
    p.imageType = SRC_IMAGE_PALETTE;
    if (widePage(p)) return settleWidePalette(p, map);
    if (p.bitsPerSample == 2) p.bitsPerPixel = 4;
    return true;
}

// RGB: three 8- or 16-bit samples per pixel at least; a page without a
// SamplesPerPixel entry has the three that TIFF requires.
bool settleRgb(PageDescription &p) {
    p.imageType = SRC_IMAGE_RGB;
    if (!p.samplesGiven) p.storedSamples = 3;
    if (p.storedSamples < 3) return refuse(p, SRC_REFUSAL_SAMPLES, p.storedSamples);
    p.bitsPerPixel = 24;
    return true;
}

// Separated pages: CMYK inks (the default ink set), delivered as RGB.
bool settleSeparated(PageDescription &p) {
    p.imageType = SRC_IMAGE_RGB;
    const int32_t inkSet = p.facts.inkSet;
    if (inkSet != 0 && inkSet != kInkSetCmyk) return refuse(p, SRC_REFUSAL_INK_SET, inkSet);
    if (!p.samplesGiven) p.storedSamples = 4;
    if (p.storedSamples < 4) return refuse(p, SRC_REFUSAL_SAMPLES, p.storedSamples);
    p.bitsPerPixel = 24;
    return true;
}

// YCbCr pages are read when they are JPEG coded: libjpeg converts their
// three samples to RGB, with any subsampling of 1 to 4 each way.  Separate
// YCbCr planes are not read (nor are they by libtiff's RGBA interface).
bool settleYCbCr(PageDescription &p) {
    if (p.compression != Compression::Jpeg) return refuse(p, SRC_REFUSAL_PHOTOMETRIC, int32_t(p.photometric));
    p.imageType = SRC_IMAGE_RGB;
    if (!p.samplesGiven) p.storedSamples = 3;
    if (p.storedSamples != 3) return refuse(p, SRC_REFUSAL_SAMPLES, p.storedSamples);
    if (p.planarSeparate) return refuse(p, SRC_REFUSAL_PLANAR, p.facts.planar);
    const int32_t h = p.subsampling[0], v = p.subsampling[1];
    if (h < 1 || h > 4 || v < 1 || v > 4) return refuse(p, SRC_REFUSAL_SUBSAMPLING, h * 256 + v);
    p.bitsPerPixel = 24;
    return true;
}

// The image type and the delivered pixel size, by the photometric interpretation.
bool settleImageType(PageDescription &p, const ColourMapRef &map) {
    switch (p.photometric) {
    case Photometric::WhiteIsZero: case Photometric::BlackIsZero: return settleGrey(p);
    case Photometric::Palette: return settlePalette(p, map);
    case Photometric::CieLab: return settleConverted(p);
    case Photometric::YCbCr: return jpegCoded(p) ? settleYCbCr(p) : settleConverted(p);
    case Photometric::Rgb: return settleRgb(p);
    case Photometric::Separated: return settleSeparated(p);
    default: return refuse(p, SRC_REFUSAL_PHOTOMETRIC, int32_t(p.photometric));
    }
}

// Samples that make the delivered colour: 4 inks, 3 RGB samples, or 1.
inline int32_t colourSamples(const PageDescription &p) {
    if (p.photometric == Photometric::Palette) return 1;
    return p.photometric == Photometric::Separated ? 4 : p.imageType == SRC_IMAGE_RGB ? 3 : 1;
}

// Separate planes: RGB and CMYK pages read one plane per colour sample and
// interleave them; grey and palette pages read their first plane, whose
// sample is the one shown.  Either way a plane's pixel is one sample.
void settlePlanes(PageDescription &p) {
    if (!p.planarSeparate) return;
    p.planes = colourSamples(p);
    p.storedSamples = 1;
}

// The layout of a page whose planes are settled.  16-bit samples come out as
// libtiff's RGBA interface shows them: grey as its high byte, but rounded as
// RGB is when it stands in a plane beside others (an alpha plane).
PixelLayout layoutOf(const PageDescription &p, bool severalPlanes) {
    if (widePage(p)) return wideLayoutOf(p);
    const bool dropped = p.planes > 1 || p.storedSamples > colourSamples(p);
    switch (p.bitsPerSample) {
    case 16: return p.imageType == SRC_IMAGE_RGB || severalPlanes ? PixelLayout::Rounded16 : PixelLayout::Grey16;
    case 8:
        if (p.photometric == Photometric::Separated) return PixelLayout::Cmyk;
        return dropped ? PixelLayout::FirstSamples : PixelLayout::AsStored;
    case 2: return PixelLayout::TwoBit;
    default: return dropped ? PixelLayout::FirstBits : PixelLayout::AsStored;
    }
}

// Orientations 2 to 8 are delivered as a viewer shows them: 2 to 4 by the
// order of rows and pixels, 5 to 8, which turn the page a quarter, by
// delivering stored columns as rows (the page decoding turns them).
void settleOrientation(PageDescription &p) {
    const int32_t o = p.facts.orientation;
    p.bottomUp = o == kOrientationBottomRight || o == kOrientationBottomLeft;
    p.mirrored = o == kOrientationTopRight || o == kOrientationBottomRight;
    p.quarterTurn = o >= kOrientationLeftTop && o <= kOrientationLeftBottom ? o : 0;
}

// A quarter-turned page: its resolutions are the turned page's; one
// delivered row (a stored column) must fit the turn buffer, and the bands
// of rows it holds must cover the page in kMaxTurnPasses passes.
bool settleTurn(PageDescription &p) {
    if (p.quarterTurn == 0) return true;
    std::swap(p.xResolution, p.yResolution);
    const int64_t rowBytes = (int64_t(p.height) * p.bitsPerPixel + 7) / 8;
    const int64_t bandRows = rowBytes <= kMaxTurnBytes ? kMaxTurnBytes / rowBytes : 0;
    if (bandRows == 0 || (p.width + bandRows - 1) / bandRows > kMaxTurnPasses)
        return refuse(p, SRC_REFUSAL_TURN, p.height);
    return true;
}

// JPEG pages name the colour form of their streams (the stream's own
// reading may refine it when the first stream is checked); the others
// leave it to the photometric interpretation.  Their streams are bytes:
// FillOrder does not apply.
void settleColourForm(PageDescription &p) {
    if (p.compression != Compression::Jpeg && p.compression != Compression::OldJpeg) return;
    p.fillOrderReversed = false;
    switch (p.photometric) {
    case Photometric::YCbCr: p.colourForm = SRC_COLOUR_YCBCR; break;
    case Photometric::Rgb: p.colourForm = SRC_COLOUR_RGB; break;
    case Photometric::Separated: p.colourForm = SRC_COLOUR_CMYK; break;
    default: p.colourForm = SRC_COLOUR_GREY; break;
    }
}

// Unsigned and signed integers are read alike (as libtiff's RGBA interface
// reads them), floating point by its own rule; complex samples are refused.
inline bool sampleFormatRead(int32_t format) {
    return format == kSampleFormatUnsigned || format == kSampleFormatSigned || format == kSampleFormatVoid ||
           format == kSampleFormatFloat;
}

// Resolution in pixels per inch; a missing or zero one gives 300 for both.
void settleResolution(PageDescription &p) {
    if (!(p.xResolution > 0.0) || !(p.yResolution > 0.0)) {
        p.xResolution = kDefaultResolution;
        p.yResolution = kDefaultResolution;
    } else if (p.resolutionUnit != kResolutionInch) {
        p.xResolution /= kInchesPerCentimetre;
        p.yResolution /= kInchesPerCentimetre;
    }
}

bool settleRowSizes(PageDescription &p) {
    const uint64_t storedBits = uint64_t(p.width) * uint64_t(p.bitsPerSample) * uint64_t(p.storedSamples);
    const uint64_t stored = (storedBits + 7) >> 3;
    if (stored > uint64_t(kMaxStoredRowBytes)) return refuse(p, SRC_REFUSAL_SIZE);
    p.storedRowBytes = int32_t(stored);
    p.rowBytes = int32_t((uint64_t(p.width) * uint64_t(p.bitsPerPixel) + 7) >> 3);
    if (p.rowsPerStrip < 1 || p.rowsPerStrip > p.height) p.rowsPerStrip = p.height;
    return true;
}

// What a tile column can cost beyond a band at most: its window (4 KiB)
// and a codec state (Group 4's change arrays take 8 bytes a pixel; zlib's
// state and the rows it inflates ahead stay under 64 KiB).
inline int64_t tileColumnBytes(int64_t tileWidth, int64_t tileRowBytes) {
    return 4096 + 8 * tileWidth + tileRowBytes + 65536;
}

// A tiled page's tiles across and down and its band (rowsPerStrip).  A tile
// of no width or length is refused with the value 0; one too wide for the
// row bounds, too many tiles, or a band and tile columns that would both
// hold more than kMaxTileHoldBytes, with the tile width.  Sizes need not be
// multiples of 16.
bool settleTiles(PageDescription &p) {
    const SrcPageFacts &f = p.facts;
    if (f.segmentWidth == 0 || f.segmentLength == 0) return refuse(p, SRC_REFUSAL_TILES, 0);
    const int64_t width = uint32_t(f.segmentWidth), length = uint32_t(f.segmentLength);
    const int64_t rowBytes = (width * p.bitsPerSample * p.storedSamples + 7) / 8;
    const int64_t across = (p.width + width - 1) / width, bandRows = std::min<int64_t>(length, p.height);
    const int64_t down = (p.height + bandRows - 1) / bandRows;
    const int64_t band = bandRows * p.rowBytes, columns = (across - 1) * p.planes * tileColumnBytes(width, rowBytes);
    if (width > kMaxPageWidth || rowBytes > kMaxStoredRowBytes || across * down * p.planes > INT32_MAX ||
        across * p.height > INT32_MAX || std::min(band, columns) > kMaxTileHoldBytes)
        return refuse(p, SRC_REFUSAL_TILES, f.segmentWidth);
    p.tiled = true;
    p.tileWidth = int32_t(width);
    p.tilesAcross = int32_t(across);
    p.tilesDown = int32_t(down);
    p.tileRowBytes = int32_t(rowBytes);
    p.rowsPerStrip = int32_t(bandRows);
    return true;
}

// A palette page without a ColorMap it can use is read as libtiff reads
// it: of 8 bits or more, as RGB when it has three samples, else as
// black-is-zero grey (a repair, counted once with a dropped map); of fewer
// bits it is refused.
bool readWithoutMap(PageDescription &p, bool mapDropped) {
    if (p.bitsPerSample < 8) return false;
    p.photometric = p.storedSamples == 3 ? Photometric::Rgb : Photometric::BlackIsZero;
    if (!mapDropped) ++p.directoryWarnings;
    return true;
}

// Old-style JPEG pages: one stream for every plane (separate planes are
// not read), with the process libjpeg decodes.
// The tables form needs a table of each kind and JPEGProc's baseline
// process (14, lossless, is refused as a lossless frame would be).
bool settleOldJpeg(PageDescription &p) {
    const OldJpegEntries &o = p.oldJpeg;
    if (p.planarSeparate && p.storedSamples > 1) return refuse(p, SRC_REFUSAL_PLANAR, p.facts.planar);
    if (o.form != SRC_OJPEG_TABLES) return true;
    if (o.process != 1) return refuse(p, SRC_REFUSAL_JPEG_PROCESS, o.process == 14 ? 0xFFC3 : o.process);
    for (int32_t t = 0; t < 3; ++t) {
        if (o.tables[t] > 0) continue;
        refuse(p, SRC_REFUSAL_OLD_JPEG, SRC_OJPEG_TABLES);
        p.dirError = int32_t(Tag::JpegQTables) + t;
        return false;
    }
    return true;
}

// The checks of the whole page; false refuses it with kPageRefused.
bool describeWholePage(PageDescription &p, const Reading &r) {
    if (p.photometric == Photometric::Missing && isCcitt(p.compression))
        p.photometric = Photometric::WhiteIsZero; // fax pages without PhotometricInterpretation are white-is-zero
    if (!compressionRead(int(p.compression))) return refuse(p, SRC_REFUSAL_COMPRESSION, int32_t(p.compression));
    // Width and height beyond the bounds have no sound row size; values of
    // 2^31 and above arrive here negative.
    if (p.width < 1 || p.width > kMaxPageWidth || p.height < 1 || p.height > kMaxPageHeight)
        return refuse(p, SRC_REFUSAL_SIZE);
    if (p.photometric == Photometric::Missing) return refuse(p, SRC_REFUSAL_PHOTOMETRIC, -1);
    if (!r.strips.offsets.present()) return refuse(p, SRC_REFUSAL_STRIPS);
    if (!sampleFormatRead(p.facts.sampleFormat)) return refuse(p, SRC_REFUSAL_SAMPLE_FORMAT, p.facts.sampleFormat);
    p.wide.floating = p.facts.sampleFormat == kSampleFormatFloat;
    const int32_t bits = p.bitsPerSample;
    if ((p.compression == Compression::Jpeg || p.compression == Compression::OldJpeg) && bits != 8)
        return refuse(p, SRC_REFUSAL_JPEG_PRECISION, bits);
    if (p.compression == Compression::OldJpeg && !settleOldJpeg(p)) return false;
    if (!wideBitsRead(bits, p.wide.floating) || (isCcitt(p.compression) && bits != 1))
        return refuse(p, SRC_REFUSAL_BITS, bits);
    // The fax codings make one sample a pixel; contiguous samples beside it
    // would come from no data.
    if (isCcitt(p.compression) && !p.planarSeparate && p.storedSamples > 1)
        return refuse(p, SRC_REFUSAL_SAMPLES, p.storedSamples);
    p.bitsPerPixel = bits;
    if (p.photometric == Photometric::Palette && r.map.count == 0 && !readWithoutMap(p, r.mapDropped))
        return refuse(p, SRC_REFUSAL_COLOR_MAP);
    if (!settlePredictor(p) || !settleImageType(p, r.map)) return false;
    // (Again once the interpretation has given a page without SamplesPerPixel its samples: RGB's three.)
    if (isCcitt(p.compression) && !p.planarSeparate && p.storedSamples > 1)
        return refuse(p, SRC_REFUSAL_SAMPLES, p.storedSamples);
    if (p.imageType == SRC_IMAGE_PALETTE && r.map.entries == 0) return refuse(p, SRC_REFUSAL_COLOR_MAP);
    // A planar configuration other than 1 or 2 leaves open where the
    // samples of a pixel stand; with one sample it changes nothing.
    const int32_t planar = p.facts.planar;
    if (planar != kPlanarContiguous && planar != kPlanarSeparate && p.storedSamples > 1)
        return refuse(p, SRC_REFUSAL_PLANAR, planar);
    const bool severalPlanes = p.planarSeparate && p.storedSamples > 1;
    settlePlanes(p);
    p.layout = layoutOf(p, severalPlanes);
    settleOrientation(p);
    settleResolution(p);
    settleColourForm(p);
    return settleRowSizes(p) && (!r.tiled || settleTiles(p)) && settleBlockRows(p, r.tiled) && settleTurn(p);
}

// What the description keeps for hosts that ask, beyond the fields the
// entries wrote themselves.
void recordFacts(PageDescription &p, const StripTable &strips, bool tiled) {
    SrcPageFacts &f = p.facts;
    f.compression = int32_t(p.compression);
    f.photometric = int32_t(p.photometric);
    f.bitsPerSample = p.bitsPerSample;
    f.t4Options = int32_t(p.t4Options);
    f.resolutionUnit = p.resolutionUnit;
    f.tiled = tiled ? 1 : 0;
    if (!tiled) {
        f.segmentWidth = p.width;
        f.segmentLength = p.rowsPerStrip;
    }
    f.segments = int32_t(strips.offsets.count);
}

// A tiled page's data stands where its tile arrays say, whatever strip
// arrays it also has.  Without a tile array, libtiff takes the strip entry's
// in its place, and so does this reader (a repair).
void takeTileArrays(Reading &r) {
    if (!r.tiled) return;
    const bool offsetsMoved = !r.tileOffsets.present() && r.strips.offsets.present();
    const bool countsMoved = !r.tileCounts.present() && r.strips.counts.present();
    if (!offsetsMoved) r.strips.offsets = r.tileOffsets;
    if (!countsMoved) r.strips.counts = r.tileCounts;
    if (offsetsMoved || countsMoved) ++r.page.directoryWarnings;
}

// Entry i of a directory in the file's form.
Entry entryAt(const FileReader &file, const uint8_t *entries, int32_t i) {
    const uint8_t *at = entries + size_t(i) * file.entryBytes();
    if (!file.bigTiff) return Entry{file.u16(at), file.u16(at + 2), file.u32(at + 4), at + 8};
    const uint64_t count = file.u64(at + 4);
    return Entry{file.u16(at), file.u16(at + 2), count > UINT32_MAX ? UINT32_MAX : uint32_t(count), at + 12};
}

// An entry that cannot be read (or whose values lie past the stream's
// reach) refuses the page with its tag.
bool refuseEntry(Reading &r, uint32_t tag) {
    r.page.dirError = int32_t(tag);
    r.page.refusal = r.pastReach ? SRC_REFUSAL_OFFSET : SRC_REFUSAL_ENTRY;
    takeTileArrays(r);
    recordFacts(r.page, r.strips, r.tiled);
    return false;
}

// An old-style JPEG page whose JPEGInterchangeFormat points at no stream,
// without strips to read instead, is refused with that entry.
bool refuseInterchange(Reading &r) {
    refuse(r.page, SRC_REFUSAL_OLD_JPEG, SRC_OJPEG_INTERCHANGE);
    r.page.dirError = int32_t(Tag::JpegInterchange);
    recordFacts(r.page, r.strips, r.tiled);
    return false;
}

void setDefaults(PageDescription &p) {
    p = PageDescription{};
    p.facts.photometric = -1;
    p.facts.planar = kPlanarContiguous;
    p.facts.predictor = kPredictorNone;
    p.facts.orientation = kOrientationTopLeft;
    p.facts.fillOrder = 1;
    p.facts.resolutionUnit = kResolutionInch;
    p.facts.sampleFormat = kSampleFormatUnsigned;
}

} // namespace

bool describePage(PageDescription &page, StripTable &strips, ColourMapRef &map, const uint8_t *entries,
                  int32_t count, FileReader &file, uint8_t *scratch) {
    setDefaults(page);
    Reading r{page, strips, map, file, scratch};
    for (int32_t i = 0; i < count; ++i) {
        const Entry e = entryAt(file, entries, i);
        if (repeatedEntry(r, e.tag)) continue;
        if (!interpretEntry(r, e)) return refuseEntry(r, e.tag);
    }
    if (!settleBitsPerSample(r)) return refuseEntry(r, uint32_t(Tag::BitsPerSample));
    settleColourMap(r);
    page.fillOrderReversed = page.facts.fillOrder == kFillOrderReversed;
    page.bigEndian = file.byteOrder == 'M';
    bool storedTiled = false; // a column of tiles read as strips
    takeTileArrays(r);
    if (page.compression == Compression::OldJpeg) {
        r.tiled = settleOldJpegForm(page, strips, file, r.tiled);
        if (page.oldJpeg.form == SRC_OJPEG_NONE) return refuseInterchange(r);
        if (readAsColumn(page, r.tiled)) {
            r.tiled = false;
            storedTiled = true;
        }
        if (page.photometric == Photometric::YCbCr) page.subsampling[0] = page.subsampling[1] = 1;
    }
    const bool described = describeWholePage(page, r);
    recordFacts(page, strips, r.tiled || storedTiled);
    if (described && page.compression == Compression::OldJpeg) settleOldJpegStrips(page, strips, r.tiled);
    return described;
}

} // namespace tifsrc
