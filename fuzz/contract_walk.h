// Drives one tifsrc source through the whole host contract as a conversion
// host does (open, every object to the end of the document, every row of
// every page image and the calls after the last row, gotoPage to chosen
// pages, shutdown), under the reference host's accounting and fault plans.
// Every call and what it returned is logged, so that two runs of the same
// input can be compared: exact against table-driven bit paths, a faulted run
// against the unfaulted one.  The fuzz target and the hostile-input tests
// share it, so that a regression input replays exactly as it was fuzzed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boundary/source_record.h"
#include "decoders/codecs.h"
#include "decoders/two_d_rows.h"
#include "reference_host.h"

namespace hostile {

// Work one decoder call may do: a few windows of strip data plus a constant
// number of bytes per pixel of the row.  Measured in bytes the stream
// delivered, never in time.  The constant leaves room for the CCITT readers
// on garbage: a row may match about three code words per pixel, and a bad
// white code costs up to 268 bits before the reader resynchronises.
inline uint64_t rowByteBudget(int32_t rowBytes, int32_t width) {
    return 4 * uint64_t(tifsrc::kWindowData) + 128 * (uint64_t(std::max(rowBytes, 0)) + uint64_t(std::max(width, 0)));
}

// Stream calls one decoder call may make beyond one per byte delivered: a
// stream at its end answers every refill with nothing, and the bit reader
// retries at each bit until the run readers' bounded resynchronisation gives
// up, a few hundred bits per run.
inline constexpr uint64_t kCallsPerRow = 2048;

// Stream calls after which the walk's stream refuses everything: a loop that
// keeps asking an exhausted stream would otherwise never end.
inline constexpr uint64_t kStreamCallCap = uint64_t(1) << 26;

struct WalkOptions {
    refhost::FaultPlan plan;        // failAllocation goes to the services, the rest to the stream
    int32_t byteAlign = 0;          // SrcDocInfo.byteAlign
    int32_t exactBits = 0;          // TIFSrc::exactBits, set right after the open
    bool prepareSlot = true;        // the stream's prepare slot present
    bool closeSlot = true;          // the stream's close slot present
    std::vector<int32_t> gotoPages; // after the walk: gotoPage(n) each, 0 naming the last page
    std::vector<uint8_t> gotoSeeds; // then gotoPage(seed % (pageCount + 2)) each
    size_t maxPages = 64;           // page images whose rows are taken
    size_t maxObjects = 512;        // getTIFobject calls in the sequential walk
    int32_t maxCallsPerPage = 1 << 16;
    int64_t maxPixelBytesPerPage = int64_t(64) << 20; // decoder calls * rowBytes
    uint64_t maxStreamBytesPerPage = uint64_t(1) << 40; // no further decoder call once the page took this many
    uint64_t maxStreamBytesPerWalk = uint64_t(1) << 40; // nor once the whole walk did
    int32_t extraCalls = 2;         // decoder calls after the last row
    uint64_t streamByteCap = uint64_t(512) << 20; // past it the stream refuses everything
};

enum class EventType : uint8_t { Open, Object, Row, Goto, Close };

struct Event {
    EventType type;
    int32_t value = 0;     // Open: 1/0; Object: kind (0 null); Row: result; Goto: result
    int32_t page = 0;      // index into WalkResult::pages for Row and page-image Object events
    uint64_t hash = 0;     // Row: the row's bytes; Object: its fields
    int64_t position = 0;  // Row: bits the CCITT bit reader has taken from the strip; other codings: the window's read offset
    uint64_t callBytes = 0, callReads = 0, callSeeks = 0; // stream work of this call
    uint64_t allocations = 0, reads = 0, seeks = 0;        // counts after the call
};

struct PageRecord {
    int32_t phase = 0;      // 0: the sequential walk; i: the i-th gotoPage
    int32_t pageNumber = 0; // 1-based, from the source's selected page
    int32_t width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0, topDown = 0, imageType = 0;
    int32_t compression = 0; // the source's, as the page description left it
    bool hasPalette = false;
    bool allRowsTaken = false; // the decoder was called height + extraCalls times
};

struct WalkResult {
    bool opened = false;
    int32_t pageCount = 0;
    std::vector<Event> events;
    std::vector<PageRecord> pages;
    std::vector<std::string> errors; // contract violations seen by the walk
    std::string problems;            // Services::problems() after close and the host's own frees
    uint64_t allocationCalls = 0, readCalls = 0, seekCalls = 0, bytesDelivered = 0;
    bool capTripped = false;
};

namespace detail {

inline uint64_t fnv(const void *data, size_t n, uint64_t h = 1469598103934665603ull) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The host's own stream in front of the reference stream: forwards every
// slot and, once the byte cap is passed, refuses every seek and read so that
// a runaway decoder loop ends and the walk can report it.
struct CappedStream {
    SrcStream table;
    refhost::Stream *inner;
    uint64_t cap;
    bool tripped;

