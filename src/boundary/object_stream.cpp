// The object stream: every getTIFobject call makes one object through the
// host: the selected page's image, a page break before each further page, or
// the end of the document.
#include <climits>

#include "boundary/pages.h"
#include "boundary/report.h"
#include "boundary/row_decoders.h"

namespace tifsrc {
namespace {

// A 1-bit page's added rows and bits, when the host asks for byte-aligned geometry.
void alignToBytes(RowFrame &frame, SrcImageObject *image) {
    if (image->height <= INT32_MAX - 7) {
        frame.extraRows = (8 - image->height % 8) % 8;
        image->height += frame.extraRows;
    }
    if (image->width <= INT32_MAX - 7) {
        frame.extraBits = (8 - image->width % 8) % 8;
        image->width += frame.extraBits;
    }
}

// Added rows and bits, and the bytes the data lacks on 1-bit pages, look
// like the page's background: black when palette entry 0 is black.
uint8_t fillByteOf(const PageDescription &d, const SrcPalette *palette) {
    if (d.bitsPerPixel != 1 || palette == nullptr) return 0x00;
    return palette->rgb[0] == 0 && palette->rgb[1] == 0 && palette->rgb[2] == 0 ? 0xFF : 0x00;
}

void describeImage(TIFSrc *src, SrcImageObject *image) {
    const SrcDocInfo *doc = src->head.docInfo;
    const PageDescription &d = src->page.description;
    image->source = src;
    image->originX = doc->originX;
    image->originY = doc->originY;
    image->docWidth = doc->docWidth;
    image->docHeight = doc->docHeight;
    image->originX2 = doc->originX;
    image->docHeight2 = doc->docHeight;
    image->width = shownWidth(d);
    image->height = shownHeight(d);
    image->bitsPerPixel = d.bitsPerPixel;
    image->rowBytes = shownRowBytes(d);
    image->topDown = d.bottomUp ? 0 : 1;
    image->imageType = d.imageType;
}

SrcObject *startPageImage(TIFSrc *src, SrcObject *object) {
    SrcServices *services = src->head.services;
    SrcImageObject *image = reinterpret_cast<SrcImageObject *>(object);
    const PageDescription &d = src->page.description;
    // The palette goes to the host with the object.
    image->palette = src->page.palette;
    src->page.palette = nullptr;
    describeImage(src, image);

    RowFrame &frame = src->decoding.frame;
    frame.reset(shownHeight(d), d.bottomUp);
    frame.fillByte = fillByteOf(d, image->palette);
    if (d.bitsPerPixel == 1 && src->head.docInfo->byteAlign == 1) alignToBytes(frame, image);

    const BitPath path = src->exactBits != 0 ? BitPath::Exact : BitPath::TableDriven;
    const CodecSetup setup{d,        d.width,  d.storedRowBytes, frame.fillByte, path,
                           services, &src->file, src->page.strips.get(src->file, 0), &src->page.strips};
    image->rowDecoder = startDecoding(src->decoding, setup, services);
    if (image->rowDecoder == nullptr) {
        // The palette comes back to the page before the object goes: a
        // host's destroyObject need not know about it, and the page
        // releases it.
        src->page.palette = image->palette;
        image->palette = nullptr;
        services->destroyObject(services, object);
        return nullptr;
    }
    src->image = image;
    reportImageStart(src->report);
    return object;
}

// The kind of the next object, with the page selections it takes; 0 when
// none can be made.
int32_t nextKind(TIFSrc *src) {
    switch (src->phase) {
    case Phase::NoPage:
        // A page whose selection failed has no description or window to
        // deliver from: no image for it until a page selection succeeds.
        return 0;
    case Phase::Described:
        src->phase = Phase::ImageOut; // the page counts as handed out from here on
        return SRC_OBJECT_PAGE_IMAGE;
    default:
        if (src->page.index + 1 >= src->directories.count) {
            src->phase = Phase::Ended;
            return SRC_OBJECT_END;
        }
        return selectPage(src, src->page.index + 2) ? SRC_OBJECT_PAGE_BREAK : 0;
    }
}

} // namespace
} // namespace tifsrc

extern "C" TIFSRC_EXPORT SrcObject *TIFSRC_CALL getTIFobject(TIFSrc *src) {
    using namespace tifsrc;
    if (src == nullptr) return nullptr;
    const int32_t kind = nextKind(src);
    if (kind == 0) return nullptr;
    SrcServices *services = src->head.services;
    SrcObject *object = services->createObject(services, kind);
    if (object == nullptr) return nullptr;
    if (kind == SRC_OBJECT_PAGE_BREAK) object->pageNumber = src->page.index + 1;
    if (kind != SRC_OBJECT_PAGE_IMAGE) return object;
    return startPageImage(src, object);
}
