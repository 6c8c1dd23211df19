// A CCITT page's options (its T4Options value) as the decoders use them:
// named choices, read once when a page image's decoding is set up.
#pragma once

#include <cstdint>

#include "directory/tiff_codes.h"

namespace tifsrc {

// How rows are coded: Group 3 bit 0 lets rows be coded two-dimensionally
// (each then says which way with its tag bit); Group 4 rows always are.
enum class LineCoding : uint8_t { OneDimensional, TwoDimensional };

// Bit 2: fill bits before every EOL, so that each EOL ends on a byte boundary.
enum class FillBits : uint8_t { Absent, Present };

// Bit 1: the encoder may have switched to uncompressed mode.  It is not
// decoded: its extension code ends a row as any code the row cannot take.
enum class UncompressedMode : uint8_t { Off, Allowed };

// Bits 3 to 31, which no coding defines.
enum class UndefinedBits : uint8_t { Clear, Set };

struct CcittOptions {
    LineCoding coding = LineCoding::OneDimensional;
    FillBits fillBits = FillBits::Absent;
    UncompressedMode uncompressed = UncompressedMode::Off;
    UndefinedBits undefined = UndefinedBits::Clear;

    // Nothing beyond the coding and the fill bits is asked for.
    bool plain() const { return uncompressed == UncompressedMode::Off && undefined == UndefinedBits::Clear; }
};

inline constexpr uint32_t kT4DefinedBits = kT4TwoDimensional | kT4Uncompressed | kT4FillBits;

inline CcittOptions ccittOptionsOf(uint32_t t4Options) {
    CcittOptions o;
    if (t4Options & kT4TwoDimensional) o.coding = LineCoding::TwoDimensional;
    if (t4Options & kT4FillBits) o.fillBits = FillBits::Present;
    if (t4Options & kT4Uncompressed) o.uncompressed = UncompressedMode::Allowed;
    if (t4Options & ~kT4DefinedBits) o.undefined = UndefinedBits::Set;
    return o;
}

} // namespace tifsrc
