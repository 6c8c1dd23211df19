// The row entry every decoder shares: it finds the source, checks that the
// call belongs to the page image being delivered, runs the row frame with
// the page's codec inside it and tells the host's report what came.
#include "boundary/row_decoders.h"

#include <cstring>

#include "boundary/report.h"
#include "decoders/codecs.h"
#include "decoders/deflate_rows.h"
#include "decoders/two_d_rows.h"

namespace tifsrc {
namespace {

// The page-image object seen from the address its decoder receives (byte 16).
inline SrcImageObject *imageOf(void *imagePart) {
    return reinterpret_cast<SrcImageObject *>(static_cast<uint8_t *>(imagePart) - 16);
}

// Whether a data row the data did not reach still returns its index: the
// CCITT decoders deliver such rows as fill rows of the page, the byte
// decoders as rows that could not be made.
template <class Codec>
inline constexpr bool kMissingRowsIndexed = false;
template <>
inline constexpr bool kMissingRowsIndexed<OneDimensionalCodec> = true;
template <>
inline constexpr bool kMissingRowsIndexed<Group3TwoDCodec> = true;
template <>
inline constexpr bool kMissingRowsIndexed<Group4Codec> = true;

inline int32_t statusOf(RowOutcome outcome) {
    switch (outcome) {
    case RowOutcome::Data: return SRC_ROW_DATA;
    case RowOutcome::Partial: return SRC_ROW_PARTIAL;
    default: return SRC_ROW_MISSING;
    }
}

// A call for a page image that is no longer the one being delivered (the
// host is to take a page image's rows before it asks for the next object),
// or whose object no longer has room for the page's rows: a fill row and
// -1, and the source is left as it stands.
int32_t refuseRow(const SrcImageObject *image, const TIFSrc *src, uint8_t *row) {
    if (image->rowBytes > 0) std::memset(row, src->decoding.frame.fillByte, size_t(image->rowBytes));
    reportRow(src->report, -1, SRC_ROW_NONE);
    return -1;
}

// Tiled pages have an entry of their own, so that strip pages' rows take no
// further step.
template <class Codec, bool Tiled = false>
int32_t TIFSRC_CALL decodeRow(void *imagePart, uint8_t *row) {
    const SrcImageObject *image = imageOf(imagePart);
    TIFSrc *src = image->source;
    PageDecoding &d = src->decoding;
    if (src->phase != Phase::ImageOut || src->image != image || image->rowBytes < d.rowBytes)
        return refuseRow(image, src, row);
    int32_t index = 0;
    int32_t status = SRC_ROW_NONE;
    switch (d.frame.begin(index)) {
    case FrameStep::DataRow: {
        const RowOutcome outcome = Tiled ? d.tiledRow<Codec>(row) : d.dataRow<Codec>(row);
        status = statusOf(outcome);
        reportRow(src->report, index, status);
        reportChecksums(src->report, Tiled ? d.tiledChecksumErrors<Codec>() : d.checksumErrors<Codec>());
        if (outcome == RowOutcome::Missing && !kMissingRowsIndexed<Codec>) index = -1;
        d.frame.finish(row, image->rowBytes);
        return index;
    }
    case FrameStep::FillRow:
        d.frame.fill(row, image->rowBytes);
        status = SRC_ROW_ADDED;
        break;
    case FrameStep::PastEnd:
        break;
    }
    reportRow(src->report, index, status);
    d.frame.finish(row, image->rowBytes);
    return index;
}

template <class Codec>
RowDecoder start(PageDecoding &d, const CodecSetup &setup, SrcServices *services) {
    if (!d.start<Codec>(setup, services)) return nullptr;
    return d.tiles != nullptr ? decodeRow<Codec, true> : decodeRow<Codec>;
}

} // namespace

RowDecoder startDecoding(PageDecoding &d, const CodecSetup &setup, SrcServices *services) {
    switch (setup.page.compression) {
    case Compression::CcittRle: return start<OneDimensionalCodec>(d, setup, services);
    case Compression::CcittFax3:
        if (setup.page.t4Options & kT4TwoDimensional) return start<Group3TwoDCodec>(d, setup, services);
        return start<OneDimensionalCodec>(d, setup, services);
    case Compression::CcittFax4: return start<Group4Codec>(d, setup, services);
    case Compression::PackBits: return start<PackBitsCodec>(d, setup, services);
    case Compression::Lzw: return start<LzwCodec>(d, setup, services);
    case Compression::AdobeDeflate: case Compression::Deflate: return start<DeflateCodec>(d, setup, services);
    default: return start<RawCodec>(d, setup, services);
    }
}

} // namespace tifsrc
