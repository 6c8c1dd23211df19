// The reference host's walk against a fake plug-in that writes the report as
// the header describes it: the pages the host follows, the row statuses and
// page facts it keeps, the refusals it notes, the pages it skips and jumps
// to, and that the report's key words count as the host's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reference_host.h"
#include "walk.h"

namespace {

// Pages of kRows rows; page `refused` cannot be selected (compression 5);
// on every page the rows from `lackFrom` on are fill rows (MISSING), and
// the row before them fails outright (-1, PARTIAL).
struct FakeConfig {
    // The defaults switch the special cases off: pages count from 1, so refused = 0 matches no
    // page, and lackFrom = 1000 lies past the last row of a kRows page.
    int32_t pages = 3, refused = 0, lackFrom = 1000;
    bool writeKeyWord = false; // the plug-in (wrongly) writes word 72
};
// Shared by the tests and read by the plug-in callbacks while a walk runs, so a test assigns a
// fresh FakeConfig before it changes fields; otherwise settings of an earlier test would leak in.
FakeConfig fake;
constexpr int32_t kRows = 4;

struct FakeSource {
    // Must stay the first member: fakeStart hands out the address of the whole struct as a TIFSrc
    // pointer, and of() casts it back.
    TIFSrcHead head;
    int32_t page;      // 0-based, the selected page
    bool ready;        // its selection succeeded
    bool imageDue;     // its image not yet handed out
    int32_t rowIndex;
    SrcReport *report; // null when the host did not ask
};

FakeSource *of(TIFSrc *t) { return reinterpret_cast<FakeSource *>(t); }

// Takes a 1-based page and stores it 0-based. The page moves and imageDue is set even when the
// selection fails, so fakeGet then answers null until fakeGoto selects a page that works.
bool select(FakeSource *src, int32_t page) {
    src->page = page - 1;
    src->imageDue = true;
    src->ready = page != fake.refused;
    if (SrcReport *r = src->report) {
        // A successful selection clears the four refusal fields, so an old refusal does not
        // linger. Page and facts are written on success only; after a refusal they still describe
        // the page before.
        r->refusal = src->ready ? SRC_REFUSAL_NONE : SRC_REFUSAL_COMPRESSION;
        r->refusalPage = src->ready ? 0 : page;
        r->refusalTag = src->ready ? 0 : 259;
        r->refusalValue = src->ready ? 0 : 5;
        if (src->ready) {
            r->page = page;
            std::memset(&r->facts, 0, sizeof r->facts);
            // A value that differs by page, 101 for page 1 and 102 for page 2, lets the tests see
            // whose facts the host kept.
            r->facts.compression = 100 + page;
        }
    }
    return src->ready;
}

int32_t TIFSRC_CALL fakeDecode(void *part, uint8_t *row) {
    // The decoder is handed an address 16 bytes into the image object, so it steps back by 16 to
    // find the object and, through it, the source.
    auto *image = reinterpret_cast<SrcImageObject *>(static_cast<uint8_t *>(part) - 16);
    FakeSource *src = of(image->source);
    const int32_t r = src->rowIndex < kRows ? src->rowIndex++ : -1;
    int32_t status = r < 0 ? SRC_ROW_NONE : r >= fake.lackFrom ? SRC_ROW_MISSING : SRC_ROW_DATA;
    int32_t index = r;
    // With lackFrom = 2 the calls return 0, -1, 2, 3, -1: row 1 fails as PARTIAL, rows 2 and 3 are
    // MISSING but keep their index, and the fifth call finds no row. Only the status tells the two
    // -1 results apart.
    if (r >= 0 && r + 1 == fake.lackFrom) {
        status = SRC_ROW_PARTIAL;
        index = -1;
    }
    if (SrcReport *rep = src->report) {
        rep->rowIndex = r;
        rep->rowStatus = status;
        if (status == SRC_ROW_PARTIAL || status == SRC_ROW_MISSING) {
            if (rep->rowsLacking++ == 0) rep->firstLacking = r;
        }
    }
    // The fill byte names page and row: row 2 of page 2 (stored as 1) is filled with 1 * 16 + 2 =
    // 18. A call that returns -1 leaves the buffer untouched.
    if (index >= 0) std::memset(row, uint8_t(src->page * 16 + r), size_t(image->rowBytes));
    return index;
}

SrcObject *TIFSRC_CALL fakeGet(TIFSrc *t) {
    FakeSource *src = of(t);
    SrcServices *s = src->head.services;
    if (src->imageDue) {
        // imageDue stays set here, so asking again gives null again instead of moving on to the
        // next page.
        if (!src->ready) return nullptr;
        src->imageDue = false;
        src->rowIndex = 0;
        if (src->report) {
            src->report->rowsLacking = 0;
            src->report->firstLacking = -1;
        }
        auto *o = reinterpret_cast<SrcImageObject *>(s->createObject(s, SRC_OBJECT_PAGE_IMAGE));
        o->width = 8;
        o->height = kRows;
        o->bitsPerPixel = 8;
        o->rowBytes = 8;
        o->topDown = 1;
        o->imageType = SRC_IMAGE_GREY;
        o->palette = nullptr;
        o->rowDecoder = fakeDecode;
        o->source = t;
        return reinterpret_cast<SrcObject *>(o);
    }
    // The stored page is 0-based and select() wants 1-based, hence + 2 for the next page: from
    // page 1 (stored 0) it selects 2. If that fails, no page break is handed out, yet the source
    // already stands on the refused page.
    if (src->page + 1 < fake.pages) {
        if (!select(src, src->page + 2)) return nullptr;
        SrcObject *o = s->createObject(s, SRC_OBJECT_PAGE_BREAK);
        o->pageNumber = src->page + 1;
        return o;
    }
    return s->createObject(s, SRC_OBJECT_END);
}

int32_t TIFSRC_CALL fakeGoto(TIFSrc *t, int32_t n) {
    // A number out of range leaves the selection as it was and sets the refusal code alone, not
    // its page, tag or value.
    if (n < 1 || n > fake.pages) {
        if (SrcReport *r = of(t)->report) r->refusal = SRC_REFUSAL_PAGE_NUMBER;
        return 0;
    }
    return select(of(t), n) ? 1 : 0;
}

void TIFSRC_CALL fakeShutDown(TIFSrc *t) {
    SrcServices *s = of(t)->head.services;
    s->release(s, t);
}

TIFSrc *TIFSRC_CALL fakeStart(SrcStream *stream, SrcDocInfo *info) {
    SrcServices *s = info->services;
    auto *src = static_cast<FakeSource *>(s->allocateZeroed(s, 1, sizeof(FakeSource)));
    src->head = TIFSrcHead{SRC_KIND_PICTURE, stream, info, fakeGet, fakeShutDown, fakeGoto, 0, 0, s, info->hostData};
    // The report is used only when the key, its bitwise complement, the pointer and the size all
    // fit. A larger report is accepted too, since only the known fields are written.
    const bool asked = info->reportKey == SRC_REPORT_KEY && info->reportCheck == ~uint32_t(SRC_REPORT_KEY) &&
                       info->report != nullptr && info->report->size >= int32_t(sizeof(SrcReport));
    src->report = asked ? info->report : nullptr;
    if (src->report) {
        src->report->chainEnd = SRC_CHAIN_CUT;
        src->report->chainEndAt = 1234;
    }
    // Done after the key was read, so the fake still fills its report and only the host's own
    // check can notice the change.
    if (fake.writeKeyWord) info->reportKey = 0;
    info->pageCount = fake.pages;
    // The result is ignored: a refused first page does not fail the start but shows up as null
    // from the first fakeGet.
    select(src, 1);
    return reinterpret_cast<TIFSrc *>(src);
}

const refhost::PluginApi fakeApi{fakeStart, nullptr, nullptr};

refhost::DeliveredDocument deliverFake(bool report, std::string *problems) {
    refhost::DeliveryOptions options;
    options.report = report;
    options.nullsToGiveUp = 2;
    // One zero byte is enough for the stream, because the fake never reads it.
    return refhost::deliverAll(fakeApi, refhost::Stream::fromBytes({0}), options, {}, problems);
}

TEST(ReferenceHostWalk, KeepsTheReportsRowStatusesFactsAndRefusals) {
    fake = FakeConfig{};
    fake.refused = 3;
    fake.lackFrom = 2;
    // Starting from a non-empty text proves that the delivery itself cleared the string.
    std::string problems = "unset";
    const refhost::DeliveredDocument doc = deliverFake(true, &problems);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(doc.chainEnd, SRC_CHAIN_CUT);
    EXPECT_EQ(doc.chainEndAt, 1234u);
    ASSERT_EQ(doc.pages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const refhost::DeliveredPage &p = doc.pages[size_t(i)];
        EXPECT_EQ(p.pageNumber, i + 1);
        EXPECT_TRUE(p.hasFacts);
        EXPECT_EQ(p.facts.compression, 101 + i);
        // Five results for four rows: the last is the call that finds no row left. The -1 of row 1
        // must not end the page early.
        EXPECT_EQ(p.results, (std::vector<int32_t>{0, -1, 2, 3, -1}));
        EXPECT_EQ(p.rowStatus, (std::vector<int32_t>{SRC_ROW_DATA, SRC_ROW_PARTIAL, SRC_ROW_MISSING, SRC_ROW_MISSING,
                                                     SRC_ROW_NONE}));
        EXPECT_EQ(p.rowsLacking, 3);
        EXPECT_EQ(p.firstLacking, 1);
    }
    ASSERT_EQ(doc.refusals.size(), 1u);
    EXPECT_EQ(doc.refusals[0].refusal, SRC_REFUSAL_COMPRESSION);
    EXPECT_EQ(doc.refusals[0].page, 3);
    EXPECT_EQ(doc.refusals[0].tag, 259);
    EXPECT_EQ(doc.refusals[0].value, 5);

    // Without a report the plug-in writes none: nothing is made up.
    const refhost::DeliveredDocument plain = deliverFake(false, &problems);
    EXPECT_EQ(problems, "");
    ASSERT_EQ(plain.pages.size(), 2u);
    EXPECT_FALSE(plain.pages[0].hasFacts);
    EXPECT_EQ(plain.pages[0].rowStatus, (std::vector<int32_t>(5, 0)));
    EXPECT_TRUE(plain.refusals.empty());
    // Rows and return values in the fake do not depend on the report, so both deliveries must
    // agree on them.
    EXPECT_EQ(plain.pages[0].results, doc.pages[0].results);
    EXPECT_EQ(plain.pages[0].pixels, doc.pages[0].pixels);
}

TEST(ReferenceHostWalk, ThePluginMayNotWriteTheReportsKeyWords) {
    fake = FakeConfig{};
    fake.writeKeyWord = true;
    std::string problems;
    deliverFake(true, &problems);
    EXPECT_NE(problems.find("host words of the document information were written"), std::string::npos) << problems;
}

// The steps of a walk over the fake document, as "kind:value@page".
std::vector<std::string> stepsOf(refhost::Walk &walk, const std::vector<std::pair<int32_t, int32_t>> &jumps = {}) {
    std::vector<std::string> steps;
    // Indexed by the numeric value of StepKind, so the order here must follow that enumeration.
    static const char *names[] = {"open", "object", "row", "goto", "close"};
    while (walk.next()) {
        const refhost::Step &s = walk.step();
        if (s.kind == refhost::StepKind::Open)
            for (const auto &j : jumps) walk.jump(j.first, j.second);
        if (s.kind == refhost::StepKind::Row) continue;
        std::string text = std::string(names[int(s.kind)]) + ":" + std::to_string(s.value) + "@" + std::to_string(s.page);
        if (s.failedPage) text += " lost " + std::to_string(s.failedPage);
        steps.push_back(text);
    }
    return steps;
}

// A page whose selection fails is skipped through gotoPage, as a conversion
// host skips a bad page; the walk goes on with the next one.
TEST(ReferenceHostWalk, SkipsAPageThatCannotBeSelected) {
    fake = FakeConfig{};
    fake.pages = 4;
    fake.refused = 2;
    refhost::Document doc(fakeApi, refhost::Stream::fromBytes({0}));
    refhost::WalkPlan plan;
    plan.skipFailedPages = true;
    plan.extraCalls = 0;
    refhost::Walk walk(doc, plan);
    // Page 2 is refused twice, first as a null object while moving on from page 1, then by
    // gotoPage, which marks it lost. gotoPage(3) succeeds, and from there image, page break and
    // end come in the usual order.
    EXPECT_EQ(stepsOf(walk), (std::vector<std::string>{"open:1@0", "object:22@1", "object:0@2", "goto:0@2 lost 2",
                                                       "goto:1@3", "object:22@3", "object:34@4", "object:22@4",
                                                       "object:1@4", "close:0@0"}));
    doc.releaseReceived();
    EXPECT_EQ(doc.problems(), "");
}

// Jumps: gotoPage and the objects after it; with jumpObjectsOnSuccess none
// after a gotoPage that failed.
TEST(ReferenceHostWalk, JumpsAskForObjectsOnlyAfterASelection) {
    fake = FakeConfig{};
    refhost::Document doc(fakeApi, refhost::Stream::fromBytes({0}));
    doc.askForReport();
    refhost::WalkPlan plan;
    plan.sequential = false;
    plan.jumpObjectsOnSuccess = true;
    refhost::Walk walk(doc, plan);
    // Pairs of page and number of objects to ask for. Page 9 and page 0 are out of range and get
    // no object; page 0 shows no "lost" because stepsOf prints only a nonzero failedPage. The two
    // objects of page 3 are its image and the end.
    const std::vector<std::string> steps = stepsOf(walk, {{9, 1}, {2, 1}, {0, 1}, {3, 2}});
    EXPECT_EQ(steps, (std::vector<std::string>{"open:1@0", "goto:0@9 lost 9", "goto:1@2", "object:22@2", "goto:0@0",
                                               "goto:1@3", "object:22@3", "object:1@3", "close:0@0"}));
    for (const refhost::DeliveredPage &p : walk.pages()) {
        EXPECT_TRUE(p.hasFacts);
        // The start selected page 1, so these values show that the facts were taken again after a
        // jump.
        EXPECT_EQ(p.facts.compression, 100 + p.pageNumber);
    }
    doc.releaseReceived();
    EXPECT_EQ(doc.problems(), "");
}

} // namespace
