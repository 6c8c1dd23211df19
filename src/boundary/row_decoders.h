// The row decoders the host calls: one instance of one row entry per codec.
#pragma once

#include "boundary/source_record.h"

namespace tifsrc {

// Chooses the page's codec by its compression, makes its state and returns
// its row decoder; null when the state cannot be made.
RowDecoder startDecoding(PageDecoding &decoding, const CodecSetup &setup, SrcServices *services);

} // namespace tifsrc
