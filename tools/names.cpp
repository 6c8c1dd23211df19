/*
 * Turns numeric codes of the plug-in and of TIFF directories into words, and a refusal report into
 * one sentence for the user. The name functions are lookups without state; a code they do not know
 * gives "unknown", or "" in the two that describe a page's JPEG or colour form. refusalText picks
 * a sentence by the report's reason and fills in its value or tag, whose meaning depends on that
 * reason. It leans on some of the name functions and on helpers, one of which recognises the word
 * "unknown", so that word must stay the same on both sides.
 */
#include "names.h"

#include <cstdio>

#include "directory/compressions.h"

namespace cli {

const char *imageTypeName(int32_t type) {
    switch (type) {
    case SRC_IMAGE_PALETTE: return "palette";
    case SRC_IMAGE_GREY: return "grey";
    case SRC_IMAGE_BILEVEL: return "bilevel";
    case SRC_IMAGE_RGB: return "rgb";
    default: return "unknown";
    }
}

const char *docClassName(int32_t docClass) {
    return docClass == SRC_CLASS_FAX ? "fax" : docClass == SRC_CLASS_PICTURE ? "picture" : "unknown";
}

const char *srcKindName(int32_t kind) {
    return kind == SRC_KIND_FAX ? "fax" : kind == SRC_KIND_PICTURE ? "picture" : "unknown";
}

const char *chainEndName(int32_t chainEnd) {
    switch (chainEnd) {
    case SRC_CHAIN_COMPLETE: return "complete";
    case SRC_CHAIN_LOOP: return "loop";
    case SRC_CHAIN_CUT: return "cut";
    default: return "unknown";
    }
}

// The list below is indexed by the code itself, so its order has to match the SrcRefusal values: 5
// gives "entry", 16 gives "reserved". Removing or inserting a name in the middle would shift the
// ones after it. The three codes tested first are answered before the list is reached and need no
// place in it.
const char *refusalName(int32_t refusal) {
    if (refusal == SRC_REFUSAL_OFFSET) return "offset";
    if (refusal == SRC_REFUSAL_TURN) return "turn";
    if (refusal == SRC_REFUSAL_OLD_JPEG) return "old-jpeg";
    static const char *const names[] = {"none",        "not-tiff",   "no-page",     "stream",     "memory",
                                        "entry",       "compression", "photometric", "bits",       "samples",
                                        "planar",      "tiles",      "predictor",   "size",       "strips",
                                        "ink-set",     "reserved",   "color-map",   "page-number", "sample-format",
                                        "jpeg-precision", "jpeg-process", "jpeg-stream", "jpeg-buffer", "subsampling"};
    // The bound follows the length of the list: with 25 names, 0 to 24 are looked up, while 25 or
    // a negative code gives "unknown" and never becomes an index.
    return refusal >= 0 && refusal < int32_t(sizeof names / sizeof names[0]) ? names[refusal] : "unknown";
}

const char *compressionName(int32_t compression) {
    // The library's lookup may answer null; the word put in its place lets callers build a
    // std::string from the result without a check.
    const char *name = tifsrc::compressionName(compression);
    return name != nullptr ? name : "unknown";
}

const char *oldJpegFormName(int32_t form) {
    switch (form) {
    case SRC_OJPEG_INTERCHANGE: return "interchange stream";
    case SRC_OJPEG_STRIP_STREAMS: return "a stream in each strip or tile";
    case SRC_OJPEG_HEADER_ONLY: return "interchange header, scan in the strips";
    case SRC_OJPEG_TABLES: return "tables in the directory";
    case SRC_OJPEG_STREAM_IN_STRIPS: return "one stream through the strips";
    default: return "";
    }
}

// The two subsampling factors are read for YCbCr alone, where {2, 1} gives "YCbCr 2x1"; the other
// forms ignore the array.
std::string colourFormText(int32_t form, const int32_t subsampling[2]) {
    switch (form) {
    case SRC_COLOUR_GREY: return "grey";
    case SRC_COLOUR_RGB: return "RGB";
    case SRC_COLOUR_YCBCR: return "YCbCr " + std::to_string(subsampling[0]) + "x" + std::to_string(subsampling[1]);
    case SRC_COLOUR_CMYK: return "CMYK";
    case SRC_COLOUR_YCCK: return "YCCK";
    case SRC_COLOUR_LAB: return "CIE L*a*b*";
    default: return "";
    }
}

const char *photometricName(int32_t photometric) {
    switch (photometric) {
    // -1 is no TIFF code: it marks a directory without the entry, which refusalText words
    // separately.
    case -1: return "missing";
    case 0: return "min-is-white";
    case 1: return "min-is-black";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "transparency mask";
    case 5: return "separated";
    case 6: return "YCbCr";
    case 8: return "CIE L*a*b*";
    case 9: return "ICC L*a*b*";
    case 10: return "ITU L*a*b*";
    case 32844: return "LogL";
    case 32845: return "LogLuv";
    case 34892: return "linear raw";
    default: return "unknown";
    }
}

const char *orientationName(int32_t orientation) {
    static const char *const names[] = {"top-left",  "top-right", "bottom-right", "bottom-left",
                                        "left-top",  "right-top", "right-bottom", "left-bottom"};
    // TIFF counts orientations from 1 and the list from 0, hence the subtraction: 6 gives
    // names[5], "right-top", and 0 is "unknown".
    return orientation >= 1 && orientation <= 8 ? names[orientation - 1] : "unknown";
}

const char *resolutionUnitName(int32_t unit) {
    return unit == 1 ? "none" : unit == 2 ? "inch" : unit == 3 ? "centimetre" : "unknown";
}

const char *planarName(int32_t planar) { return planar == 1 ? "contiguous" : planar == 2 ? "separate" : "unknown"; }

const char *fillOrderName(int32_t fillOrder) {
    return fillOrder == 1 ? "msb-first" : fillOrder == 2 ? "lsb-first" : "unknown";
}

namespace {

std::string number(int32_t v) { return std::to_string(v); }

// "LZW compression (5)", or "compression 12345" for a code without a name.
std::string named(const char *name, const char *what, int32_t code) {
    // Wrapping the name in a std::string compares the characters; a bare == would compare two
    // pointers. The name must not be null.
    if (std::string(name) == "unknown") return std::string(what) + " " + number(code);
    return std::string(name) + " " + what + " (" + number(code) + ")";
}

// The first four bytes, in hex and as text where they are printable.
std::string startsWith(uint32_t value) {
    char hex[32];
    // The highest byte is printed first, so 0x25504446 gives "25 50 44 46", the order of the bytes
    // in the file.
    std::snprintf(hex, sizeof hex, "%02X %02X %02X %02X", value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
                  value & 0xFF);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((value >> shift) & 0xFF);
        // One byte outside printable ASCII drops the text altogether and leaves the hex alone.
        // Bytes from 0x80 up fail whether char is signed (they are negative, below 0x20) or
        // unsigned (above 0x7E).
        if (c < 0x20 || c > 0x7E) return hex;
        text += c;
    }
    return std::string(hex) + ", \"" + text + "\"";
}

// Formats without a wording of their own fall through to the last line, which shows the number.
std::string sampleFormatText(int32_t format) {
    if (format == 2) return "signed integer samples are not read";
    if (format == 3) return "floating-point samples of this kind are not read";
    if (format == 5 || format == 6) return "complex samples are not read";
    return "sample format " + number(format) + " is not read";
}

std::string jpegProcessText(int32_t marker) {
    // Only the low byte tells the processes apart, so 0xFFC3 and 0xC3 are treated alike. C3, C7,
    // CB and CF are the lossless frame markers of JPEG; another marker, such as 0xFFC5, gets the
    // hierarchical wording.
    const int32_t m = marker & 0xFF;
    const bool lossless = m == 0xC3 || m == 0xC7 || m == 0xCB || m == 0xCF;
    char hex[16];
    // The mask keeps the number to four hex digits even if the marker is negative.
    std::snprintf(hex, sizeof hex, "%04X", unsigned(marker) & 0xFFFFu);
    return std::string(lossless ? "lossless" : "hierarchical") + " JPEG (frame marker " + hex + ") is not read";
}

std::string jpegStreamText(int32_t mismatch) {
    switch (mismatch) {
    case SRC_JPEG_NO_FRAME: return "the page's first strip or tile holds no JPEG stream";
    case SRC_JPEG_SIZE: return "the page's first JPEG stream has another width or height than the directory";
    case SRC_JPEG_COMPONENTS: return "the page's first JPEG stream has another number of components than the directory";
    case SRC_JPEG_SUBSAMPLING: return "the page's first JPEG stream has other sampling factors than the directory";
    // A mismatch code without a case still shows its number, so the message can be traced.
    default: return "the page's first JPEG stream disagrees with the directory (" + number(mismatch) + ")";
    }
}

} // namespace

