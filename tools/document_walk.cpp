#include "document_walk.h"

namespace cli {

namespace {

void checkRows(PageOutcome &out) {
    const refhost::DeliveredPage &p = out.data;
    int32_t failed = 0;
    for (size_t i = 0; i < p.results.size() && i < size_t(p.height); ++i) failed += p.results[i] == -1;
    if (failed > 0) {
        out.error = std::to_string(failed) + " of " + std::to_string(p.height) + " rows could not be decoded";
    } else if (!p.complete) {
        out.error = "the decoder left rows undelivered";
    }
}

} // namespace

bool walkDocument(const refhost::PluginApi &api, const std::string &path, int32_t byteAlign, bool takeRows,
                  const std::function<void(const DocumentSummary &)> &onOpen,
                  const std::function<void(PageOutcome &)> &onPage, std::string *error) {
    auto stream = refhost::Stream::fromFile(path);
    if (!stream) {
        *error = "cannot read the file";
        return false;
    }
    refhost::Document doc(api, std::move(stream));
    if (!doc.open(byteAlign)) {
        *error = "tifsrc cannot read it (not a TIFF file, or a compression or layout it does not decode)";
        return false;
    }
    const SrcDocInfo &d = doc.docInfo();
    DocumentSummary summary;
    summary.pageCount = d.pageCount;
    summary.docClass = d.docClass;
    summary.srcKind = tifsrcHead(doc.source())->srcKind;
    summary.imageType = d.imageType;
    summary.docWidth = d.docWidth;
    summary.docHeight = d.docHeight;
    summary.physWidth = d.physWidth;
    summary.physHeight = d.physHeight;
    onOpen(summary);

    const int32_t pageCount = summary.pageCount;
    auto fail = [&](int32_t page, const std::string &why) {
        PageOutcome out;
        out.page = page;
        out.error = why;
        onPage(out);
    };
    int32_t page = 1;         // the page whose image comes next, or the page last delivered
    bool expectImage = true;
    // A well-behaved source needs 2 objects a page and the end; the bound
    // keeps a broken one from holding the walk.
    const int64_t maxObjects = 4 * int64_t(pageCount) + 16;
    for (int64_t objects = 0; objects < maxObjects; ++objects) {
        int32_t kind = 0;
        SrcObject *object = doc.nextObject(&kind);
        if (object == nullptr) {
            // A page image that could not be made is that page's failure.  A
            // failed page break may be the next page's selection or just the
            // object: selecting that page again below tells which.
            if (expectImage) fail(page, "the plug-in could not deliver the page");
            int32_t next = page + 1;
            while (next <= pageCount && doc.gotoPage(next) == 0) fail(next++, "the page cannot be read");
            if (next > pageCount) break;
            page = next;
            expectImage = true;
            continue;
        }
        if (kind == SRC_OBJECT_END) break;
        if (kind == SRC_OBJECT_PAGE_BREAK) {
            page = object->pageNumber;
            expectImage = true;
            continue;
        }
        auto *image = reinterpret_cast<SrcImageObject *>(object);
        PageOutcome out;
        out.page = page;
        const bool tooLarge = image->height > 0 && image->rowBytes > 0 &&
                              uint64_t(image->rowBytes) * uint64_t(image->height) > refhost::Document::kMaxPageBytes;
        out.data = doc.takeRows(image, takeRows && !tooLarge ? image->height : 0);
        out.data.pageNumber = page;
        if (takeRows && tooLarge) out.error = "the page is too large to convert";
        else if (takeRows) checkRows(out);
        out.ok = out.error.empty();
        expectImage = false;
        onPage(out);
        doc.releaseReceived(); // the host is done with the page's object and palette
    }
    return true;
}

} // namespace cli
