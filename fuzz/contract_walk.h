// Drives one tifsrc source through the whole host contract as a conversion
// host does (the reference host's walk: open, every object to the end of the
// document, every row of every page image and the calls after the last row,
// gotoPage to chosen pages, shutdown), under the reference host's accounting
// and fault plans, and judges every call against the contract.  Every call
// and what it returned is logged, so that two runs of the same input can be
// compared: a run with a report against one without, the bit-at-a-time
// reference paths against the table-driven ones (test and fuzz builds), a
// faulted run against the unfaulted one.  The fuzz target and the
// hostile-input tests share it, so that a regression input replays exactly
// as it was fuzzed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hash.h"
#include "reference_host.h"
#include "walk.h"
#if defined(TIFSRC_EXACT_PATHS)
#include "exact_paths.h"
#endif

namespace hostile {

// The plug-in reads strip data through a window of this many bytes.
inline constexpr uint64_t kWindowBytes = 20480;

// Work one decoder call may do: a few windows of strip data plus a constant
// number of bytes per pixel of the row.  Measured in bytes the stream
// delivered, never in time.  The constant leaves room for the CCITT readers
// on garbage: a row may match about three code words per pixel, and a bad
// white code costs up to 268 bits before the reader resynchronises.
// A tiled page's call may begin a band: `streams` tiles (one window each) and
// `bandRows` rows of every tile column.
inline uint64_t rowByteBudget(int32_t rowBytes, int32_t width, int64_t streams = 1, int64_t bandRows = 1) {
    return uint64_t(streams) * 4 * kWindowBytes +
           uint64_t(bandRows) * 128 * (uint64_t(std::max(rowBytes, 0)) + uint64_t(std::max(width, 0)));
}

inline uint64_t saturatingTimes(uint64_t a, uint64_t b) {
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// Stream calls one decoder call may make beyond one per byte delivered: a
// stream at its end answers every refill with nothing, and the bit reader
// retries at each bit until the run readers' bounded resynchronisation gives
// up, a few hundred bits per run.
inline constexpr uint64_t kCallsPerRow = 2048;

// Stream calls after which the walk's stream refuses everything: a loop that
// keeps asking an exhausted stream would otherwise never end.
inline constexpr uint64_t kStreamCallCap = uint64_t(1) << 26;

// ---- What the file declares ----------------------------------------------

// Bytes of one stored row of a page as the file itself declares it: width x
// bits per sample x samples per pixel (one plane of separate planes).  A
// decoder call reads a stored row whatever part of it is delivered, so the
// work bounds follow it.  The harness's own reading of the file,
// independent of the plug-in: a plain TIFF header or the wrapped
// container's at byte 80; SHORT and LONG values; the chain followed until it
// ends, repeats a directory or leaves the file.
namespace detail {

class FileReader {
public:
    explicit FileReader(const std::vector<uint8_t> &b) : b_(b) {}
    bool header(uint32_t *first) {
        size_t at = 0;
        if (b_.size() >= 88 && std::memcmp(b_.data(), "QOLM VER", 8) == 0) at = 80;
        if (b_.size() < at + 8) return false;
        const char a = char(b_[at]), c = char(b_[at + 1]);
        if ((a == 'I' && c == 'I') || (a == 'Q' && c == 'Z')) big_ = false;
        else if ((a == 'M' && c == 'M') || (a == 'Z' && c == 'Q')) big_ = true;
        else return false;
        *first = get(at + 4, 4);
        return true;
    }
    uint32_t get(uint64_t at, int n) const {
        if (at + uint64_t(n) > b_.size()) return 0;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(b_[size_t(at) + size_t(i)]) << (8 * (big_ ? n - 1 - i : i));
        return v;
    }
    // The first value of an entry of type SHORT or LONG, read both from the
    // entry's own value field and, when its count says the values stand
    // elsewhere, from there: the larger, as a reader may take either.
    // `fallback` for other types.
    int64_t value(uint64_t entry, int64_t fallback) const {
        const uint32_t type = get(entry + 2, 2), count = get(entry + 4, 4);
        const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0) return fallback;
        int64_t v = get(entry + 8, size);
        if (uint64_t(count) * uint64_t(size) > 4) v = std::max<int64_t>(v, get(get(entry + 8, 4), size));
        return v;
    }
    size_t size() const { return b_.size(); }

private:
    const std::vector<uint8_t> &b_;
    bool big_ = false;
};

// What a directory declares of a decoder call's work: the stored row (or
// tile row), and for tiled pages the tile streams a band begins (tiles
// across, times the planes) and the rows of a band.
struct Declared {
    int64_t storedRow = 0;
    int64_t streams = 1, bandRows = 1;
    // A turned page (orientations 5 to 8): the call that starts a pass
    // decodes every stored row, so its work is this many rows' (0: not turned).
    int64_t turnedRows = 0;
    // A tiled page's call that begins a band decodes every tile row of it,
    // a codec call each: bandRows * streams * (tile row + kTileRowCost).
    int64_t bandWork = 0;
};

// What one tile row costs beyond its bytes (a codec call and its set-up),
// in bytes of work; and the band work past which the walk takes no rows of
// a page (bounded, but minutes under the sanitizers: tiles one pixel wide).
inline constexpr int64_t kTileRowCost = 64;
inline constexpr int64_t kMostBandWork = int64_t(64) << 20;

// The largest stored row the directory's entries can be read to declare, of
// entries given twice the larger value; and the most tiles across (the
// narrowest tile) and the longest band.
inline Declared declaredOf(const FileReader &f, uint32_t offset, uint32_t entries) {
    int64_t width = 0, height = 0, bits = 1, samples = 1, tileWidth = 0, tileLength = 0;
    bool separate = false, contiguous = false; // as PlanarConfiguration entries say
    bool turned = false;                       // as any Orientation entry says
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t e = uint64_t(offset) + 2 + 12 * uint64_t(i);
        const int64_t tw = f.value(e, 0);
        switch (f.get(e, 2)) {
        case 256: width = std::max(width, f.value(e, 0)); break;
        case 257: height = std::max(height, f.value(e, 0)); break;
        case 258: bits = std::max(bits, f.value(e, 1)); break;
        case 277: samples = std::max(samples, f.value(e, 1)); break;
        case 274: turned = turned || (f.value(e, 1) >= 5 && f.value(e, 1) <= 8); break;
        case 284: (f.value(e, 1) == 2 ? separate : contiguous) = true; break;
        case 322: if (tw > 0) tileWidth = tileWidth == 0 ? tw : std::min(tileWidth, tw); break;
        case 323: tileLength = std::max(tileLength, f.value(e, 0)); break;
        default: break;
        }
    }
    const bool planes = separate && !contiguous;
    Declared d;
    d.storedRow = ((planes ? 1 : samples) * bits * width + 7) / 8;
    if (tileWidth > 0 && tileLength > 0) {
        // A tile row is decoded whole, however much of it the image keeps.
        const int64_t tileRow = ((planes ? 1 : samples) * bits * tileWidth + 7) / 8;
        d.storedRow = std::max(d.storedRow, tileRow);
        // Bounded so that the budgets stay far from overflow; the plug-in
        // refuses such pages long before.
        constexpr int64_t kMost = int64_t(1) << 24;
        d.streams = std::clamp<int64_t>((width + tileWidth - 1) / tileWidth * (planes ? std::min<int64_t>(samples, 4) : 1),
                                        1, kMost);
        d.bandRows = std::clamp<int64_t>(std::min(tileLength, height), 1, kMost);
        d.bandWork = int64_t(std::min<uint64_t>(
            saturatingTimes(saturatingTimes(uint64_t(d.bandRows), uint64_t(d.streams)), uint64_t(tileRow + kTileRowCost)),
            INT64_MAX));
    }
    // A page without a height the harness can read is given the most rows
    // the plug-in turns (it takes other entries for the height).
    if (turned) d.turnedRows = height > 0 ? std::min<int64_t>(height, int64_t(1) << 24) : int64_t(1) << 24;
    return d;
}

} // namespace detail

