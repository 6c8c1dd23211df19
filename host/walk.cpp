// The walk of a document, one plug-in call per step.
#include "walk.h"

#include <algorithm>
#include <cstring>

namespace refhost {
namespace {

// Drives a document through the plug-in as a state machine in which each step makes one call:
// open, next object, one row, goto or close. next() picks the action from state_ and leaves its
// outcome in step_, with the stream traffic of that call taken from counters read before and after
// it. An image object switches to the row state until its planned calls are used up, then control
// returns to the sequential pass or to the queued jumps. Limits from the plan bound objects, rows,
// work and bytes, so that a damaged document can't keep the walk going without end.
constexpr size_t kRowGuard = 64;
constexpr uint8_t kRowGuardByte = 0xE7;

// The row that a given call should return. With a height of 10 stored bottom-up, call 0 is due row
// 9 and call 9 row 0; call 10 is past the last row and is due -1.
int32_t rowIndexDue(const SrcImageObject *image, int64_t call) {
    if (call >= image->height) return -1;
    return image->topDown ? int32_t(call) : int32_t(image->height - 1 - call);
}

} // namespace

int32_t storedRowBytes(const DeliveredPage &page) {
    if (!page.hasFacts) return page.rowBytes;
    const SrcPageFacts &f = page.facts;
    // With planar 2 each sample lies in a plane of its own, so a stored row holds just one.
    const int64_t samples = f.planar == 2 ? 1 : std::max(f.samplesPerPixel, 1);
    // The stored width: a strip's row is the page's (the delivered width
    // may hold bits added for byte alignment).
    const int32_t width = !f.tiled && f.segmentWidth > 0 ? f.segmentWidth : page.width;
    // Worked out in 64 bits, then rounded up to whole bytes and clamped: 2550 pixels of 1 bit and
    // 1 sample give 319 bytes.
    const int64_t bits = int64_t(std::max(width, 0)) * std::max(f.bitsPerSample, 1) * samples;
    return int32_t(std::min<int64_t>((bits + 7) / 8, std::numeric_limits<int32_t>::max()));
}

Walk::Walk(Document &doc, const WalkPlan &plan) : doc_(doc), plan_(plan) {}

Walk::Mark Walk::mark() {
    Stream &s = doc_.stream();
    return {s.bytesDelivered(), s.readCalls(), s.seekCalls()};
}

// Wipes the previous step, so its values must be read before the next call to next().
void Walk::begin(StepKind kind) {
    step_ = Step{};
    step_.kind = kind;
    step_.phase = phase_;
}

// The call fields are differences from the mark, while allocations, reads and seeks are running
// totals.
void Walk::finish(const Mark &m) {
    Stream &s = doc_.stream();
    step_.callBytes = s.bytesDelivered() - m.bytes;
    step_.callReads = s.readCalls() - m.reads;
    step_.callSeeks = s.seekCalls() - m.seeks;
    step_.allocations = doc_.services().allocationCalls();
    step_.reads = s.readCalls();
    step_.seeks = s.seekCalls();
}

// Returns true after a step and false once the walk is done. The recursive calls only pass from a
// finished state to a later one, so no empty step is reported.
bool Walk::next() {
    switch (state_) {
    case State::Start: doOpen(); return true;
    case State::Sequential:
        if (sequentialOver()) {
            leaveSequential();
            return next();
        }
        doObject(0);
        return true;
    case State::Rows: doRow(); return true;
    case State::Skipping: doSkip(); return true;
    case State::Jumps:
        if (jumps_.empty()) {
            state_ = State::Close;
            return next();
        }
        doJump();
        return true;
    case State::Close: doClose(); return true;
    case State::Done: return false;
    }
    return false;
}

// Jumps run in the order they were queued, after the sequential pass.
void Walk::jump(int32_t page, int32_t objects) { jumps_.push_back({page, objects}); }

void Walk::doOpen() {
    const Mark m = mark();
    begin(StepKind::Open);
    opened_ = doc_.open(plan_.byteAlign);
    finish(m);
    step_.value = opened_ ? 1 : 0;
    // A failed open ends the walk here, so no Close step follows.
    if (!opened_) {
        state_ = State::Done;
        return;
    }
    pageCount_ = doc_.docInfo().pageCount;
    state_ = plan_.sequential ? State::Sequential : State::Jumps;
}

bool Walk::sequentialOver() const {
    return objects_ >= plan_.maxObjects || images_ >= plan_.stopAfterPages || ends_ >= plan_.endObjects ||
           nulls_ >= plan_.nullsToGiveUp;
}

void Walk::leaveSequential() {
    if (plan_.skipFailedPages && nulls_ >= plan_.nullsToGiveUp && ends_ == 0) {
        // If page 3 owed an image and gave none, the search resumes at page 4. If the image had
        // been taken, doObject has already moved selected_ on, so that page itself is tried.
        skipFrom_ = imageWasDue_ ? selected_ + 1 : selected_;
        // Without this, sequentialOver would be true again as soon as a skip succeeds.
        nulls_ = 0;
        if (skipFrom_ >= 1 && skipFrom_ <= pageCount_) {
            state_ = State::Skipping;
            return;
        }
    }
    state_ = State::Jumps;
}

// Phase 0 is the sequential pass and higher numbers are jumps. Only phase 0 adds to objects_ and
// ends_, so jumps don't use up those limits.
void Walk::doObject(int32_t phase) {
    // Earlier objects are let go only now, so step_.object can still be used between two steps.
    if (plan_.releaseObjects) doc_.releaseReceived();
    // Cleared before the call so that a refusal found afterwards belongs to this one.
    if (SrcReport *r = doc_.report()) r->refusal = SRC_REFUSAL_NONE;
    const Mark m = mark();
    begin(StepKind::Object);
    int32_t kind = 0;
    SrcObject *object = doc_.nextObject(&kind);
    finish(m);
    step_.value = object ? kind : 0;
    step_.object = object;
    if (phase == 0) ++objects_;
    if (object == nullptr) {
        ++nulls_;
        imageWasDue_ = !imageTaken_;
        // A null after an image means that the next page failed to start, so the selection moves
        // on; a null while an image was due is charged to the selected page.
        if (imageTaken_) {
            ++selected_;
            imageTaken_ = false;
        } else {
            step_.failedPage = selected_;
        }
        step_.page = selected_;
        return;
    }
    step_.page = selected_;
    nulls_ = 0;
    if (kind == SRC_OBJECT_END) {
        if (phase == 0) ++ends_;
    } else if (kind == SRC_OBJECT_PAGE_BREAK) {
        selected_ = object->pageNumber;
        imageTaken_ = false;
        step_.page = selected_;
    } else if (kind == SRC_OBJECT_PAGE_IMAGE) {
        receiveImage(reinterpret_cast<SrcImageObject *>(object), phase);
    }
}

void Walk::receiveImage(SrcImageObject *image, int32_t phase) {
    imageTaken_ = true;
    step_.image = int32_t(images_++);
    current_ = doc_.describe(image, selected_);
    current_.pageNumber = selected_;
    image_ = image;
    pageOpen_ = true;
    // Rows come as separate steps, so the state to return to has to be remembered here.
    afterRows_ = phase == 0 ? State::Sequential : State::Jumps;
    planRows(image);
}

// Decides how many decoder calls the page gets. A page that gets none is finished within the step
// that delivered it.
void Walk::planRows(SrcImageObject *image) {
    calls_ = callsMade_ = 0;
    rowsInPlace_ = 0;
    allCallsMade_ = false;
    guardBroken_ = misplaced_ = false;
    // Later code depends on this: the size check divides by the height, and the row buffer is
    // sized from rowBytes.
    const bool usable = image->rowBytes >= 1 && image->height >= 1 && image->rowDecoder != nullptr;
    if (!plan_.takeRows || !usable || images_ > plan_.maxPages) {
        finishPage();
        return;
    }
    const int64_t rowWork = std::max<int64_t>(
        1, plan_.rowWork ? plan_.rowWork(current_) : std::max(image->rowBytes, storedRowBytes(current_)));
    if (rowWork > plan_.maxRowWorkPerPage) {
        finishPage();
        return;
    }
    // extraCalls asks for calls beyond the last row, where the decoder is due to return -1.
    const int64_t wanted = std::max<int64_t>(0, int64_t(image->height) + plan_.extraCalls);
    pageStartBytes_ = doc_.stream().bytesDelivered();
    if (wanted == 0 || streamCapReached()) {
        finishPage();
        return;
    }
    calls_ = std::min<int64_t>(wanted, plan_.maxCallsPerPage);
    // With a work limit of 1000 and 300 per row, 3 calls are made; if 10 were wanted,
    // allCallsMade_ becomes false.
    calls_ = std::min<int64_t>(calls_, std::max<int64_t>(1, plan_.maxRowWorkPerPage / rowWork));
    allCallsMade_ = calls_ == wanted;
    const size_t rowBytes = size_t(image->rowBytes), height = size_t(image->height);
    if (plan_.storeRows) {
        // Dividing the limit avoids a product that could overflow. If the page is too large its
        // rows are still decoded, but pixels stays empty and the page can't count as complete.
        if (rowBytes <= Document::kMaxPageBytes / height) current_.pixels.assign(rowBytes * height, 0);
        else doc_.addProblem("a page of " + std::to_string(height) + " rows of " + std::to_string(rowBytes) +
                             " bytes is too large to hold");
    }
    row_.assign(rowBytes + kRowGuard, 0);
    state_ = State::Rows;
}

// Leaves the remaining rows undone. The page is finished without the checks and report values of
// endRows.
void Walk::skipRows() {
    if (state_ != State::Rows) return;
    allCallsMade_ = false;
    state_ = afterRows_;
    finishPage();
}

bool Walk::streamCapReached() const {
    const uint64_t delivered = doc_.stream().bytesDelivered();
    return delivered - pageStartBytes_ > plan_.maxStreamBytesPerPage || delivered > plan_.maxStreamBytesPerWalk;
}

void Walk::doRow() {
    SrcImageObject *image = image_;
    const size_t rowBytes = size_t(image->rowBytes);
    // Refilled before each call, so bytes the decoder leaves unwritten show rowFill and not the
    // previous row.
    std::memset(row_.data(), plan_.rowFill, rowBytes);
    std::memset(row_.data() + rowBytes, kRowGuardByte, kRowGuard);
    SrcReport *report = doc_.report();
    if (report) report->rowStatus = 0;
    const Mark m = mark();
    begin(StepKind::Row);
    // The decoder gets an address 16 bytes into the image object, past the bytes the host keeps
    // for itself.
    const int32_t index = image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row_.data());
    finish(m);
    step_.value = index;
    step_.page = current_.pageNumber;
    step_.image = int32_t(images_ - 1);
    step_.call = int32_t(callsMade_);
    step_.expected = rowIndexDue(image, callsMade_);
    step_.rowStatus = report ? report->rowStatus : 0;
    step_.row = row_.data();
    if (plan_.keepResults) {
        current_.results.push_back(index);
        current_.rowStatus.push_back(step_.rowStatus);
    }
    // Needs step_.expected from above and must run before callsMade_ moves on.
    checkRow(index);
    if (++callsMade_ >= calls_) {
        endRows();
    } else if (streamCapReached()) {
        allCallsMade_ = false;
        endRows();
    }
}

