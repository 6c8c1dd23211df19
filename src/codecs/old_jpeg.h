// Old-style JPEG (compression 6): the page's stream in one of the forms of
// docs/old-jpeg.md, decoded by the JPEG codec's libjpeg decoder a scanline
// per row call.  The stream libjpeg reads is put together as it goes: the
// interchange stream's header or a header made from the table entries, then
// the strips' bytes through the strip window, with a restart marker between
// strips where the stream runs over several.  Every pixel comes out with
// its own YCbCr (chroma repeated, not smoothed), which the page's YCbCr
// rules make RGB, as libtiff's RGBA interface shows these pages.
#pragma once

#include <cstdint>

#include "codecs/codec.h"

namespace tifsrc {

struct OldJpegState;
struct OldJpegCodec {
    using State = OldJpegState;
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *);
    static int32_t codecWarnings(const State &);
    // What libjpeg holds for the page's stream, beside the block.
    static int64_t bytesBeyondBlock(const CodecSetup &);
    // At page selection: the page's first stream (header and first strip)
    // against its directory; false refuses the page (page.refusal and
    // refusalValue say why).  The page's subsampling is the stream's.
    static bool checkPage(PageDescription &page, Segment first, FileReader &file, SrcServices *services,
                          uint8_t *scratch, int32_t scratchBytes);
};

} // namespace tifsrc
