// Ending a source: everything it owns goes back to the host, and the
// stream's optional close hook is called once.
#include "boundary/pages.h"

using namespace tifsrc;

extern "C" TIFSRC_EXPORT void TIFSRC_CALL shutDownTIFsrc(TIFSrc *src) {
    if (src == nullptr) return;
    SrcServices *s = src->head.services;
    // The page image's decoding, the page's strip table and palette (one
    // already handed out is the host's), the directory table.
    releaseSelection(src);
    src->directories.release(s);
    src->head.srcKind = 0;
    SrcStream *stream = src->head.stream;
    if (stream != nullptr && stream->close != nullptr) stream->close(stream);
    src->window.release(s);
    s->release(s, src);
}
