// A source set up by hand over the reference host's stream and services: a
// strip window over given strips, a page description with the few values a
// codec needs, and the page's real row decoder, so that the window and the
// codecs can be tested without the open and the directory.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "boundary/pages.h"
#include "boundary/row_decoders.h"
#include "boundary/source_record.h"
#include "codecs/ccitt/runs.h"
#include "reference_host.h"

namespace handsrc {

// Bytes 0, 1, 2, ... with a seed, so that every position is recognisable.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed = 0) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return out;
}

struct Strip {
    uint32_t offset;
    uint32_t byteCount; // tifsrc::kOpenEnded: as far as the stream delivers
};

// What a page gives its decoder.
struct PageShape {
    int32_t width = 8, height = 1, bitsPerPixel = 1;
    int32_t storedSamples = 0; // 0: as many as the delivered pixel has
    int32_t bitsPerSample = 0; // 0: the delivered pixel's (8 for RGB)
    tifsrc::PixelLayout layout = tifsrc::PixelLayout::AsStored; // AsStored: extra samples dropped, if any
    bool horizontalPredictor = false;
    bool bigEndian = false;
    int32_t rowsPerStrip = 0; // 0: the height
    tifsrc::Compression compression = tifsrc::Compression::None;
    uint32_t t4Options = 0;
    bool fillOrderReversed = false;
    bool bottomUp = false;
    bool mirrored = false;
    uint8_t fillByte = 0;
    bool exact = false; // the CCITT decoders' bit-at-a-time paths
};

struct HandSource {
    refhost::Services services;
    std::unique_ptr<refhost::Stream> stream;
    TIFSrc *src = nullptr;
    SrcImageObject image{};
    RowDecoder decoder = nullptr;

    HandSource(std::vector<uint8_t> bytes, const std::vector<Strip> &strips, const refhost::FaultPlan &plan = {})
        : stream(refhost::Stream::fromBytes(std::move(bytes), plan)) {
        SrcServices *s = services.table();
        src = new (s->allocateZeroed(s, 1, sizeof(TIFSrc))) TIFSrc{};
        src->head.services = s;
        src->head.stream = stream->table();
        src->file.reset(stream->table());
        src->window.make(s, &src->file);
        src->decoding.attach(src->window, src->file, src->page.strips);
        setStrips(strips);
    }

    ~HandSource() { releaseAll(); }

    // The strip table as the page description would complete it (up to the
    // cache's size, which every hand-made page stays within).
    void setStrips(const std::vector<Strip> &strips) {
        SrcServices *s = services.table();
        tifsrc::StripTable &t = src->page.strips;
        t.release(s);
        t.segments = int32_t(strips.size());
        t.cache = static_cast<uint32_t *>(s->allocate(s, (2 * tifsrc::kStripCacheEntries + 1) * 4));
        for (size_t i = 0; i < strips.size() && i < size_t(tifsrc::kStripCacheEntries); ++i) {
            t.cache[i] = strips[i].offset;
            t.cache[tifsrc::kStripCacheEntries + 1 + i] = strips[i].byteCount;
        }
        t.lane[0] = {0, t.segments};
    }

    // Gives back what the source holds; afterwards the accounting must be clean.
    std::string releaseAll() {
        if (guardBroken > 0) return "a decoder wrote past its row";
        if (src != nullptr) {
            SrcServices *s = services.table();
            tifsrc::releaseSelection(src);
            src->window.release(s);
            s->release(s, src);
            src = nullptr;
        }
        return services.problems();
    }

