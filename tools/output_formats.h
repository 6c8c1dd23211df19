// The files convert writes: PNG, PDF and the netpbm formats, named by
// --format or by the output name's extension.
#pragma once

#include <string>

namespace cli {

enum class Format {
    Png,
    Pdf,
    Pbm,
    Pgm,
    Ppm,
    Pnm // PBM, PGM or PPM, as each page's pixels ask
};

// "png", "pdf", "pbm", "pgm", "ppm", "pnm" (the names --format takes and
// the extensions of the files).
const char *formatName(Format format);
bool formatNamed(const std::string &name, Format *format); // any case
// The extension of a name's last component, lower case, when it is one:
// letters and digits after the last '.'; "" otherwise.
std::string extensionOf(const std::string &name);
// The name without the extension extensionOf finds.
std::string outputStem(const std::string &name);
// Whether the name ends in the extension of a format convert writes.
bool isOutputName(const std::string &name);
// Whether a name of this extension is one of the format's files.
bool extensionFits(Format format, const std::string &extension);

} // namespace cli
