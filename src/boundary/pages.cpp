// Page selection: what the last selection made goes, the page's directory
// becomes its description, palette and strip table (directory/selected_page.h),
// the window is primed on its first strip and the report told.
#include "boundary/pages.h"

#include "boundary/report.h"
#include "boundary/row_decoders.h"

namespace tifsrc {
namespace {

static_assert(kScratchBytes <= uint32_t(kWindowData), "the window is the page description's scratch");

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
    SrcServices *s = src->head.services;
    const int32_t index = pageNumber - 1;
    if (!src->page.describe(index, src->directories.offsets[index], src->file, s, src->window.buffer))
        return refuseSelection(src);
    PageDescription &d = src->page.description;
    if (!checkPageStreams(d, src->page.strips, src->file, s, src->window.buffer)) {
        d.dirError = kPageRefused;
        return refuseSelection(src);
    }
    if (!src->window.begin(src->page.strips.get(src->file, 0), d.fillOrderReversed)) return refuseSelection(src);
    src->phase = Phase::Described;
    reportPage(src->report, pageNumber, d.facts);
    reportDirectoryWarnings(src->report, d.directoryWarnings);
    reportTurned(src->report, d.quarterTurn != 0);
    const bool oldJpeg = d.compression == Compression::OldJpeg;
    reportColour(src->report, d.colourForm, oldJpeg ? d.oldJpeg.sampling : d.subsampling);
    reportOldJpegForm(src->report, oldJpeg ? d.oldJpeg.form : SRC_OJPEG_NONE);
    return true;
}

int32_t TIFSRC_CALL gotoTIFpage(TIFSrc *src, int32_t pageNumber) {
    return src != nullptr && selectPage(src, pageNumber) ? 1 : 0;
}

} // namespace tifsrc