// The stored row of each page as the file declares it, read when asked:
// the chain is followed once (two small reads a directory), a directory's
// entries only for the pages whose rows are taken, so that a file of many
// overlapping directories costs the harness no more than the plug-in.
class DeclaredRows {
public:
    explicit DeclaredRows(const std::vector<uint8_t> &file) : reader_(file) {
        uint32_t offset = 0;
        if (!reader_.header(&offset)) return;
        std::set<uint32_t> seen;
        while (offset != 0 && uint64_t(offset) + 2 <= reader_.size() && seen.insert(offset).second) {
            const uint32_t entries = reader_.get(offset, 2);
            if (uint64_t(offset) + 6 + 12 * uint64_t(entries) > reader_.size()) break;
            directories_.emplace_back(offset, entries);
            offset = reader_.get(uint64_t(offset) + 2 + 12 * uint64_t(entries), 4);
        }
    }
    // 0 when the file has no such directory.
    int64_t storedRow(int32_t page) { return of(page).storedRow; }
    const detail::Declared &of(int32_t page) {
        static const detail::Declared none{};
        if (page < 1 || size_t(page) > directories_.size()) return none;
        auto it = rows_.find(page);
        if (it != rows_.end()) return it->second;
        const auto &d = directories_[size_t(page) - 1];
        return rows_[page] = detail::declaredOf(reader_, d.first, d.second);
    }

private:
    detail::FileReader reader_;
    std::vector<std::pair<uint32_t, uint32_t>> directories_; // offset, entries
    std::map<int32_t, detail::Declared> rows_;
};

// ---- The walk ------------------------------------------------------------

