// JPEG rows (TIFF compression 7) through libjpeg-turbo's scanline interface.
//
// libjpeg is given a memory back-end of ours (the jmemsys functions below:
// every block from the host's services, all of them given back when the
// decompressor is destroyed; the blocks a stream gives back when it ends are
// kept for the next stream, and once the page image has started no new
// block is asked for: a stream that needs more than its page's first took
// fails, whatever the host would have given), an error manager that neither prints nor
// exits (an error jumps back to the guarded call that entered libjpeg) and
// a source manager that pulls the stream's bytes through a JpegInput, with
// a byte budget per call.
//
// Errors: every call into libjpeg is made from a guarded function that sets
// the jump with __builtin_setjmp; the frames an error jumps over are
// libjpeg's own (C) and the callbacks here, none of which holds anything
// with a destructor.  The builtins keep setjmp and longjmp out of the
// imports of every build.
#include "codecs/jpeg.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

extern "C" {
#include "jpeg_names.h"
#include <jpeglib.h>
#include <jerror.h>
}

namespace tifsrc {

// A block libjpeg has given back, kept for its next request (the header
// stands before every block it is handed).
struct KeptBlock {
    KeptBlock *next;
    size_t bytes; // what libjpeg may use of it
};
inline constexpr size_t kBlockHeader = 16;
static_assert(sizeof(KeptBlock) <= kBlockHeader);

struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress; // watches a multi-scan stream's scans
    void *jump[5];              // __builtin_setjmp's buffer
    SrcServices *services;
    JpegInput input;
    int64_t budget;             // bytes the source may still hand libjpeg in this call
    int64_t rowBudget;          // the budget of one scanline call
    int32_t warnings;
    int32_t failure;            // libjpeg's message code of the error that ended the last call
    int32_t failureValue;       // its first number
    KeptBlock *kept;            // blocks given back, for the next requests
    bool keeping;               // blocks given back are kept (false while the decompressor is destroyed)
    bool frozen;                // only kept blocks are handed out
    bool refused;               // the host's services refused a block
    bool ended;                 // the input ran out or over its budget: end markers from here on
    bool gaveBytes;             // the input gave at least one byte to this stream
    bool open;
    bool begun;                 // a stream is being decompressed
    bool multiScan;             // and it has several scans, all read when it began
};

namespace {

inline JpegDecoder *decoderOf(j_common_ptr cinfo) { return static_cast<JpegDecoder *>(cinfo->client_data); }

inline uint8_t *userBytes(KeptBlock *b) { return reinterpret_cast<uint8_t *>(b) + kBlockHeader; }

// The smallest kept block that holds `bytes`, taken off the list; null when none does.
KeptBlock *takeKept(JpegDecoder *d, size_t bytes) {
    KeptBlock **best = nullptr;
    for (KeptBlock **b = &d->kept; *b != nullptr; b = &(*b)->next)
        if ((*b)->bytes >= bytes && (best == nullptr || (*b)->bytes < (*best)->bytes)) best = b;
    if (best == nullptr) return nullptr;
    KeptBlock *block = *best;
    *best = block->next;
    return block;
}

void *hostBlock(j_common_ptr cinfo, size_t bytes) {
    JpegDecoder *d = decoderOf(cinfo);
    if (KeptBlock *kept = takeKept(d, bytes)) return userBytes(kept);
    if (d->frozen) return nullptr;
    SrcServices *s = d->services;
    if (bytes == 0 || bytes > size_t(UINT32_MAX) - kBlockHeader) return nullptr;
    auto *b = static_cast<KeptBlock *>(s->allocate(s, uint32_t(bytes + kBlockHeader)));
    if (b == nullptr) {
        d->refused = true;
        return nullptr;
    }
    b->bytes = bytes;
    return userBytes(b);
}

void releaseHostBlock(j_common_ptr cinfo, void *block) {
    JpegDecoder *d = decoderOf(cinfo);
    auto *b = reinterpret_cast<KeptBlock *>(static_cast<uint8_t *>(block) - kBlockHeader);
    if (d->keeping) {
        b->next = d->kept;
        d->kept = b;
        return;
    }
    d->services->release(d->services, b);
}

void releaseKept(JpegDecoder *d) {
    while (KeptBlock *b = d->kept) {
        d->kept = b->next;
        d->services->release(d->services, b);
    }
}

} // namespace
} // namespace tifsrc

