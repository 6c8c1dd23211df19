// The reference host's session with one source: opens it, walks its objects,
// takes the rows of its page images and closes it, checking on the way what a
// conversion host relies on.
#include <cstring>

#include "reference_host.h"
#include "walk.h"

namespace refhost {
namespace {

// Every decoder call gets a buffer of rowBytes plus these 64 bytes. The guard is refilled before
// the call and compared after it, so a write past the row lands in host memory and is noticed.
constexpr size_t kRowGuard = 64;
constexpr uint8_t kRowGuardByte = 0xE7;
// Fills the row part before a decoder call. Bytes the decoder leaves unwritten come out as 0xA5 in
// the stored row instead of repeating the row before.
constexpr uint8_t kRowFreshByte = 0xA5;

// The words of SrcDocInfo the plug-in never writes: 0 as the host left
// them, and words 72-87 as the host set them (0, or the report's keys).
bool hostWordsUntouched(const SrcDocInfo &d, const SrcDocInfo &host) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    // With 4-byte pointers the report pointer fills words 80-83 and leaves word 84 to check; with
    // 8-byte pointers it reaches to 87.
    if (d.hostWord84 != 0) return false;
#endif
    SrcDocInfo zero{};
    return std::memcmp(d.hostWords0, zero.hostWords0, sizeof d.hostWords0) == 0 && d.hostWord20 == 0 &&
           std::memcmp(d.hostWords40, zero.hostWords40, sizeof d.hostWords40) == 0 &&
           d.reportKey == host.reportKey && d.reportCheck == host.reportCheck && d.report == host.report &&
           d.hostWord92 == 0 && std::memcmp(d.hostWords100, zero.hostWords100, sizeof d.hostWords100) == 0;
}

} // namespace

// The plug-in is given the addresses of docInfo, the services table and the report record, so all
// of them live here on the heap and keep their addresses until the Document goes.
struct Document::State {
    PluginApi api;
    std::unique_ptr<Stream> stream;
    Services services;
    SrcDocInfo docInfo{};
    SrcDocInfo hostSet{}; // the words 72-87 as the host set them
    std::unique_ptr<SrcReport> report;
    TIFSrc *source = nullptr;
    // Set at the first open() and not cleared by a failure or by close(), so one Document starts
    // one source at most.
    bool opened = false;
    std::vector<std::string> problems;

    State(PluginApi a, std::unique_ptr<Stream> s, const FaultPlan &plan) : api(a), stream(std::move(s)), services(plan) {}

    TIFSrcHead *head() const { return tifsrcHead(source); }
};

Document::Document(PluginApi api, std::unique_ptr<Stream> stream, const FaultPlan &plan)
    : state_(new State(api, std::move(stream), plan)) {
    // The services take the plan in State's constructor. The stream takes it just when it names a
    // stream fault; a plan with allocation faults alone leaves the stream with the plan it was
    // made with.
    if (plan.failSeek != 0 || plan.failRead != 0 || plan.maxReadBytes != 0) state_->stream->setPlan(plan);
    state_->docInfo.services = state_->services.table();
    state_->docInfo.hostData = kHostData;
}

Document::~Document() {
    // The source shuts down first, while the objects it handed out still exist; then those are
    // freed.
    close();
    releaseReceived();
}

bool Document::open(int32_t byteAlign) {
    State &s = *state_;
    // A repeated call starts nothing and ignores its byteAlign: it answers true while the source
    // is open, and false after a failed start or a close.
    if (s.opened || s.source != nullptr) return s.source != nullptr;
    s.opened = true;
    s.docInfo.byteAlign = byteAlign;
    s.source = s.api.start(s.stream->table(), &s.docInfo);
    if (s.source == nullptr) return false;
    TIFSrcHead *h = s.head();
    // From here on, faults in the head are recorded but do not fail the open. The caller gets true
    // and finds them in problems().
    if (h->reserved24 != 0 || h->reserved28 != 0) s.problems.push_back("reserved head words are not zero");
    if (h->getObject == nullptr || h->shutDown == nullptr || h->gotoPage == nullptr)
        s.problems.push_back("the source's function table is incomplete");
    if (h->services != s.services.table() || h->hostData != kHostData || h->stream != s.stream->table() ||
        h->docInfo != &s.docInfo)
        s.problems.push_back("the source's head does not hold the host's records");
    return true;
}

