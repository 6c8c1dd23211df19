// Every codec, and the codec each compression of the compression table
// names.  The page decoding is started for the codec a page's compression
// names here; nothing above the codecs includes a codec's header itself.
#pragma once

#include "codecs/ccitt/one_d.h"
#include "codecs/ccitt/options.h"
#include "codecs/ccitt/two_d.h"
#include "codecs/codec.h"
#include "codecs/deflate.h"
#include "codecs/jpeg.h"
#include "codecs/lzw.h"
#include "codecs/old_jpeg.h"
#include "codecs/packbits.h"
#include "codecs/raw.h"
#include "directory/compressions.h"

namespace tifsrc {

// Compression 3 is read by one codec or the other as T4Options bit 0 says.
struct Group3Codec {
    using TwoDimensional = Group3TwoDCodec;
    using OneDimensional = OneDimensionalCodec;
    static bool twoDimensional(const PageDescription &page) {
        return ccittOptionsOf(page.t4Options).coding == LineCoding::TwoDimensional;
    }
};

// The compressions the table lists but does not read.
struct NotRead {};

} // namespace tifsrc
