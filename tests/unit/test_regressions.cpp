// Replays every input under fuzz/regressions/ (each once crashed the fuzz
// target or broke the contract) exactly as the fuzzer runs it: through the
// whole contract, unfaulted with both bit paths and under the fault plan its
// prefix names, with the reference host's accounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/contract_walk.h"

namespace {

std::filesystem::path regressionDir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "regressions";
}

std::vector<std::string> regressionInputs() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(regressionDir(), ec))
        if (entry.is_regular_file() && entry.path().extension() != ".md") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tree that moved, or a run from elsewhere, must not replay nothing and pass.
TEST(Regressions, InputsAreFound) {
    EXPECT_FALSE(regressionInputs().empty()) << "no regression inputs in " << regressionDir().string();
}

class Regression : public ::testing::TestWithParam<std::string> {};

TEST_P(Regression, ReplaysCleanly) {
    std::vector<uint8_t> input = refhost::readFileBytes((regressionDir() / GetParam()).string());
    ASSERT_FALSE(input.empty()) << GetParam();
    hostile::FuzzCase c = hostile::decodeFuzzInput(input.data(), input.size());
    std::string found;
    for (const std::string &problem : hostile::checkFuzzCase(c, hostile::fuzzLimits())) found += problem + "\n";
    EXPECT_EQ(found, "");
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Regression, ::testing::ValuesIn(regressionInputs()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Regression);

} // namespace
