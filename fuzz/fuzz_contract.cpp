// libFuzzer target: every input is a TIFF file, or a fault plan followed by
// one, driven through the whole host contract.  A contract violation, a
// disagreement between the exact and table-driven bit paths, a page spoilt
// by a failed allocation, unbounded work, a leak, a double release or an
// overwritten object guard aborts, so the fuzzer records the input.
#include <cstdio>
#include <cstdlib>

#include "contract_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const hostile::WalkOptions limits = hostile::fuzzLimits();
    const std::vector<std::string> found = hostile::checkFuzzCase(hostile::decodeFuzzInput(data, size), limits);
    if (found.empty()) return 0;
    for (const std::string &problem : found) std::fprintf(stderr, "tifsrc fuzz: %s\n", problem.c_str());
    std::abort();
}
