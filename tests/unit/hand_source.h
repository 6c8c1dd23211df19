// A source record set up by hand over the reference host's stream and
// services, so that the strip window and the row decoders can be tested
// without the open and the page description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "reference_host.h"
#include "strip/strip_window.h"

namespace handsrc {

// Bytes 0, 1, 2, ... with a seed, so that every position is recognisable.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed = 0) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return out;
}

struct Strip {
    uint32_t offset;
    int32_t byteCount;
};

// One page: a stream, its strip table and a zeroed record with a window.
struct HandSource {
    refhost::Services services;
    std::unique_ptr<refhost::Stream> stream;
    TIFSrc src{};
    std::vector<uint32_t> offsets;
    std::vector<int32_t> counts;
    SrcImageObject image{};

    HandSource(std::vector<uint8_t> bytes, const std::vector<Strip> &strips, const refhost::FaultPlan &plan = {})
        : stream(refhost::Stream::fromBytes(std::move(bytes), plan)) {
        for (const Strip &s : strips) {
            offsets.push_back(s.offset);
            counts.push_back(s.byteCount);
        }
        src.head.services = services.table();
        src.head.stream = stream->table();
        src.window = static_cast<uint8_t *>(services.table()->allocate(services.table(), tifsrc::kWindowSize));
        src.stripOffsets = offsets.data();
        src.stripByteCounts = counts.data();
        src.stripCount = int32_t(strips.size());
        src.stripByteCountCount = int32_t(strips.size());
        src.fillOrder = 1;
        src.orientation = 1;
        src.rowsPerStrip = -1;
        src.rowIndex = -1;
        src.stripEndRow = -1;
        image.source = &src;
    }

    ~HandSource() { releaseAll(); }

    // Gives back what the record holds; afterwards the accounting must be clean.
    std::string releaseAll() {
        SrcServices *s = services.table();
        if (src.window) s->release(s, src.window);
        if (src.packRow) s->release(s, src.packRow);
        src.window = nullptr;
        src.packRow = nullptr;
        return services.problems();
    }

    // Page geometry as the page description would leave it, then the
    // priming and the page-image start of the object stream.
    bool startPage(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowsPerStrip = -1) {
        src.width = width;
        src.height = height;
        src.bitsPerPixel = bitsPerPixel;
        src.rowBytes = (width * bitsPerPixel + 7) / 8;
        src.rowsPerStrip = rowsPerStrip;
        if (!tifsrc::primeStripWindow(&src)) return false;
        src.rowIndex = 0;
        src.stripEndRow = src.rowsPerStrip;
        src.bitPos = 0;
        src.zeroRun = 0;
        src.dataEnd = 0;
        src.dataExhausted = 0;
        image.rowBytes = src.rowBytes;
        return true;
    }

    // One decoder call into a fresh row of rowBytes bytes (pre-set to `init`).
    int32_t row(RowDecoder decoder, std::vector<uint8_t> &out, uint8_t init = 0x5A) {
        out.assign(size_t(image.rowBytes), init);
        return decoder(reinterpret_cast<uint8_t *>(&image) + 16, out.data());
    }

    std::vector<uint8_t> held() const { return std::vector<uint8_t>(src.readPtr, src.endPtr); }
};

} // namespace handsrc
