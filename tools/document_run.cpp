/*
 * Walks one document and reports what became of its pages to a DocumentHandler. runDocument opens
 * the input and hands it to Run, whose loop answers each step of the walk: the opening queues the
 * requested pages, a page image starts a PageOutcome, and its rows go to the sink until endPage
 * closes it. Pages that cannot be had are reported through lost. Trouble with a single page goes
 * to the handler and the walk continues; runDocument returns false when the input or the document
 * cannot be opened.
 */
#include "document_run.h"

#include <algorithm>
#include <set>

#include <climits>

#include "names.h"
#include "walk.h"

namespace cli {

// Keeps the order asked for and drops repeats. In a document of 5 pages, 2-3, 3 and 9 give 2, 3,
// 9: ranges are cut at the last page, but a single number stays even when it is too high, so that
// the walk can report that page as missing.
std::vector<int32_t> resolvePages(const PageRanges &ranges, int32_t pageCount) {
    std::vector<int32_t> pages;
    std::set<int32_t> seen;
    for (const auto &r : ranges) {
        const int32_t last = r.first == r.second ? r.first : r.second == kToLastPage ? pageCount
                                                                                      : std::min(r.second, pageCount);
        for (int64_t p = r.first; p <= last; ++p) // int64: the last page may be INT32_MAX
            if (seen.insert(int32_t(p)).second) pages.push_back(int32_t(p));
    }
    return pages;
}

std::string rangeProblem(const std::pair<int32_t, int32_t> &r, int32_t pageCount) {
    // A single page past the end is reported by the walk itself, and a range that merely runs over
    // the end is cut by resolvePages. That leaves ranges such as 7-9 of 5 pages, which would
    // otherwise vanish silently.
    if (r.first == r.second || r.first <= pageCount) return "";
    const std::string range = std::to_string(r.first) + "-" + (r.second == kToLastPage ? "" : std::to_string(r.second));
    return "pages " + range + " begin past the last page: the document has " + std::to_string(pageCount) +
           (pageCount == 1 ? " page" : " pages");
}

void LackingRows::add(int32_t row) {
    ++count_;
    if (!ranges_.empty()) {
        auto &last = ranges_.back();
        // Neighbouring rows grow the latest range: 5, 6, 7 become 5-7, and 9, 8 become 8-9.
        if (row == last.second + 1) return void(last.second = row);
        if (row == last.first - 1) return void(last.first = row); // bottom-up pages lack rows upwards
    }
    // The list is bounded so that a badly damaged page cannot grow it without limit; count_ still
    // includes each row added.
    if (ranges_.size() < kMaxRanges) ranges_.emplace_back(row, row);
    else ++rangesBeyond_;
}

std::string LackingRows::text() const {
    std::string out = count_ == 1 ? "row " : "rows ";
    const size_t shown = std::min<size_t>(ranges_.size(), 5);
    for (size_t i = 0; i < shown; ++i) {
        // " and " goes before the last range if nothing is left out, as in "rows 1 and 4-6". With
        // seven ranges, five are listed with commas and " and 2 more ranges" follows.
        if (i > 0) out += i + 1 == shown && rangesBeyond_ == 0 && shown == ranges_.size() ? " and " : ", ";
        const auto &r = ranges_[i];
        out += std::to_string(r.first);
        if (r.second != r.first) {
            out += '-';
            out += std::to_string(r.second);
        }
    }
    const int64_t more = int64_t(ranges_.size() - shown) + rangesBeyond_;
    if (more > 0) out += " and " + std::to_string(more) + " more range" + (more == 1 ? "" : "s");
    return out;
}

// Empty when no row is lacking and no check value failed; if both happened, the two parts are
// joined by "; ".
std::string PageOutcome::damageText() const {
    std::string out;
    if (lacking.count() > 0)
        out = lacking.text() + " (" + std::to_string(lacking.count()) + " of " + std::to_string(image.height) +
              ") could not be decoded from the data";
    if (checksumErrors > 0) {
        if (!out.empty()) out += "; ";
        out += std::to_string(checksumErrors) + " data stream" + (checksumErrors == 1 ? " fails its" : "s fail their") +
               " check value";
    }
    return out;
}

namespace {

Failure refused(refhost::Document &doc, int32_t page, const std::string &fallback) {
    Failure f;
    const SrcReport *r = doc.report();
    // The report's own reason is preferred. When it names no page, the caller's page is filled in,
    // and without a refusal the fallback text stands alone.
    if (r != nullptr && r->refusal != SRC_REFUSAL_NONE) {
        f.message = refusalText(*r);
        f.refusal.refusal = r->refusal;
        f.refusal.page = r->refusalPage != 0 ? r->refusalPage : page;
        f.refusal.tag = r->refusalTag;
        f.refusal.value = r->refusalValue;
    } else {
        f.message = fallback;
    }
    return f;
}


// One document's walk, step by step.
class Run {
public:
    Run(refhost::Document &doc, const RunOptions &options, DocumentHandler &handler)
        : doc_(doc), options_(options), handler_(handler), walk_(doc, plan(options)) {}

