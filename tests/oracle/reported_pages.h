// Every page of a file through the plug-in linked into the test, under the
// reference host's accounting, with a report of the current header's size
// open: the pages with what the report said of each.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "reference_host.h"

namespace oracle {

struct ReportedPage {
    refhost::DeliveredPage page;
    int32_t directoryWarnings = 0, turned = 0;
};

struct ReportedDocument {
    bool opened = false;
    int32_t fileFormat = 0;
    int32_t chainEnd = SRC_CHAIN_COMPLETE;
    SrcReport last{};     // the report after the walk (the last refusal, if any)
    std::vector<ReportedPage> pages;
    std::string problems; // the accounting's
};

inline ReportedDocument deliverReported(std::unique_ptr<refhost::Stream> stream) {
    ReportedDocument out;
    {
        refhost::Document doc(refhost::linkedPlugin(), std::move(stream));
        SrcReport &report = *doc.askForReport();
        out.opened = doc.open();
        out.fileFormat = report.fileFormat;
        out.chainEnd = report.chainEnd;
        for (int32_t objects = 0; out.opened && objects < 10000; ++objects) {
            int32_t kind = 0;
            SrcObject *o = doc.nextObject(&kind);
            if (o == nullptr || kind == SRC_OBJECT_END) break;
            if (kind != SRC_OBJECT_PAGE_IMAGE) continue;
            auto *image = reinterpret_cast<SrcImageObject *>(o);
            ReportedPage p;
            p.directoryWarnings = report.directoryWarnings;
            p.turned = report.turned;
            p.page = doc.takeRows(image, image->height + 1);
            out.pages.push_back(std::move(p));
        }
        out.last = report;
        doc.close();
        out.problems = doc.problems();
    }
    return out;
}

// Writes a made file for libtiff to read; false when it cannot.
inline bool writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

inline ReportedDocument deliverReported(const std::vector<uint8_t> &file) {
    return deliverReported(refhost::Stream::fromBytes(file));
}

} // namespace oracle
