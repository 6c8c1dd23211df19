// Where the tests find their data, the shared material and the build.
#pragma once

#include <string>
#include <vector>

namespace testpaths {
std::string sourceDir(); // the project root
std::string sharedDir(); // ../shared beside the project root
std::string corpusDir(); // ../shared/corpus
std::string buildDir();  // the build tree the tests were built in
// The run-length code words of ITU-T T.4 kept in the repo (tests/data).
std::string t4CodesPath();

// The corpus is optional on a developer's machine and required under CI
// (environment CI=true).
bool corpusPresent();
bool underCi();
std::string corpusAbsent(); // what a test without the corpus says
// The parameter that stands for every corpus file when the corpus is absent:
// a test over the corpus then runs once and skips (or fails under CI).
inline const char *const kCorpusAbsent = "corpus_absent";
// Every .tif and .tiff file of the corpus as "peer-x/name", sorted; or just
// kCorpusAbsent.
std::vector<std::string> corpusTiffFiles();
// files, or just kCorpusAbsent when the corpus is absent.
std::vector<std::string> corpusParams(std::vector<std::string> files);
} // namespace testpaths

// First statement of a test that reads ../shared/corpus: skips the test with
// the reason when the corpus is absent, fails it instead under CI.
#define TIFSRC_REQUIRE_CORPUS()                                                                                  \
    do {                                                                                                       \
        if (!testpaths::corpusPresent()) {                                                                     \
            if (testpaths::underCi()) FAIL() << testpaths::corpusAbsent();                                      \
            GTEST_SKIP() << testpaths::corpusAbsent();                                                          \
        }                                                                                                      \
    } while (0)