SrcReport *Document::askForReport() {
    State &s = *state_;
    // A second call keeps the record made by the first, so pointers already handed out stay good.
    // Both row fields start at -1 because 0 would name the top row.
    if (!s.report) {
        s.report = std::make_unique<SrcReport>();
        s.report->size = int32_t(sizeof(SrcReport));
        s.report->rowIndex = -1;
        s.report->firstLacking = -1;
    }
    s.docInfo.reportKey = SRC_REPORT_KEY;
    // The check word is the bitwise complement of the key, and both must be in place before open()
    // passes docInfo to the plug-in.
    s.docInfo.reportCheck = ~uint32_t(SRC_REPORT_KEY);
    s.docInfo.report = s.report.get();
    // The copy has to follow docInfo: hostWordsUntouched compares the two, and a word set in one
    // alone would be reported as written by the plug-in.
    s.hostSet.reportKey = s.docInfo.reportKey;
    s.hostSet.reportCheck = s.docInfo.reportCheck;
    s.hostSet.report = s.docInfo.report;
    return s.report.get();
}

SrcReport *Document::report() { return state_->report.get(); }

void Document::addProblem(const std::string &problem) { state_->problems.push_back(problem); }

TIFSrc *Document::source() const { return state_->source; }
SrcDocInfo &Document::docInfo() { return state_->docInfo; }
Services &Document::services() { return state_->services; }
Stream &Document::stream() { return *state_->stream; }

SrcObject *Document::nextObject(int32_t *kind) {
    State &s = *state_;
    if (kind != nullptr) *kind = 0;
    if (s.source == nullptr || s.head()->getObject == nullptr) return nullptr;
    SrcObject *object = s.head()->getObject(s.source);
    if (object == nullptr) return nullptr;
    // The kind comes from the services' account of what they made. A pointer unknown to them is
    // not adopted, since the host would later free memory it did not make.
    const int32_t k = s.services.objectKind(object);
    if (k == 0) {
        s.problems.push_back("getTIFobject returned something the host did not make");
        return nullptr;
    }
    // Must be asked before adoptObject, after which the answer would be true for a new object as
    // well.
    if (s.services.hostOwns(object)) s.problems.push_back("getTIFobject returned an object it had returned before");
    s.services.adoptObject(object);
    if (k == SRC_OBJECT_PAGE_IMAGE) {
        auto *image = reinterpret_cast<SrcImageObject *>(object);
        // The palette changes hands with its image, so it is adopted here and freed along with the
        // received objects.
        if (image->palette != nullptr) {
            if (s.services.paletteSize(image->palette) < 0)
                s.problems.push_back("a page image carries a palette the host did not make");
            else
                s.services.adoptPalette(image->palette);
        }
        if (image->source != s.source) s.problems.push_back("a page image names another source");
    }
    if (kind != nullptr) *kind = k;
    return object;
}

int32_t Document::gotoPage(int32_t pageNumber) {
    State &s = *state_;
    // With no open source, or an empty slot, the answer is 0 and no problem is recorded.
    if (s.source == nullptr || s.head()->gotoPage == nullptr) return 0;
    return s.head()->gotoPage(s.source, pageNumber);
}

// Copies the fields and the palette out, so the page remains usable after the image object is
// freed.
DeliveredPage Document::describe(const SrcImageObject *image, int32_t pageNumber) {
    State &s = *state_;
    DeliveredPage page;
    page.pageNumber = pageNumber;
    page.width = image->width;
    page.height = image->height;
    page.bitsPerPixel = image->bitsPerPixel;
    page.rowBytes = image->rowBytes;
    page.topDown = image->topDown;
    page.imageType = image->imageType;
    page.originX = image->originX;
    page.originY = image->originY;
    page.docWidth = image->docWidth;
    page.docHeight = image->docHeight;
    if (image->palette != nullptr) {
        const int32_t n = s.services.paletteSize(image->palette);
        if (n > 0) {
            page.paletteSize = n;
            // The colours follow the 4-byte host word, three bytes each: 256 colours are 768 bytes
            // from offset 4. An unknown palette has size -1 and leaves the page without one.
            const uint8_t *entries = reinterpret_cast<const uint8_t *>(image->palette) + 4;
            page.palette.assign(entries, entries + 3 * size_t(n));
        }
    }
    // Page 0 stands for an unknown page. Without the test for > 0 it would match a report that has
    // described no page yet, and its zeroed facts would count as real.
    if (s.report && pageNumber > 0 && s.report->page == pageNumber) {
        page.hasFacts = true;
        page.facts = s.report->facts;
    }
    return page;
}

