// zlib's own default allocator, which the plug-in never uses: every stream
// it opens gets the hooks that take blocks from the host's services.  Defined
// here, in the shipped library and the DLL only, so that their static zlib
// links without zlib's malloc-based one (zutil.o) and they import no
// allocator.  The test builds link zlib whole.
#include <zlib.h>

extern "C" {
voidpf zcalloc(voidpf, unsigned, unsigned) { return Z_NULL; }
void zcfree(voidpf, voidpf) {}
}