    bool go(Failure *failure) {
        // A failed opening is what ends the loop early; the other steps deal with their own
        // failures.
        while (walk_.next()) {
            const refhost::Step &s = walk_.step();
            switch (s.kind) {
            case refhost::StepKind::Open:
                if (!opened(failure)) return false;
                break;
            case refhost::StepKind::Object: object(s); break;
            case refhost::StepKind::Row: row(s); break;
            case refhost::StepKind::Goto:
                if (s.value != 1) lost(s.page, "the page cannot be selected");
                break;
            case refhost::StepKind::Close: break;
            }
        }
        return true;
    }

private:
    static refhost::WalkPlan plan(const RunOptions &o) {
        refhost::WalkPlan p;
        p.byteAlign = o.byteAlign;
        // Without a page list the walk goes through the document in order; with one, opened queues
        // a jump for each page.
        p.sequential = o.pages.empty();
        p.skipFailedPages = true;
        p.jumpObjectsOnSuccess = true;
        p.takeRows = o.takeRows;
        p.extraCalls = 0;
        p.keepPages = false;
        p.keepResults = false;
        p.releaseObjects = true;
        return p;
    }

    bool opened(Failure *failure) {
        if (!walk_.opened()) {
            *failure = refused(doc_, 0, "tifsrc cannot read it (not a TIFF file, or a compression or layout it does not decode)");
            // An empty file gets a plainer message, which replaces any refusal.
            if (doc_.stream().size() == 0) *failure = Failure{"the file is empty", {}};
            // A refusal of page 1 fails the open: it is named as that page's.
            if (failure->refusal.page >= 1)
                failure->message = "page " + std::to_string(failure->refusal.page) + ": " + failure->message;
            return false;
        }
        // The page count is known only after the opening, so the object limit and the jumps are
        // set here and not in plan. For 3 pages the limit is 28; max keeps a negative count from
        // turning into a huge size_t.
        const DocumentFacts facts = refhost::documentFacts(doc_);
        // A well-behaved source needs 2 objects a page and the end; the
        // bound keeps a broken one from holding the walk.
        walk_.plan().maxObjects = 4 * size_t(std::max(facts.pageCount, 0)) + 16;
        for (int32_t page : resolvePages(options_.pages, facts.pageCount)) walk_.jump(page, 1);
        if (handler_.opened) handler_.opened(facts);
        // resolvePages yields nothing for these ranges, so each is reported here under its first
        // page.
        for (const auto &range : options_.pages) {
            PageOutcome out;
            out.page = range.first;
            out.failure.message = rangeProblem(range, facts.pageCount);
            if (out.failed()) handler_.page(out);
        }
        return true;
    }

    void lost(int32_t page, const char *fallback) {
        PageOutcome out;
        out.page = page;
        const int32_t count = doc_.docInfo().pageCount;
        const bool beyond = page < 1 || page > count;
        const std::string missing = "page " + std::to_string(page) + " does not exist (the document has " +
                                    std::to_string(count) + (count == 1 ? " page)" : " pages)");
        out.failure = refused(doc_, page, beyond ? missing : std::string(fallback));
        // Only the message is replaced; the refusal's other fields stay.
        if (beyond) out.failure.message = missing; // the page count, which the refusal's text leaves out
        handler_.page(out);
    }

