// PLACEHOLDER (owned by the open work): replaced by the real open, page selection and shutdown.
#include "boundary/pages.h"

namespace tifsrc {
int32_t TIFSRC_CALL gotoTIFpage(TIFSrc *, int32_t) { return 0; }
}
extern "C" TIFSRC_EXPORT TIFSrc *TIFSRC_CALL startSrcTIF(SrcStream *, SrcDocInfo *) { return nullptr; }
extern "C" TIFSRC_EXPORT void TIFSRC_CALL shutDownTIFsrc(TIFSrc *) {}