void Walk::checkRow(int32_t index) {
    const size_t rowBytes = size_t(image_->rowBytes);
    for (size_t i = 0; i < kRowGuard; ++i)
        if (row_[rowBytes + i] != kRowGuardByte) guardBroken_ = true;
    // No row was delivered. This is not a misplacement, but it leaves rowsInPlace_ short, so the
    // page won't be complete.
    if (index == -1) return;
    if (index != step_.expected) {
        misplaced_ = true;
        return;
    }
    ++rowsInPlace_;
    // The index equals the expected one and isn't -1, so it lies between 0 and height - 1 and the
    // copy stays inside pixels.
    if (!current_.pixels.empty())
        std::memcpy(current_.pixels.data() + size_t(index) * rowBytes, row_.data(), rowBytes);
}

void Walk::endRows() {
    // The flags gather over all rows, so each problem is added at most once for a page.
    if (guardBroken_) doc_.addProblem("a row decoder wrote past rowBytes");
    if (misplaced_) doc_.addProblem("a row decoder returned an index other than the one its call stands for");
    if (const SrcReport *r = doc_.report()) {
        current_.rowsLacking = r->rowsLacking;
        current_.firstLacking = r->firstLacking;
        current_.checksumErrors = r->checksumErrors;
    }
    // Has to be worked out before finishPage, which clears image_ and stores the copy of current_.
    current_.complete = !misplaced_ && rowsInPlace_ == image_->height && (!plan_.storeRows || !current_.pixels.empty());
    state_ = afterRows_;
    finishPage();
}

