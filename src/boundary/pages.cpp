// Page selection: the selected page's directory becomes its description,
// palette and strip table, and the window is primed on its first strip.
#include "boundary/pages.h"

#include "boundary/report.h"

namespace tifsrc {
namespace {

static_assert(kScratchBytes <= uint32_t(kWindowData), "the window is the page description's scratch");

// The directory's entries, read into a block of their own for as long as
// the description takes; false when the file does not give them whole.
bool describe(TIFSrc *src) {
    SrcServices *s = src->head.services;
    SelectedPage &p = src->page;
    PageDescription &d = p.description;
    const uint32_t at = src->directories.offsets[p.index];
    FileReader &f = src->file;
    uint8_t count[8];
    d.dirError = kPageRefused; // until the description says otherwise
    if (!f.readAt(at, count, int32_t(f.countBytes()))) return false;
    // The chain's load bounded the count (at most 65535, or 4096 in BigTIFF).
    const uint64_t given = f.entryCount(count);
    if (given > 0xFFFF) return false;
    const uint32_t entryCount = uint32_t(given);
    const uint32_t bytes = entryCount * f.entryBytes();
    uint8_t *entries = static_cast<uint8_t *>(s->allocate(s, bytes));
    if (entries == nullptr) {
        d.refusal = SRC_REFUSAL_MEMORY;
        return false;
    }
    const bool read = bytes == 0 || f.readAt(at + f.countBytes(), entries, int32_t(bytes));
    ColourMapRef map;
    const bool described =
        read && describePage(d, p.strips, map, entries, int32_t(entryCount), f, src->window.buffer);
    s->release(s, entries);
    if (!described) return false;
    d.dirError = kPageRefused;
    if (!buildPalette(d, map, src->file, s, src->window.buffer, &p.palette)) return false;
    // Separate planes' strips (or tiles) are cached plane by plane.
    p.strips.lanes = d.planes;
    p.strips.laneSegments = segmentsPerPlane(d);
    p.strips.tiles = d.tiled ? d.planes * segmentsPerPlane(d) : 0;
    if (!p.strips.complete(src->file, s)) {
        d.refusal = p.strips.pastReach != 0 ? SRC_REFUSAL_OFFSET : SRC_REFUSAL_STRIPS;
        if (p.strips.pastReach != 0) d.dirError = int32_t(p.strips.pastReach);
        return false;
    }
    d.dirError = 0;
    // A page read as one strip takes all its rows from it.
    if (p.strips.segments == 1) d.rowsPerStrip = d.height;
    return true;
}

// A failed selection: what it made goes, and the report says why.
bool refuseSelection(TIFSrc *src) {
    PageDescription &d = src->page.description;
    if (d.refusal == SRC_REFUSAL_NONE) d.refusal = SRC_REFUSAL_STREAM;
    reportRefusal(src->report, d.refusal, src->page.index + 1, d.dirError == kPageRefused ? 0 : d.dirError,
                  d.refusalValue);
    reportDirectoryWarnings(src->report, d.directoryWarnings);
    reportTurned(src->report, false);
    src->page.release(src->head.services);
    return false;
}

} // namespace

void SelectedPage::release(SrcServices *services) {
    strips.release(services);
    if (palette != nullptr) services->releasePalette(services, palette);
    palette = nullptr;
}

void releaseSelection(TIFSrc *src) {
    SrcServices *s = src->head.services;
    src->decoding.release(s);
    src->page.release(s);
    src->image = nullptr;
    src->phase = Phase::NoPage;
}

bool selectPage(TIFSrc *src, int32_t pageNumber) {
    if (pageNumber < 1 || pageNumber > src->directories.count) {
        reportRefusal(src->report, SRC_REFUSAL_PAGE_NUMBER, 0, 0, pageNumber);
        return false; // nothing changes
    }
    releaseSelection(src);
    src->page.index = pageNumber - 1;
    src->page.description = PageDescription{};
    if (!describe(src)) return refuseSelection(src);
    const PageDescription &d = src->page.description;
    if (!src->window.begin(src->page.strips.get(src->file, 0), d.fillOrderReversed)) return refuseSelection(src);
    src->phase = Phase::Described;
    reportPage(src->report, pageNumber, d.facts);
    reportDirectoryWarnings(src->report, d.directoryWarnings);
    reportTurned(src->report, d.quarterTurn != 0);
    return true;
}

int32_t TIFSRC_CALL gotoTIFpage(TIFSrc *src, int32_t pageNumber) {
    return src != nullptr && selectPage(src, pageNumber) ? 1 : 0;
}

} // namespace tifsrc
