/*
 * Maps output formats to their names and back, and splits extensions off file names. Extensions
 * come out in lower case, and the checks on names pass them through formatNamed, so a format is
 * recognised in one place.
 */
#include "output_formats.h"

#include <cctype>

namespace cli {

namespace {

const Format kFormats[] = {Format::Png, Format::Pdf, Format::Pbm, Format::Pgm, Format::Ppm, Format::Pnm};

// The cast matters: tolower is undefined for negative char values other than EOF.
std::string lower(std::string text) {
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

const char *formatName(Format format) {
    switch (format) {
    case Format::Png: return "png";
    case Format::Pdf: return "pdf";
    case Format::Pbm: return "pbm";
    case Format::Pgm: return "pgm";
    case Format::Ppm: return "ppm";
    case Format::Pnm: return "pnm";
    }
    return "png";
}

bool formatNamed(const std::string &name, Format *format) {
    for (Format f : kFormats)
        if (lower(name) == formatName(f)) return *format = f, true;
    return false;
}

std::string extensionOf(const std::string &name) {
    const size_t slash = name.rfind('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = last.rfind('.');
    // A leading dot marks a hidden file, so .png has no extension; neither has "scan.".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    const std::string extension = last.substr(dot + 1);
    for (char c : extension)
        if (!std::isalnum(static_cast<unsigned char>(c))) return "";
    return lower(extension);
}

std::string outputStem(const std::string &name) {
    const std::string extension = extensionOf(name);
    // Takes off the extension and its dot: out/a.tar.gz becomes out/a.tar.
    return extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
}

bool isOutputName(const std::string &name) {
    Format format;
    return formatNamed(extensionOf(name), &format);
}

// The match is exact: pgm does not fit Format::Pnm, though pnm does.
bool extensionFits(Format format, const std::string &extension) {
    Format named;
    if (!formatNamed(extension, &named)) return false;
    return named == format;
}

} // namespace cli
