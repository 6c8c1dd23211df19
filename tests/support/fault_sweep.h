// Every allocation, seek and read of a clean contract walk failed once in
// turn: what each faulted walk shows against the clean one.
#pragma once

#include <string>
#include <vector>

#include "../../fuzz/contract_walk.h"

namespace oracle {

// One line for each faulted call whose walk found something ("allocation
// call 7: ..."), at most `most` of them; empty when every call failed cleanly.
inline std::vector<std::string> faultEveryCallOnce(const std::vector<uint8_t> &file, const hostile::WalkOptions &o,
                                                   const hostile::WalkResult &clean, int most = 3) {
    const struct {
        const char *axis;
        uint64_t count;
        uint64_t refhost::FaultPlan::*field;
    } axes[] = {{"allocation", clean.allocationCalls, &refhost::FaultPlan::failAllocation},
                {"seek", clean.seekCalls, &refhost::FaultPlan::failSeek},
                {"read", clean.readCalls, &refhost::FaultPlan::failRead}};
    std::vector<std::string> failed;
    for (const auto &axis : axes)
        for (uint64_t k = 1; k <= axis.count && int(failed.size()) < most; ++k) {
            hostile::WalkOptions f = o;
            f.plan.*axis.field = k;
            const hostile::WalkResult faulted = hostile::walkContract(file, f);
            std::string found = hostile::compareFaulted(clean, faulted, f.plan);
            for (const std::string &e : faulted.errors) found += " " + e;
            found += faulted.problems;
            if (!found.empty()) failed.push_back(std::string(axis.axis) + " call " + std::to_string(k) + ": " + found);
        }
    return failed;
}

} // namespace oracle
