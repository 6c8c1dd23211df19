// Where the tests find the shared material and the build.
#pragma once

#include <string>
#include <vector>

namespace testpaths {
std::string sharedDir(); // ../shared beside the project root
std::string corpusDir(); // ../shared/corpus
std::string buildDir();  // the build tree the tests were built in
// Every .tif and .tiff file of the corpus as "peer-x/name", sorted.
std::vector<std::string> corpusTiffFiles();
} // namespace testpaths
