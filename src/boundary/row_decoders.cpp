// The row entry every decoder shares: it finds the source, checks that the
// call belongs to the page image being delivered, runs the row frame with
// the page's codec inside it and tells the host's report what came.
#include "boundary/row_decoders.h"

#include <cstring>
#include <type_traits>

#include "boundary/report.h"
#include "codecs/codec_list.h"

namespace tifsrc {
namespace {

// The page-image object seen from the address its decoder receives (byte 16).
inline SrcImageObject *imageOf(void *imagePart) {
    return reinterpret_cast<SrcImageObject *>(static_cast<uint8_t *>(imagePart) - 16);
}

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

// How a page's rows come: tiled and quarter-turned pages have entries of
// their own, so that strip pages' rows take no further step.
enum class Rows { Strips, Tiles, Turned };

template <class Codec, Rows Kind>
RowOutcome pageRow(PageDecoding &d, uint8_t *row) {
    if constexpr (Kind == Rows::Tiles) return d.tiledRow<Codec>(row);
    else if constexpr (Kind == Rows::Turned) return d.turnedRow<Codec>(row);
    else return d.dataRow<Codec>(row);
}

template <class Codec, Rows Kind = Rows::Strips>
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
        const RowOutcome outcome = pageRow<Codec, Kind>(d, row);
        status = statusOf(outcome);
        reportRow(src->report, index, status);
        const bool tiled = Kind == Rows::Tiles || (Kind == Rows::Turned && d.tiles != nullptr);
        reportChecksums(src->report, tiled ? d.tiledChecksumErrors<Codec>() : d.checksumErrors<Codec>());
        reportCodecWarnings(src->report, d.codecWarnings<Codec>());
        if (outcome == RowOutcome::Missing && !missingRowsIndexed<Codec>()) index = -1;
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
    if constexpr (std::is_same_v<Codec, NotRead>) {
        return nullptr;
    } else if constexpr (requires { typename Codec::TwoDimensional; }) {
        if (Codec::twoDimensional(setup.page)) return start<typename Codec::TwoDimensional>(d, setup, services);
        return start<typename Codec::OneDimensional>(d, setup, services);
    } else {
        if (!d.start<Codec>(setup, services)) return nullptr;
        if (d.turned != nullptr) return decodeRow<Codec, Rows::Turned>;
        return d.tiles != nullptr ? decodeRow<Codec, Rows::Tiles> : decodeRow<Codec>;
    }
}

template <class Codec>
bool checkStreams(PageDescription &page, StripTable &strips, FileReader &file, SrcServices *services,
                  uint8_t *scratch) {
    if constexpr (requires { Codec::checkPage(page, Segment{}, file, services, scratch, kWindowData); })
        return Codec::checkPage(page, strips.get(file, 0), file, services, scratch, kWindowData);
    return true;
}

} // namespace

bool checkPageStreams(PageDescription &page, StripTable &strips, FileReader &file, SrcServices *services,
                      uint8_t *scratch) {
    switch (page.compression) {
#define TIFSRC_CHECK_CODEC(e, code, name, read, predictor, Codec) \
    case Compression::e: return checkStreams<Codec>(page, strips, file, services, scratch);
        TIFSRC_COMPRESSIONS(TIFSRC_CHECK_CODEC)
#undef TIFSRC_CHECK_CODEC
    }
    return true;
}

// The codec the compression table names for the page's compression.
RowDecoder startDecoding(PageDecoding &d, const CodecSetup &setup, SrcServices *services) {
    switch (setup.page.compression) {
#define TIFSRC_START_CODEC(e, code, name, read, predictor, Codec) \
    case Compression::e: return start<Codec>(d, setup, services);
        TIFSRC_COMPRESSIONS(TIFSRC_START_CODEC)
#undef TIFSRC_START_CODEC
    }
    return nullptr;
}

} // namespace tifsrc
