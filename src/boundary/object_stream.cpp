// The object stream: every getTIFobject call makes one object through the
// host, the selected page's image, a page break before each further page, or
// the end of the document.
#include <climits>

#include "boundary/pages.h"
#include "boundary/source_record.h"
#include "decoders/row_decoders.h"

namespace tifsrc {
namespace {

struct DecoderChoice {
    RowDecoder decoder;
    int32_t (*setUp)(TIFSrc *src); // decoder state made when the page image starts, or null
};

// The row decoder of a page by its compression.  The page description lets
// only 1, 2, 3, 4 and 32773 through, so the raw decoder serves compression 1.
DecoderChoice chooseDecoder(const TIFSrc *src) {
    switch (src->compression) {
    case 2: return {decodeMHRow, nullptr};
    case 3: return {(src->t4Options & 1) ? decodeG3TwoDRow : decodeG3Row, nullptr};
    case 4: return {decodeG4Row, setUpG4State};
    case 32773: return {decodePackBitsRow, setUpPackBits};
    default: return {decodeRawRow, nullptr};
    }
}

// A 1-bit page's added rows and bits, when the host asks for byte-aligned geometry.
void alignToBytes(TIFSrc *src, SrcImageObject *image) {
    if (image->height <= INT32_MAX - 7) {
        src->extraRows = (8 - image->height % 8) % 8;
        image->height += src->extraRows;
    }
    if (image->width <= INT32_MAX - 7) {
        src->extraBits = (8 - image->width % 8) % 8;
        image->width += src->extraBits;
    }
}

SrcObject *startPageImage(TIFSrc *src, SrcObject *object) {
    SrcServices *services = src->head.services;
    const SrcDocInfo *doc = src->head.docInfo;
    SrcImageObject *image = reinterpret_cast<SrcImageObject *>(object);

    // The palette goes to the host with the object.
    image->palette = src->palette;
    src->palette = nullptr;

    image->source = src;
    image->originX = doc->originX;
    image->originY = doc->originY;
    image->docWidth = doc->docWidth;
    image->docHeight = doc->docHeight;
    image->originX2 = doc->originX;
    image->docHeight2 = doc->docHeight;
    image->width = src->width;
    image->height = src->height;
    image->bitsPerPixel = src->bitsPerPixel;

    src->extraRows = 0;
    src->extraBits = 0;
    src->blankRows = 0;
    if (src->bitsPerPixel == 1) {
        // Added rows and bits look like the page's background: black when
        // palette entry 0 is black.
        const SrcPalette *palette = image->palette;
        const bool blackAtZero =
            palette != nullptr && palette->rgb[0] == 0 && palette->rgb[1] == 0 && palette->rgb[2] == 0;
        src->fillByte = blackAtZero ? 0xFF : 0x00;
        if (doc->byteAlign == 1) alignToBytes(src, image);
    }

    image->rowBytes = src->rowBytes;
    image->topDown = src->orientation == 4 ? 0 : 1;
    image->imageType = src->imageType;

    src->zeroRun = 0;
    src->bitPos = 0;
    src->dataEnd = 0;
    src->dataExhausted = 0;

    const DecoderChoice choice = chooseDecoder(src);
    image->rowDecoder = choice.decoder;
    if (choice.setUp != nullptr && !choice.setUp(src)) {
        // The palette comes back to the record before the object goes: a
        // host's destroyObject need not know about it, and the record
        // releases it with the page.
        src->palette = image->palette;
        image->palette = nullptr;
        services->destroyObject(services, object);
        return nullptr;
    }
    return object;
}

} // namespace
} // namespace tifsrc

extern "C" TIFSRC_EXPORT SrcObject *TIFSRC_CALL getTIFobject(TIFSrc *src) {
    using namespace tifsrc;
    if (src == nullptr) return nullptr;

    int32_t kind;
    if (src->rowIndex == -1) {
        // A page whose selection failed has no description or window to
        // deliver from: no image for it until a page selection succeeds.
        if (!src->pageReady) return nullptr;
        src->rowIndex = 0;
        src->stripEndRow = src->rowsPerStrip;
        kind = SRC_OBJECT_PAGE_IMAGE;
    } else if (src->curPage + 1 < src->dirCount) {
        src->curPage += 1;
        if (!gotoTIFpage(src, src->curPage + 1)) return nullptr;
        kind = SRC_OBJECT_PAGE_BREAK;
    } else {
        kind = SRC_OBJECT_END;
    }

    SrcServices *services = src->head.services;
    SrcObject *object = services->createObject(services, kind);
    if (object == nullptr) return nullptr;
    if (kind == SRC_OBJECT_PAGE_BREAK) object->pageNumber = src->curPage + 1;
    if (kind != SRC_OBJECT_PAGE_IMAGE) return object;
    return startPageImage(src, object);
}
