// Opening a source: the header, the whole directory chain and page 1; and
// page selection, which the host reaches through the record's gotoPage slot.
#include <cstring>

#include "boundary/pages.h"
#include "decoders/row_decoders.h"
#include "directory/byte_order.h"
#include "directory/page_description.h"
#include "strip/strip_window.h"

namespace tifsrc {
namespace {

inline constexpr uint8_t kContainerMark[8] = {'Q', 'O', 'L', 'M', ' ', 'V', 'E', 'R'};
inline constexpr uint32_t kContainerHeaderAt = 80;
inline constexpr int32_t kHeaderBytes = 8;
inline constexpr uint32_t kEntryBytes = 12;
inline constexpr int32_t kOpenMark = 2;
// The directory table's byte size stays far inside a uint32 allocation.
inline constexpr int32_t kMaxDirSlots = int32_t(0x40000000u / sizeof(TIFDirectory));

inline bool readExactly(SrcStream *stream, void *buffer, int32_t n) { return stream->read(stream, buffer, n) == n; }

// The 8 header bytes, plain or inside the wrapped container, set byteOrder
// and give the first directory's offset.
bool readHeader(TIFSrc *src, SrcStream *stream, uint32_t *firstOffset) {
    uint8_t *h = src->window;
    if (!readExactly(stream, h, kHeaderBytes))
        return false;
    if (h[0] == 'I' && h[1] == 'I') {
        src->byteOrder = 'I';
    } else if (h[0] == 'M' && h[1] == 'M') {
        src->byteOrder = 'M';
    } else {
        // The container's own header stands at byte 80; its offsets still
        // count from the start of the stream.
        if (memcmp(h, kContainerMark, sizeof kContainerMark) != 0 || !stream->seek(stream, kContainerHeaderAt, 0) ||
            !readExactly(stream, h, kHeaderBytes))
            return false;
        if (h[0] == 'Q' && h[1] == 'Z')
            src->byteOrder = 'I';
        else if (h[0] == 'Z' && h[1] == 'Q')
            src->byteOrder = 'M';
        else
            return false;
    }
    *firstOffset = getTIFlong(h + 4, src->byteOrder);
    return true;
}

// A chain that came back to a directory already loaded, found `length`
// slots after it: the directories from the first return on are loaded again
// and go back, so the chain ends just before its first repeated directory.
void cutLoop(TIFSrc *src, int32_t length) {
    TIFDirectory *dirs = src->dirs;
    int32_t first = 0; // the first slot whose directory comes again `length` slots later
    while (first + length < src->curPage && dirs[first].fileOffset != dirs[first + length].fileOffset)
        ++first;
    SrcServices *s = src->head.services;
    for (int32_t i = first + length; i < src->curPage; ++i) {
        s->release(s, dirs[i].entries);
        dirs[i].entries = nullptr;
    }
    src->curPage = first + length;
}

// Grows the table by 64 empty slots.  On failure the old table stays valid
// and dirCount still counts its slots, so the clean-up releases it whole.
bool growDirectoryTable(TIFSrc *src) {
    if (src->dirCount > kMaxDirSlots - kDirSlotsStep)
        return false;
    SrcServices *s = src->head.services;
    const int32_t slots = src->dirCount + kDirSlotsStep;
    void *grown = s->reallocate(s, src->dirs, uint32_t(slots) * uint32_t(sizeof(TIFDirectory)));
    if (!grown)
        return false;
    src->dirs = static_cast<TIFDirectory *>(grown);
    memset(src->dirs + src->dirCount, 0, size_t(kDirSlotsStep) * sizeof(TIFDirectory));
    src->dirCount = slots;
    return true;
}

// Loads the chain from the first offset into the table; curPage counts the
// directories loaded.  A short read ends the chain, as does a return to a
// directory already loaded; false fails the open.
bool loadDirectoryChain(TIFSrc *src, SrcStream *stream, uint32_t offset) {
    SrcServices *s = src->head.services;
    uint8_t *scratch = src->window;
    // Brent's cycle search keeps the cost linear in the chain's length: each
    // offset is compared with one saved directory's, and the saved directory
    // moves ahead whenever `span` slots have followed it.  A loop is found
    // within a few of its rounds; cutLoop then trims the repeats.
    int32_t saved = 0;
    int32_t span = 1;
    while (offset != 0) {
        const int32_t loaded = src->curPage;
        if (loaded > saved && src->dirs[saved].fileOffset == offset) {
            cutLoop(src, loaded - saved);
            return true;
        }
        if (loaded - saved == span) {
            saved = loaded;
            span *= 2;
        }
        if (src->curPage == src->dirCount && !growDirectoryTable(src))
            return false;
        if (!stream->seek(stream, offset, 0))
            return false;
        if (!readExactly(stream, scratch, 2))
            return true;
        TIFDirectory *dir = &src->dirs[src->curPage];
        dir->entryCount = int32_t(getTIFshort(scratch, src->byteOrder));
        dir->fileOffset = offset;
        const uint32_t bytes = uint32_t(dir->entryCount) * kEntryBytes;
        dir->entries = static_cast<uint8_t *>(s->allocate(s, bytes));
        if (!dir->entries)
            return false;
        if (bytes > 0 && !readExactly(stream, dir->entries, int32_t(bytes))) {
            s->release(s, dir->entries);
            dir->entries = nullptr;
            return true; // a directory cut off is not counted
        }
        src->curPage += 1;
        if (!readExactly(stream, scratch, 4))
            return true;
        offset = getTIFlong(scratch, src->byteOrder);
    }
    return true;
}

// Clean-up of a failed open: everything made so far goes back to the host;
// the stream's close is not called.
TIFSrc *failOpen(TIFSrc *src) {
    SrcServices *s = src->head.services;
    releasePageStructures(src);
    releaseDirectoryTable(src);
    if (src->window)
        s->release(s, src->window);
    src->head.srcKind = 0;
    s->release(s, src);
    return nullptr;
}

// Writes what the host learns of the document from page 1.
void reportDocument(TIFSrc *src, SrcDocInfo *docInfo) {
    const bool fax = src->dirCount > 1 || src->compression == 3 || src->compression == 4;
    src->head.srcKind = fax ? SRC_KIND_FAX : SRC_KIND_PICTURE;
    docInfo->docClass = fax ? SRC_CLASS_FAX : SRC_CLASS_PICTURE;
    docInfo->originY = 0;
    docInfo->originX = 0;
    docInfo->docWidth = src->width;
    docInfo->docHeight = src->height;
    docInfo->physWidth = double(src->width) / src->xResolution;
    docInfo->physHeight = double(src->height) / src->yResolution;
    docInfo->imageType = src->imageType;
}

} // namespace

void releaseDirectoryTable(TIFSrc *src) {
    if (!src->dirs)
        return;
    SrcServices *s = src->head.services;
    for (int32_t i = 0; i < src->dirCount; ++i)
        if (src->dirs[i].entries)
            s->release(s, src->dirs[i].entries);
    s->release(s, src->dirs);
    src->dirs = nullptr;
}

int32_t TIFSRC_CALL gotoTIFpage(TIFSrc *src, int32_t pageNumber) {
    if (!src || pageNumber < 1 || pageNumber > src->dirCount)
        return 0; // nothing changes
    settlePackRow(src, 0); // the window is about to be reused
    src->pageReady = 0;
    src->rowIndex = -1;
    src->stripEndRow = -1;
    src->curPage = pageNumber - 1;
    parseTIFdirectory(src, &src->dirs[src->curPage]);
    if (src->dirError != 0 || !primeStripWindow(src))
        return 0;
    src->pageReady = 1;
    return 1;
}

} // namespace tifsrc

