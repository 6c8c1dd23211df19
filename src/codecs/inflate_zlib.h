// zlib as the Deflate codec's inflate back-end (inflater.h): zlib parses the
// header and compares the Adler-32 check value; its blocks (an inflate state
// of about 7 KiB and its 32 KiB window) come from the host's services through
// its allocation hooks.
#pragma once

#include <cstdint>

// zlib's input pointer as const, as the window's bytes are (the builds set
// it for every file that includes zlib.h).
#ifndef ZLIB_CONST
#define ZLIB_CONST
#endif
#include <zlib.h>

#include "tifsrc/tifsrc.h"

namespace tifsrc::inflate {

inline constexpr int64_t kBytesBeyondBlock = 40 * 1024;

struct Inflater {
    z_stream z;
};

inline voidpf allocateForZlib(voidpf opaque, uInt items, uInt size) {
    auto *services = static_cast<SrcServices *>(opaque);
    const uint64_t bytes = uint64_t(items) * size;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return Z_NULL;
    return services->allocate(services, uint32_t(bytes));
}

inline void releaseForZlib(voidpf opaque, voidpf block) {
    auto *services = static_cast<SrcServices *>(opaque);
    services->release(services, block);
}

// zlib takes its window at the first bytes a stream gives.  Inflating one
// byte of a stored block here makes it take the window now, so that every
// block of the page image is made when it starts: a failed allocation then
// refuses the page image instead of spoiling its rows.
inline bool takeWindow(z_stream &z) {
    static constexpr uint8_t kOneStoredByte[] = {0x78, 0x01, 0x00, 0x01, 0x00, 0xFE, 0xFF, 0x00};
    uint8_t byte = 0;
    z.next_in = kOneStoredByte;
    z.avail_in = sizeof kOneStoredByte;
    z.next_out = &byte;
    z.avail_out = 1;
    return ::inflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_out == 0;
}

inline bool open(Inflater &f, SrcServices *services) {
    f.z = z_stream{};
    f.z.zalloc = allocateForZlib;
    f.z.zfree = releaseForZlib;
    f.z.opaque = services;
    if (inflateInit(&f.z) != Z_OK) return false;
    if (takeWindow(f.z)) return true;
    inflateEnd(&f.z);
    return false;
}

inline void restart(Inflater &f) { inflateReset(&f.z); }

// zlib tells a check value that did not match from other bad data only by
// its message.
inline bool sameText(const char *a, const char *b) {
    if (a == nullptr) return false;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

inline Stop stopOf(const z_stream &z, int status) {
    switch (status) {
    case Z_OK: return Stop::None;
    case Z_STREAM_END: return Stop::End;
    case Z_BUF_ERROR: return Stop::Stuck;
    case Z_DATA_ERROR: return sameText(z.msg, "incorrect data check") ? Stop::BadCheck : Stop::Bad;
    default: return Stop::Bad;
    }
}

inline InflateStep step(Inflater &f, const uint8_t *in, int32_t inBytes, uint8_t *out, int32_t outBytes) {
    z_stream &z = f.z;
    z.next_in = in;
    z.avail_in = uInt(inBytes);
    z.next_out = out;
    z.avail_out = uInt(outBytes);
    const int status = ::inflate(&z, Z_NO_FLUSH);
    return {inBytes - int32_t(z.avail_in), outBytes - int32_t(z.avail_out), stopOf(z, status)};
}

// zlib makes no more than it is given room for.
inline int32_t heldAhead(const Inflater &) { return 0; }

inline void close(Inflater &f) { inflateEnd(&f.z); }

} // namespace tifsrc::inflate
