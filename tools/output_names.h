// Names of the files that convert writes.
#pragma once

#include <string>

namespace cli {

// The file name without its directory and its last extension; "stdin" for
// "-".
std::string fileStem(const std::string &path);
// The default pattern beside the input (in the current folder for standard
// input): "<stem>-%d.<extension>", the page field zero-padded to
// `pageDigits` digits when that is more than 1; "<stem>.<extension>" for a
// file of all pages (PDF).
std::string defaultPattern(const std::string &input, const std::string &extension, int pageDigits = 1,
                           bool wholeDocument = false);
// The pattern with every page field replaced by the page number and every
// "%s" by the input's stem.  A page field is "%d" or "%Nd" / "%0Nd" (N from 1
// to 20: at least N digits, padded with spaces or with zeros).  "%%" is a
// literal '%'; everything else, other '%' sequences included, is text: the
// pattern is never used as a format string.
std::string outputName(const std::string &pattern, const std::string &input, int page);
bool hasPageField(const std::string &pattern); // holds a page field
bool hasStemField(const std::string &pattern); // holds "%s"

} // namespace cli