DeliveredPage Document::takeRows(SrcImageObject *image, int32_t calls) {
    State &s = *state_;
    // The facts of the page the report last described; the page number is
    // the caller's to set.
    DeliveredPage page = describe(image, s.report ? s.report->page : 0);
    page.pageNumber = 0;
    // Checked before the conversions to size_t, where a negative value would turn into a huge one.
    // Height 0 passes; the page then has no rows to place.
    if (image->rowBytes <= 0 || image->height < 0 || image->rowDecoder == nullptr) {
        s.problems.push_back("a page image with rowBytes " + std::to_string(image->rowBytes) + ", height " +
                             std::to_string(image->height) + (image->rowDecoder ? "" : " and no decoder"));
        return page;
    }
    const size_t rowBytes = size_t(image->rowBytes);
    const size_t height = size_t(image->height);
    // Dividing the limit avoids overflow in rowBytes * height, and height 0 is taken first to
    // avoid dividing by it. For 1024 rows the limit is 2^30 / 1024 = 1048576 bytes a row; one byte
    // more and the page is not stored.
    const bool store = height == 0 || rowBytes <= kMaxPageBytes / height;
    if (store) page.pixels.assign(rowBytes * height, 0);
    else s.problems.push_back("a page of " + std::to_string(height) + " rows of " + std::to_string(rowBytes) +
                              " bytes is too large to hold");
    std::vector<uint8_t> seen(store ? height : 0, 0);
    std::vector<uint8_t> row(rowBytes + kRowGuard);
    bool guardBroken = false, outOfRange = false, twice = false;
    for (int32_t call = 0; call < calls; ++call) {
        std::memset(row.data(), kRowFreshByte, rowBytes);
        std::memset(row.data() + rowBytes, kRowGuardByte, kRowGuard);
        if (s.report) s.report->rowStatus = 0;
        // The decoder is handed the address 16 bytes into the object, past the host bytes 0-15.
        const int32_t index = image->rowDecoder(reinterpret_cast<uint8_t *>(image) + 16, row.data());
        page.results.push_back(index);
        page.rowStatus.push_back(s.report ? s.report->rowStatus : 0);
        for (size_t i = 0; i < kRowGuard; ++i)
            if (row[rowBytes + i] != kRowGuardByte) guardBroken = true;
        // -1 means no row, the expected answer to calls after the last one. It stays in results
        // but is not an index out of range.
        if (index == -1) continue;
        if (index < 0 || size_t(index) >= height) {
            outOfRange = true;
            continue;
        }
        // Must precede the use of seen and pixels, which are empty for a page too large to store.
        if (!store) continue;
        // A repeated index is noted and its row still copied, so the later delivery replaces the
        // earlier.
        if (seen[size_t(index)]++) twice = true;
        std::memcpy(page.pixels.data() + size_t(index) * rowBytes, row.data(), rowBytes);
    }
    // The flags gather over all calls, so a decoder failing on thousands of rows adds one message
    // of each sort.
    if (guardBroken) s.problems.push_back("a row decoder wrote past rowBytes");
    if (outOfRange) s.problems.push_back("a row decoder returned an index outside the page");
    if (twice) s.problems.push_back("a row decoder returned the same index twice");
    page.complete = store && !twice && !outOfRange;
    // Looks for gaps: with height 3 and results 0, 2, -1, seen is 1, 0, 1 and the loop stops at
    // row 1 with complete false. A page of height 0 counts as complete.
    for (size_t i = 0; i < height && page.complete; ++i) page.complete = seen[i] == 1;
    if (s.report) {
        page.rowsLacking = s.report->rowsLacking;
        page.firstLacking = s.report->firstLacking;
        page.checksumErrors = s.report->checksumErrors;
    }
    return page;
}