struct WalkOptions {
    refhost::FaultPlan plan;        // failAllocation goes to the services, the rest to the stream
    int32_t byteAlign = 0;          // SrcDocInfo.byteAlign
    bool report = false;            // the host opens a report (SrcReport) and checks what it says
    bool prepareSlot = true;        // the stream's prepare slot present
    bool closeSlot = true;          // the stream's close slot present
    std::vector<int32_t> gotoPages; // after the walk: gotoPage(n) each, 0 naming the last page
    std::vector<uint8_t> gotoSeeds; // then gotoPage(seed % (pageCount + 2)) each
    size_t maxPages = 64;           // page images whose rows are taken
    size_t maxObjects = 512;        // getTIFobject calls in the sequential walk
    int32_t maxCallsPerPage = 1 << 16;
    int64_t maxPixelBytesPerPage = int64_t(64) << 20; // decoder calls * bytes of the stored row
    uint64_t maxStreamBytesPerPage = uint64_t(1) << 40; // no further decoder call once the page took this many
    uint64_t maxStreamBytesPerWalk = uint64_t(1) << 40; // nor once the whole walk did
    int32_t extraCalls = 2;         // decoder calls after the last row
    uint64_t streamByteCap = uint64_t(512) << 20; // past it the stream refuses everything
    // Called with the source right after an open that succeeded, before any
    // object is asked for (a test build may set up the source here).
    std::function<void(TIFSrc *)> afterOpen;
    // For checkFuzzCase: switches a source to its bit-at-a-time reference
    // paths (test and fuzz builds); unset, that comparison is left out.
    std::function<void(TIFSrc *)> exactPaths;
};

enum class EventType : uint8_t { Open, Object, Row, Goto, Close };

struct Event {
    EventType type;
    int32_t value = 0;     // Open: 1/0; Object: kind (0 null); Row: result; Goto: result
    int32_t page = 0;      // index into WalkResult::pages for Row and page-image Object events
    uint64_t hash = 0;     // Row: the row's bytes; Object: its fields
    int32_t rowStatus = 0; // Row: what the report said of the call, 0 without a report
    uint64_t callBytes = 0, callReads = 0, callSeeks = 0; // stream work of this call
    uint64_t allocations = 0, reads = 0, seeks = 0;        // counts after the call
};

struct PageRecord {
    int32_t phase = 0;      // 0: the sequential walk; i: the i-th gotoPage
    int32_t pageNumber = 0; // 1-based, as the host follows the pages
    int32_t width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0, topDown = 0, imageType = 0;
    int32_t compression = 0; // from the report's facts; 0 when the walk has none
    bool hasPalette = false;
    bool allRowsTaken = false; // the decoder was called height + extraCalls times
};

struct WalkResult {
    bool opened = false;
    int32_t pageCount = 0;
    std::vector<Event> events;
    std::vector<PageRecord> pages;
    std::vector<std::string> errors; // contract violations seen by the walk
    std::string problems;            // the reference host's problems after close and the host's own frees
    uint64_t allocationCalls = 0, readCalls = 0, seekCalls = 0, bytesDelivered = 0;
    bool capTripped = false;
};

class ContractWalk {
public:
    ContractWalk(const std::vector<uint8_t> &file, const WalkOptions &options)
        : options_(options), declared_(file),
          doc_(refhost::linkedPlugin(), refhost::Stream::fromBytes(file), options.plan), walk_(doc_, walkPlan(options)) {
        walk_.plan().rowWork = [this](const refhost::DeliveredPage &page) { return callWork(page); };
        doc_.stream().setPrepare(options.prepareSlot, 1);
        doc_.stream().setClose(options.closeSlot);
        doc_.stream().setCap(options.streamByteCap, kStreamCallCap);
        if (options.report) doc_.askForReport();
    }

    WalkResult run() {
        while (walk_.next()) take(walk_.step());
        // Whatever the plug-in still holds now is a leak; the host frees what
        // it received (every object and the palettes they carried) first.
        doc_.releaseReceived();
        result_.problems = doc_.problems();
        refhost::Stream &stream = doc_.stream();
        result_.allocationCalls = doc_.services().allocationCalls();
        result_.readCalls = stream.readCalls();
        result_.seekCalls = stream.seekCalls();
        result_.bytesDelivered = stream.bytesDelivered();
        result_.capTripped = stream.capTripped();
        if (result_.capTripped) error("the stream's byte or call cap was reached: some call does unbounded work");
        if (options_.closeSlot && result_.opened && stream.closeCalls() != 1)
            error("close called " + std::to_string(stream.closeCalls()) + " times for an opened source");
        if (!result_.opened && stream.closeCalls() != 0) error("close called on a failed open");
        return std::move(result_);
    }

    refhost::Services &services() { return doc_.services(); }
    refhost::Stream &stream() { return doc_.stream(); }

private:
    static refhost::WalkPlan walkPlan(const WalkOptions &o) {
        refhost::WalkPlan p;
        p.byteAlign = o.byteAlign;
        p.endObjects = 2;    // the end object must come again
        p.nullsToGiveUp = 2; // the host gives up after two nulls in a row
        p.maxObjects = o.maxObjects;
        p.maxPages = o.maxPages;
        p.maxCallsPerPage = o.maxCallsPerPage;
        p.maxRowWorkPerPage = o.maxPixelBytesPerPage;
        p.maxStreamBytesPerPage = o.maxStreamBytesPerPage;
        p.maxStreamBytesPerWalk = o.maxStreamBytesPerWalk;
        p.extraCalls = o.extraCalls;
        p.rowFill = 0x5A;
        p.keepPages = false;
        return p;
    }

