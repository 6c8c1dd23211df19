// Page description: the entries of one directory, read in the order they
// stand, become the page fields of the source record; then the palette, the
// checks of the whole page, resolution, row sizes and the strip table.
#include "directory/page_description.h"

#include <cmath>
#include <cstring>

#include "decoders/row_decoders.h"
#include "directory/byte_order.h"

namespace tifsrc {
namespace {

enum class Tag : uint32_t {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    Photometric = 262,
    FillOrder = 266,
    StripOffsets = 273,
    Orientation = 274,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    XResolution = 282,
    YResolution = 283,
    PlanarConfiguration = 284,
    T4Options = 292,
    T6Options = 293,
    ResolutionUnit = 296,
    Software = 305,
    Predictor = 317,
    ColorMap = 320,
};

// Field types as the entries carry them.
inline constexpr uint32_t kTypeByte = uint32_t(FieldType::Byte);
inline constexpr uint32_t kTypeShort = uint32_t(FieldType::Short);
inline constexpr uint32_t kTypeLong = uint32_t(FieldType::Long);
inline constexpr uint32_t kTypeRational = uint32_t(FieldType::Rational);

inline constexpr int32_t kPhotometricRgb = 2;
inline constexpr uint32_t kResolutionInches = 2;
inline constexpr double kDefaultResolution = 300.0;
inline constexpr double kInchesPerCentimetre = 0.3937;

// A strip array takes at most this many bytes of values in the file.
inline constexpr uint32_t kStripArrayBytes = 20480;
// A ColorMap holds at most 256 colours of three SHORTs.
inline constexpr uint32_t kMaxColourMapCount = 768;
// The most samples kept in storedSamples; any such row is refused by the
// stored-row bound long before this matters.
inline constexpr uint32_t kMaxStoredSamples = 1u << 30;

// The Software text of the fax program whose modified-Huffman pages are
// really Group 3 coded, with its terminating zero byte.
inline constexpr uint8_t kFaxMarker[8] = {'Q', 'L', 'I', 'I', 'F', 'A', 'X', 0};

// What the entry loop remembers while it reads one directory.
struct EntryScan {
    bool t4OptionsSeen = false;
    bool samplesGiven = false;
    bool planarSeparate = false;
    uint32_t colourMapEntries = 0;
    uint32_t colourMapOffset = 0;
};

// Value i of a run of BYTE, SHORT or LONG values.
inline uint32_t valueAt(const uint8_t *values, uint32_t size, uint32_t i, char byteOrder) {
    const uint8_t *v = values + size_t(i) * size;
    return size == 1 ? v[0] : size == 2 ? getTIFshort(v, byteOrder) : getTIFlong(v, byteOrder);
}

// The count values of an entry: in the value field when they fit its four
// bytes, otherwise staged into the window from the offset the field holds.
// The caller has checked that count * size fits the window.
const uint8_t *entryValues(TIFSrc *src, const uint8_t *valueField, uint32_t count, uint32_t size) {
    const uint32_t n = count * size;
    if (n <= 4)
        return valueField;
    return stageTIFvalues(src, getTIFlong(valueField, src->byteOrder), n) ? src->window : nullptr;
}

// BitsPerSample: every value must equal the first, which becomes
// bitsPerPixel.  BYTE values are read as bytes, SHORT values as SHORTs.
bool readBitsPerSample(TIFSrc *src, uint32_t type, uint32_t count, const uint8_t *valueField) {
    if (type != kTypeByte && type != kTypeShort)
        return false;
    const uint32_t size = type == kTypeByte ? 1 : 2;
    if (count == 0 || count > uint32_t(kWindowSize) / size)
        return false;
    const uint8_t *values = entryValues(src, valueField, count, size);
    if (!values)
        return false;
    const uint32_t first = valueAt(values, size, 0, src->byteOrder);
    for (uint32_t i = 1; i < count; ++i)
        if (valueAt(values, size, i, src->byteOrder) != first)
            return false;
    src->bitsPerPixel = int32_t(first);
    return true;
}

// Releases an owned block and clears its pointer.
template <typename T> void releaseBlock(SrcServices *s, T *&block) {
    if (block) {
        s->release(s, block);
        block = nullptr;
    }
}

// StripOffsets or StripByteCounts: count SHORT or LONG values converted into
// a new array of 32-bit entries; null when the entry cannot be read.
uint32_t *readStripArray(TIFSrc *src, uint32_t type, uint32_t count, const uint8_t *valueField) {
    if (type != kTypeShort && type != kTypeLong)
        return nullptr;
    const uint32_t size = type == kTypeShort ? 2 : 4;
    if (count == 0 || count > kStripArrayBytes / size)
        return nullptr;
    const uint8_t *values = entryValues(src, valueField, count, size);
    if (!values)
        return nullptr;
    SrcServices *s = src->head.services;
    auto *entries = static_cast<uint32_t *>(s->allocate(s, count * 4));
    if (!entries)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = valueAt(values, size, i, src->byteOrder);
    return entries;
}

// A strip array into its field and count; a later entry replaces the array
// of an earlier one.
template <typename T>
bool takeStripArray(TIFSrc *src, uint32_t type, uint32_t count, const uint8_t *valueField, T *&array, int32_t &arrayCount) {
    releaseBlock(src->head.services, array);
    arrayCount = 0;
    uint32_t *values = readStripArray(src, type, count, valueField);
    if (!values)
        return false;
    array = reinterpret_cast<T *>(values);
    arrayCount = int32_t(count);
    return true;
}

// XResolution or YResolution: a RATIONAL staged from its offset.
bool readResolution(TIFSrc *src, uint32_t type, const uint8_t *valueField, double *resolution) {
    if (type != kTypeRational || !stageTIFvalues(src, getTIFlong(valueField, src->byteOrder), 8))
        return false;
    const uint32_t numerator = getTIFlong(src->window, src->byteOrder);
    const uint32_t denominator = getTIFlong(src->window + 4, src->byteOrder);
    if (denominator == 0)
        return false;
    *resolution = double(numerator) / double(denominator);
    return true;
}

// A modified-Huffman page written by the fax program that marks its Software
// entry is Group 3 coded.  A failed read only means the marker is absent.
void testFaxMarker(TIFSrc *src, const EntryScan &scan, const uint8_t *valueField) {
    if (!scan.t4OptionsSeen || src->compression != 2 || src->bitsPerPixel != 1)
        return;
    if (stageTIFvalues(src, getTIFlong(valueField, src->byteOrder), sizeof kFaxMarker) &&
        memcmp(src->window, kFaxMarker, sizeof kFaxMarker) == 0)
        src->compression = 3;
}

// Pages whose pixels show only their first sample (the rest, alpha or
// others, are dropped).
inline bool firstSampleShown(int32_t photometric) { return photometric == 0 || photometric == 1 || photometric == 3; }

// Separate planes: the page is read as its first plane, the strips that
// precede the other planes' strips.
void keepFirstPlane(TIFSrc *src) {
    const int32_t rows = src->rowsPerStrip < 1 || src->rowsPerStrip > src->height ? src->height : src->rowsPerStrip;
    const int32_t stripsPerPlane = (src->height - 1) / rows + 1;
    if (src->stripCount > stripsPerPlane) {
        if (src->stripByteCountCount == src->stripCount)
            src->stripByteCountCount = stripsPerPlane;
        src->stripCount = stripsPerPlane;
    }
    src->storedSamples = 1;
}

// One entry; false refuses the page with the entry's tag.
bool interpretEntry(TIFSrc *src, const uint8_t *entry, EntryScan &scan) {
    const char order = src->byteOrder;
    const uint32_t tag = getTIFshort(entry, order);
    const uint32_t type = getTIFshort(entry + 2, order);
    const uint32_t count = getTIFlong(entry + 4, order);
    const uint8_t *valueField = entry + 8;
    uint32_t value = 0;
    // A single value into its field, kept as the same 32 bits; with
    // zeroKeeps a value of 0 leaves the field as it was.
    auto store = [&](int32_t &field, bool zeroKeeps = false) {
        if (!getTIFvalue(valueField, type, order, &value))
            return false;
        if (value != 0 || !zeroKeeps)
            field = int32_t(value);
        return true;
    };

    switch (Tag(tag)) {
    case Tag::ImageWidth:
        return store(src->width, true);
    case Tag::ImageLength:
        return store(src->height, true);
    case Tag::BitsPerSample:
        return readBitsPerSample(src, type, count, valueField);
    case Tag::Compression:
        return store(src->compression);
    case Tag::Photometric:
        return store(src->photometric);
    case Tag::FillOrder:
        return store(src->fillOrder);
    case Tag::StripOffsets:
        return takeStripArray(src, type, count, valueField, src->stripOffsets, src->stripCount);
    case Tag::Orientation:
        return store(src->orientation);
    case Tag::SamplesPerPixel:
        if (!getTIFvalue(valueField, type, order, &value))
            return false;
        src->samplesPerPixel = value > 3 ? 3 : int32_t(value);
        src->storedSamples = value < 1 ? 1 : value > kMaxStoredSamples ? int32_t(kMaxStoredSamples) : int32_t(value);
        scan.samplesGiven = true;
        return true;
    case Tag::RowsPerStrip:
        return store(src->rowsPerStrip, true);
    case Tag::StripByteCounts:
        return takeStripArray(src, type, count, valueField, src->stripByteCounts, src->stripByteCountCount);
    case Tag::XResolution:
        return readResolution(src, type, valueField, &src->xResolution);
    case Tag::YResolution:
        return readResolution(src, type, valueField, &src->yResolution);
    case Tag::PlanarConfiguration:
        if (type != kTypeShort)
            return false;
        if (getTIFshort(valueField, order) != 1) {
            // Of separate planes only the first can be delivered: enough for
            // grey and palette pages, whose first sample is the one shown,
            // but not for RGB, whose samples must be interleaved.
            if (src->samplesPerPixel != 1 && !firstSampleShown(src->photometric))
                return false;
            scan.planarSeparate = true;
        }
        return true;
    case Tag::T4Options:
        if (type != kTypeShort && type != kTypeLong)
            return false;
        getTIFvalue(valueField, type, order, &value);
        src->t4Options = value;
        scan.t4OptionsSeen = true;
        return true;
    case Tag::T6Options:
        return type == kTypeShort || type == kTypeLong;
    case Tag::ResolutionUnit:
        return store(src->resolutionUnit);
    case Tag::Software:
        testFaxMarker(src, scan, valueField);
        return true;
    case Tag::Predictor:
        return getTIFvalue(valueField, type, order, &value) != 0;
    case Tag::ColorMap:
        if (type != kTypeShort || count > kMaxColourMapCount)
            return false;
        scan.colourMapEntries = count / 3;
        scan.colourMapOffset = getTIFlong(valueField, order);
        return true;
    }
    return true; // tags this reader does not interpret
}

// Every field the description sets starts from its default.
void setPageDefaults(TIFSrc *src) {
    src->dirError = 0;
    src->width = -1;
    src->height = -1;
    src->bitsPerPixel = 1;
    src->compression = 1;
    src->photometric = -1;
    src->fillOrder = 1;
    src->rowsPerStrip = -1;
    src->stripCount = 0;
    src->stripByteCountCount = 0;
    src->orientation = 1;
    src->samplesPerPixel = 1;
    src->xResolution = -1.0;
    src->yResolution = -1.0;
    src->t4Options = 0;
    src->resolutionUnit = int32_t(kResolutionInches);
    src->g4State = nullptr;
    src->storedSamples = 1;
    src->bitsPerSample = 1;
}

// The checks of the whole page, the image type and the row sizes; false
// refuses the page with 65535.
bool describeWholePage(TIFSrc *src, const EntryScan &scan) {
    if (src->photometric == -1 && src->compression >= 2 && src->compression <= 4)
        src->photometric = 0; // fax pages without PhotometricInterpretation are white-is-zero

    // Width and height beyond the bounds have no sound row size; values of
    // 2^31 and above arrive here negative.
    if (src->width < 1 || src->width > kMaxPageWidth || src->height < 1 || src->height > kMaxPageHeight)
        return false;
    if (src->photometric == -1 || !src->stripOffsets)
        return false;
    const int32_t bits = src->bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8)
        return false;
    switch (src->compression) {
    case 1: case 2: case 3: case 4: case 32773: break;
    default: return false;
    }
    src->bitsPerSample = bits;
    switch (src->photometric) {
    case 0:
    case 1:
        src->imageType = bits == 1 ? SRC_IMAGE_BILEVEL : SRC_IMAGE_GREY;
        break;
    case kPhotometricRgb:
        // Three 8-bit samples per pixel at least; an RGB page without a
        // SamplesPerPixel entry has the three that TIFF requires.
        src->imageType = SRC_IMAGE_RGB;
        if (!scan.samplesGiven)
            src->storedSamples = 3;
        if (bits != 8 || src->storedSamples < 3)
            return false;
        src->bitsPerPixel = 24;
        break;
    case 3:
        src->imageType = SRC_IMAGE_PALETTE;
        break;
    default:
        return false;
    }