    void object(const refhost::Step &s) {
        if (s.value == 0 && s.failedPage != 0) lost(s.failedPage, "the plug-in could not deliver the page");
        if (s.value != SRC_OBJECT_PAGE_IMAGE) return;
        // A fresh outcome, so that lacking rows or a failure do not carry over from the page
        // before.
        page_ = PageOutcome{};
        page_.page = s.page;
        page_.delivered = true;
        page_.image = walk_.page();
        // The fields are read only if the report is at least as large as the structure known here;
        // a shorter one may lack them.
        if (const SrcReport *r = doc_.report(); r != nullptr && r->size >= int32_t(sizeof *r)) {
            page_.colourForm = r->colourForm;
            page_.subsampling[0] = r->subsampling[0];
            page_.subsampling[1] = r->subsampling[1];
            page_.oldJpegForm = r->oldJpegForm;
        }
        // One row of zero bytes, which row passes on in place of a row that did not arrive.
        blank_.assign(size_t(std::max(page_.image.rowBytes, 0)), 0);
        if (!options_.takeRows) return endPage();
        std::string why = tooLarge();
        if (why.empty() && s.pageDone) why = "the page image has no rows to take";
        // The sink is asked only when nothing else speaks against the page, and a refusal without
        // a reason gets a general one.
        if (why.empty() && handler_.sink && !handler_.sink->begin(page_, &why) && why.empty()) why = "cannot take the page";
        if (!why.empty()) {
            walk_.skipRows();
            page_.failure.message = why;
            return endPage();
        }
    }

    std::string tooLarge() const {
        // 64-bit, because 50,000 x 50,000 pixels already exceed 32-bit signed range. Negative
        // sides count as 0, and a limit of 0 means none.
        const uint64_t pixels = uint64_t(std::max(page_.image.width, 0)) * uint64_t(std::max(page_.image.height, 0));
        if (options_.maxPixels == 0 || pixels <= options_.maxPixels) return "";
        return "the page has " + std::to_string(page_.image.width) + " x " + std::to_string(page_.image.height) +
               " pixels, more than the limit of " + std::to_string(options_.maxPixels) + " (--max-pixels)";
    }

    void row(const refhost::Step &s) {
        if (s.expected >= 0) {
            // If another row came than the one expected, a blank takes its place, so the sink
            // still gets one row for each expected position. A partial row is passed on as it is
            // but counted as lacking.
            const bool inPlace = s.value == s.expected;
            if (!inPlace || s.rowStatus == SRC_ROW_PARTIAL || s.rowStatus == SRC_ROW_MISSING) page_.lacking.add(s.expected);
            std::string why;
            if (handler_.sink && !handler_.sink->row(s.expected, inPlace ? s.row : blank_.data(), &why)) {
                walk_.skipRows();
                page_.failure.message = why;
                // Returning here keeps pageDone below from ending the same page twice.
                return endPage();
            }
        }
        if (s.pageDone) {
            page_.rowsTaken = walk_.allCallsMade();
            // Read from the walk again, because the copy in page_.image was taken before the rows
            // were decoded.
            page_.checksumErrors = walk_.page().checksumErrors;
            endPage();
        }
    }

    void endPage() {
        // The sink goes first because its end may still add a write failure, which the handler
        // should see. It is called even if begin refused the page or was not reached, so a sink
        // must cope with that.
        if (options_.takeRows && handler_.sink) handler_.sink->end(page_);
        handler_.page(page_);
    }

    refhost::Document &doc_;
    const RunOptions &options_;
    DocumentHandler &handler_;
    refhost::Walk walk_;
    PageOutcome page_;
    std::vector<uint8_t> blank_;
};

} // namespace

bool runDocument(const refhost::PluginApi &api, const Input &input, const RunOptions &options,
                 DocumentHandler &handler, Failure *failure) {
    std::string error;
    std::unique_ptr<refhost::Stream> stream = openInput(input, &error);
    if (!stream) {
        failure->message = error;
        return false;
    }
    refhost::Document doc(api, std::move(stream));
    // The budget and the request for a report are set before Run starts the walk, so they already
    // apply to the opening.
    if (options.budget != nullptr) doc.services().setBudget(options.budget, options.budgetFrom);
    doc.askForReport();
    Run run(doc, options, handler);
    return run.go(failure);
}

} // namespace cli
