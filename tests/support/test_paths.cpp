#include "test_paths.h"

namespace testpaths {
std::string sharedDir() { return TIFSRC_SHARED_DIR; }
std::string corpusDir() { return sharedDir() + "/corpus"; }
std::string buildDir() { return TIFSRC_BUILD_DIR; }
} // namespace testpaths