    void error(const std::string &what) {
        if (result_.errors.size() < 16) result_.errors.push_back(what);
    }

    // What one decoder call of the page works on: the delivered row, or the
    // stored row the file declares when that is larger.  Not the report's
    // facts: a walk with a report must plan the very calls one without does.
    int64_t rowWork(const refhost::DeliveredPage &page) {
        return std::max<int64_t>(page.rowBytes, declared_.storedRow(page.pageNumber));
    }
    // The walk plans a page's calls by the most one call works on: on a
    // turned page the call that starts a pass works on every stored row, so
    // a turned page larger than the walk's per-page work takes no rows.
    int64_t callWork(const refhost::DeliveredPage &page) {
        if (declared_.of(page.pageNumber).bandWork > detail::kMostBandWork) return INT64_MAX;
        const int64_t rows = declared_.of(page.pageNumber).turnedRows;
        return int64_t(std::min<uint64_t>(saturatingTimes(uint64_t(rowWork(page)), uint64_t(std::max<int64_t>(rows, 1))),
                                          INT64_MAX));
    }

    bool faultsAllocations() const { return options_.plan.failAllocation != 0; }

    Event &push(const refhost::Step &s) {
        Event e{};
        e.type = EventType(s.kind);
        e.value = s.value;
        e.callBytes = s.callBytes;
        e.callReads = s.callReads;
        e.callSeeks = s.callSeeks;
        e.allocations = s.allocations;
        e.reads = s.reads;
        e.seeks = s.seeks;
        result_.events.push_back(e);
        return result_.events.back();
    }

    void take(const refhost::Step &s) {
        Event &e = push(s);
        switch (s.kind) {
        case refhost::StepKind::Open: opened(s); break;
        case refhost::StepKind::Object: object(s, e); break;
        case refhost::StepKind::Row: row(s, e); break;
        case refhost::StepKind::Goto: jumped(s); break;
        case refhost::StepKind::Close: break;
        }
        if (s.pageDone && s.image >= 0) pageDone();
    }

    void opened(const refhost::Step &s) {
        result_.opened = s.value == 1;
        const SrcReport *report = doc_.report();
        if (!result_.opened) return;
        if (report && report->refusal != SRC_REFUSAL_NONE) error("open: the report names a refusal for an open that succeeded");
        result_.pageCount = doc_.docInfo().pageCount;
        checkOpen();
        if (options_.afterOpen) options_.afterOpen(doc_.source());
        for (int32_t page : options_.gotoPages) walk_.jump(page == 0 ? result_.pageCount : page, 2);
        for (uint8_t seed : options_.gotoSeeds) walk_.jump(int32_t(seed % uint32_t(result_.pageCount + 2)), 2);
    }

    void checkOpen() {
        TIFSrc *src = doc_.source();
        const SrcDocInfo &info = doc_.docInfo();
        TIFSrcHead *head = tifsrcHead(src);
        if (head->srcKind != SRC_KIND_FAX && head->srcKind != SRC_KIND_PICTURE) error("open: bad srcKind");
        if (!head->getObject || !head->shutDown || !head->gotoPage) error("open: function table not filled");
        if (head->services != doc_.services().table()) error("open: services not kept");
        if (head->hostData != info.hostData) error("open: hostData not kept");
        if (head->reserved24 != 0 || head->reserved28 != 0) error("open: reserved head words written");
        if (info.pageCount < 1) error("open: pageCount below 1");
        if (info.openMark != 2) error("open: byte 16 of the document information is not 2");
        if ((head->srcKind == SRC_KIND_FAX) != (info.docClass == SRC_CLASS_FAX) ||
            (info.docClass != SRC_CLASS_FAX && info.docClass != SRC_CLASS_PICTURE))
            error("open: document class does not match the source kind");
        if (info.imageType < 1 || info.imageType > 4) error("open: bad image type");
        if (info.docWidth < 1 || info.docHeight < 1) error("open: page 1 without size");
        if (!(info.physWidth > 0) || !(info.physHeight > 0)) error("open: page 1 without a size in inches");
    }

    void object(const refhost::Step &s, Event &e) {
        const int32_t kind = s.value;
        if (s.object && kind != SRC_OBJECT_END && kind != SRC_OBJECT_PAGE_IMAGE && kind != SRC_OBJECT_PAGE_BREAK)
            error("object of unknown kind " + std::to_string(kind));
        if (kind == SRC_OBJECT_PAGE_BREAK) {
            e.hash = uint64_t(uint32_t(s.object->pageNumber));
            if (s.object->pageNumber < 2 || s.object->pageNumber > result_.pageCount)
                error("page break with page number " + std::to_string(s.object->pageNumber));
        }
        if (kind == SRC_OBJECT_PAGE_IMAGE) {
            auto *image = reinterpret_cast<SrcImageObject *>(s.object);
            e.page = s.image;
            e.hash = refhost::fnv64(reinterpret_cast<uint8_t *>(image) + 16, 48);
            image_ = image;
            pageImage(s, image);
        }
        if (s.phase == 0) sequence(kind);
        else afterJump(kind);
    }

