// PLACEHOLDER (owned by the directory work): replaced by the real page description.
#include "directory/page_description.h"
namespace tifsrc {
void parseTIFdirectory(TIFSrc *src, const TIFDirectory *) { src->dirError = kPageRefused; }
void releasePageStructures(TIFSrc *) {}
int32_t stageTIFvalues(TIFSrc *, uint32_t, uint32_t) { return 0; }
} // namespace tifsrc
