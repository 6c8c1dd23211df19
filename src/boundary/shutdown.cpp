// Ending a source: everything it owns goes back to the host, in a fixed
// order, and the stream's optional close hook is called once.
#include "boundary/pages.h"
#include "directory/page_description.h"

using namespace tifsrc;

extern "C" TIFSRC_EXPORT void TIFSRC_CALL shutDownTIFsrc(TIFSrc *src) {
    if (!src)
        return;
    SrcServices *s = src->head.services;
    // Strip arrays, the palette still held, the Group 4 state with its blocks.
    releasePageStructures(src);
    releaseDirectoryTable(src);
    src->head.srcKind = 0;
    SrcStream *stream = src->head.stream;
    if (stream && stream->close)
        stream->close(stream);
    if (src->window)
        s->release(s, src->window);
    if (src->packRow)
        s->release(s, src->packRow);
    // Objects already handed out, and their palettes, are the host's.
    s->release(s, src);
}
