// The mode codes of two-dimensional coding (ITU-T T.4 section 4.2 and T.6,
// Table 1/T.6) and the lookup table that matches them.
#pragma once

#include <cstdint>

#include "strip/bit_reader.h"

namespace tifsrc {

enum class G4Mode : int32_t {
    None = 0,       // bits that begin no mode code: an EOL, an extension code or a bad code
    Pass = 1,       // 0001
    Horizontal = 2, // 001
    V0 = 3,         // 1          a1 = b1
    VR1 = 4,        // 011        a1 = b1 + 1
    VR2 = 5,        // 000011     a1 = b1 + 2
    VR3 = 6,        // 0000011    a1 = b1 + 3
    VL1 = 7,        // 010        a1 = b1 - 1
    VL2 = 8,        // 000010     a1 = b1 - 2
    VL3 = 9,        // 0000010    a1 = b1 - 3
};

// Offset of a1 from b1 for the vertical modes V0 ... VL3.
inline constexpr int32_t kVerticalOffset[10] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};

// Lookup by the next 7 bits: the mode and its code length, or length 0 when
// those bits begin 0000001 or 0000000 (extension, EOL and bad codes).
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
              "only 0000000 and 0000001 begin no mode code");

// The next mode, consumed; G4Mode::None with nothing consumed when the bits
// begin no mode code.
TIFSRC_HOT_INLINE int32_t readMode(BitReader &in) {
    in.ensure(kModeLookupBits);
    const ModeEntry entry = modeLookup.entries[in.peek(kModeLookupBits)];
    in.consume(entry.length);
    return entry.mode;
}

} // namespace tifsrc
