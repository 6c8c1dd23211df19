// Where the tests find the shared material and the build.
#pragma once

#include <string>

namespace testpaths {
std::string sharedDir(); // ../shared beside the project root
std::string corpusDir(); // ../shared/corpus
std::string buildDir();  // the build tree the tests were built in
} // namespace testpaths
