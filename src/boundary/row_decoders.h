// The row decoders the host calls: one instance of one row entry per codec.
#pragma once

#include "boundary/source_record.h"

namespace tifsrc {

// Chooses the page's codec by its compression, makes its state and returns
// its row decoder; null when the state cannot be made.
RowDecoder startDecoding(PageDecoding &decoding, const CodecSetup &setup, SrcServices *services);

// At page selection: the page's first stream checked against its directory,
// for the codecs whose streams say how they are coded (JPEG); false refuses
// the page (page.refusal says why).  `scratch` takes kWindowData bytes.
bool checkPageStreams(PageDescription &page, StripTable &strips, FileReader &file, SrcServices *services,
                      uint8_t *scratch);

} // namespace tifsrc
