#include "page/page_decoding.h"

#include <climits>

namespace tifsrc {
namespace {

void releaseBlock(void *block, void (*finish)(void *, SrcServices *), SrcServices *services) {
    if (block == nullptr) return;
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
    plain = page.layout == PixelLayout::AsStored && !predictor.active() && !mirrored;
    const bool chromaPlanes = page.wide.chromaRowBytes > 0;
    // (Tiled pages hold their block rows in the tiled page's band.)
    blockRows = page.layout == PixelLayout::YCbCr && !chromaPlanes && !page.tiled ? page.subsampling[1] : 1;
    chromaEvery = chromaPlanes ? page.subsampling[1] : 0;
}

// The wider layouts' tables, in one block (about 9 KiB): the values of
// integers of at most 8 bits, a floating-point page's rule (the range its
// first pass found, or none yet), the YCbCr or L*a*b* conversion's tables;
// a 16-bit palette's colours are the selected page's.
bool PageDecoding::makeTables(const PageDescription &page, SrcServices *services, const FloatRule *found) {
    void *b = services->allocate(services, uint32_t(sizeof(MapTables)));
    if (b == nullptr) return false;
    tables = new (b) MapTables{};
    switch (page.layout) {
    case PixelLayout::Float: {
        FloatRule &r = tables->floats;
        if (found != nullptr) r = *found;
        r.noDataGiven = page.wide.noDataGiven;
        r.noData = asSampleType(page.wide.noData, page.bitsPerSample / 8);
        settleFloatRule(r, page.wide);
        return true;
    }
    case PixelLayout::Scaled: case PixelLayout::Indexed:
        tables->small = smallSampleTable(page.bitsPerSample, page.layout == PixelLayout::Indexed);
        return true;
    case PixelLayout::YCbCr: makeYCbCrTables(tables->ycbcr, page.wide); return true;
    case PixelLayout::Lab: makeLabTables(tables->lab, page.wide); return true;
    default: tables->colours = page.wide.colours; return true;
    }
}

// Every map of the page image reads the one block of tables.
void PageDecoding::lendTables() {
    map.wide.tables = tables;
    if (tiles == nullptr) return;
    tiles->wholeMap.wide.tables = tables;
    tiles->lastMap.wide.tables = tables;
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
    if (tables != nullptr) services->release(services, tables);
    if (tiles != nullptr) TiledPage::release(tiles, services);
    if (turned != nullptr) TurnedPage::release(turned, services);
    if (window != nullptr) window->readAhead = true;
    StripWindow *const w = window;
    FileReader *const f = file;
    StripTable *const t = strips;
    *this = PageDecoding{};
    if (w != nullptr) attach(*w, *f, *t);
}

} // namespace tifsrc
