/*
 * Sets up the parts of a page's decoding that do not depend on the codec, finds segments in the
 * strip table and tears everything down. The templates in the header call settle() first, then
 * startTurn(), before any codec state is made. release() also serves after a failed start, so it
 * accepts a half-made decoding.
 */
#include "page/page_decoding.h"

#include <climits>

namespace tifsrc {
namespace {

void releaseBlock(void *block, void (*finish)(void *, SrcServices *), SrcServices *services) {
    if (block == nullptr) return;
    // finish is null when plane 0's codec set-up failed: the block is then freed without finishing
    // a state.
    if (finish != nullptr) finish(block, services);
    services->release(services, block);
}

} // namespace

void PageDecoding::settle(const PageDescription &page) {
    predictor = predictorOf(page);
    rowsPerSegment = page.rowsPerStrip;
    rowBytes = page.rowBytes;
    planes = page.planes;
    segmentsPerPlane = tifsrc::segmentsPerPlane(page);
    storedRowBytes = page.storedRowBytes;
    width = page.width;
    bitsPerPixel = page.bitsPerPixel;
    mirrored = page.mirrored;
    reversed = page.fillOrderReversed;
    segment = 0; // the page selection began the first segment
    segmentRowsLeft = rowsPerSegment;
    // A plain page skips mappedRow(), so the codec writes straight into the caller's row.
    plain = page.layout == PixelLayout::AsStored && !predictor.active() && !mirrored;
}

// A quarter-turned page delivers rows of its turn buffer.
bool PageDecoding::startTurn(const CodecSetup &setup, SrcServices *services) {
    if (setup.page.quarterTurn == 0) return true;
    turned = TurnedPage::make(setup.page, services);
    if (turned == nullptr) return false;
    turned->fill = setup.fill;
    rowBytes = turned->rowBytes;
    turnSetup = Setup{&setup.page, setup.pixels, setup.rowBytes, setup.fill, setup.path, setup.services};
    return true;
}

// Segment s of a plane; planes stand one after the other in the strip table.
Segment PageDecoding::planeSegment(int32_t plane, int32_t s) {
    // With 10 segments per plane, segment 3 of plane 2 is entry 23; the 64-bit product cannot
    // overflow before the range check.
    const int64_t index = int64_t(plane) * segmentsPerPlane + s;
    return strips->get(*file, index <= INT32_MAX ? int32_t(index) : -1);
}

void PageDecoding::release(SrcServices *services) {
    releaseBlock(block, finishBlock, services);
    for (Plane &x : extra) {
        releaseBlock(x.block, finishBlock, services);
        x.window.release(services);
    }
    if (storedRow != nullptr) services->release(services, storedRow);
    if (tiles != nullptr) TiledPage::release(tiles, services);
    if (turned != nullptr) TurnedPage::release(turned, services);
    // startOnce() may have turned this off, and the window outlives the page.
    if (window != nullptr) window->readAhead = true;
    // The reset below clears these pointers too, so they are kept aside for attach().
    StripWindow *const w = window;
    FileReader *const f = file;
    StripTable *const t = strips;
    *this = PageDecoding{};
    if (w != nullptr) attach(*w, *f, *t);
}

} // namespace tifsrc