    void pageImage(const refhost::Step &s, const SrcImageObject *image) {
        const refhost::DeliveredPage &delivered = walk_.page();
        PageRecord page;
        page.phase = s.phase;
        page.pageNumber = s.page;
        page.width = image->width;
        page.height = image->height;
        page.bitsPerPixel = image->bitsPerPixel;
        page.rowBytes = image->rowBytes;
        page.topDown = image->topDown;
        page.imageType = image->imageType;
        page.compression = delivered.hasFacts ? delivered.facts.compression : 0;
        page.hasPalette = image->palette != nullptr;
        result_.pages.push_back(page);
        lacking_ = 0;
        const SrcReport *report = doc_.report();
        if (report && report->page != 0 && report->page != s.page)
            error("the report describes page " + std::to_string(report->page) + " for an image of page " +
                  std::to_string(s.page));

        const int32_t bpp = image->bitsPerPixel;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) error("page image with bitsPerPixel " + std::to_string(bpp));
        if (image->width < 1 || image->height < 1) error("page image without size");
        if (image->rowBytes != int32_t((int64_t(image->width) * bpp + 7) / 8)) error("rowBytes does not match width");
        if ((image->imageType == SRC_IMAGE_RGB) != (bpp == 24)) error("image type does not match bitsPerPixel");
        if (image->imageType < 1 || image->imageType > 4) error("bad image type");
        if ((image->palette != nullptr) == (image->imageType == SRC_IMAGE_RGB)) error("palette presence does not match image type");
        if (image->topDown != 0 && image->topDown != 1) error("topDown neither 0 nor 1");
        if (image->source != doc_.source() || !image->rowDecoder) error("page image without decoder or source");
    }

    void row(const refhost::Step &s, Event &e) {
        const SrcImageObject *image = image_;
        e.page = s.image;
        e.hash = refhost::fnv64(s.row, size_t(image->rowBytes));
        e.rowStatus = s.rowStatus;
        const int32_t r = s.value;
        if (r != -1 && r != s.expected)
            error("row call " + std::to_string(s.call) + " returned " + std::to_string(r) + ", expected " +
                  std::to_string(s.expected) + " or -1");
        if (s.expected == -1 && r != -1) error("a call after the last row returned a row");
        const int64_t work = std::min<int64_t>(rowWork(walk_.page()), INT32_MAX);
        const detail::Declared &tiles = declared_.of(walk_.page().pageNumber);
        uint64_t budget = rowByteBudget(int32_t(work), image->width, tiles.streams, tiles.bandRows);
        uint64_t calls = kCallsPerRow * uint64_t(tiles.streams) * uint64_t(tiles.bandRows);
        if (tiles.turnedRows > 0) {
            budget = saturatingTimes(budget, uint64_t(tiles.turnedRows));
            calls = saturatingTimes(calls, uint64_t(tiles.turnedRows));
        }
        if (e.callBytes > budget)
            error("row call " + std::to_string(s.call) + " took " + std::to_string(e.callBytes) +
                  " bytes from the stream (budget " + std::to_string(budget) + ")");
        if (e.callReads > e.callBytes + calls || e.callSeeks > e.callBytes + calls)
            error("row call " + std::to_string(s.call) + " made " + std::to_string(e.callReads) + " reads and " +
                  std::to_string(e.callSeeks) + " seeks for " + std::to_string(e.callBytes) + " bytes");
        if (s.rowStatus != 0) rowReport(s);
    }

    // What the report says of a row call, once the plug-in writes it.
    void rowReport(const refhost::Step &s) {
        const SrcReport &report = *doc_.report();
        const std::string at = "row call " + std::to_string(s.call) + ": ";
        if (s.rowStatus < SRC_ROW_DATA || s.rowStatus > SRC_ROW_NONE) error(at + "row status " + std::to_string(s.rowStatus));
        if (s.expected == -1 && s.rowStatus != SRC_ROW_NONE) error(at + "a call past the last row is not reported as no row");
        if (s.value >= 0 && s.rowStatus == SRC_ROW_NONE) error(at + "a row delivered is reported as no row");
        if (report.rowIndex != s.expected)
            error(at + "the report names row " + std::to_string(report.rowIndex) + " for the call due to give row " +
                  std::to_string(s.expected));
        if (s.rowStatus == SRC_ROW_PARTIAL || s.rowStatus == SRC_ROW_MISSING) ++lacking_;
        if (report.rowsLacking != lacking_)
            error(at + "the report counts " + std::to_string(report.rowsLacking) + " rows lacking, the calls " +
                  std::to_string(lacking_));
        if ((lacking_ == 0) != (report.firstLacking == -1)) error(at + "the first row lacking is " + std::to_string(report.firstLacking));
    }

    void pageDone() { result_.pages.back().allRowsTaken = walk_.allCallsMade(); }

    // The objects of the sequential walk, in turn.
    void sequence(int32_t kind) {
        if (ended_ && kind != SRC_OBJECT_END && !(kind == 0 && faultsAllocations()))
            error("object of kind " + std::to_string(kind) + " after the end of the document");
        if (selectionFailed_ && kind == SRC_OBJECT_PAGE_IMAGE) error("a page image for a page whose selection failed");
        if (kind == 0 && previousKind_ == SRC_OBJECT_PAGE_IMAGE && !faultsAllocations()) selectionFailed_ = true;
        if (kind == SRC_OBJECT_PAGE_BREAK) {
            const int32_t number = int32_t(result_.events.back().hash);
            if (number <= lastBreak_) error("page breaks out of order");
            lastBreak_ = number;
            selectionFailed_ = false;
        }
        if (kind == SRC_OBJECT_END) ended_ = true;
        previousKind_ = kind;
    }

    void jumped(const refhost::Step &s) {
        const int32_t r = s.value;
        const bool inRange = s.page >= 1 && s.page <= result_.pageCount;
        if (r != 0 && r != 1) error("gotoPage returned " + std::to_string(r));
        if (!inRange && r != 0) error("gotoPage out of range returned " + std::to_string(r));
        const SrcReport *report = doc_.report();
        if (r == 1 && report && report->page != 0 && report->page != s.page) error("gotoPage selected another page");
        jumpResult_ = r;
        jumpInRange_ = inRange;
        firstAfterJump_ = true;
    }

    void afterJump(int32_t kind) {
        if (!firstAfterJump_) return;
        firstAfterJump_ = false;
        if (jumpResult_ == 1 && kind != SRC_OBJECT_PAGE_IMAGE && !faultsAllocations())
            error("the object after a successful gotoPage is of kind " + std::to_string(kind));
        if (jumpInRange_ && jumpResult_ == 0 && kind == SRC_OBJECT_PAGE_IMAGE)
            error("a page image for a page that gotoPage could not select");
    }

    WalkOptions options_;
    DeclaredRows declared_;
    refhost::Document doc_;
    refhost::Walk walk_;
    WalkResult result_;
    const SrcImageObject *image_ = nullptr;
    int32_t lacking_ = 0;
    bool ended_ = false, selectionFailed_ = false;
    int32_t lastBreak_ = 1, previousKind_ = -1;
    int32_t jumpResult_ = 0;
    bool jumpInRange_ = false, firstAfterJump_ = false;
};

