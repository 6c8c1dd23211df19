// PLACEHOLDER (owned by the strip-window work).
#include "strip/strip_window.h"
namespace tifsrc {
int32_t primeStripWindow(TIFSrc *) { return 0; }
int32_t refillStripWindow(TIFSrc *) { return 0; }
int32_t readBit(TIFSrc *) { return 0; }
} // namespace tifsrc