void Walk::finishPage() {
    step_.pageDone = true;
    // Keeps a page from being stored twice.
    if (!pageOpen_) return;
    pageOpen_ = false;
    image_ = nullptr;
    if (plan_.keepPages) pages_.push_back(current_);
}

// Tries one page per step until a goto succeeds, then resumes the sequential pass there; past the
// last page it goes on to the jumps.
void Walk::doSkip() {
    const int32_t page = skipFrom_;
    doGoto(page, 0);
    if (step_.value == 1) {
        state_ = State::Sequential;
        return;
    }
    if (++skipFrom_ > pageCount_) state_ = State::Jumps;
}

void Walk::doJump() {
    // A jump spans several steps: first the goto, then one object per step. It stays at the front
    // of the queue until its objects are done.
    if (!jumpStarted_) {
        jumpStarted_ = true;
        objectsLeft_ = jumps_.front().objects;
        ++phase_;
        doGoto(jumps_.front().page, phase_);
        if (step_.value != 1 && plan_.jumpObjectsOnSuccess) objectsLeft_ = 0;
    } else {
        --objectsLeft_;
        doObject(phase_);
    }
    // The jump is done once its objects came; rows still due return to the
    // next jump.
    if (objectsLeft_ <= 0) {
        jumps_.pop_front();
        jumpStarted_ = false;
    }
}

void Walk::doGoto(int32_t page, int32_t phase) {
    if (plan_.releaseObjects) doc_.releaseReceived();
    if (SrcReport *r = doc_.report()) r->refusal = SRC_REFUSAL_NONE;
    const Mark m = mark();
    begin(StepKind::Goto);
    step_.phase = phase;
    step_.value = doc_.gotoPage(page);
    finish(m);
    step_.page = page;
    // Only a return of exactly 1 selects the page; after any other value the earlier selection
    // stands.
    if (step_.value == 1) {
        selected_ = page;
        imageTaken_ = false;
    } else {
        step_.failedPage = page;
    }
}

void Walk::doClose() {
    const Mark m = mark();
    begin(StepKind::Close);
    doc_.close();
    finish(m);
    state_ = State::Done;
}

} // namespace refhost
