// PLACEHOLDER (owned by the CCITT run-code work).
#include "decoders/ccitt_runs.h"
namespace tifsrc {
int32_t readWhiteRun(TIFSrc *) { return 0; }
int32_t readBlackRun(TIFSrc *src) { src->dataEnd = 1; return 0; }
void paintWhiteRun(RunPainter &, int32_t) {}
void paintBlackRun(RunPainter &, int32_t) {}
} // namespace tifsrc