inline WalkResult walkContract(const std::vector<uint8_t> &file, const WalkOptions &options) {
    return ContractWalk(file, options).run();
}

// ---- Comparing runs ------------------------------------------------------

inline std::string describe(const Event &e) {
    static const char *names[] = {"open", "object", "row", "goto", "close"};
    return std::string(names[int(e.type)]) + " -> " + std::to_string(e.value);
}

// Identical runs: every call, every row and, when `work` is set, what every
// call cost the stream.  "" when they agree.
inline std::string compareRuns(const WalkResult &a, const WalkResult &b, bool work = true) {
    size_t n = std::min(a.events.size(), b.events.size());
    for (size_t i = 0; i < n; ++i) {
        const Event &x = a.events[i], &y = b.events[i];
        std::string at = "event " + std::to_string(i) + " (" + describe(x) + " / " + describe(y) + ")";
        if (x.type != y.type || x.value != y.value) return at + ": different results";
        if (x.hash != y.hash) return at + ": different bytes";
        if (work && (x.callBytes != y.callBytes || x.callReads != y.callReads || x.callSeeks != y.callSeeks))
            return at + ": different stream work";
    }
    if (a.events.size() != b.events.size()) return "different numbers of calls";
    return "";
}

// A faulted run against the unfaulted run of the same input.  Until the
// fault strikes the two runs are the same call for call.  With an
// allocation fault, every page image the faulted run delivers must be the
// unfaulted page, row for row: a failed allocation may cost a page, never
// its pixels.  "" when that holds.
inline std::string compareFaulted(const WalkResult &clean, const WalkResult &faulted, const refhost::FaultPlan &plan) {
    auto struck = [&](const Event &e) {
        return (plan.failAllocation && e.allocations >= plan.failAllocation) ||
               (plan.failSeek && e.seeks >= plan.failSeek) || (plan.failRead && e.reads >= plan.failRead);
    };
    // Short reads change every read from the first on: nothing to compare.
    if (plan.maxReadBytes) return "";
    size_t n = std::min(clean.events.size(), faulted.events.size());
    for (size_t i = 0; i < n; ++i) {
        const Event &f = faulted.events[i];
        if (struck(f)) break;
        const Event &c = clean.events[i];
        if (c.type != f.type || c.value != f.value || c.hash != f.hash)
            return "before the fault, event " + std::to_string(i) + " differs (" + describe(c) + " / " + describe(f) + ")";
    }
    if (!plan.failAllocation || plan.failSeek || plan.failRead) return "";

    std::map<std::pair<int32_t, int32_t>, int32_t> cleanPages;
    for (size_t i = 0; i < clean.pages.size(); ++i)
        cleanPages.emplace(std::make_pair(clean.pages[i].phase, clean.pages[i].pageNumber), int32_t(i));
    auto rowsOf = [](const WalkResult &w, int32_t page) {
        std::vector<std::pair<int32_t, uint64_t>> rows;
        for (const Event &e : w.events)
            if (e.type == EventType::Row && e.page == page) rows.emplace_back(e.value, e.hash);
        return rows;
    };
    for (size_t i = 0; i < faulted.pages.size(); ++i) {
        const PageRecord &p = faulted.pages[i];
        auto it = cleanPages.find({p.phase, p.pageNumber});
        std::string which = "page " + std::to_string(p.pageNumber) + " of phase " + std::to_string(p.phase);
        if (it == cleanPages.end()) return which + " delivered only under an allocation fault";
        const PageRecord &c = clean.pages[size_t(it->second)];
        if (c.width != p.width || c.height != p.height || c.bitsPerPixel != p.bitsPerPixel || c.rowBytes != p.rowBytes ||
            c.topDown != p.topDown || c.imageType != p.imageType)
            return which + ": different geometry under an allocation fault";
        auto cr = rowsOf(clean, it->second), fr = rowsOf(faulted, int32_t(i));
        size_t m = std::min(cr.size(), fr.size());
        for (size_t r = 0; r < m; ++r)
            if (cr[r] != fr[r])
                return which + ": row call " + std::to_string(r) + " differs under an allocation fault (result " +
                       std::to_string(cr[r].first) + " / " + std::to_string(fr[r].first) + ")";
    }
    return "";
}

