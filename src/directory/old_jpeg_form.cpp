// The form of an old-style JPEG page's stream: an interchange stream with a
// scan (one stream for the page), one that holds only the header (the
// strips hold the scan), strips that are whole streams, or no stream at all
// (the header made from the table entries).
#include "directory/old_jpeg_form.h"

#include <cstring>

namespace tifsrc {
namespace {

inline constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDri = 0xDD, kSof0 = 0xC0;

inline bool isFrame(uint8_t m) { return m >= kSof0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The frame's size, components and first component's sampling.
void readFrame(FileReader &file, uint32_t at, OldJpegEntries &o) {
    uint8_t f[10];
    if (!file.readAt(at, f, sizeof f)) return;
    o.frameHeight = int32_t(f[1] << 8 | f[2]);
    o.frameWidth = int32_t(f[3] << 8 | f[4]);
    o.frameComponents = f[5];
    o.sampling[0] = f[8] >> 4;
    o.sampling[1] = f[8] & 15;
}

// Walks the marker segments of the stream at `start` to its scan, its end
// marker or the end of its length (0: not given).  False when it does not
// begin with SOI; the form is then left as it was.
bool walkStream(FileReader &file, uint32_t start, uint32_t bytes, OldJpegEntries &o) {
    const uint32_t end = bytes > 0 && bytes <= UINT32_MAX - start ? start + bytes : UINT32_MAX;
    uint8_t head[4];
    if (!file.readAt(start, head, 2) || head[0] != 0xFF || head[1] != kSoi) return false;
    uint32_t at = start + 2;
    o.form = SRC_OJPEG_HEADER_ONLY;
    for (int32_t i = 0; i < kInterchangeMarkers && at + 4 <= end; ++i) {
        if (!file.readAt(at, head, 4) || head[0] != 0xFF) break;
        const uint8_t m = head[1];
        if (m == 0xFF) { // a fill byte
            ++at;
            continue;
        }
        if (m == kSos) {
            // A scan header that ends the stream's length: the scan's data
            // is the strips' (libtiff reads it so).
            const uint32_t scanEnd = at + 2 + uint32_t(head[2] << 8 | head[3]);
            if (bytes == 0 || scanEnd < end) {
                o.form = SRC_OJPEG_INTERCHANGE;
                return true;
            }
            o.scanHeaderAt = at;
            o.scanHeaderBytes = scanEnd - at;
            break;
        }
        if (m == kEoi) break;
        if (m == kDri) o.headerRestart = true;
        if (isFrame(m)) readFrame(file, at + 4, o);
        at += 2 + uint32_t(head[2] << 8 | head[3]);
    }
    o.headerBytes = (at < end ? at : end) - start;
    return true;
}

// A one-value array in the file's byte order.
ValueArray oneValue(const FileReader &file, uint32_t value, uint32_t tag) {
    ValueArray a;
    a.count = 1;
    a.size = 4;
    a.fieldBytes = file.offsetBytes();
    a.tag = tag;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t shift = file.byteOrder == 'M' ? 24 - 8 * i : 8 * i;
        a.inlineBytes[i] = uint8_t(value >> shift);
    }
    return a;
}

// The first value of an array (0 when it cannot be read).
uint32_t firstOffset(FileReader &file, const ValueArray &a) {
    uint8_t v[8] = {};
    const uint8_t *at = a.inlineBytes;
    if (!a.isInline()) {
        if (!file.readAt(a.at, v, int32_t(a.size))) return 0;
        at = v;
    }
    return a.size == 2 ? file.u16(at) : a.size == 8 ? uint32_t(file.u64(at)) : file.u32(at);
}

// A first strip that begins with SOI: one stream of the page's height runs
// on through the strips (as libtiff reads it), or, in tiles or when its
// frame is shorter than the page, every strip or tile holds its own.
int32_t firstStripForm(const PageDescription &page, FileReader &file, uint32_t at, bool tiled) {
    OldJpegEntries seen;
    if (at == 0 || !walkStream(file, at, 0, seen)) return SRC_OJPEG_TABLES;
    const bool oneColumn = !tiled || page.facts.segmentWidth >= page.width;
    const bool whole = oneColumn && seen.frameComponents > 0 && seen.frameHeight >= page.height;
    return whole ? SRC_OJPEG_STREAM_IN_STRIPS : SRC_OJPEG_STRIP_STREAMS;
}

} // namespace

bool settleOldJpegForm(PageDescription &page, StripTable &strips, FileReader &file, bool tiled) {
    OldJpegEntries &o = page.oldJpeg;
    o.sampling[0] = page.subsampling[0];
    o.sampling[1] = page.subsampling[1];
    // Three components take YCbCrSubSampling (or its default) whatever the
    // photometric interpretation, as libtiff takes it.
    const bool grey = page.photometric == Photometric::WhiteIsZero || page.photometric == Photometric::BlackIsZero;
    if (grey) o.sampling[0] = o.sampling[1] = 1;
    if (o.interchangeAt != 0 && walkStream(file, o.interchangeAt, o.interchangeBytes, o)) {
        if (o.form != SRC_OJPEG_INTERCHANGE) return tiled;
        strips.offsets = oneValue(file, o.interchangeAt, uint32_t(Tag::JpegInterchange));
        strips.counts = oneValue(file, o.interchangeBytes, uint32_t(Tag::JpegInterchangeLength));
        return false;
    }
    // An interchange stream that cannot be read, and no strips: no form.
    if (!strips.offsets.present()) o.form = o.interchangeAt != 0 ? SRC_OJPEG_NONE : SRC_OJPEG_TABLES;
    else o.form = firstStripForm(page, file, firstOffset(file, strips.offsets), tiled);
    return tiled;
}

bool readAsColumn(PageDescription &page, bool tiled) {
    OldJpegEntries &o = page.oldJpeg;
    const SrcPageFacts &f = page.facts;
    const bool runsOn = o.form == SRC_OJPEG_HEADER_ONLY || o.form == SRC_OJPEG_STREAM_IN_STRIPS;
    if (!tiled || !runsOn || f.segmentWidth < page.width || f.segmentLength <= 0) return false;
    o.columnWidth = f.segmentWidth;
    page.rowsPerStrip = f.segmentLength;
    return true;
}

void settleOldJpegStrips(PageDescription &page, const StripTable &strips, bool tiled) {
    OldJpegEntries &o = page.oldJpeg;
    o.stripRows = page.rowsPerStrip;
    // The strips the page's rows need, of those listed: no more are read.
    const int64_t needed = (int64_t(page.height) + page.rowsPerStrip - 1) / page.rowsPerStrip;
    o.segments = int32_t(needed < int64_t(strips.offsets.count) ? needed : int64_t(strips.offsets.count));
    o.continuing = !tiled && (o.form == SRC_OJPEG_HEADER_ONLY || o.form == SRC_OJPEG_TABLES ||
                              o.form == SRC_OJPEG_STREAM_IN_STRIPS);
    if (o.continuing) page.rowsPerStrip = page.height;
}

} // namespace tifsrc
