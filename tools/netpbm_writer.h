// Writing a page as a binary netpbm file: PBM (P4) for bilevel pages, PGM
// (P5, maxval 255) for grey ones, PPM (P6) for any page, in rows as they
// come.  netpbm files carry no resolution.
#pragma once

#include <string>
#include <vector>

#include "image_writer.h"

namespace cli {

enum class Netpbm { Pbm, Pgm, Ppm };

// The netpbm form that holds the page's pixels exactly with the least:
// PBM for bilevel, PGM for grey, PPM for colours.
Netpbm netpbmFor(const PixelForm &form);
// Whether `format` holds the page exactly (PPM holds any page, PGM any grey one).
bool netpbmHolds(Netpbm format, const PixelForm &form);
const char *netpbmExtension(Netpbm format); // "pbm", "pgm", "ppm"
// "" when `format` holds the page; else why not, with the name that would
// do: "the page is grey, which a pbm file cannot hold: did you mean -o
// x.pgm (or --format pnm)?"
std::string netpbmMismatch(Netpbm format, const PixelForm &form, const std::string &name);

class NetpbmWriter : public ImageWriter {
public:
    explicit NetpbmWriter(Netpbm format) : format_(format) {}
    bool begin(std::FILE *out, const ImageLayout &layout, std::string *error) override;
    bool row(const uint8_t *bytes, std::string *error) override;
    bool finish(std::string *error) override;

private:
    bool put(const uint8_t *bytes, size_t n, std::string *error);

    Netpbm format_;
    std::FILE *out_ = nullptr;
    ImageLayout layout_;
    std::vector<uint8_t> converted_;
};

} // namespace cli