// The same page delivered twice in one unfaulted run (by the walk and by a
// gotoPage, or by two gotoPages) must come out the same, row for row: a
// page's pixels may not depend on what the source read before it.  Pages of
// more than 1 bit per pixel with CCITT coding are left out, since their fill
// rows keep the fill byte of the 1-bit page before them; without the
// report's facts the coding is unknown, and every such page is left out.
// "" when that holds.
inline std::string compareRepeatedPages(const WalkResult &w) {
    auto rowsOf = [&](int32_t page) {
        std::vector<std::pair<int32_t, uint64_t>> rows;
        for (const Event &e : w.events)
            if (e.type == EventType::Row && e.page == page) rows.emplace_back(e.value, e.hash);
        return rows;
    };
    std::map<int32_t, int32_t> first; // page number -> index of its first full delivery
    for (size_t i = 0; i < w.pages.size(); ++i) {
        const PageRecord &p = w.pages[i];
        const bool maybeCcitt = p.compression == 0 || p.compression == 2 || p.compression == 3 || p.compression == 4;
        if (!p.allRowsTaken || (maybeCcitt && p.bitsPerPixel != 1)) continue;
        auto it = first.find(p.pageNumber);
        if (it == first.end()) {
            first.emplace(p.pageNumber, int32_t(i));
            continue;
        }
        auto a = rowsOf(it->second), b = rowsOf(int32_t(i));
        for (size_t r = 0; r < a.size() && r < b.size(); ++r)
            if (a[r] != b[r])
                return "page " + std::to_string(p.pageNumber) + " delivered again (phase " + std::to_string(p.phase) +
                       ") differs at row call " + std::to_string(r) + " (result " + std::to_string(a[r].first) + " / " +
                       std::to_string(b[r].first) + ")";
    }
    return "";
}

// ---- Inputs as the fuzzer sees them ---------------------------------------

// The work the fuzzer spends on one input: enough pages and rows to reach
// every decoder path, not so many that big pictures dominate.  The regression
// replays use the same limits so that an input replays as it was fuzzed.
inline WalkOptions fuzzLimits() {
    WalkOptions limits;
    limits.maxPages = 4;
    limits.maxObjects = 64;
    limits.maxCallsPerPage = 48;
    limits.maxPixelBytesPerPage = int64_t(256) << 10;
    limits.maxStreamBytesPerPage = uint64_t(512) << 10;
    limits.maxStreamBytesPerWalk = uint64_t(1) << 20;
    limits.streamByteCap = uint64_t(64) << 20;
    limits.plan.maxLiveBytes = uint64_t(256) << 20;
#if defined(TIFSRC_EXACT_PATHS)
    limits.exactPaths = useExactPaths;
#endif
    return limits;
}

// An input that begins with this byte carries a 4-byte plan before the file;
// any other input is a file, run unfaulted.
inline constexpr uint8_t kPlanMagic = 0xFA;

struct FuzzCase {
    std::vector<uint8_t> file;
    WalkOptions options; // the run under test (faulted when the prefix asks)
    bool faulted = false;
};

