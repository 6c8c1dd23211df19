// A refusal as a test expects the host's report to name it: the code, the
// tag and the value.  Tables of cases carry one as a column; kRead stands
// for a file or page that is read (no refusal at all).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "tifsrc/tifsrc.h"

namespace fixture {

struct Refused {
    int32_t code = SRC_REFUSAL_NONE;
    int32_t tag = 0;
    int32_t value = 0;
    bool operator==(const Refused &) const = default;
};

inline constexpr Refused kRead{};

// A refusal of the whole page or file by `code`, with its value.
constexpr Refused refusedBy(int32_t code, int32_t value = 0) { return {code, 0, value}; }
// A directory entry that cannot be read: SRC_REFUSAL_ENTRY with its tag.
constexpr Refused entryRefused(int32_t tag) { return {SRC_REFUSAL_ENTRY, tag, 0}; }

inline void PrintTo(const Refused &r, std::ostream *out) {
    *out << "refusal " << r.code << " (tag " << r.tag << ", value " << r.value << ")";
}

// The report names `want` for page `page` (0: the file as a whole); for
// kRead it names no refusal and no page.
inline void expectReported(const SrcReport &report, const Refused &want, int32_t page) {
    EXPECT_EQ((Refused{report.refusal, report.refusalTag, report.refusalValue}), want);
    EXPECT_EQ(report.refusalPage, want.code == SRC_REFUSAL_NONE ? 0 : page) << "the page the refusal names";
}

} // namespace fixture