// libjpeg's system-dependent memory functions (its jmemsys interface): the
// host's blocks, never a backing store.  Large and small blocks are alike.
extern "C" {
void *jpeg_get_small(j_common_ptr cinfo, size_t bytes) { return tifsrc::hostBlock(cinfo, bytes); }
void jpeg_free_small(j_common_ptr cinfo, void *block, size_t) { tifsrc::releaseHostBlock(cinfo, block); }
void *jpeg_get_large(j_common_ptr cinfo, size_t bytes) { return tifsrc::hostBlock(cinfo, bytes); }
void jpeg_free_large(j_common_ptr cinfo, void *block, size_t) { tifsrc::releaseHostBlock(cinfo, block); }
// Every virtual array is held in memory: the coefficient bound is checked
// before a multi-scan stream starts.
size_t jpeg_mem_available(j_common_ptr, size_t, size_t maxBytesNeeded, size_t) { return maxBytesNeeded; }
void jpeg_open_backing_store(j_common_ptr cinfo, struct backing_store_struct *, long) {
    ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}
long jpeg_mem_init(j_common_ptr) { return 0; }
void jpeg_mem_term(j_common_ptr) {}
}

namespace tifsrc {
namespace {

// ---- Error manager: errors jump back, warnings are counted, nothing is said.

[[noreturn]] void failCall(j_common_ptr cinfo) {
    JpegDecoder *d = decoderOf(cinfo);
    d->failure = cinfo->err->msg_code;
    d->failureValue = cinfo->err->msg_parm.i[0];
    __builtin_longjmp(d->jump, 1);
}

// Level -1 is a warning (corrupt data, early end); the others are traces.
void noteMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    ++cinfo->err->num_warnings;
    ++decoderOf(cinfo)->warnings;
}

void sayNothing(j_common_ptr) {}

void formatNothing(j_common_ptr, char *buffer) { buffer[0] = 0; }

void resetErrors(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void setErrorManager(jpeg_error_mgr &e) {
    std::memset(&e, 0, sizeof e);
    e.error_exit = failCall;
    e.emit_message = noteMessage;
    e.output_message = sayNothing;
    e.format_message = formatNothing;
    e.reset_error_mgr = resetErrors;
}

// ---- Source manager: the input's bytes, within the budget; past them an
// end marker, as often as libjpeg asks (it then ends the stream itself).

constexpr JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

void endInput(j_decompress_ptr cinfo, JpegDecoder *d) {
    if (!d->ended) WARNMS(cinfo, JWRN_JPEG_EOF);
    d->ended = true;
    cinfo->src->next_input_byte = kEndMarker;
    cinfo->src->bytes_in_buffer = 2;
}

boolean fillSource(j_decompress_ptr cinfo) {
    JpegDecoder *d = decoderOf(reinterpret_cast<j_common_ptr>(cinfo));
    const uint8_t *bytes = nullptr;
    const int32_t n = d->ended || d->budget <= 0 ? 0 : d->input.next(d->input.context, &bytes);
    if (n <= 0) {
        endInput(cinfo, d);
        return TRUE;
    }
    d->budget -= n;
    d->gaveBytes = true;
    cinfo->src->next_input_byte = bytes;
    cinfo->src->bytes_in_buffer = size_t(n);
    return TRUE;
}

void skipSource(j_decompress_ptr cinfo, long n) {
    jpeg_source_mgr *s = cinfo->src;
    if (n <= 0) return;
    while (size_t(n) > s->bytes_in_buffer) {
        n -= long(s->bytes_in_buffer);
        s->bytes_in_buffer = 0;
        fillSource(cinfo);
        if (decoderOf(reinterpret_cast<j_common_ptr>(cinfo))->ended) return; // the end marker stays
    }
    s->next_input_byte += n;
    s->bytes_in_buffer -= size_t(n);
}

void setSourceManager(JpegDecoder *d) {
    jpeg_source_mgr &s = d->source;
    std::memset(&s, 0, sizeof s);
    s.init_source = initSource;
    s.fill_input_buffer = fillSource;
    s.skip_input_data = skipSource;
    s.resync_to_restart = jpeg_resync_to_restart;
    s.term_source = termSource;
    d->cinfo.src = &s;
}

// A stream starts: nothing of the last one is held.
void takeInput(JpegDecoder *d, JpegInput input, int64_t budget) {
    d->input = input;
    d->budget = budget;
    d->ended = d->gaveBytes = false;
    d->source.next_input_byte = nullptr;
    d->source.bytes_in_buffer = 0;
}

// ---- Guarded calls: each sets the jump, then enters libjpeg once.

bool guardedCreate(JpegDecoder *d) {
    if (__builtin_setjmp(d->jump)) return false;
    jpeg_create_decompress(&d->cinfo);
    return true;
}

bool guardedReadHeader(JpegDecoder *d, boolean image, int &result) {
    if (__builtin_setjmp(d->jump)) return false;
    result = jpeg_read_header(&d->cinfo, image);
    return true;
}

bool guardedStart(JpegDecoder *d) {
    if (__builtin_setjmp(d->jump)) return false;
    return jpeg_start_decompress(&d->cinfo) != 0;
}

bool guardedScanline(JpegDecoder *d, uint8_t *out) {
    if (__builtin_setjmp(d->jump)) return false;
    JSAMPROW row = out;
    return jpeg_read_scanlines(&d->cinfo, &row, 1) == 1;
}

// ---- Reading a stream's header and checking its frame.

JpegStart refusedBy(const JpegDecoder *d) {
    switch (d->failure) {
    case JERR_BAD_PRECISION: return {JpegBegun::Precision, d->failureValue};
    case JERR_SOF_UNSUPPORTED: return {JpegBegun::Process, 0xFF00 | d->failureValue};
    case JERR_NO_SOI: return {d->gaveBytes ? JpegBegun::NotJpeg : JpegBegun::Damaged, 0};
    default: return {JpegBegun::Damaged, 0};
    }
}

JpegStart mismatch(int32_t what) { return {JpegBegun::Mismatch, what}; }

// The sampling the form asks of component c.
bool samplingAgrees(const JpegForm &form, const jpeg_component_info &c, int32_t index) {
    if (index == 0 && form.sampling[0] == 0) return true;
    const int32_t h = index == 0 ? form.sampling[0] : 1, v = index == 0 ? form.sampling[1] : 1;
    return c.h_samp_factor == h && c.v_samp_factor == v;
}

JpegStart checkFrame(const jpeg_decompress_struct &c, const JpegForm &form) {
    if (int64_t(c.image_width) != form.width || int64_t(c.image_height) < form.rows) return mismatch(SRC_JPEG_SIZE);
    if (c.num_components != form.components) return mismatch(SRC_JPEG_COMPONENTS);
    if (c.num_components == 1) return {JpegBegun::Ok, 0};
    for (int32_t i = 0; i < c.num_components; ++i)
        if (!samplingAgrees(form, c.comp_info[i], i)) return mismatch(SRC_JPEG_SUBSAMPLING);
    return {JpegBegun::Ok, 0};
}

inline int64_t roundedUp(int64_t n, int64_t to) { return (n + to - 1) / to * to; }

// What a multi-scan stream's coefficient arrays take (libjpeg rounds each
// component's blocks to its sampling factors); 0 for a sequential stream.
int64_t coefficientBytesOf(j_decompress_ptr c) {
    if (!jpeg_has_multiple_scans(c)) return 0;
    int64_t bytes = 0;
    for (int32_t i = 0; i < c->num_components; ++i) {
        const jpeg_component_info &k = c->comp_info[i];
        bytes += roundedUp(k.width_in_blocks, k.h_samp_factor) * roundedUp(k.height_in_blocks, k.v_samp_factor) *
                 int64_t(sizeof(JBLOCK));
    }
    return bytes;
}

// Reads the header of the stream `input` gives and checks it; the stream is
// left read to its first scan when it is Ok, aborted otherwise.
JpegStart readFrame(JpegDecoder *d, JpegInput input, const JpegForm &form, int64_t &coefficientBytes) {
    takeInput(d, input, kJpegHeaderBytes);
    int result = 0;
    JpegStart start{};
    if (!guardedReadHeader(d, TRUE, result)) start = refusedBy(d);
    else if (result != JPEG_HEADER_OK) start = {JpegBegun::Damaged, 0};
    else start = checkFrame(d->cinfo, form);
    coefficientBytes = start.how == JpegBegun::Ok ? coefficientBytesOf(&d->cinfo) : 0;
    if (coefficientBytes > kJpegBufferBytes) start = {JpegBegun::Buffer, int32_t((coefficientBytes + (1 << 20) - 1) >> 20)};
    if (start.how != JpegBegun::Ok) jpeg_abort_decompress(&d->cinfo);
    return start;
}

// libjpeg's reading of the stream's colour form.
int32_t colourFormOf(const jpeg_decompress_struct &c) {
    switch (c.jpeg_color_space) {
    case JCS_GRAYSCALE: return SRC_COLOUR_GREY;
    case JCS_RGB: return SRC_COLOUR_RGB;
    case JCS_YCbCr: return SRC_COLOUR_YCBCR;
    case JCS_CMYK: return SRC_COLOUR_CMYK;
    case JCS_YCCK: return SRC_COLOUR_YCCK;
    default: return SRC_COLOUR_AS_PHOTOMETRIC;
    }
}

// A restart marker of another number than the one due is taken for it.
boolean acceptAnyRestart(j_decompress_ptr cinfo, int desired) {
    if (cinfo->unread_marker >= JPEG_RST0 && cinfo->unread_marker <= JPEG_RST0 + 7) {
        cinfo->unread_marker = 0;
        return TRUE;
    }
    return jpeg_resync_to_restart(cinfo, desired);
}

// libjpeg's defaults stand (its DCT method, fancy upsampling, block
// smoothing) unless the form asks for repeated chroma; the colour
// conversion is chosen.
void setColour(jpeg_decompress_struct &c, const JpegForm &form) {
    if (form.replicateChroma) c.do_fancy_upsampling = FALSE;
    c.src->resync_to_restart = form.anyRestart ? acceptAnyRestart : jpeg_resync_to_restart;
    if (form.colour == JpegColour::AsGuessed) {
        c.out_color_space = c.num_components == 3 ? JCS_RGB : c.jpeg_color_space;
    } else if (form.colour == JpegColour::YCbCrToRgb) {
        c.jpeg_color_space = JCS_YCbCr;
        c.out_color_space = JCS_RGB;
    } else {
        c.jpeg_color_space = JCS_UNKNOWN;
        c.out_color_space = JCS_UNKNOWN;
    }
}

// libjpeg reads a multi-scan stream's scans into its coefficient buffer
// when the stream starts, calling this after every iMCU row: past
// kJpegMaxScans scans the input ends (what it holds is dropped), and the
// stream is decoded from the scans read.
void watchScans(j_common_ptr cinfo) {
    auto *c = reinterpret_cast<j_decompress_ptr>(cinfo);
    JpegDecoder *d = decoderOf(cinfo);
    if (c->input_scan_number <= kJpegMaxScans || d->ended || d->budget == 0) return;
    ++d->warnings;
    d->budget = 0;
    c->src->bytes_in_buffer = 0;
}

// The stream's input stops here: what the source holds is dropped and the
// next read gives the end marker.
void stopInput(JpegDecoder *d) {
    d->budget = 0;
    d->source.bytes_in_buffer = 0;
}

} // namespace

uint32_t jpegDecoderBytes() { return uint32_t(sizeof(JpegDecoder)); }

bool jpegOpen(JpegDecoder *d, SrcServices *services) {
    std::memset(static_cast<void *>(d), 0, sizeof *d);
    d->services = services;
    setErrorManager(d->errors);
    d->cinfo.err = &d->errors;
    d->cinfo.client_data = d;
    // libjpeg asks again for less when a pool's block is refused: any refusal
    // fails the open, so that what is made never depends on the host's answers.
    if (!guardedCreate(d) || d->refused) {
        jpeg_destroy_decompress(&d->cinfo); // what it made before the services refused
        releaseKept(d);
        return false;
    }
    setSourceManager(d);
    d->progress.progress_monitor = watchScans;
    d->cinfo.progress = &d->progress;
    d->open = d->keeping = true;
    return true;
}

void jpegClose(JpegDecoder *d) {
    if (!d->open) return;
    d->keeping = false;
    jpeg_destroy_decompress(&d->cinfo);
    releaseKept(d);
    d->open = d->begun = false;
}

bool jpegReadTables(JpegDecoder *d, JpegInput input) {
    takeInput(d, input, kJpegHeaderBytes);
    int result = 0;
    const bool read = guardedReadHeader(d, FALSE, result);
    if (!read || result != JPEG_HEADER_TABLES_ONLY) jpeg_abort_decompress(&d->cinfo);
    return read && result == JPEG_HEADER_TABLES_ONLY;
}

JpegStart jpegBegin(JpegDecoder *d, JpegInput input, const JpegForm &form) {
    int64_t coefficientBytes = 0;
    JpegStart start = readFrame(d, input, form, coefficientBytes);
    if (start.how != JpegBegun::Ok) return start;
    jpeg_decompress_struct &c = d->cinfo;
    setColour(c, form);
    d->multiScan = coefficientBytes > 0;
    const int64_t bandSamples = int64_t(form.width) * form.components * c.max_v_samp_factor * DCTSIZE;
    d->rowBudget = kJpegRowSlack + 2 * kJpegBytesPerSample * bandSamples;
    // A multi-scan stream is read whole here: its own length (and
    // kJpegMaxScans) bound the reading.
    d->budget = d->multiScan ? INT64_MAX : d->rowBudget;
    if (!guardedStart(d)) {
        jpeg_abort_decompress(&c);
        return {JpegBegun::Damaged, 0};
    }
    d->begun = true;
    return start;
}

void jpegFreeze(JpegDecoder *d) { d->frozen = true; }

bool jpegRefused(const JpegDecoder *d) { return d->refused; }

bool jpegPrepare(JpegDecoder *d, JpegInput input, const JpegForm &form) {
    int64_t coefficientBytes = 0;
    const int32_t warnings = d->warnings; // the preparation's warnings are not the page's
    if (readFrame(d, input, form, coefficientBytes).how != JpegBegun::Ok) return false;
    // A sequential stream's blocks are all made before its scan is read, so
    // that read ends at once.  A multi-scan stream is read whole: tables
    // defined between its scans, and each scan's decoding tables, are made
    // as the scans come.
    setColour(d->cinfo, form);
    if (coefficientBytes > 0) d->budget = INT64_MAX;
    else stopInput(d);
    const bool started = guardedStart(d);
    jpeg_abort_decompress(&d->cinfo);
    d->warnings = warnings;
    return started && !d->refused;
}

JpegStart jpegCheck(JpegDecoder *d, JpegInput input, const JpegForm &form, int32_t &colourForm, int32_t sampling[2],
                    int64_t &coefficientBytes) {
    const JpegStart start = readFrame(d, input, form, coefficientBytes);
    if (start.how != JpegBegun::Ok) return start;
    colourForm = colourFormOf(d->cinfo);
    sampling[0] = d->cinfo.comp_info[0].h_samp_factor;
    sampling[1] = d->cinfo.comp_info[0].v_samp_factor;
    jpeg_abort_decompress(&d->cinfo);
    return start;
}

bool jpegRow(JpegDecoder *d, uint8_t *out) {
    d->budget = d->rowBudget;
    if (guardedScanline(d, out)) return true;
    jpegEnd(d);
    return false;
}

void jpegEnd(JpegDecoder *d) {
    if (d->begun) jpeg_abort_decompress(&d->cinfo);
    d->begun = false;
}

int32_t jpegWarnings(const JpegDecoder *d) { return d->warnings; }

bool jpegInputEnded(const JpegDecoder *d) { return d->ended; }

int32_t jpegRowsPerBand(const JpegDecoder *d) { return d->cinfo.max_v_samp_factor * DCTSIZE; }

bool jpegMultiScan(const JpegDecoder *d) { return d->multiScan; }

// ---- The codec ----------------------------------------------------------

namespace {

inline constexpr int32_t kTableBufferBytes = 1024;

// The bytes of a range of the file, read through a buffer of the caller's.
struct FileInput {
    FileReader *file;
    uint32_t at, left;
    uint8_t *buffer;
    int32_t size;
};

int32_t fileBytes(void *context, const uint8_t **bytes) {
    FileInput &f = *static_cast<FileInput *>(context);
    const int32_t n = f.left < uint32_t(f.size) ? int32_t(f.left) : f.size;
    const int32_t got = n > 0 && f.file->seek(f.at) ? f.file->read(f.buffer, n) : 0;
    f.at += uint32_t(got);
    f.left = got < n ? 0 : f.left - uint32_t(got);
    *bytes = f.buffer;
    return got;
}

// The strip window's bytes, as they come: the window is refilled only when
// libjpeg has taken all it held.
int32_t windowBytes(void *context, const uint8_t **bytes) {
    StripWindow &w = *static_cast<StripWindow *>(context);
    if (w.held() == 0 && w.refill() == 0) return 0;
    const int32_t n = w.held();
    *bytes = w.read;
    w.consume(n);
    return n;
}

// What every stream of the page is to hold.
JpegForm formOf(const PageDescription &page, int32_t pixels) {
    JpegForm f;
    f.width = pixels;
    f.components = page.storedSamples;
    if (page.photometric == Photometric::YCbCr) {
        f.colour = JpegColour::YCbCrToRgb;
        f.sampling[0] = page.subsampling[0];
        f.sampling[1] = page.subsampling[1];
    }
    return f;
}

} // namespace

struct JpegState {
    JpegDecoder *decoder = nullptr; // in the block, after the state
    StripWindow *window = nullptr;  // the one the stream is read from
    FileReader *file = nullptr;
    JpegForm form{};
    uint32_t tablesAt = 0, tablesBytes = 0;
    int32_t rowsPerStrip = 0;
    int32_t pageRowsLeft = 0;       // rows of the page image not yet begun
    int32_t streamRows = 0;         // rows the stream is to give
    int32_t row = 0;                // scanlines of the stream delivered
    int32_t lastRow = INT32_MAX;    // from this scanline on the input has ended: missing rows
    int32_t failedStreams = 0;      // streams that could not be begun
    int32_t rowBytes = 0;
    uint8_t fill = 0;
    bool pending = false;           // a segment began: its stream starts at its first row
    bool live = false;              // the stream gives scanlines
    bool damaged = false;           // libjpeg warned: the stream's rows from here on are partial
    bool tablesRead = false;
    bool tablesDamaged = false;     // the tables stream failed or drew a warning: every stream's rows are partial
    uint8_t tableBuffer[kTableBufferBytes];
};

namespace {

inline constexpr uint32_t kStateBytes = (sizeof(JpegState) + 15) & ~uint32_t(15);

void readTables(JpegState &s) {
    s.tablesRead = true;
    if (s.tablesBytes == 0 || s.file == nullptr) return;
    FileInput f{s.file, s.tablesAt, s.tablesBytes, s.tableBuffer, kTableBufferBytes};
    const int32_t warnings = jpegWarnings(s.decoder);
    const bool read = jpegReadTables(s.decoder, JpegInput{fileBytes, &f});
    s.failedStreams += read ? 0 : 1;
    s.tablesDamaged = !read || jpegWarnings(s.decoder) != warnings;
}

// A stream of the page's form with no scan data: its tables (one
// quantisation table of ones, one Huffman table of one code for each
// class), frame and scan header.  When the page's first stream cannot be
// started, this one makes the blocks a sequential stream of the page takes.
struct FormStream {
    uint8_t bytes[160];
    int32_t size = 0;
    void put(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) bytes[size++] = v;
    }
    void put16(int32_t v) { put({uint8_t(v >> 8), uint8_t(v)}); }
};

bool formStream(const JpegForm &form, FormStream &f) {
    const int32_t n = form.components;
    if (form.width > 0xFFFF || n < 1 || n > 4) return false;
    f.put({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 67, 0x00});
    for (int32_t i = 0; i < 64; ++i) f.put({1});
    f.put({0xFF, 0xC0});
    f.put16(8 + 3 * n);
    f.put({8});
    f.put16(DCTSIZE);
    f.put16(form.width);
    f.put({uint8_t(n)});
    for (int32_t c = 0; c < n; ++c) {
        const bool first = c == 0 && form.sampling[0] > 0;
        f.put({uint8_t(c + 1), uint8_t(first ? form.sampling[0] << 4 | form.sampling[1] : 0x11), 0});
    }
    for (uint8_t tableClass : {0x00, 0x10}) {
        f.put({0xFF, 0xC4, 0x00, 20, tableClass, 1});
        for (int32_t i = 1; i < 16; ++i) f.put({0});
        f.put({0});
    }
    f.put({0xFF, 0xDA});
    f.put16(6 + 2 * n);
    f.put({uint8_t(n)});
    for (int32_t c = 0; c < n; ++c) f.put({uint8_t(c + 1), 0x00});
    f.put({0, 63, 0, 0xFF, 0xD9});
    return true;
}

int32_t formBytes(void *context, const uint8_t **bytes) {
    FormStream &f = *static_cast<FormStream *>(context);
    const int32_t n = f.size;
    f.size = 0;
    *bytes = f.bytes;
    return n;
}

} // namespace