    // The page as the page description would leave it, primed on its first
    // strip, with its image handed out; false when the first strip cannot be
    // reached or the decoder's state cannot be made.
    bool startPage(const PageShape &shape) {
        tifsrc::PageDescription &d = src->page.description;
        d = tifsrc::PageDescription{};
        d.width = shape.width;
        d.height = shape.height;
        d.bitsPerSample = shape.bitsPerSample > 0 ? shape.bitsPerSample : shape.bitsPerPixel == 24 ? 8 : shape.bitsPerPixel;
        d.storedSamples = shape.storedSamples > 0 ? shape.storedSamples : shape.bitsPerPixel == 24 ? 3 : 1;
        d.bitsPerPixel = shape.bitsPerPixel;
        d.compression = shape.compression;
        d.t4Options = shape.t4Options;
        d.fillOrderReversed = shape.fillOrderReversed;
        d.bottomUp = shape.bottomUp;
        d.mirrored = shape.mirrored;
        d.imageType = shape.bitsPerPixel == 24 ? SRC_IMAGE_RGB : SRC_IMAGE_GREY;
        // Samples beyond the delivered ones are dropped, as the page description settles it.
        d.layout = shape.layout;
        d.horizontalPredictor = shape.horizontalPredictor;
        d.bigEndian = shape.bigEndian;
        if (d.layout == tifsrc::PixelLayout::AsStored && d.storedSamples * d.bitsPerSample > shape.bitsPerPixel)
            d.layout = d.bitsPerSample % 8 == 0 ? tifsrc::PixelLayout::FirstSamples : tifsrc::PixelLayout::FirstBits;
        d.rowBytes = int32_t((int64_t(shape.width) * shape.bitsPerPixel + 7) / 8);
        d.storedRowBytes = int32_t((int64_t(shape.width) * d.bitsPerSample * d.storedSamples + 7) / 8);
        d.rowsPerStrip = shape.rowsPerStrip > 0 ? shape.rowsPerStrip : shape.height;
        if (!src->window.begin(src->page.strips.get(src->file, 0), d.fillOrderReversed)) return false;
        src->decoding.frame.reset(d.height, d.bottomUp);
        src->decoding.frame.fillByte = shape.fillByte;
        const tifsrc::BitPath path = shape.exact ? tifsrc::BitPath::Exact : tifsrc::BitPath::TableDriven;
        const tifsrc::CodecSetup setup{d, d.width, d.storedRowBytes, shape.fillByte, path, services.table()};
        decoder = tifsrc::startDecoding(src->decoding, setup, services.table());
        if (decoder == nullptr) return false;
        image.source = src;
        image.rowBytes = d.rowBytes;
        src->image = &image;
        src->phase = tifsrc::Phase::ImageOut;
        return true;
    }

    // One decoder call into a fresh row of rowBytes bytes (pre-set to `init`);
    // `guardBroken` counts the calls that wrote past the row.
    int32_t row(std::vector<uint8_t> &out, uint8_t init = 0x5A) {
        constexpr size_t kGuard = 16;
        out.assign(size_t(image.rowBytes) + kGuard, 0xE7);
        std::memset(out.data(), init, size_t(image.rowBytes));
        const int32_t result = decoder(reinterpret_cast<uint8_t *>(&image) + 16, out.data());
        for (size_t i = size_t(image.rowBytes); i < out.size(); ++i) guardBroken += out[i] != 0xE7;
        out.resize(size_t(image.rowBytes));
        return result;
    }
    int32_t guardBroken = 0;

    tifsrc::StripWindow &window() { return src->window; }
    std::vector<uint8_t> held() const { return std::vector<uint8_t>(src->window.read, src->window.end); }
};

// The CCITT run readers over hand-made bytes: one segment, read through a
// window of `capacity` bytes, with a code budget of `codes` words.
struct BitSource {
    HandSource h;
    tifsrc::RunReader r;

    explicit BitSource(const std::vector<uint8_t> &bytes, int32_t codes = 100, int32_t capacity = tifsrc::kWindowData)
        : h(bytes, {{0, uint32_t(bytes.size())}}) {
        tifsrc::StripWindow &w = h.src->window;
        w.capacity = capacity;
        w.begin(h.src->page.strips.get(h.src->file, 0), false);
        tifsrc::BitReader in;
        in.start(w);
        r = tifsrc::RunReader(in, codes);
    }
    tifsrc::RunReader *operator->() { return &r; }
    // Bits taken so far.
    int64_t consumed() const { return r.in.position(); }
};

} // namespace handsrc
