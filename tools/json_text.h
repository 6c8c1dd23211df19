// The small part of JSON that `tifsrc info --json` writes.
#pragma once

#include <string>

namespace cli {

// A JSON string literal, quotes included.  Control characters are escaped;
// bytes that are not valid UTF-8 (file names need not be) become \u00XX.
std::string jsonString(const std::string &text);
// The shortest form that reads back as the same double; null when not finite.
std::string jsonNumber(double value);

} // namespace cli