void Document::close() {
    State &s = *state_;
    if (s.source == nullptr) return;
    TIFSrc *source = s.source;
    // Cleared before the shutdown call, so a further close(), such as the destructor's, returns at
    // once. The head is read through the local pointer for that reason.
    s.source = nullptr;
    // The source's own slot is preferred; the exported function serves when that slot is null.
    SrcShutDownFn shutDown = tifsrcHead(source)->shutDown != nullptr ? tifsrcHead(source)->shutDown : s.api.shutDown;
    shutDown(source);
}

void Document::releaseReceived() { state_->services.freeHostItems(); }

std::string Document::problems() const {
    const State &s = *state_;
    std::string out = s.services.problems();
    for (const auto &p : s.problems) out += p + "\n";
    for (const auto &v : s.stream->violations()) out += "stream: " + v + "\n";
    // Compared at the time of the call, so a write made during shutdown shows too when problems()
    // is asked after close().
    if (!hostWordsUntouched(s.docInfo, s.hostSet)) out += "host words of the document information were written\n";
    return out;
}

namespace {

void noteRefusal(Document &doc, int32_t failedPage, DeliveredDocument &out) {
    const SrcReport *r = doc.report();
    if (r == nullptr || r->refusal == SRC_REFUSAL_NONE) return;
    Refusal refusal;
    refusal.refusal = r->refusal;
    // The page named by the report wins; if it is 0, the caller's page is used. After a failed
    // open the caller passes 0 as well, which means the whole file.
    refusal.page = r->refusalPage != 0 ? r->refusalPage : failedPage;
    refusal.tag = r->refusalTag;
    refusal.value = r->refusalValue;
    out.refusals.push_back(refusal);
}

// Assigns just the DocumentFacts base of the result; opened, pages and the other fields keep their
// values.
void noteOpen(Document &doc, DeliveredDocument &out) { static_cast<DocumentFacts &>(out) = documentFacts(doc); }

} // namespace

DocumentFacts documentFacts(Document &doc) {
    DocumentFacts f;
    const SrcDocInfo &d = doc.docInfo();
    f.pageCount = d.pageCount;
    f.docClass = d.docClass;
    // Reads the head of the live source, so the caller must have opened the document successfully
    // and not closed it yet.
    f.srcKind = tifsrcHead(doc.source())->srcKind;
    f.imageType = d.imageType;
    f.docWidth = d.docWidth;
    f.docHeight = d.docHeight;
    f.physWidth = d.physWidth;
    f.physHeight = d.physHeight;
    if (const SrcReport *r = doc.report()) {
        f.chainEnd = r->chainEnd;
        f.chainEndAt = r->chainEndAt;
        f.fileFormat = r->fileFormat;
    }
    return f;
}

DeliveredDocument deliverAll(PluginApi api, std::unique_ptr<Stream> stream, const DeliveryOptions &options,
                             const FaultPlan &plan, std::string *problems) {
    DeliveredDocument out;
    Document doc(api, std::move(stream), plan);
    // Has to come before the walk, whose first steps include the open: the plug-in is given
    // docInfo there, with the report words already set.
    if (options.report) doc.askForReport();
    WalkPlan walkPlan;
    walkPlan.byteAlign = options.byteAlign;
    walkPlan.nullsToGiveUp = options.nullsToGiveUp;
    walkPlan.maxObjects = options.maxObjects;
    walkPlan.stopAfterPages = options.maxPages;
    walkPlan.takeRows = options.takeRows;
    walkPlan.extraCalls = options.extraCalls;
    walkPlan.storeRows = true;
    Walk walk(doc, walkPlan);
    while (walk.next()) {
        const Step &step = walk.step();
        if (step.kind == StepKind::Open) {
            out.opened = step.value == 1;
            if (out.opened) noteOpen(doc, out);
            else noteRefusal(doc, 0, out);
        } else if (step.kind == StepKind::Object) {
            out.objectKinds.push_back(step.value);
            // A null object is a failed call. The report is read at this step, before a later call
            // can change what it says.
            if (step.value == 0) noteRefusal(doc, step.failedPage, out);
            if (step.value == SRC_OBJECT_PAGE_BREAK) out.pageBreaks.push_back(step.object->pageNumber);
        }
    }
    out.ended = walk.ended();
    // Pages hold copies of rows and palettes, so they can be moved out and outlive the objects
    // freed next.
    out.pages = std::move(walk.pages());
    doc.releaseReceived();
    if (problems != nullptr) *problems = doc.problems();
    return out;
}

} // namespace refhost
