// Test and fuzz builds only (TIFSRC_EXACT_PATHS): the switch that makes a
// source decode its CCITT pages on the plug-in's bit-at-a-time reference
// paths, for the differential of hostile::checkFuzzCase.  The one field of
// the plug-in's record the harness touches, set through the walk's
// afterOpen hook before any object is asked for; the walk itself reads
// nothing of the record beyond its head.
#pragma once

#include "boundary/source_record.h"

namespace hostile {

inline void useExactPaths(TIFSrc *source) { source->exactBits = 1; }

} // namespace hostile
