// The host's report, for hosts that asked for one (include/tifsrc/tifsrc.h):
// every write goes through here, and none happens without a report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tifsrc/tifsrc.h"

namespace tifsrc {

// The report the document information opens, or null: both key words must
// hold their values and the record must be at least as large as the first
// report (fields appended since are written only where the size reaches).
inline SrcReport *openReport(const SrcDocInfo *d) {
    if (d->reportKey != SRC_REPORT_KEY || d->reportCheck != ~uint32_t(SRC_REPORT_KEY) || d->report == nullptr)
        return nullptr;
    return d->report->size >= SRC_REPORT_SIZE_MIN ? d->report : nullptr;
}

// Whether the host's report reaches past the field at `offset` of `bytes`
// (offsetof(SrcReport, field), sizeof(field)): appended fields are written
// only then.
inline bool reportHas(const SrcReport *r, size_t offset, size_t bytes) {
    return r != nullptr && size_t(r->size) >= offset + bytes;
}
#define TIFSRC_REPORT_HAS(r, field) reportHas((r), offsetof(SrcReport, field), sizeof((r)->field))

inline void reportRefusal(SrcReport *r, int32_t refusal, int32_t page, int32_t tag = 0, int32_t value = 0) {
    if (r == nullptr) return;
    r->refusal = refusal;
    r->refusalPage = page;
    r->refusalTag = tag;
    r->refusalValue = value;
}

inline void reportPage(SrcReport *r, int32_t page, const SrcPageFacts &facts) {
    if (r == nullptr) return;
    reportRefusal(r, SRC_REFUSAL_NONE, 0);
    r->page = page;
    r->facts = facts;
}

// The repairs made to the selected page's directory, and whether it is
// delivered turned a quarter (appended fields).
inline void reportDirectoryWarnings(SrcReport *r, int32_t warnings) {
    if (TIFSRC_REPORT_HAS(r, directoryWarnings)) r->directoryWarnings = warnings;
}
inline void reportTurned(SrcReport *r, bool turned) {
    if (TIFSRC_REPORT_HAS(r, turned)) r->turned = turned ? 1 : 0;
}

inline void reportCodecWarnings(SrcReport *r, int32_t warnings) {
    if (TIFSRC_REPORT_HAS(r, codecWarnings)) r->codecWarnings = warnings;
}

// The selected page's colour form and subsampling (1, 1 unless YCbCr).
inline void reportColour(SrcReport *r, int32_t form, const int32_t subsampling[2]) {
    if (TIFSRC_REPORT_HAS(r, colourForm)) r->colourForm = form;
    if (!TIFSRC_REPORT_HAS(r, subsampling)) return;
    const bool ycbcr = form == SRC_COLOUR_YCBCR;
    r->subsampling[0] = ycbcr ? subsampling[0] : 1;
    r->subsampling[1] = ycbcr ? subsampling[1] : 1;
}

// How an old-style JPEG page stores its stream (0 for other pages).
inline void reportOldJpegForm(SrcReport *r, int32_t form) {
    if (TIFSRC_REPORT_HAS(r, oldJpegForm)) r->oldJpegForm = form;
}

inline void reportImageStart(SrcReport *r) {
    if (r == nullptr) return;
    r->rowIndex = -1;
    r->rowStatus = SRC_ROW_NONE;
    r->rowsLacking = 0;
    r->firstLacking = -1;
    r->checksumErrors = 0;
    reportCodecWarnings(r, 0);
}

inline void reportChecksums(SrcReport *r, int32_t errors) {
    if (r != nullptr) r->checksumErrors = errors;
}

inline void reportRow(SrcReport *r, int32_t index, int32_t status) {
    if (r == nullptr) return;
    r->rowIndex = index;
    r->rowStatus = status;
    if (status != SRC_ROW_PARTIAL && status != SRC_ROW_MISSING) return;
    if (r->rowsLacking++ == 0) r->firstLacking = index;
}

} // namespace tifsrc
