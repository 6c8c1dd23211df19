// Writing a delivered page as a PNG file.
#pragma once

#include <string>

#include "reference_host.h"

namespace cli {

// 1, 4 and 8 bits per pixel become palette PNGs of that depth holding the
// delivered values, with the page's palette (a grey PNG when the page has
// none); 24 bits become 8-bit RGB.  Returns false with `error` saying why
// when the page cannot be written; a file left half-written is the caller's
// to remove.
bool writePng(const std::string &path, const refhost::DeliveredPage &page, std::string *error);

} // namespace cli
