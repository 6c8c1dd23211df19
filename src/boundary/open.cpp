// Opening a source: the header, the directory chain and page 1.
#include <cstring>
#include <new>

#include "boundary/pages.h"
#include "boundary/report.h"

namespace tifsrc {
namespace {

// As long as the header itself, so one 8-byte read serves both the plain test and the container
// test.
inline constexpr uint8_t kContainerMark[8] = {'Q', 'O', 'L', 'M', ' ', 'V', 'E', 'R'};
inline constexpr uint32_t kContainerHeaderAt = 80;
inline constexpr int32_t kHeaderBytes = 8;
inline constexpr int32_t kOpenMark = 2;

// The first four bytes of a header, the first byte highest.
inline uint32_t firstFour(const uint8_t *h) {
    return uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
}

// BigTIFF's header: after the version, the offsets' size (8) and a 0, then
// the first directory's 8-byte offset.  False when its sizes are others or
// the offset cannot be read.
bool readBigTiffHeader(FileReader &f, const uint8_t *h, uint32_t headerAt, uint64_t *firstOffset) {
    uint8_t offset[8];
    f.bigTiff = true;
    if (f.u16(h + 4) != 8 || f.u16(h + 6) != 0 || !f.readAt(headerAt + kHeaderBytes, offset, 8)) return false;
    *firstOffset = f.u64(offset);
    return true;
}

void reportFileFormat(const TIFSrc *src) {
    if (TIFSRC_REPORT_HAS(src->report, fileFormat))
        src->report->fileFormat = src->file.bigTiff ? kBigTiffVersion : kClassicVersion;
}

// The 8 header bytes, plain or inside the wrapped container, set the byte
// order and the form, and give the first directory's offset.
bool readHeader(TIFSrc *src, uint64_t *firstOffset) {
    FileReader &f = src->file;
    uint8_t h[kHeaderBytes] = {};
    uint32_t headerAt = 0;
    const int32_t got = f.read(h, kHeaderBytes);
    bool known = got == kHeaderBytes;
    if (known && h[0] == 'I' && h[1] == 'I') {
        f.byteOrder = 'I';
    } else if (known && h[0] == 'M' && h[1] == 'M') {
        f.byteOrder = 'M';
    } else {
        // The container's own header stands at byte 80; its offsets still
        // count from the start of the stream.
        const uint32_t start = firstFour(h);
        known = known && std::memcmp(h, kContainerMark, sizeof kContainerMark) == 0 &&
                f.readAt(kContainerHeaderAt, h, kHeaderBytes) &&
                ((h[0] == 'Q' && h[1] == 'Z') || (h[0] == 'Z' && h[1] == 'Q'));
        if (!known) {
            reportRefusal(src->report, SRC_REFUSAL_NOT_TIFF, 0, 0, int32_t(start));
            return false;
        }
        f.byteOrder = h[0] == 'Q' ? 'I' : 'M';
        headerAt = kContainerHeaderAt;
    }
    if (f.u16(h + 2) == kBigTiffVersion) {
        if (readBigTiffHeader(f, h, headerAt, firstOffset)) return true;
        reportRefusal(src->report, SRC_REFUSAL_NOT_TIFF, 0, 0, int32_t(firstFour(h)));
        return false;
    }
    *firstOffset = f.u32(h + 4);
    return true;
}

// Clean-up of a failed open: everything made so far goes back to the host;
// the stream's close is not called.
TIFSrc *failOpen(TIFSrc *src) {
    // Copied out first, since the record that holds it is itself released last.
    SrcServices *s = src->head.services;
    releaseSelection(src);
    src->directories.release(s);
    src->window.release(s);
    src->head.srcKind = 0;
    s->release(s, src);
    return nullptr;
}

// For failures not yet reported; readHeader and selectPage report their own and use the overload
// above. The report comes first because its pointer lives in the record being released.
TIFSrc *failOpen(TIFSrc *src, int32_t refusal) {
    reportRefusal(src->report, refusal, 0);
    return failOpen(src);
}

// Writes what the host learns of the document from page 1.
void reportDocument(TIFSrc *src, SrcDocInfo *docInfo) {
    const PageDescription &d = src->page.description;
    const bool fax = src->directories.count > 1 || d.compression == Compression::CcittFax3 ||
                     d.compression == Compression::CcittFax4;
    src->head.srcKind = fax ? SRC_KIND_FAX : SRC_KIND_PICTURE;
    docInfo->docClass = fax ? SRC_CLASS_FAX : SRC_CLASS_PICTURE;
    docInfo->originY = 0;
    docInfo->originX = 0;
    docInfo->docWidth = shownWidth(d);
    docInfo->docHeight = shownHeight(d);
    docInfo->physWidth = double(shownWidth(d)) / d.xResolution;
    docInfo->physHeight = double(shownHeight(d)) / d.yResolution;
    docInfo->imageType = d.imageType;
}

void reportChain(const TIFSrc *src) {
    if (src->report == nullptr) return;
    src->report->chainEnd = src->directories.chainEnd;
    src->report->chainEndAt = src->directories.chainEndAt;
}

} // namespace
} // namespace tifsrc

using namespace tifsrc;

extern "C" TIFSRC_EXPORT TIFSrc *TIFSRC_CALL startSrcTIF(SrcStream *stream, SrcDocInfo *docInfo) {
    if (stream == nullptr || docInfo == nullptr || docInfo->services == nullptr) return nullptr;
    SrcServices *s = docInfo->services;
    void *block = s->allocateZeroed(s, 1, uint32_t(sizeof(TIFSrc)));
    SrcReport *report = openReport(docInfo);
    if (block == nullptr) {
        reportRefusal(report, SRC_REFUSAL_MEMORY, 0);
        return nullptr;
    }
    TIFSrc *src = new (block) TIFSrc{};
    src->head.services = s;
    src->head.hostData = docInfo->hostData;
    src->report = report;
    src->file.reset(stream);
    src->decoding.attach(src->window, src->file, src->page.strips);

    if (!src->window.make(s, &src->file)) return failOpen(src, SRC_REFUSAL_MEMORY);
    if (stream->prepare != nullptr && !stream->prepare(stream)) return failOpen(src, SRC_REFUSAL_STREAM);
    uint64_t firstOffset = 0;
    if (!readHeader(src, &firstOffset)) return failOpen(src);
    reportFileFormat(src);
    if (!src->directories.load(src->file, s, firstOffset))
        return failOpen(src, src->directories.failure);
    reportChain(src);
    if (src->directories.count == 0) return failOpen(src, SRC_REFUSAL_NO_PAGE);

    src->head.stream = stream;
    src->head.docInfo = docInfo;
    docInfo->openMark = kOpenMark;
    docInfo->pageCount = src->directories.count;
    if (!selectPage(src, 1)) return failOpen(src);

    reportDocument(src, docInfo);
    src->head.getObject = getTIFobject;
    src->head.shutDown = shutDownTIFsrc;
    src->head.gotoPage = gotoTIFpage;
    return src;
}