// Prefix: [magic] [kind | maxReadBytes << 2] [k low] [k high] [flags]
//   kind 0 fails allocation k, 1 seek k, 2 read k, 3 nothing; maxReadBytes 0
//   leaves reads whole.  flags: bit 0 byteAlign 1, bit 1 no close slot, bit 2
//   no prepare slot, bit 3 the faulted run opens a report, bits 4-7 number
//   of gotoPage seeds taken from the file's last bytes (without a prefix: 2).
inline FuzzCase decodeFuzzInput(const uint8_t *data, size_t size) {
    FuzzCase c;
    size_t gotoCount = 2;
    if (size >= 5 && data[0] == kPlanMagic) {
        uint32_t kind = data[1] & 3u;
        uint64_t k = 1 + (uint64_t(data[2]) | uint64_t(data[3] & 7) << 8);
        c.options.plan.maxReadBytes = int32_t(data[1] >> 2);
        if (kind == 0) c.options.plan.failAllocation = k;
        if (kind == 1) c.options.plan.failSeek = k;
        if (kind == 2) c.options.plan.failRead = k;
        uint8_t flags = data[4];
        c.options.byteAlign = flags & 1;
        c.options.closeSlot = !(flags & 2);
        c.options.prepareSlot = !(flags & 4);
        c.options.report = (flags & 8) != 0;
        gotoCount = flags >> 4;
        c.faulted = kind != 3 || c.options.plan.maxReadBytes != 0;
        data += 5;
        size -= 5;
    }
    c.file.assign(data, data + size);
    for (size_t i = 0; i < gotoCount && i < size; ++i) c.options.gotoSeeds.push_back(data[size - 1 - i]);
    return c;
}

// Runs an input as the fuzzer does: unfaulted, once without and once with a
// report, which must deliver the same calls, objects and rows, and (where
// the limits carry the switch) once more on the reference bit paths for
// CCITT pages, which must agree call for call; then the faulted run if the
// prefix asks for one, compared with the unfaulted run.  Returns every
// problem found; an empty list is a pass.
inline std::vector<std::string> checkFuzzCase(const FuzzCase &c, const WalkOptions &limits) {
    std::vector<std::string> found;
    auto note = [&](const std::string &run, const WalkResult &w) {
        for (const std::string &e : w.errors) found.push_back(run + ": " + e);
        if (!w.problems.empty()) found.push_back(run + ": host accounting: " + w.problems);
    };
    WalkOptions clean = c.options;
    clean.plan = refhost::FaultPlan{};
    clean.plan.maxLiveBytes = limits.plan.maxLiveBytes;
    clean.report = false;
    clean.maxPages = limits.maxPages;
    clean.maxObjects = limits.maxObjects;
    clean.maxCallsPerPage = limits.maxCallsPerPage;
    clean.maxPixelBytesPerPage = limits.maxPixelBytesPerPage;
    clean.maxStreamBytesPerPage = limits.maxStreamBytesPerPage;
    clean.maxStreamBytesPerWalk = limits.maxStreamBytesPerWalk;
    clean.streamByteCap = limits.streamByteCap;
    WalkResult plain = walkContract(c.file, clean);
    note("unfaulted", plain);
    WalkOptions reported = clean;
    reported.report = true;
    WalkResult withReport = walkContract(c.file, reported);
    note("unfaulted with a report", withReport);
    std::string repeated = compareRepeatedPages(withReport);
    if (!repeated.empty()) found.push_back("unfaulted: " + repeated);
    std::string diff = compareRuns(plain, withReport, false);
    if (!diff.empty()) found.push_back("a report changes what the plug-in delivers: " + diff);
    bool ccitt = false; // as the report's facts say; a page without them may be
    for (const PageRecord &p : withReport.pages)
        ccitt = ccitt || p.compression == 0 || p.compression == 2 || p.compression == 3 || p.compression == 4;
    if (limits.exactPaths && ccitt) {
        WalkOptions exact = reported;
        exact.afterOpen = limits.exactPaths;
        WalkResult slow = walkContract(c.file, exact);
        note("exact bits", slow);
        // What one call costs the stream may differ: the bit reader refills
        // the window when its look-ahead needs bytes, and the two paths look
        // ahead by different amounts.  Each walk bounds its own work.
        const std::string paths = compareRuns(withReport, slow, false);
        if (!paths.empty()) found.push_back("table-driven and exact bit paths disagree: " + paths);
    }
    if (c.faulted) {
        WalkOptions faultedOptions = clean;
        faultedOptions.plan = c.options.plan;
        faultedOptions.plan.maxLiveBytes = limits.plan.maxLiveBytes;
        faultedOptions.report = c.options.report;
        WalkResult f = walkContract(c.file, faultedOptions);
        note("faulted", f);
        std::string d = compareFaulted(c.options.report ? withReport : plain, f, c.options.plan);
        if (!d.empty()) found.push_back("faulted run: " + d);
    }
    return found;
}

} // namespace hostile
