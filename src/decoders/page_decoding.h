// One page image's decoding: the row frame, the codec's state, the order of
// the page's segments and the samples a delivered row leaves out.  Made
// when the page image starts and released in one place, release().
#pragma once

#include <cstdint>
#include <cstring>

#include "decoders/codec.h"
#include "decoders/predictor.h"
#include "decoders/row_frame.h"
#include "decoders/samples.h"

namespace tifsrc {

struct PageDecoding {
    RowFrame frame;
    StripWindow *window = nullptr;
    FileReader *file = nullptr;
    StripTable *strips = nullptr;
    void *block = nullptr;                           // the codec's state
    void (*finishBlock)(void *, SrcServices *) = nullptr;
    uint8_t *storedRow = nullptr;                    // a stored row, when the delivered row leaves samples out
    SampleDrop drop{};
    Predictor predictor{};
    int32_t rowsPerSegment = 1;
    int32_t segment = 0;                             // the segment the window holds
    int32_t segmentRowsLeft = 0;                     // rows of it still to come
    int32_t rowBytes = 0;                            // a delivered row
    bool reversed = false;                           // FillOrder 2
    bool plain = true;                               // the codec's rows are the delivered rows, as they come

    // Makes the codec's block and the stored row for the page; false when a
    // block cannot be made or the codec refuses (nothing is left made).
    template <class Codec>
    bool start(const CodecSetup &setup, SrcServices *services);
    void release(SrcServices *services);

    // One data row (the frame has begun it) into the host's row.
    template <class Codec>
    RowOutcome dataRow(uint8_t *row);

    // Data streams of this page image whose check value did not match, for
    // the codecs that count them.
    template <class Codec>
    int32_t checksumErrors() {
        if constexpr (requires { Codec::checksumErrors(state<Codec>()); }) return Codec::checksumErrors(state<Codec>());
        else return 0;
    }

private:
    template <class Codec>
    typename Codec::State &state() { return *static_cast<typename Codec::State *>(block); }
    // Kept out of the row loop: a strip begins, and rows that need more than the codec's output.
    template <class Codec>
    [[gnu::noinline]] void nextSegment();
    template <class Codec>
    [[gnu::noinline]] RowOutcome mappedRow(uint8_t *row);

    // Bytes of the stored row the data made: the predictor is undone over
    // them only, so that fill stays fill.  A codec that can end a row
    // inside it says how many through partialBytes(State).
    template <class Codec>
    int32_t dataBytes(RowOutcome outcome) {
        if (outcome == RowOutcome::Data) return predictor.rowBytes;
        if (outcome == RowOutcome::Missing) return 0;
        if constexpr (requires(typename Codec::State &s) { Codec::partialBytes(s); })
            return Codec::partialBytes(state<Codec>());
        return predictor.rowBytes;
    }
};

template <class Codec>
void finishCodec(void *block, SrcServices *services) {
    Codec::finish(*static_cast<typename Codec::State *>(block), services);
}

template <class Codec>
bool PageDecoding::start(const CodecSetup &setup, SrcServices *services) {
    const PageDescription &page = setup.page;
    if (page.hasExtraSamples()) {
        storedRow = static_cast<uint8_t *>(services->allocate(services, uint32_t(page.storedRowBytes)));
        if (storedRow == nullptr) return false;
        drop = sampleDropOf(page);
    }
    block = services->allocate(services, Codec::blockBytes(setup));
    if (block == nullptr || !Codec::setUp(state<Codec>(), setup)) {
        release(services);
        return false;
    }
    finishBlock = finishCodec<Codec>;
    predictor = predictorOf(page);
    plain = storedRow == nullptr && !predictor.active();
    rowsPerSegment = page.rowsPerStrip;
    rowBytes = page.rowBytes;
    reversed = page.fillOrderReversed;
    segment = 0; // the page selection began the first segment
    segmentRowsLeft = rowsPerSegment;
    Codec::startSegment(state<Codec>(), *window);
    return true;
}

template <class Codec>
RowOutcome PageDecoding::dataRow(uint8_t *row) {
    if (segmentRowsLeft-- == 0) [[unlikely]] nextSegment<Codec>();
    if (plain) [[likely]] return Codec::row(state<Codec>(), *window, row);
    return mappedRow<Codec>(row);
}

template <class Codec>
void PageDecoding::nextSegment() {
    segmentRowsLeft = rowsPerSegment - 1;
    window->begin(strips->get(*file, ++segment), reversed);
    Codec::startSegment(state<Codec>(), *window);
}

template <class Codec>
RowOutcome PageDecoding::mappedRow(uint8_t *row) {
    uint8_t *const out = storedRow != nullptr ? storedRow : row;
    const RowOutcome outcome = Codec::row(state<Codec>(), *window, out);
    if (predictor.active()) undoPredictor(predictor, out, dataBytes<Codec>(outcome));
    if (storedRow != nullptr) dropSamples(drop, storedRow, row, rowBytes);
    return outcome;
}

} // namespace tifsrc
