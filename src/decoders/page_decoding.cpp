/*
 * Frees a page's codec block and stored row, then resets everything except the window, file and
 * strip table pointers.
 */
#include "decoders/page_decoding.h"

namespace tifsrc {

void PageDecoding::release(SrcServices *services) {
    if (block != nullptr) {
        // Null when setUp refused the block, since start() sets it only afterwards.
        if (finishBlock != nullptr) finishBlock(block, services);
        services->release(services, block);
    }
    if (storedRow != nullptr) services->release(services, storedRow);
    StripWindow *const w = window;
    FileReader *const f = file;
    StripTable *const t = strips;
    *this = PageDecoding{};
    window = w;
    file = f;
    strips = t;
}

} // namespace tifsrc
