// Names of the codes the plug-in reports, and the sentences the command-line
// host prints for its refusals.
#pragma once

#include <cstdint>
#include <string>

#include "tifsrc/tifsrc.h"

namespace cli {

const char *imageTypeName(int32_t type);  // palette, grey, bilevel, rgb
const char *docClassName(int32_t docClass); // fax, picture
const char *srcKindName(int32_t kind);      // fax, picture
const char *chainEndName(int32_t chainEnd); // complete, loop, cut
const char *refusalName(int32_t refusal);   // compression, tiles, ...: the SrcRefusal's short name
// TIFF codes; "unknown" for codes without a name here.
const char *compressionName(int32_t compression);   // LZW, CCITT Group 4, ...
// "YCbCr 2x2", "RGB", "grey", "CMYK": a JPEG page's colour form; "" for the others.
std::string colourFormText(int32_t form, const int32_t subsampling[2]);
// How an old-style JPEG page keeps its stream ("tables in the directory"); "" for SRC_OJPEG_NONE.
const char *oldJpegFormName(int32_t form);
const char *photometricName(int32_t photometric);   // min-is-white, RGB, ...; "missing" for -1
const char *orientationName(int32_t orientation);   // top-left ... left-bottom
const char *resolutionUnitName(int32_t unit);       // none, inch, centimetre
const char *planarName(int32_t planar);             // contiguous, separate
const char *fillOrderName(int32_t fillOrder);       // msb-first, lsb-first

// Why an open or a page selection failed, in a sentence, from the report's
// fields: "LZW compression (5) is not read", "the page's tile width or length is missing or 0",
// "not a TIFF file (starts with 25 50 44 46, \"%PDF\")".  "" for
// SRC_REFUSAL_NONE.
std::string refusalText(const SrcReport &report);

} // namespace cli
