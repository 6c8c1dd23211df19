// Walking a document as a conversion host does: every page image in turn,
// going on with the next page when one cannot be delivered.
#pragma once

#include <functional>
#include <string>

#include "reference_host.h"

namespace cli {

struct PageOutcome {
    int32_t page = 0;    // 1-based
    bool ok = false;     // the object was made and, when rows were taken, every row came
    std::string error;   // why not
    refhost::DeliveredPage data; // the object's fields (and rows when taken)
};

struct DocumentSummary {
    int32_t pageCount = 0, docClass = 0, srcKind = 0, imageType = 0;
    int32_t docWidth = 0, docHeight = 0;
    double physWidth = 0, physHeight = 0;
};

// Opens `path` through the plug-in and calls onOpen once, then onPage for
// every page in document order, delivered or not.  With takeRows the page's
// rows are taken (exactly its height of decoder calls) and a page with a
// failed or missing row is not ok.  When a page cannot be selected or its
// image not made, the walk goes on with the next page through gotoPage.
// Returns false when the file could not be read or opened (error says why).
bool walkDocument(const refhost::PluginApi &api, const std::string &path, int32_t byteAlign, bool takeRows,
                  const std::function<void(const DocumentSummary &)> &onOpen,
                  const std::function<void(PageOutcome &)> &onPage, std::string *error);

} // namespace cli
