// The one walk of a document through the host contract, as a conversion host
// makes it: open, the objects in document order (every row of every page
// image, and calls past the last row), gotoPage to chosen pages, shutdown.
// The walk is driven one plug-in call at a time: next() makes the call and
// step() says what it was, what it returned and what it cost the stream and
// the services, so that each user sees every call while the walk itself stays
// the same for all of them (the command-line host writes rows as they come,
// the contract checks of the fuzzer judge each call, the digest hosts hash
// them, deliverAll() keeps them).
//
// Pages are followed on the host's side, from what the objects say: the walk
// begins at page 1, a page break names the page that follows, a successful
// gotoPage the page asked for, and a null object where a page break was due
// means the plug-in went on to the next page (it selects the page before it
// makes the break; if the selection failed, no image comes until a later one
// succeeds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

#include "reference_host.h"

namespace refhost {

enum class StepKind : uint8_t { Open, Object, Row, Goto, Close };

// Bytes of one row as the page stores it (samples the plug-in does not
// deliver included), from the report's facts; the delivered row without them.
int32_t storedRowBytes(const DeliveredPage &page);

struct WalkPlan {
    int32_t byteAlign = 0; // SrcDocInfo.byteAlign

    // The sequential walk: getTIFobject from the open on, until one of these.
    bool sequential = true;     // false: straight to the jumps
    int32_t endObjects = 1;     // end objects taken (2 also checks that the end repeats)
    int32_t nullsToGiveUp = 1;  // null objects in a row
    size_t maxObjects = 200000; // getTIFobject calls
    size_t stopAfterPages = std::numeric_limits<size_t>::max(); // page images
    // Where the sequential walk would give up after a null, select the next
    // page with gotoPage (the page due again first when a break was due, as
    // its selection or only its break may have failed) and go on from the
    // first page that can be selected, as a host that skips a bad page does.
    bool skipFailedPages = false;

    // Rows of each page image.
    bool takeRows = true;
    int32_t extraCalls = 1;                   // decoder calls after the last row
    size_t maxPages = std::numeric_limits<size_t>::max(); // page images whose rows are taken
    int32_t maxCallsPerPage = std::numeric_limits<int32_t>::max();
    // Calls times the bytes one call works on (rowWork): rows of a page
    // beyond it are not all taken, a single row beyond it none.
    int64_t maxRowWorkPerPage = std::numeric_limits<int64_t>::max();
    // The bytes one decoder call of the page works on; by default the larger
    // of the delivered and the stored row (storedRowBytes).
    std::function<int64_t(const DeliveredPage &)> rowWork;
    // No further decoder call once the page, or the whole walk, took this
    // many bytes from the stream.
    uint64_t maxStreamBytesPerPage = std::numeric_limits<uint64_t>::max();
    uint64_t maxStreamBytesPerWalk = std::numeric_limits<uint64_t>::max();
    uint8_t rowFill = 0xA5; // the host's row buffer holds this before every call
    bool storeRows = false; // keep the rows in DeliveredPage::pixels (up to Document::kMaxPageBytes)
    // Keep each call's result and row status in DeliveredPage::results and
    // rowStatus; false: a page's bookkeeping does not grow with its height.
    bool keepResults = true;
    bool keepPages = true;  // keep every page in pages(); false: only the current one

    // A jump whose gotoPage fails asks for none of its objects.
    bool jumpObjectsOnSuccess = false;