    static CappedStream *of(SrcStream *s) { return reinterpret_cast<CappedStream *>(s); }
    bool over() {
        if (inner->bytesDelivered() > cap || inner->readCalls() + inner->seekCalls() > kStreamCallCap) tripped = true;
        return tripped;
    }
    static int32_t TIFSRC_CALL prepare(SrcStream *s) {
        CappedStream *c = of(s);
        return c->inner->table()->prepare(c->inner->table());
    }
    static int32_t TIFSRC_CALL read(SrcStream *s, void *buffer, int32_t count) {
        CappedStream *c = of(s);
        if (c->over()) return 0;
        return c->inner->table()->read(c->inner->table(), buffer, count);
    }
    static int32_t TIFSRC_CALL seek(SrcStream *s, uint32_t offset, int32_t origin) {
        CappedStream *c = of(s);
        if (c->over()) return 0;
        return c->inner->table()->seek(c->inner->table(), offset, origin);
    }
    static void TIFSRC_CALL close(SrcStream *s) {
        CappedStream *c = of(s);
        c->inner->table()->close(c->inner->table());
    }
};
static_assert(offsetof(CappedStream, table) == 0, "the table leads the capped stream");

} // namespace detail

class ContractWalk {
public:
    ContractWalk(const std::vector<uint8_t> &file, const WalkOptions &options) : options_(options) {
        refhost::FaultPlan servicesPlan;
        servicesPlan.failAllocation = options.plan.failAllocation;
        servicesPlan.maxLiveBytes = options.plan.maxLiveBytes;
        refhost::FaultPlan streamPlan = options.plan;
        streamPlan.failAllocation = 0;
        services_ = std::make_unique<refhost::Services>(servicesPlan);
        stream_ = refhost::Stream::fromBytes(file, streamPlan);
        stream_->setPrepare(options.prepareSlot, 1);
        stream_->setClose(options.closeSlot);
        std::memset(&capped_, 0, sizeof capped_);
        SrcStream *inner = stream_->table();
        capped_.table.prepare = inner->prepare ? &detail::CappedStream::prepare : nullptr;
        capped_.table.read = &detail::CappedStream::read;
        capped_.table.seek = &detail::CappedStream::seek;
        capped_.table.close = inner->close ? &detail::CappedStream::close : nullptr;
        capped_.inner = stream_.get();
        capped_.cap = options.streamByteCap;
        capped_.tripped = false;
        api_ = refhost::linkedPlugin();
    }