using namespace tifsrc;

extern "C" TIFSRC_EXPORT TIFSrc *TIFSRC_CALL startSrcTIF(SrcStream *stream, SrcDocInfo *docInfo) {
    if (!stream || !docInfo || !docInfo->services)
        return nullptr;
    SrcServices *s = docInfo->services;
    auto *src = static_cast<TIFSrc *>(s->allocateZeroed(s, 1, uint32_t(sizeof(TIFSrc))));
    if (!src)
        return nullptr;
    src->head.services = s;
    src->head.hostData = docInfo->hostData;

    src->window = static_cast<uint8_t *>(s->allocate(s, uint32_t(kWindowSize)));
    if (!src->window)
        return failOpen(src);
    if (stream->prepare && !stream->prepare(stream))
        return failOpen(src);
    uint32_t firstOffset = 0;
    if (!readHeader(src, stream, &firstOffset))
        return failOpen(src);

    src->dirs = static_cast<TIFDirectory *>(s->allocateZeroed(s, uint32_t(kDirSlotsStep), uint32_t(sizeof(TIFDirectory))));
    if (!src->dirs)
        return failOpen(src);
    src->dirCount = kDirSlotsStep;
    src->curPage = 0;
    if (!loadDirectoryChain(src, stream, firstOffset))
        return failOpen(src);

    src->dirCount = src->curPage;
    src->head.stream = stream;
    src->head.docInfo = docInfo;
    docInfo->openMark = kOpenMark;
    docInfo->pageCount = src->dirCount;
    if (!gotoTIFpage(src, 1))
        return failOpen(src);

    reportDocument(src, docInfo);
    src->head.getObject = getTIFobject;
    src->head.shutDown = shutDownTIFsrc;
    src->head.gotoPage = gotoTIFpage;
    return src;
}
