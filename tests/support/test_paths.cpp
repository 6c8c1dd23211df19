/*
 * Locates the test material and turns a missing corpus into a reportable case. corpusTiffFiles()
 * gathers names, then passes them through corpusParams(), which swaps in the placeholder when the
 * corpus directory is absent.
 */
#include "test_paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace testpaths {
std::string sourceDir() { return TIFSRC_SOURCE_DIR; }
std::string sharedDir() { return sourceDir() + "/../shared"; }
std::string corpusDir() { return sharedDir() + "/corpus"; }
std::string buildDir() { return TIFSRC_BUILD_DIR; }
std::string t4CodesPath() { return sourceDir() + "/tests/data/t4-codes.tsv"; }

bool corpusPresent() {
    std::error_code ec;
    // The error_code overload makes a missing directory read as false instead of throwing.
    return std::filesystem::is_directory(corpusDir(), ec);
}

bool underCi() {
    const char *ci = std::getenv("CI");
    // Needs the exact text "true"; CI=1 counts as not under CI.
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::string corpusAbsent() {
    return underCi() ? "../shared/corpus is absent, and CI (CI=true) needs it: " + corpusDir()
                     : "../shared/corpus is absent: skipped (" + corpusDir() + ")";
}

std::vector<std::string> corpusParams(std::vector<std::string> files) {
    if (!corpusPresent()) return {kCorpusAbsent};
    return files;
}

std::vector<std::string> corpusTiffFiles() {
    std::vector<std::string> out;
    for (const char *peer : {"peer-a", "peer-b"}) {
        std::error_code ec;
        // If a peer directory can't be opened, ec yields an end iterator and the loop adds
        // nothing.
        for (const auto &entry : std::filesystem::directory_iterator(corpusDir() + "/" + peer, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.size() > 4 && (name.ends_with(".tif") || name.ends_with(".tiff")))
                out.push_back(std::string(peer) + "/" + name);
        }
    }
    // Directory iteration order is unspecified, so sorting keeps the parameter order stable.
    std::sort(out.begin(), out.end());
    return corpusParams(out);
}
} // namespace testpaths
