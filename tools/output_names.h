// Names of the PNG files that convert writes.
#pragma once

#include <string>

namespace cli {

// The file name without its directory and its last extension.
std::string fileStem(const std::string &path);
// The default pattern: "<stem>-%d.png" beside the input.
std::string defaultPattern(const std::string &input);
// The pattern with every "%d" replaced by the page number and every "%s" by
// the input's stem.  Everything else, other '%' sequences included, is text:
// the pattern is never used as a format string.
std::string outputName(const std::string &pattern, const std::string &input, int page);
bool hasPageField(const std::string &pattern);  // holds "%d"
bool hasStemField(const std::string &pattern);  // holds "%s"
// A name in the same directory for writing before the final rename.
std::string temporaryName(const std::string &finalName);

} // namespace cli
