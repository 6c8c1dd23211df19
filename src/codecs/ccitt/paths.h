// The two bit paths of the CCITT decoders.  Every build decodes on the
// table-driven readers; test and fuzz builds (TIFSRC_EXACT_PATHS) keep
// bit-at-a-time references of them beside, and decode a page on those when
// its set-up asks (BitPath::Exact), so that the two can be compared.
// The row loops take the path as a template argument and call the readers
// below; a codec's row call chooses the path once, through onPath.  In the
// shipped library the reference path is folded away at compile time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "codecs/ccitt/g4_modes.h"
#include "codecs/ccitt/runs.h"
#include "codecs/codec.h"

namespace tifsrc {

#if defined(TIFSRC_EXACT_PATHS)
inline constexpr bool kExactPaths = true;
#else
inline constexpr bool kExactPaths = false;
#endif

// code(std::true_type) when the build keeps the reference path and `path`
// asks for it, code(std::false_type) otherwise.
template <class Code>
TIFSRC_HOT_INLINE auto onPath(BitPath path, Code code) {
    if constexpr (kExactPaths) {
        if (path == BitPath::Exact) return code(std::true_type{});
    }
    return code(std::false_type{});
}

// The references (exact_paths.cpp, test builds only): the same codes matched
// bit by bit, each code word grown one bit at a time against the words of
// its length.
int32_t exactReadMode(BitReader &in);
int32_t exactWhiteRun(RunReader &r);
int32_t exactBlackRun(RunReader &r);
int32_t exactStrictRun(RunReader &r, bool black);

// Each reader on the path Exact names.
template <bool Exact>
TIFSRC_HOT_INLINE int32_t whiteRun(RunReader &r) {
    if constexpr (Exact) return exactWhiteRun(r);
    else return r.white();
}

template <bool Exact>
TIFSRC_HOT_INLINE int32_t blackRun(RunReader &r) {
    if constexpr (Exact) return exactBlackRun(r);
    else return r.black();
}

template <bool Exact>
TIFSRC_HOT_INLINE int32_t strictRun(RunReader &r, bool black) {
    if constexpr (Exact) return exactStrictRun(r, black);
    else return black ? r.strict<true>() : r.strict<false>();
}

template <bool Exact>
TIFSRC_HOT_INLINE int32_t modeOf(BitReader &in) {
    if constexpr (Exact) return exactReadMode(in);
    else return readMode(in);
}

} // namespace tifsrc