    WalkResult run() {
        std::memset(&info_, 0, sizeof info_);
        info_.services = services_->table();
        info_.hostData = 0x5eed;
        info_.byteAlign = options_.byteAlign;

        Mark m = mark();
        src_ = api_.start(&capped_.table, &info_);
        result_.opened = src_ != nullptr;
        push(EventType::Open, result_.opened ? 1 : 0, m);
        if (src_) {
            result_.pageCount = info_.pageCount;
            checkOpen();
            src_->exactBits = options_.exactBits;
            walkSequentially();
            int32_t phase = 0;
            for (int32_t page : options_.gotoPages) jumpTo(++phase, page == 0 ? result_.pageCount : page);
            for (uint8_t seed : options_.gotoSeeds) jumpTo(++phase, int32_t(seed % uint32_t(result_.pageCount + 2)));
            m = mark();
            api_.shutDown(src_);
            push(EventType::Close, 0, m);
            src_ = nullptr;
        }
        // Whatever the plug-in still holds now is a leak; then the host frees
        // what it received (every object and the palettes they carried).
        result_.problems = services_->problems();
        for (const std::string &v : stream_->violations()) result_.problems += "stream: " + v + "\n";
        services_->freeHostItems();
        result_.allocationCalls = services_->allocationCalls();
        result_.readCalls = stream_->readCalls();
        result_.seekCalls = stream_->seekCalls();
        result_.bytesDelivered = stream_->bytesDelivered();
        result_.capTripped = capped_.tripped;
        if (capped_.tripped) error("the stream's byte or call cap was reached: some call does unbounded work");
        if (options_.closeSlot && result_.opened && stream_->closeCalls() != 1)
            error("close called " + std::to_string(stream_->closeCalls()) + " times for an opened source");
        if (!result_.opened && stream_->closeCalls() != 0) error("close called on a failed open");
        return std::move(result_);
    }

    refhost::Services &services() { return *services_; }
    refhost::Stream &stream() { return *stream_; }

private:
    struct Mark {
        uint64_t bytes, reads, seeks;
    };
    Mark mark() const { return {stream_->bytesDelivered(), stream_->readCalls(), stream_->seekCalls()}; }

    // Where the page's decoder stands in its strip: the CCITT codecs' bit
    // reader, or the strip window.
    int64_t readerPosition() const {
        using tifsrc::Compression;
        const tifsrc::PageDescription &d = src_->page.description;
        const void *block = src_->decoding.block;
        if (block != nullptr && tifsrc::isCcitt(d.compression)) {
            const bool twoD = d.compression == Compression::CcittFax4 ||
                              (d.compression == Compression::CcittFax3 && (d.t4Options & tifsrc::kT4TwoDimensional) != 0);
            return twoD ? static_cast<const tifsrc::TwoDState *>(block)->in.position()
                        : static_cast<const tifsrc::OneDimensionalCodec::State *>(block)->in.position();
        }
        return src_->window.buffer ? int64_t(src_->window.read - src_->window.buffer) : 0;
    }

    Event &push(EventType type, int32_t value, const Mark &before) {
        Event e{};
        e.type = type;
        e.value = value;
        e.callBytes = stream_->bytesDelivered() - before.bytes;
        e.callReads = stream_->readCalls() - before.reads;
        e.callSeeks = stream_->seekCalls() - before.seeks;
        e.allocations = services_->allocationCalls();
        e.reads = stream_->readCalls();
        e.seeks = stream_->seekCalls();
        result_.events.push_back(e);
        return result_.events.back();
    }

    void error(const std::string &what) {
        if (result_.errors.size() < 16) result_.errors.push_back(what);
    }

    bool faultsAllocations() const { return options_.plan.failAllocation != 0; }

    void checkOpen() {
        TIFSrcHead *head = tifsrcHead(src_);
        if (head->srcKind != SRC_KIND_FAX && head->srcKind != SRC_KIND_PICTURE) error("open: bad srcKind");
        if (!head->getObject || !head->shutDown || !head->gotoPage) error("open: function table not filled");
        if (head->services != services_->table()) error("open: services not kept");
        if (head->hostData != info_.hostData) error("open: hostData not kept");
        if (head->reserved24 != 0 || head->reserved28 != 0) error("open: reserved head words written");
        if (info_.pageCount < 1) error("open: pageCount below 1");
        if (info_.openMark != 2) error("open: byte 16 of the document information is not 2");
        if ((head->srcKind == SRC_KIND_FAX) != (info_.docClass == SRC_CLASS_FAX) ||
            (info_.docClass != SRC_CLASS_FAX && info_.docClass != SRC_CLASS_PICTURE))
            error("open: document class does not match the source kind");
        if (info_.imageType < 1 || info_.imageType > 4) error("open: bad image type");
        if (info_.docWidth < 1 || info_.docHeight < 1) error("open: page 1 without size");
        if (!(info_.physWidth > 0) || !(info_.physHeight > 0)) error("open: page 1 without a size in inches");
    }