bool jpegPrepareForm(JpegDecoder *d, const JpegForm &form) {
    FormStream stream;
    return formStream(form, stream) && jpegPrepare(d, JpegInput{formBytes, &stream}, form);
}

bool jpegPrepareFrozen(JpegDecoder *d, JpegInput first, const JpegForm &form, const JpegForm &fallback) {
    if (!jpegPrepare(d, first, form) && !jpegRefused(d)) jpegPrepareForm(d, fallback);
    if (jpegRefused(d)) return false;
    jpegFreeze(d);
    return true;
}

namespace {

// When the page image starts: the tables, and every block a stream of the
// page takes, made from the page's first stream (see jpegPrepare) or, when
// that cannot be started, from a stream of the page's form; no block is
// made after.  False when the host refuses one.
bool prepare(JpegState &s, const CodecSetup &setup) {
    s.file = setup.file;
    if (s.file == nullptr) return true;
    readTables(s);
    FileInput f{s.file, setup.first.offset, setup.first.byteCount, s.tableBuffer, kTableBufferBytes};
    JpegForm form = s.form;
    form.rows = 1;
    return jpegPrepareFrozen(s.decoder, JpegInput{fileBytes, &f}, form, form);
}

// The segment's stream starts (in its first row call).  An input that ended
// within the header leaves a sequential stream no scanline from the data; a
// multi-scan stream has read what it could, all of it partial.
void beginStream(JpegState &s) {
    s.pending = false;
    s.row = 0;
    s.lastRow = INT32_MAX;
    if (!s.tablesRead) readTables(s);
    JpegForm form = s.form;
    form.rows = s.streamRows;
    const int32_t warnings = jpegWarnings(s.decoder);
    s.live = jpegBegin(s.decoder, JpegInput{windowBytes, s.window}, form).how == JpegBegun::Ok;
    if (!s.live) {
        ++s.failedStreams;
        return;
    }
    s.damaged = s.tablesDamaged || jpegWarnings(s.decoder) != warnings;
    if (!jpegInputEnded(s.decoder)) return;
    if (jpegMultiScan(s.decoder)) s.damaged = true;
    else s.lastRow = 0;
}

RowOutcome missingRow(const JpegState &s, uint8_t *out) {
    std::memset(out, s.fill, size_t(s.rowBytes));
    return RowOutcome::Missing;
}

} // namespace

