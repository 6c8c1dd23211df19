// The mode codes of ITU-T T.6 two-dimensional coding (Table 1/T.6), with the
// end-of-line and extension words a Group 4 strip can hold, and the lookup
// table that the table-driven path matches them with.
#pragma once

#include <cstdint>

#include "decoders/ccitt_runs.h"

namespace tifsrc {

// The numbers readG4Mode returns.  11 is never returned.
enum class G4Mode : int32_t {
    Pass = 1,               // 0001
    Horizontal = 2,         // 001
    V0 = 3,                 // 1          a1 = b1
    VR1 = 4,                // 011        a1 = b1 + 1
    VR2 = 5,                // 000011     a1 = b1 + 2
    VR3 = 6,                // 0000011    a1 = b1 + 3
    VL1 = 7,                // 010        a1 = b1 - 1
    VL2 = 8,                // 000010     a1 = b1 - 2
    VL3 = 9,                // 0000010    a1 = b1 - 3
    Uncompressed = 10,      // 0000001111: extension to uncompressed mode
    OtherExtension = 12,    // 0000001 and any other three bits
    BadCode = 13,           // 0000000 then 1, 01, 001 or 0001; twelve 0 bits
    EndOfLine = 14,         // 000000000001
};

// The next mode code, bit at a time through readBit.
int32_t readG4Mode(CcittStream *src);

// Offset of a1 from b1 for the vertical modes V0 ... VL3.
inline constexpr int32_t kVerticalOffset[10] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};

// Lookup by the next 7 bits: the mode and its code length, or length 0 when
// those bits begin 0000001 or 0000000 (extension, EOL and bad codes, which
// the bit-at-a-time reader takes).
inline constexpr int32_t kModeLookupBits = 7;

struct ModeEntry {
    uint8_t mode;
    uint8_t length;
};

struct ModeLookup {
    ModeEntry entries[1 << kModeLookupBits];
};

constexpr ModeLookup makeModeLookup() {
    struct Code {
        G4Mode mode;
        uint8_t length;
        uint8_t bits;
    };
    constexpr Code codes[9] = {
        {G4Mode::V0, 1, 0b1},          {G4Mode::VR1, 3, 0b011},      {G4Mode::VL1, 3, 0b010},
        {G4Mode::Horizontal, 3, 0b001}, {G4Mode::Pass, 4, 0b0001},   {G4Mode::VR2, 6, 0b000011},
        {G4Mode::VL2, 6, 0b000010},     {G4Mode::VR3, 7, 0b0000011}, {G4Mode::VL3, 7, 0b0000010},
    };
    ModeLookup table{};
    for (const Code &c : codes) {
        const int32_t shift = kModeLookupBits - c.length;
        for (int32_t k = int32_t(c.bits) << shift; k < (int32_t(c.bits) + 1) << shift; ++k)
            table.entries[k] = {uint8_t(c.mode), c.length};
    }
    return table;
}

inline constexpr ModeLookup modeLookup = makeModeLookup();

static_assert(modeLookup.entries[0].length == 0 && modeLookup.entries[1].length == 0 &&
                  modeLookup.entries[2].mode == uint8_t(G4Mode::VL3) && modeLookup.entries[127].mode == uint8_t(G4Mode::V0),
              "only 0000000 and 0000001 are left to the bit-at-a-time reader");

} // namespace tifsrc