    // One getTIFobject call; takes the rows of a page image.
    int32_t nextObject(int32_t phase) {
        Mark m = mark();
        SrcObject *object = api_.getObject(src_);
        int32_t kind = object ? services_->objectKind(object) : 0;
        if (object) services_->adoptObject(object);
        Event &e = push(EventType::Object, kind, m);
        if (object && kind != SRC_OBJECT_END && kind != SRC_OBJECT_PAGE_IMAGE && kind != SRC_OBJECT_PAGE_BREAK)
            error("object of unknown kind " + std::to_string(kind));
        if (kind == SRC_OBJECT_PAGE_BREAK) {
            e.hash = uint64_t(uint32_t(object->pageNumber));
            if (object->pageNumber < 2 || object->pageNumber > result_.pageCount)
                error("page break with page number " + std::to_string(object->pageNumber));
        }
        if (kind == SRC_OBJECT_PAGE_IMAGE) {
            SrcImageObject *image = reinterpret_cast<SrcImageObject *>(object);
            if (image->palette) services_->adoptPalette(image->palette);
            e.page = int32_t(result_.pages.size());
            e.hash = detail::fnv(reinterpret_cast<uint8_t *>(image) + 16, 48);
            takeRows(image, phase);
        }
        return kind;
    }

    void takeRows(SrcImageObject *image, int32_t phase) {
        PageRecord page;
        page.phase = phase;
        page.pageNumber = src_->page.index + 1;
        page.width = image->width;
        page.height = image->height;
        page.bitsPerPixel = image->bitsPerPixel;
        page.rowBytes = image->rowBytes;
        page.topDown = image->topDown;
        page.imageType = image->imageType;
        page.compression = int32_t(src_->page.description.compression);
        page.hasPalette = image->palette != nullptr;
        int32_t pageIndex = int32_t(result_.pages.size());
        result_.pages.push_back(page);

        const int32_t bpp = image->bitsPerPixel;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) error("page image with bitsPerPixel " + std::to_string(bpp));
        if (image->width < 1 || image->height < 1) error("page image without size");
        if (image->rowBytes != int32_t((int64_t(image->width) * bpp + 7) / 8)) error("rowBytes does not match width");
        if ((image->imageType == SRC_IMAGE_RGB) != (bpp == 24)) error("image type does not match bitsPerPixel");
        if (image->imageType < 1 || image->imageType > 4) error("bad image type");
        if ((image->palette != nullptr) == (image->imageType == SRC_IMAGE_RGB)) error("palette presence does not match image type");
        if (image->topDown != 0 && image->topDown != 1) error("topDown neither 0 nor 1");
        if (image->source != src_ || !image->rowDecoder) error("page image without decoder or source");
        if (result_.pages.size() > options_.maxPages || image->rowBytes < 1 || image->height < 1 || !image->rowDecoder)
            return;

        // A stored row may hold samples that are not delivered: the work of a
        // call follows the stored row, the larger of the two.
        const int32_t rowWork = std::max(image->rowBytes, src_->page.description.storedRowBytes);
        const int64_t wanted = int64_t(image->height) + options_.extraCalls;
        int64_t calls = std::min<int64_t>(wanted, options_.maxCallsPerPage);
        calls = std::min<int64_t>(calls, std::max<int64_t>(1, options_.maxPixelBytesPerPage / rowWork));
        if (int64_t(rowWork) > options_.maxPixelBytesPerPage) return;
        result_.pages.back().allRowsTaken = calls == wanted;

