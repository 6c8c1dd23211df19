// JPEG (compression 7): every strip or tile one JPEG stream, decoded by
// libjpeg-turbo a scanline per row call, the JPEGTables entry read first as
// a tables-only stream.  libjpeg's blocks come from the host's services, its
// errors return to the call that met them and it reads from the strip
// window, so a strip is never held whole.  libjpeg's header stays in the
// codec's source.
//
// The decoder below (JpegDecoder) is the part any codec whose streams
// libjpeg decodes shares: its memory back-end, error manager and source
// manager, fed by whatever gives the stream's bytes.
#pragma once

#include <cstdint>

#include "codecs/codec.h"

namespace tifsrc {

// ---- The libjpeg decoder --------------------------------------------------

// Where a stream's bytes come from: next() points *bytes at the stream's
// next bytes and returns how many, 0 at its end; they stay valid until the
// next call.
struct JpegInput {
    int32_t (*next)(void *context, const uint8_t **bytes) = nullptr;
    void *context = nullptr;
};

// How libjpeg's components become a scanline.
enum class JpegColour : uint8_t {
    AsStored,   // the components as the stream holds them, none converted
    YCbCrToRgb, // YCbCr converted to RGB
    AsGuessed,  // RGB from the colour space libjpeg reads the stream's markers as (YCbCr without any)
};

// What a stream must hold: the frame is checked against it.
struct JpegForm {
    int32_t width = 0;      // pixels of a scanline
    int32_t rows = 0;       // scanlines the stream must have at least
    int32_t components = 1;
    JpegColour colour = JpegColour::AsStored;
    // The first component's sampling (the others' are 1, 1); 0, 0: the
    // first component's may be any.
    int32_t sampling[2] = {1, 1};
    // Chroma of a subsampled stream repeated over the pixels it covers, as
    // TIFF's own YCbCr blocks are read, instead of libjpeg's smoothing.
    bool replicateChroma = false;
    // A restart marker of any number is taken as the one due: streams whose
    // segments are made restart intervals by markers put between them.
    bool anyRestart = false;
};

// How the start of a stream went; the value says more (see JpegStart).
enum class JpegBegun : uint8_t {
    Ok,
    Damaged,   // the stream cannot be read: libjpeg's error, or no stream at all
    NotJpeg,   // the bytes do not begin with a JPEG start marker
    Precision, // value: the sample bits
    Process,   // value: the frame marker (0xFFC3 lossless, ...)
    Mismatch,  // value: SrcJpegMismatch
    Buffer,    // value: MiB the coefficients of a multi-scan stream would take
};

struct JpegStart {
    JpegBegun how = JpegBegun::Damaged;
    int32_t value = 0;
};

// A progressive or multi-scan stream's coefficients are held whole while
// they take at most this many bytes, and it is read for at most kJpegMaxScans
// scans (the rest counts as damage).
inline constexpr int64_t kJpegBufferBytes = int64_t(64) << 20;
inline constexpr int32_t kJpegMaxScans = 100;

// Input one scanline call may hand libjpeg: kJpegRowSlack plus
// kJpegBytesPerSample for every sample of the scanlines the call may decode
// (two iMCU rows: the one the row is in and the one its upsampling looks
// at), and the input's block in which that runs out.  No JPEG code takes
// more than about 4 bytes a sample, stuffed bytes included; a stream that
// asks for more in one call (restart markers, fill bytes, padding) is taken
// as ended there.  A stream's header and tables are read within
// kJpegHeaderBytes; a multi-scan stream's scans within the stream's whole
// length, as its strip or tile gives it.
inline constexpr int32_t kJpegBytesPerSample = 8;
inline constexpr int32_t kJpegRowSlack = 4096;
inline constexpr int32_t kJpegHeaderBytes = 1 << 20;

struct JpegDecoder;

// The bytes a decoder takes in its caller's block, and making and ending
// one there: open() makes libjpeg's decompressor through the services
// (false when they refuse); close() gives back every block libjpeg holds.
uint32_t jpegDecoderBytes();
bool jpegOpen(JpegDecoder *d, SrcServices *services);
void jpegClose(JpegDecoder *d);

// Reads a tables-only stream; its tables serve every later stream until a
// stream brings its own.  False when it is no such stream.
bool jpegReadTables(JpegDecoder *d, JpegInput input);

// Reads a stream's header, checks its frame against `form` and starts its
// decompression (a multi-scan stream's scans are read here, within the
// bounds above).  A stream not begun needs no jpegEnd.
JpegStart jpegBegin(JpegDecoder *d, JpegInput input, const JpegForm &form);
// Starts a stream only to make the blocks its decompression takes, and ends
// it: streams of its form then take no new block.  A sequential stream's
// scan is not read; a multi-scan stream is read whole (tables and decoding
// tables come with its scans).  False when the host's services refused a
// block, or when the stream could not be started (it makes none then).
bool jpegPrepare(JpegDecoder *d, JpegInput input, const JpegForm &form);
// The same from a stream of the form made here (tables, frame and scan
// header, no data): for a page whose first stream cannot be started.
bool jpegPrepareForm(JpegDecoder *d, const JpegForm &form);
// From here on the decoder hands libjpeg only the blocks it keeps: a stream
// that needs another fails as a damaged one, whatever the host would give,
// so that no row depends on the host's answer to a request made by a row.
void jpegFreeze(JpegDecoder *d);
// Whether the host's services refused a block since the decoder was opened
// (libjpeg then asks again for less, so a refusal need not fail a call).
bool jpegRefused(const JpegDecoder *d);
// A page image's set-up: the blocks prepared from the page's first stream
// or, when it cannot be started, from a made stream of `fallback`'s form,
// then the decoder frozen.  False when the host's services refused a block.
bool jpegPrepareFrozen(JpegDecoder *d, JpegInput first, const JpegForm &form, const JpegForm &fallback);
// The same checks as jpegBegin, without starting: for a page's first
// stream.  colourForm and sampling receive the stream's colour form
// (SrcColourForm) and its first component's sampling; coefficientBytes what
// a multi-scan stream's coefficients take (0 for a sequential one).
JpegStart jpegCheck(JpegDecoder *d, JpegInput input, const JpegForm &form, int32_t &colourForm,
                    int32_t sampling[2], int64_t &coefficientBytes);

// The next scanline into out (width * components bytes).  False when
// libjpeg failed: the stream is over (jpegEnd has been done) and out holds
// no row.
bool jpegRow(JpegDecoder *d, uint8_t *out);
// Ends the stream begun (libjpeg keeps its tables and blocks for the next).
void jpegEnd(JpegDecoder *d);

// libjpeg's warnings since the decoder was opened (corrupt data, early end).
int32_t jpegWarnings(const JpegDecoder *d);
// Whether the stream's bytes ran out, or over their budget, before its end.
bool jpegInputEnded(const JpegDecoder *d);
// Scanlines of one iMCU row of the stream begun.
int32_t jpegRowsPerBand(const JpegDecoder *d);
// Whether the stream begun has several scans, all read when it began.
bool jpegMultiScan(const JpegDecoder *d);

// ---- The codec -------------------------------------------------------------

struct JpegState;
struct JpegCodec {
    using State = JpegState;
    static uint32_t blockBytes(const CodecSetup &);
    static bool setUp(State &, const CodecSetup &);
    static void startSegment(State &, StripWindow &);
    static RowOutcome row(State &, StripWindow &, uint8_t *out);
    static void finish(State &, SrcServices *);
    static int32_t codecWarnings(const State &);
    // What libjpeg holds for one stream of the page's rows, beside the block.
    static int64_t bytesBeyondBlock(const CodecSetup &);
    // At page selection: the page's first stream against its directory.
    // False refuses the page (page.refusal and refusalValue say why); the
    // page's colour form and subsampling are set either way.
    static bool checkPage(PageDescription &page, Segment first, FileReader &file, SrcServices *services,
                          uint8_t *scratch, int32_t scratchBytes);
};

} // namespace tifsrc
