// Fault sweeps: for every file of the shared corpus and for generated
// pictures of every compression, the whole open-decode-close cycle is run
// once per allocation, once per seek and once per read of an unfaulted run,
// failing that one call.  Every run must end cleanly under the reference
// host's accounting (nothing left allocated, nothing released twice, no
// guard overwritten), keep to the contract's results, behave exactly like the
// unfaulted run until the fault, and never deliver a page spoilt by a failed
// allocation.  (tifsrc_seed_pictures writes the same generated pictures
// as files, for the fuzzer's seeds.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/contract_walk.h"
#include "sample_pictures.h"
#include "test_paths.h"

namespace {

using hostile::WalkOptions;
using hostile::WalkResult;

WalkOptions sweepOptions() {
    WalkOptions o;
    o.gotoPages = {1, 0}; // page 1 again, then the last page
    o.maxPages = 80;
    o.maxCallsPerPage = 3000;
    return o;
}

std::string report(const WalkResult &w) {
    std::string out;
    for (const std::string &e : w.errors) out += "  " + e + "\n";
    if (!w.problems.empty()) out += "  accounting: " + w.problems;
    return out;
}

// Sweeps one axis: k = 1 .. count, failing the k-th call of that kind.
// Returns the failures, at most a few per axis.
std::vector<std::string> sweepAxis(const std::vector<uint8_t> &file, const WalkResult &clean, const char *axis,
                                   uint64_t count, uint64_t refhost::FaultPlan::*field) {
    std::vector<std::string> failures;
    for (uint64_t k = 1; k <= count && failures.size() < 4; ++k) {
        WalkOptions o = sweepOptions();
        o.plan.*field = k;
        WalkResult faulted = hostile::walkContract(file, o);
        std::string what = report(faulted);
        std::string diff = hostile::compareFaulted(clean, faulted, o.plan);
        if (!diff.empty()) what += "  " + diff + "\n";
        const uint64_t reached = field == &refhost::FaultPlan::failAllocation ? faulted.allocationCalls
                                 : field == &refhost::FaultPlan::failSeek     ? faulted.seekCalls
                                                                              : faulted.readCalls;
        if (reached < k) what += "  the fault was never reached: the run left the unfaulted path early\n";
        if (!what.empty()) failures.push_back(std::string(axis) + " " + std::to_string(k) + " of " + std::to_string(count) + ":\n" + what);
    }
    return failures;
}

void sweep(const std::vector<uint8_t> &file) {
    WalkResult clean = hostile::walkContract(file, sweepOptions());
    ASSERT_EQ(report(clean), "") << "the unfaulted run already fails";
    std::vector<std::string> failures;
    for (auto &f : sweepAxis(file, clean, "allocation", clean.allocationCalls, &refhost::FaultPlan::failAllocation))
        failures.push_back(f);
    for (auto &f : sweepAxis(file, clean, "seek", clean.seekCalls, &refhost::FaultPlan::failSeek)) failures.push_back(f);
    for (auto &f : sweepAxis(file, clean, "read", clean.readCalls, &refhost::FaultPlan::failRead)) failures.push_back(f);
    std::string all;
    for (const std::string &f : failures) all += f;
    EXPECT_EQ(all, "");
}

std::string testName(std::string name) {
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

std::vector<std::string> corpusFiles(const std::string &group) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(testpaths::corpusDir() + "/" + group, ec))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class CorpusSweep : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusSweep, EveryCallFailsOnceCleanly) {
    TIFSRC_REQUIRE_CORPUS();
    std::vector<uint8_t> file = refhost::readFileBytes(testpaths::corpusDir() + "/" + GetParam());
    ASSERT_FALSE(file.empty()) << GetParam();
    sweep(file);
}

std::vector<std::string> allCorpusFiles() {
    std::vector<std::string> all;
    for (const char *group : {"peer-a", "peer-b"})
        for (const std::string &name : corpusFiles(group)) all.push_back(std::string(group) + "/" + name);
    return testpaths::corpusParams(all);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSweep, ::testing::ValuesIn(allCorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return testName(info.param); });

class GeneratedSweep : public ::testing::TestWithParam<size_t> {};

TEST_P(GeneratedSweep, EveryCallFailsOnceCleanly) {
    ASSERT_TRUE(samples::RunCodes::get().loaded) << "no T.4 code table at " << testpaths::t4CodesPath();
    samples::Sample s = samples::generated()[GetParam()];
    // The unfaulted run must deliver every page whole before faults mean anything.
    WalkResult clean = hostile::walkContract(s.bytes, sweepOptions());
    ASSERT_TRUE(clean.opened) << s.name;
    for (const hostile::PageRecord &p : clean.pages) EXPECT_TRUE(p.allRowsTaken) << s.name;
    sweep(s.bytes);
}

INSTANTIATE_TEST_SUITE_P(Generated, GeneratedSweep, ::testing::Range(size_t(0), samples::generated().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return testName(samples::generated()[info.param].name);
                         });

// Byte-aligned geometry and a stream without prepare and close slots take
// other paths through the open, the object stream and the shutdown.
TEST(FaultSweep, HostVariants) {
    std::vector<uint8_t> file = samples::generated()[0].bytes;
    WalkOptions o = sweepOptions();
    o.byteAlign = 1;
    o.prepareSlot = false;
    o.closeSlot = false;
    WalkResult clean = hostile::walkContract(file, o);
    ASSERT_EQ(report(clean), "");
    ASSERT_TRUE(clean.opened);
    for (uint64_t k = 1; k <= clean.allocationCalls; ++k) {
        WalkOptions f = o;
        f.plan.failAllocation = k;
        WalkResult faulted = hostile::walkContract(file, f);
        EXPECT_EQ(report(faulted) + hostile::compareFaulted(clean, faulted, f.plan), "") << "allocation " << k;
    }
}

// Short reads everywhere: the header, directory and value reads need every
// byte they ask for, so the open fails or pages are refused; nothing leaks.
TEST(FaultSweep, ShortReads) {
    for (const samples::Sample &s : samples::generated())
        for (int32_t n : {1, 3, 7, 100}) {
            WalkOptions o = sweepOptions();
            o.plan.maxReadBytes = n;
            EXPECT_EQ(report(hostile::walkContract(s.bytes, o)), "") << s.name << ", reads of at most " << n;
        }
}

} // namespace