        std::vector<uint8_t> row(size_t(image->rowBytes));
        const uint64_t budget = rowByteBudget(rowWork, image->width);
        const uint64_t pageStart = stream_->bytesDelivered();
        for (int64_t i = 0; i < calls; ++i) {
            if (stream_->bytesDelivered() - pageStart > options_.maxStreamBytesPerPage ||
                stream_->bytesDelivered() > options_.maxStreamBytesPerWalk) {
                result_.pages.back().allRowsTaken = false;
                break;
            }
            std::fill(row.begin(), row.end(), uint8_t(0x5A));
            Mark m = mark();
            int32_t r = image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row.data());
            Event &e = push(EventType::Row, r, m);
            e.page = pageIndex;
            e.hash = detail::fnv(row.data(), row.size());
            e.position = readerPosition();
            int64_t expected = i >= image->height ? -1 : image->topDown ? i : image->height - 1 - i;
            if (r != -1 && r != expected)
                error("row call " + std::to_string(i) + " returned " + std::to_string(r) + ", expected " +
                      std::to_string(expected) + " or -1");
            if (i >= image->height && r != -1) error("a call after the last row returned a row");
            if (e.callBytes > budget)
                error("row call " + std::to_string(i) + " took " + std::to_string(e.callBytes) +
                      " bytes from the stream (budget " + std::to_string(budget) + ")");
            if (e.callReads > e.callBytes + kCallsPerRow || e.callSeeks > e.callBytes + kCallsPerRow)
                error("row call " + std::to_string(i) + " made " + std::to_string(e.callReads) + " reads and " +
                      std::to_string(e.callSeeks) + " seeks for " + std::to_string(e.callBytes) + " bytes");
        }
    }

    void walkSequentially() {
        bool ended = false;
        bool selectionFailed = false; // a null where a page break was due, with no allocation fault
        int32_t lastBreak = 1, previousKind = -1;
        for (size_t n = 0; n < options_.maxObjects; ++n) {
            int32_t kind = nextObject(0);
            if (ended && kind != SRC_OBJECT_END && !(kind == 0 && faultsAllocations()))
                error("object of kind " + std::to_string(kind) + " after the end of the document");
            if (selectionFailed && kind == SRC_OBJECT_PAGE_IMAGE)
                error("a page image for a page whose selection failed");
            if (kind == 0 && previousKind == SRC_OBJECT_PAGE_IMAGE && !faultsAllocations()) selectionFailed = true;
            if (kind == SRC_OBJECT_PAGE_BREAK) {
                if (result_.events.back().hash <= uint64_t(lastBreak)) error("page breaks out of order");
                lastBreak = int32_t(result_.events.back().hash);
                selectionFailed = false;
            }
            if (kind == SRC_OBJECT_END) {
                if (ended) break; // the second end object: the document is done
                ended = true;
            }
            if (kind == 0 && previousKind == 0) break; // the host gives up after two nulls in a row
            previousKind = kind;
        }
    }

    void jumpTo(int32_t phase, int32_t page) {
        Mark m = mark();
        int32_t r = tifsrcHead(src_)->gotoPage(src_, page);
        push(EventType::Goto, r, m);
        bool inRange = page >= 1 && page <= result_.pageCount;
        if (r != 0 && r != 1) error("gotoPage returned " + std::to_string(r));
        if (!inRange && r != 0) error("gotoPage out of range returned " + std::to_string(r));
        if (r == 1 && src_->page.index != page - 1) error("gotoPage selected another page");
        int32_t kind = nextObject(phase);
        if (r == 1 && kind != SRC_OBJECT_PAGE_IMAGE && !faultsAllocations())
            error("the object after a successful gotoPage is of kind " + std::to_string(kind));
        if (inRange && r == 0 && kind == SRC_OBJECT_PAGE_IMAGE)
            error("a page image for a page that gotoPage could not select");
        nextObject(phase);
    }

    WalkOptions options_;
    std::unique_ptr<refhost::Services> services_;
    std::unique_ptr<refhost::Stream> stream_;
    detail::CappedStream capped_;
    refhost::PluginApi api_;
    SrcDocInfo info_;
    TIFSrc *src_ = nullptr;
    WalkResult result_;
};

