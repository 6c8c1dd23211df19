// PLACEHOLDER (owned by the object-stream work): replaced by the real object stream.
#include "boundary/source_record.h"

extern "C" TIFSRC_EXPORT SrcObject *TIFSRC_CALL getTIFobject(TIFSrc *) { return nullptr; }