uint32_t JpegCodec::blockBytes(const CodecSetup &) { return kStateBytes + jpegDecoderBytes(); }

bool JpegCodec::setUp(State &s, const CodecSetup &setup) {
    s = JpegState{};
    s.decoder = reinterpret_cast<JpegDecoder *>(reinterpret_cast<uint8_t *>(&s) + kStateBytes);
    s.form = formOf(setup.page, setup.pixels);
    s.tablesAt = setup.page.jpegTablesAt;
    s.tablesBytes = setup.page.jpegTablesBytes;
    s.rowsPerStrip = setup.page.rowsPerStrip;
    s.pageRowsLeft = setup.page.height;
    s.rowBytes = setup.rowBytes;
    s.fill = setup.fill;
    if (setup.services == nullptr || !jpegOpen(s.decoder, setup.services)) return false;
    if (prepare(s, setup)) return true;
    jpegClose(s.decoder);
    return false;
}

void JpegCodec::startSegment(State &s, StripWindow &window) {
    if (s.live) jpegEnd(s.decoder);
    s.live = false;
    s.pending = true;
    s.window = &window;
    s.file = window.file;
    s.streamRows = s.pageRowsLeft < s.rowsPerStrip ? s.pageRowsLeft : s.rowsPerStrip;
}

// Bound: the segment's first row call reads the stream's header and tables
// (kJpegHeaderBytes at most) and, for a multi-scan stream, all its scans
// (its own length, kJpegMaxScans scans, coefficients within
// kJpegBufferBytes).  Every row call then asks libjpeg for one scanline,
// which decodes at most two iMCU rows from at most the row budget of input
// (jpeg.h); libjpeg's work is linear in that input and in the rows' samples.
RowOutcome JpegCodec::row(State &s, StripWindow &, uint8_t *out) {
    --s.pageRowsLeft;
    if (s.pending) [[unlikely]] beginStream(s);
    if (!s.live || s.row >= s.lastRow) return missingRow(s, out);
    const int32_t warnings = jpegWarnings(s.decoder);
    if (!jpegRow(s.decoder, out)) {
        s.live = false;
        return missingRow(s, out);
    }
    const int32_t r = s.row++;
    if (jpegWarnings(s.decoder) != warnings) s.damaged = true;
    // Rows past the iMCU rows decoded when the input ended come from no data.
    if (jpegInputEnded(s.decoder) && s.lastRow == INT32_MAX && !jpegMultiScan(s.decoder)) {
        const int32_t band = jpegRowsPerBand(s.decoder);
        s.lastRow = (r / band + 2) * band;
    }
    return s.damaged ? RowOutcome::Partial : RowOutcome::Data;
}