inline WalkResult walkContract(const std::vector<uint8_t> &file, const WalkOptions &options) {
    return ContractWalk(file, options).run();
}

// ---- Comparing runs ------------------------------------------------------

inline std::string describe(const Event &e) {
    static const char *names[] = {"open", "object", "row", "goto", "close"};
    return std::string(names[int(e.type)]) + " -> " + std::to_string(e.value);
}

// Identical runs (exact and table-driven bit paths): every call, every row,
// every position field.  "" when they agree.
inline std::string compareRuns(const WalkResult &a, const WalkResult &b) {
    size_t n = std::min(a.events.size(), b.events.size());
    for (size_t i = 0; i < n; ++i) {
        const Event &x = a.events[i], &y = b.events[i];
        std::string at = "event " + std::to_string(i) + " (" + describe(x) + " / " + describe(y) + ")";
        if (x.type != y.type || x.value != y.value) return at + ": different results";
        if (x.hash != y.hash) return at + ": different bytes";
        if (x.position != y.position)
            return at + ": different reader position (" + std::to_string(x.position) + "/" +
                   std::to_string(y.position) + ")";
        // The stream work of one call may differ: the bit reader refills the
        // window when its look-ahead needs bytes, and the two paths look
        // ahead by different amounts.  Each run's work is bounded on its own.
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
// rows keep the fill byte of the 1-bit page before them.  "" when that holds.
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
        const bool ccitt = p.compression == 2 || p.compression == 3 || p.compression == 4;
        if (!p.allRowsTaken || (ccitt && p.bitsPerPixel != 1)) continue;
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
//   no prepare slot, bits 4-7 number of gotoPage seeds taken from the file's
//   last bytes (without a prefix: 2).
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
        gotoCount = flags >> 4;
        c.faulted = kind != 3 || c.options.plan.maxReadBytes != 0;
        data += 5;
        size -= 5;
    }
    c.file.assign(data, data + size);
    for (size_t i = 0; i < gotoCount && i < size; ++i) c.options.gotoSeeds.push_back(data[size - 1 - i]);
    return c;
}

// Runs an input as the fuzzer does: unfaulted with the table-driven and (for
// CCITT pages) the exact bit paths, which must agree; then the faulted run if
// the prefix asks for one, compared with the unfaulted run.  Returns every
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
    clean.maxPages = limits.maxPages;
    clean.maxObjects = limits.maxObjects;
    clean.maxCallsPerPage = limits.maxCallsPerPage;
    clean.maxPixelBytesPerPage = limits.maxPixelBytesPerPage;
    clean.maxStreamBytesPerPage = limits.maxStreamBytesPerPage;
    clean.maxStreamBytesPerWalk = limits.maxStreamBytesPerWalk;
    clean.streamByteCap = limits.streamByteCap;
    WalkResult fast = walkContract(c.file, clean);
    note("unfaulted", fast);
    std::string repeated = compareRepeatedPages(fast);
    if (!repeated.empty()) found.push_back("unfaulted: " + repeated);
    // Only the CCITT decoders have two bit paths.
    bool ccitt = false;
    for (const PageRecord &p : fast.pages) ccitt = ccitt || p.compression == 2 || p.compression == 3 || p.compression == 4;
    if (ccitt) {
        WalkOptions exact = clean;
        exact.exactBits = 1;
        WalkResult slow = walkContract(c.file, exact);
        note("exact bits", slow);
        std::string diff = compareRuns(fast, slow);
        if (!diff.empty()) found.push_back("table-driven and exact bit paths disagree: " + diff);
    }
    if (c.faulted) {
        WalkOptions faultedOptions = clean;
        faultedOptions.plan = c.options.plan;
        faultedOptions.plan.maxLiveBytes = limits.plan.maxLiveBytes;
        WalkResult f = walkContract(c.file, faultedOptions);
        note("faulted", f);
        std::string d = compareFaulted(fast, f, c.options.plan);
        if (!d.empty()) found.push_back("faulted run: " + d);
    }
    return found;
}

} // namespace hostile
