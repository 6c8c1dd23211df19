// The command-line host's walk of one document, on the reference host's
// walk: the report opened, every page in order (or the pages asked for,
// through gotoPage), a page that cannot be selected or made reported as that
// page's error and the walk going on with the next one, the rows handed to
// a sink as they come, and the rows the data could not supply named.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "inputs.h"
#include "reference_host.h"

namespace cli {

// Pages asked for: ranges of page numbers, first to last (kToLastPage: to
// the document's last page, which no page number typed can mean), in the
// order given.
using PageRanges = std::vector<std::pair<int32_t, int32_t>>;
inline constexpr int32_t kToLastPage = 0;
// The pages of a document of `pageCount` pages that the ranges name, in
// order, each once; a page beyond the document is kept when a range names
// it outright (it is then reported as missing), a range is cut at the
// document's last page.
std::vector<int32_t> resolvePages(const PageRanges &ranges, int32_t pageCount);
// "" for a single page or a range that begins within the document; else
// why the range selects nothing ("pages 6- begin past the last page: the
// document has 5 pages").
std::string rangeProblem(const std::pair<int32_t, int32_t> &range, int32_t pageCount);

struct RunOptions {
    int32_t byteAlign = 0;
    bool takeRows = false;      // decode every row (convert, info --check)
    PageRanges pages;           // the pages asked for; empty: every page
    uint64_t maxPixels = 0;     // pages of more pixels are not decoded; 0: no limit
    // The plug-in's blocks of at least budgetFrom bytes go through it (null: none).
    refhost::BlockBudget *budget = nullptr;
    size_t budgetFrom = 0;
};

using refhost::DocumentFacts;

// Rows of a page that the data could not supply, as ranges of indices.
class LackingRows {
public:
    void add(int32_t row);
    int64_t count() const { return count_; }
    const std::vector<std::pair<int32_t, int32_t>> &ranges() const { return ranges_; } // first, last (the first kMaxRanges)
    // "row 7", "rows 252-511", "rows 3, 9-12 and 4 more ranges"
    std::string text() const;
    static constexpr size_t kMaxRanges = 1000;

private:
    std::vector<std::pair<int32_t, int32_t>> ranges_;
    int64_t count_ = 0, rangesBeyond_ = 0;
};

// Why a file or a page failed: the message, and the report's refusal when
// the plug-in named one.
struct Failure {
    std::string message;
    refhost::Refusal refusal;
};

struct PageOutcome {
    int32_t page = 0;
    bool delivered = false;        // a page image came; `image` holds its fields
    bool rowsTaken = false;        // every row of it was taken
    Failure failure;               // why the page was not delivered or not all its rows taken ("" message: none)
    refhost::DeliveredPage image;  // fields, palette and facts, no rows
    LackingRows lacking;
    int32_t checksumErrors = 0;
    int32_t colourForm = 0, subsampling[2] = {1, 1}; // SrcColourForm of the page, from the report
    int32_t oldJpegForm = 0; // SrcOldJpegForm of an old-style JPEG page, from the report
    bool failed() const { return !failure.message.empty(); }
    bool damaged() const { return lacking.count() > 0 || checksumErrors > 0; }
    std::string damageText() const; // "rows 252-511 of 512 could not be decoded from the data"
};

// Where the rows of each page image go (the PNG writer).
class PageSink {
public:
    virtual ~PageSink() = default;
    // A page image whose rows come next; false (with `why`) takes none.
    virtual bool begin(const PageOutcome &page, std::string *why) = 0;
    // Row `index` (0 = top), in delivery order; false (with `why`) stops the page.
    virtual bool row(int32_t index, const uint8_t *bytes, std::string *why) = 0;
    // After the page's last row, or after begin or row failed.
    virtual void end(PageOutcome &page) = 0;
};

struct DocumentHandler {
    std::function<void(const DocumentFacts &)> opened;
    std::function<void(PageOutcome &)> page; // every page in turn, delivered or not
    PageSink *sink = nullptr;                // with RunOptions::takeRows
};

// Walks one input; false when it could not be opened (`failure` says why).
bool runDocument(const refhost::PluginApi &api, const Input &input, const RunOptions &options,
                 DocumentHandler &handler, Failure *failure);

} // namespace cli