std::string refusalText(const SrcReport &r) {
    // What this value holds changes with the reason: a TIFF code, a count, a size, packed factors
    // or the file's first bytes. Each case has to read it as the reason defines it.
    const int32_t v = r.refusalValue;
    switch (r.refusal) {
    case SRC_REFUSAL_NONE: return "";
    // The four bytes come in a signed field; the cast makes the shifts in startsWith work on plain
    // bits when the first byte is 0x80 or more.
    case SRC_REFUSAL_NOT_TIFF: return "not a TIFF file (starts with " + startsWith(uint32_t(v)) + ")";
    case SRC_REFUSAL_NO_PAGE: return "the file names no page that can be read";
    case SRC_REFUSAL_STREAM: return "the file ends before the data it names, or cannot be read";
    case SRC_REFUSAL_MEMORY: return "out of memory";
    case SRC_REFUSAL_ENTRY: return "directory entry " + number(r.refusalTag) + " cannot be read";
    case SRC_REFUSAL_COMPRESSION: return named(compressionName(v), "compression", v) + " is not read";
    case SRC_REFUSAL_PHOTOMETRIC:
        // A missing entry is caught first, or the sentence would name it "missing photometric
        // interpretation (-1)".
        if (v == -1) return "the page has no photometric interpretation";
        return named(photometricName(v), "photometric interpretation", v) + " is not read";
    case SRC_REFUSAL_BITS: return number(v) + "-bit samples are not read";
    case SRC_REFUSAL_SAMPLES: return number(v) + " samples per pixel are not read";
    case SRC_REFUSAL_PLANAR:
        if (v == 2) return "pages of this layout stored in separate planes are not read";
        return "planar configuration " + number(v) + " is not read";
    case SRC_REFUSAL_TILES:
        if (v == 0) return "the page's tile width or length is missing or 0";
        // Read as unsigned, so a width from 2^31 up is not printed with a minus sign: -1 shows as
        // 4294967295.
        return "tiles " + std::to_string(uint32_t(v)) + " pixels wide cannot be read within the size bounds";
    case SRC_REFUSAL_PREDICTOR: return "predictor " + number(v) + " is not read";
    case SRC_REFUSAL_SIZE: return "the page's width, height or row size is missing or too large";
    case SRC_REFUSAL_STRIPS: return "the page has no strip offsets";
    case SRC_REFUSAL_INK_SET: return "separated pages of ink set " + number(v) + " are not read";
    case SRC_REFUSAL_COLOR_MAP: return "a palette page of fewer than 8 bits without a ColorMap of its size is not read";
    case SRC_REFUSAL_PAGE_NUMBER: return "page " + number(v) + " does not exist";
    case SRC_REFUSAL_SAMPLE_FORMAT: return sampleFormatText(v);
    case SRC_REFUSAL_JPEG_PRECISION: return "JPEG streams of " + number(v) + "-bit samples are not read";
    case SRC_REFUSAL_JPEG_PROCESS: return jpegProcessText(v);
    case SRC_REFUSAL_JPEG_STREAM: return jpegStreamText(v);
    case SRC_REFUSAL_JPEG_BUFFER:
        return "the page's progressive or multi-scan JPEG streams need " + number(v) +
               " MiB of coefficients, more than the 64 MiB read";
    case SRC_REFUSAL_SUBSAMPLING:
        // Both factors travel in one value, the first above the low eight bits: 0x0402 reads as
        // "4x2".
        return "YCbCr subsampling " + number(v >> 8) + "x" + number(v & 0xFF) + " is not read";
    case SRC_REFUSAL_OLD_JPEG:
        // The order of the tests matters: 513 is the JPEGInterchangeFormat tag and has its own
        // sentence, so it goes before the test for any other tag. Tag 0 means no single entry is
        // to blame, and the value, an old-style JPEG form, then chooses the wording.
        if (r.refusalTag == 513) return "the old-style JPEG page's JPEGInterchangeFormat points at no stream, and it has no strips";
        if (r.refusalTag != 0) return "the old-style JPEG page holds no stream and lacks entry " + number(r.refusalTag) + " to make one";
        return std::string("the old-style JPEG page's ") + (v == SRC_OJPEG_TABLES ? "table entries make" : "entries point at") +
               " no stream that can be read";
    case SRC_REFUSAL_OFFSET:
        // Here the tag names the entry, and the value is not used.
        return "directory entry " + number(r.refusalTag) + " names data past 4 GiB, beyond the stream's reach";
    case SRC_REFUSAL_TURN:
        return "the page turned a quarter (height " + number(v) +
               ") needs more than 64 MiB for one delivered row, or more than 64 passes";
    // Reasons without a case end here with their number, so a refusal never yields the empty text
    // that stands for success.
    default: return "refused (reason " + number(r.refusal) + ")";
    }
}

} // namespace cli
