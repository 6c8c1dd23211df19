#include "test_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace testpaths {
std::string sharedDir() { return TIFSRC_SHARED_DIR; }
std::string corpusDir() { return sharedDir() + "/corpus"; }
std::string buildDir() { return TIFSRC_BUILD_DIR; }

std::vector<std::string> corpusTiffFiles() {
    std::vector<std::string> out;
    for (const char *peer : {"peer-a", "peer-b"}) {
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(corpusDir() + "/" + peer, ec)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.size() > 4 && (name.ends_with(".tif") || name.ends_with(".tiff")))
                out.push_back(std::string(peer) + "/" + name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace testpaths
