// Names of the PNG files that convert writes.
#pragma once

#include <string>

namespace cli {

// The file name without its directory and its last extension; "stdin" for
// "-".
std::string fileStem(const std::string &path);
// The default pattern: "<stem>-%d.png" beside the input (in the current
// folder for standard input).
std::string defaultPattern(const std::string &input);
// The pattern with every page field replaced by the page number and every
// "%s" by the input's stem.  A page field is "%d" or "%Nd" / "%0Nd" (N from 1
// to 20: at least N digits, padded with spaces or with zeros).  "%%" is a
// literal '%'; everything else, other '%' sequences included, is text: the
// pattern is never used as a format string.
std::string outputName(const std::string &pattern, const std::string &input, int page);
bool hasPageField(const std::string &pattern); // holds a page field
bool hasStemField(const std::string &pattern); // holds "%s"

} // namespace cli