    // The host frees each object and palette it received before it asks for
    // the next object (a long document then holds one page's worth).
    bool releaseObjects = false;
};

// One plug-in call of the walk.
struct Step {
    StepKind kind = StepKind::Open;
    // Open: 1 opened, 0 not; Object: the kind, 0 for null; Row: the index
    // returned; Goto: gotoPage's result; Close: 0.
    int32_t value = 0;
    int32_t phase = 0;   // 0 in the sequential walk (and its skips), i in the i-th jump
    int32_t page = 0;    // Object, Row: the page the host follows; Goto: the page asked for
    int32_t image = -1;  // page-image Object and Row: the page image's number in the walk, from 0
    int32_t failedPage = 0; // a page this call showed to be lost: its image could not be made, or gotoPage failed for it
    SrcObject *object = nullptr; // Object: what came (the Document's)
    // Row.
    int32_t call = -1;     // the call's number within the page image, from 0
    int32_t expected = -1; // the index this call stands for; -1 after the last row
    int32_t rowStatus = 0; // SrcRowStatus from the report, 0 without one
    const uint8_t *row = nullptr; // the host's row buffer after the call (rowBytes bytes)
    // Every step after which the current page has no further call (the last
    // Row, or the page-image Object when no rows are taken).
    bool pageDone = false;
    uint64_t callBytes = 0, callReads = 0, callSeeks = 0; // what the call cost the stream
    uint64_t allocations = 0, reads = 0, seeks = 0;       // the counts after the call
};

class Walk {
public:
    Walk(Document &doc, const WalkPlan &plan);
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // Makes the next call; false when the walk is over (after the close, or
    // after an open that failed).
    bool next();
    const Step &step() const { return step_; }

    // gotoPage(page) and then `objects` getTIFobject calls (rows taken as in
    // the sequential walk), after the sequential walk or, once it is over,
    // next.  Jumps run in the order queued.
    void jump(int32_t page, int32_t objects = 1);
    // Called after the Object step of a page image: none of its rows.
    void skipRows();

    WalkPlan &plan() { return plan_; } // may be changed between steps
    Document &document() { return doc_; }
    bool opened() const { return opened_; }
    bool ended() const { return ends_ > 0; } // an end object came in the sequential walk
    int32_t pageCount() const { return pageCount_; }
    // The page image whose Object or Row step came last.
    DeliveredPage &page() { return current_; }
    // Every finished page image in walk order (plan.keepPages).
    std::vector<DeliveredPage> &pages() { return pages_; }
    // Whether every call planned for the page image was made (a cap may stop them).
    bool allCallsMade() const { return allCallsMade_; }

private:
    enum class State { Start, Sequential, Rows, Skipping, Jumps, Close, Done };
    struct Jump {
        int32_t page, objects;
    };
    struct Mark {
        uint64_t bytes, reads, seeks;
    };

    Mark mark();
    void begin(StepKind kind);
    void finish(const Mark &m);
    void doOpen();
    bool sequentialOver() const;
    void leaveSequential();
    void doObject(int32_t phase);
    void receiveImage(SrcImageObject *image, int32_t phase);
    void planRows(SrcImageObject *image);
    bool streamCapReached() const;
    void doRow();
    void checkRow(int32_t index);
    void endRows();
    void finishPage();
    void doSkip();
    void doJump();
    void doGoto(int32_t page, int32_t phase);
    void doClose();

    Document &doc_;
    WalkPlan plan_;
    Step step_;
    State state_ = State::Start, afterRows_ = State::Sequential;
    bool opened_ = false;
    int32_t pageCount_ = 0;
    // Following the pages.
    int32_t selected_ = 1;     // the page whose image comes next
    bool imageTaken_ = false;  // an image of selected_ came since it was selected
    bool imageWasDue_ = false; // the last null stood where an image was due
    int32_t skipFrom_ = 0;     // the next page the skipping tries
    // The sequential walk.
    size_t objects_ = 0, images_ = 0;
    int32_t ends_ = 0, nulls_ = 0;
    // Jumps.
    std::deque<Jump> jumps_;
    int32_t phase_ = 0, objectsLeft_ = 0;
    bool jumpStarted_ = false;
    // The current page image.
    SrcImageObject *image_ = nullptr;
    DeliveredPage current_;
    std::vector<DeliveredPage> pages_;
    std::vector<uint8_t> row_;
    int64_t calls_ = 0, callsMade_ = 0;
    int32_t rowsInPlace_ = 0;
    uint64_t pageStartBytes_ = 0;
    bool allCallsMade_ = false, pageOpen_ = false, guardBroken_ = false, misplaced_ = false;
};

} // namespace refhost