void JpegCodec::finish(State &s, SrcServices *) {
    jpegEnd(s.decoder);
    jpegClose(s.decoder);
}

int32_t JpegCodec::codecWarnings(const State &s) { return jpegWarnings(s.decoder) + s.failedStreams; }

// Measured with the reference host: the decompressor, its tables and its
// per-stream buffers (an iMCU row of every component, the upsampler's and
// the colour converter's rows) stay under 40 KiB and an iMCU row of stored
// rows; multi-scan streams add their coefficients, which the page's first
// stream tells.
int64_t JpegCodec::bytesBeyondBlock(const CodecSetup &setup) {
    const bool ycbcr = setup.page.photometric == Photometric::YCbCr;
    const int64_t bandRows = int64_t(DCTSIZE) * (ycbcr ? setup.page.subsampling[1] : 1);
    return 40 * 1024 + bandRows * setup.rowBytes + setup.page.jpegBufferBytes;
}

bool JpegCodec::checkPage(PageDescription &page, Segment first, FileReader &file, SrcServices *services,
                          uint8_t *scratch, int32_t scratchBytes) {
    auto refuse = [&page](int32_t refusal, int32_t value) {
        page.refusal = refusal;
        page.refusalValue = value;
        return false;
    };
    auto *d = static_cast<JpegDecoder *>(services->allocate(services, jpegDecoderBytes()));
    if (d == nullptr) return refuse(SRC_REFUSAL_MEMORY, 0);
    if (!jpegOpen(d, services)) {
        services->release(services, d);
        return refuse(SRC_REFUSAL_MEMORY, 0);
    }
    const int32_t half = scratchBytes / 2;
    if (page.jpegTablesBytes > 0) {
        FileInput t{&file, page.jpegTablesAt, page.jpegTablesBytes, scratch, half};
        jpegReadTables(d, JpegInput{fileBytes, &t});
    }
    FileInput f{&file, first.offset, first.byteCount, scratch + half, half};
    // The first stream's luma sampling is the page's, whatever its
    // YCbCrSubSampling entry says (as libtiff corrects the entry from it).
    JpegForm form = formOf(page, page.tiled ? page.tileWidth : page.width);
    form.rows = page.rowsPerStrip;
    if (form.colour == JpegColour::YCbCrToRgb) form.sampling[0] = form.sampling[1] = 0;
    int32_t colourForm = 0, sampling[2] = {1, 1};
    int64_t coefficientBytes = 0;
    const JpegStart start = jpegCheck(d, JpegInput{fileBytes, &f}, form, colourForm, sampling, coefficientBytes);
    const bool refused = jpegRefused(d);
    jpegClose(d);
    services->release(services, d);
    if (refused) return refuse(SRC_REFUSAL_MEMORY, 0);
    switch (start.how) {
    case JpegBegun::Ok:
        if (page.colourForm == SRC_COLOUR_CMYK && colourForm == SRC_COLOUR_YCCK) page.colourForm = colourForm;
        page.jpegBufferBytes = uint32_t(coefficientBytes);
        if (form.colour == JpegColour::YCbCrToRgb) page.subsampling[0] = sampling[0], page.subsampling[1] = sampling[1];
        return true;
    case JpegBegun::Damaged: return true; // its rows are reported missing
    case JpegBegun::NotJpeg: return refuse(SRC_REFUSAL_JPEG_STREAM, SRC_JPEG_NO_FRAME);
    case JpegBegun::Precision: return refuse(SRC_REFUSAL_JPEG_PRECISION, start.value);
    case JpegBegun::Process: return refuse(SRC_REFUSAL_JPEG_PROCESS, start.value);
    case JpegBegun::Mismatch: return refuse(SRC_REFUSAL_JPEG_STREAM, start.value);
    case JpegBegun::Buffer: return refuse(SRC_REFUSAL_JPEG_BUFFER, start.value);
    }
    return true;
}

} // namespace tifsrc