    // Separate planes of several samples: the entry checked the samples and
    // photometric given before it; RGB (or a photometric given after it) is
    // refused here.
    if (scan.planarSeparate && src->storedSamples > 1) {
        if (!firstSampleShown(src->photometric))
            return false;
        keepFirstPlane(src);
    }

    // Resolution in pixels per inch; a missing or zero one gives 300 for both.
    if (!(src->xResolution > 0.0) || !(src->yResolution > 0.0)) {
        src->xResolution = kDefaultResolution;
        src->yResolution = kDefaultResolution;
    } else if (src->resolutionUnit != int32_t(kResolutionInches)) {
        src->xResolution /= kInchesPerCentimetre;
        src->yResolution /= kInchesPerCentimetre;
    }
    src->resolutionUnit = int32_t(kResolutionInches);

    const uint64_t storedBits = uint64_t(src->width) * uint64_t(bits) * uint64_t(src->storedSamples);
    const uint64_t storedRowBytes = (storedBits + 7) >> 3;
    if (storedRowBytes > uint64_t(kMaxStoredRowBytes))
        return false;
    src->storedRowBytes = int32_t(storedRowBytes);
    src->rowBytes = int32_t(ceil(double(src->width) * double(src->bitsPerPixel) * 0.125));
    return true;
}

// The strip arrays and the palette, each released if present and cleared.
void releaseStripsAndPalette(TIFSrc *src) {
    SrcServices *s = src->head.services;
    releaseBlock(s, src->stripOffsets);
    releaseBlock(s, src->stripByteCounts);
    if (src->palette) {
        s->releasePalette(s, src->palette);
        src->palette = nullptr;
    }
}

// Failure exit: what this description made is released.
void refusePage(TIFSrc *src, int32_t dirError) {
    src->dirError = dirError;
    releaseStripsAndPalette(src);
}

} // namespace

int32_t stageTIFvalues(TIFSrc *src, uint32_t offset, uint32_t n) {
    if (n > uint32_t(kWindowSize))
        return 0;
    SrcStream *stream = src->head.stream;
    if (!stream->seek(stream, offset, 0))
        return 0;
    return stream->read(stream, src->window, int32_t(n)) == int32_t(n) ? 1 : 0;
}

void releasePageStructures(TIFSrc *src) {
    releaseStripsAndPalette(src);
    if (src->g4State)
        releaseG4State(src);
}

void parseTIFdirectory(TIFSrc *src, const TIFDirectory *directory) {
    releasePageStructures(src);
    setPageDefaults(src);

    EntryScan scan;
    for (int32_t i = 0; i < directory->entryCount; ++i) {
        const uint8_t *entry = directory->entries + size_t(i) * 12;
        if (!interpretEntry(src, entry, scan)) {
            refusePage(src, int32_t(getTIFshort(entry, src->byteOrder)));
            return;
        }
    }
    if (!buildPagePalette(src, scan.colourMapEntries, scan.colourMapOffset) || !describeWholePage(src, scan) ||
        !completeStripTable(src))
        refusePage(src, kPageRefused);
}

} // namespace tifsrc
