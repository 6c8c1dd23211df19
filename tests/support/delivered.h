// A document walked through the linked plug-in under the reference host's
// accounting, with its report: every page's rows stored, failed pages
// skipped, every block and object given back before the result is read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "walk.h"

namespace oracle {

struct Delivered {
    bool opened = false;
    std::vector<refhost::DeliveredPage> pages;
    SrcReport report{};
    size_t peak = 0; // the most bytes the source held at once
    std::string problems;
};

inline Delivered deliver(std::unique_ptr<refhost::Stream> stream) {
    Delivered out;
    refhost::Document doc(refhost::linkedPlugin(), std::move(stream));
    doc.askForReport();
    refhost::WalkPlan plan;
    plan.storeRows = true;
    plan.skipFailedPages = true;
    refhost::Walk walk(doc, plan);
    while (walk.next()) {
    }
    out.opened = walk.opened();
    out.pages = walk.pages();
    out.report = *doc.report();
    out.peak = doc.services().peakBytes();
    doc.close();
    doc.releaseReceived();
    out.problems = doc.problems();
    return out;
}

} // namespace oracle
