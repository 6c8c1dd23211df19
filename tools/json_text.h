// The small part of JSON that `tifsrc info --json` writes.
#pragma once

#include <string>

namespace cli {

// A JSON string literal, quotes included.  Valid UTF-8 is kept as it is,
// control characters become \u00XX; a byte that is not part of valid UTF-8
// (file names need not be) becomes \uDCXX, XX its value, a lone surrogate
// that valid text never holds, so the name's bytes can be recovered.
std::string jsonString(const std::string &text);
// The shortest form that reads back as the same double; null when not finite.
std::string jsonNumber(double value);

} // namespace cli
