// Old-style JPEG rows (TIFF compression 6).  The stream libjpeg reads is put
// together by one input, in stages: the prefix (the interchange stream's
// header read from the file, a restart interval made for it, or a whole
// header made from the table entries), then the segment's bytes through the
// strip window; a stream that runs over every strip steps the window from
// strip to strip itself and puts a restart marker between two strips unless
// the first already ends with one, so that each strip is a restart interval
// (as libtiff reads such pages).  Restart markers of any number are taken.
#include "codecs/old_jpeg.h"

#include <climits>
#include <cstring>
#include <new>

#include "codecs/jpeg.h"
#include "codecs/old_jpeg_header.h"

namespace tifsrc {
namespace {

inline constexpr int32_t kFileBufferBytes = 4096;
inline constexpr int32_t kQuantBytes = 64;
inline constexpr int32_t kHuffmanBytes = 16 + kOldJpegMaxHuffmanValues;
// The table entries' bytes: four quantisation tables and four Huffman tables of each class.
inline constexpr int32_t kTableBytes = 4 * kQuantBytes + 8 * kHuffmanBytes;

// The stream's parts in the order libjpeg reads them: the interchange
// header from the file, the made prefix, the data (with restart markers
// between strips), an end marker when the data has none.
enum class Stage : uint8_t { File, Made, Data, Restart, Eoi, End };

inline constexpr uint8_t kEoi[2] = {0xFF, 0xD9};

// A range of the file read through a buffer.
struct FileRange {
    FileReader *file = nullptr;
    uint32_t at = 0, left = 0;
    uint8_t *buffer = nullptr;
    int32_t size = 0;

    int32_t next(const uint8_t **bytes) {
        const int32_t n = left < uint32_t(size) ? int32_t(left) : size;
        const int32_t got = n > 0 && file->seek(at) ? file->read(buffer, n) : 0;
        at += uint32_t(got);
        left = got < n ? 0 : left - uint32_t(got);
        *bytes = buffer;
        return got;
    }
};

// The stream as libjpeg reads it: the prefix, then the data, from the
// window (stepping over the strips when the stream runs over them) or, at
// set-up and page selection, from the first segment in the file.
struct Chain {
    Stage stage = Stage::End;
    const uint8_t *made = nullptr; // the made prefix
    int32_t madeSize = 0;
    FileRange header;              // the interchange stream's header
    FileRange first;               // the data from the file, when window is null
    StripWindow *window = nullptr;
    StripTable *strips = nullptr;  // the strips a continuing stream steps over
    int32_t segment = 0, segments = 1;
    uint32_t at = 0;               // where the strip begun stands
    int32_t disordered = 0;        // strips that stand before the one they follow
    uint8_t tail[2] = {};          // the last two bytes of the data so far
    uint8_t marker[2] = {0xFF, 0xD0};
};

inline bool isRestart(const uint8_t *b) { return b[0] == 0xFF && b[1] >= 0xD0 && b[1] <= 0xD7; }
inline bool isEnd(const uint8_t *b) { return b[0] == kEoi[0] && b[1] == kEoi[1]; }

void noteTail(Chain &c, const uint8_t *bytes, int32_t n) {
    if (n >= 2) {
        c.tail[0] = bytes[n - 2];
        c.tail[1] = bytes[n - 1];
    } else {
        c.tail[0] = c.tail[1];
        c.tail[1] = bytes[0];
    }
}

// The next strip of a continuing stream; false at its last.
bool stepStrip(Chain &c) {
    if (c.window == nullptr || c.strips == nullptr || c.segment + 1 >= c.segments) return false;
    const Segment next = c.strips->get(*c.window->file, ++c.segment);
    // Read in the listed order (as libtiff reads them); one out of the
    // file's order is counted, as its rows are likely misplaced.
    if (next.offset < c.at) ++c.disordered;
    c.at = next.offset;
    c.window->begin(next, false);
    return true;
}

int32_t dataBytes(Chain &c, const uint8_t **bytes) {
    if (c.window == nullptr) return c.first.next(bytes);
    StripWindow &w = *c.window;
    if (w.held() == 0 && w.refill() == 0) return 0;
    const int32_t n = w.held();
    *bytes = w.read;
    w.consume(n);
    return n;
}

// Strips one call may step over that give no byte (empty ones after a
// strip that ends with its restart marker): past them the stream ends.
inline constexpr int32_t kStripsPerCall = 16;

// The data's next bytes; at a strip's end the next strip, a restart marker
// put before it where needed, or the stream's end (0: take the next stage).
int32_t nextData(Chain &c, const uint8_t **bytes, int32_t &steps) {
    if (const int32_t n = dataBytes(c, bytes)) {
        noteTail(c, *bytes, n);
        return n;
    }
    if (++steps > kStripsPerCall || !stepStrip(c)) c.stage = isEnd(c.tail) ? Stage::End : Stage::Eoi;
    else if (!isRestart(c.tail)) c.stage = Stage::Restart;
    return 0;
}

// A made part: `part` (2 bytes of `marker`, or the made prefix) is handed
// on and the chain moves to `next`.
int32_t handOn(Chain &c, const uint8_t *part, int32_t n, Stage next, const uint8_t **bytes) {
    c.stage = next;
    *bytes = part;
    return n;
}

int32_t chainBytes(void *context, const uint8_t **bytes) {
    Chain &c = *static_cast<Chain *>(context);
    int32_t steps = 0;
    for (;;) {
        switch (c.stage) {
        case Stage::File:
            if (const int32_t n = c.header.left > 0 ? c.header.next(bytes) : 0) return n;
            c.stage = Stage::Made;
            continue;
        case Stage::Made:
            if (c.madeSize > 0) return handOn(c, c.made, c.madeSize, Stage::Data, bytes);
            c.stage = Stage::Data;
            continue;
        case Stage::Data:
            if (const int32_t n = nextData(c, bytes, steps)) return n;
            continue;
        case Stage::Restart:
            c.tail[0] = c.marker[0];
            c.tail[1] = c.marker[1];
            return handOn(c, c.marker, 2, Stage::Data, bytes);
        case Stage::Eoi: return handOn(c, kEoi, 2, Stage::End, bytes);
        case Stage::End: return 0;
        }
    }
}

JpegInput inputOf(Chain &c) { return JpegInput{chainBytes, &c}; }

// The restart interval a continuing stream is given: JPEGRestartInterval,
// or the MCUs of one strip.
int32_t restartInterval(const PageDescription &page, int32_t components) {
    const OldJpegEntries &o = page.oldJpeg;
    if (o.restartInterval > 0) return o.restartInterval;
    if (!o.continuing || o.segments < 2) return 0;
    const int32_t h = components == 1 ? 1 : o.sampling[0], v = components == 1 ? 1 : o.sampling[1];
    if (h < 1 || v < 1) return 0;
    const int64_t width = o.columnWidth > 0 ? o.columnWidth : page.width;
    const int64_t across = (width + 8 * h - 1) / (8 * h);
    const int64_t down = (int64_t(o.stripRows) + 8 * v - 1) / (8 * v);
    return across * down > 0xFFFF ? 0 : int32_t(across * down);
}

// The table entries' bytes, read into `tables` (kTableBytes): each table's
// bytes as far as the file holds them (the header's checks judge them).
void readTables(const OldJpegEntries &o, FileReader &file, uint8_t *tables, OldJpegTables &t) {
    const uint8_t **to[3] = {t.q, t.dc, t.ac};
    int32_t *sizes[3] = {t.qBytes, t.dcBytes, t.acBytes};
    int32_t *counts[3] = {&t.qTables, &t.dcTables, &t.acTables};
    uint8_t *at = tables;
    for (int32_t k = 0; k < 3; ++k) {
        *counts[k] = o.tables[k] < 4 ? o.tables[k] : 4;
        for (int32_t i = 0; i < *counts[k]; ++i) {
            const int32_t want = k == 0 ? kQuantBytes : kHuffmanBytes;
            to[k][i] = at;
            sizes[k][i] = file.seek(o.tableAt[k][i]) ? file.read(at, want) : 0;
            at += want;
        }
    }
}

// Reads the table entries' bytes into `tables` (kTableBytes) and makes the
// stream header of a stream of width x height; its size, 0 with `fault`
// set when the entries make none.
int32_t makeTablesHeader(const PageDescription &page, FileReader &file, int32_t width, int32_t height,
                         uint8_t *tables, uint8_t *out, OldJpegTablesFault &fault) {
    const OldJpegEntries &o = page.oldJpeg;
    OldJpegTables t;
    t.width = width;
    t.height = height;
    t.components = page.storedSamples;
    t.sampling[0] = o.sampling[0];
    t.sampling[1] = o.sampling[1];
    t.restartInterval = restartInterval(page, t.components);
    t.process = o.process;
    readTables(o, file, tables, t);
    fault = oldJpegTablesFault(t);
    return fault == OldJpegTablesFault::None ? writeOldJpegHeader(t, out, kOldJpegHeaderMax) : 0;
}

// A restart interval segment for an interchange header that has none, and
// the header's scan header when it ends with one (read from the file).
int32_t makeRestart(const PageDescription &page, FileReader &file, uint8_t *out) {
    const OldJpegEntries &o = page.oldJpeg;
    const int32_t interval = o.headerRestart ? 0 : restartInterval(page, page.storedSamples);
    int32_t size = 0;
    if (interval > 0) {
        const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, uint8_t(interval >> 8), uint8_t(interval)};
        std::memcpy(out, dri, sizeof dri);
        size = int32_t(sizeof dri);
    }
    const int32_t scan = int32_t(o.scanHeaderBytes);
    if (scan > 0 && scan <= kOldJpegHeaderMax - size && file.readAt(o.scanHeaderAt, out + size, scan)) size += scan;
    return size;
}

// A stream's width: the tile's, the column's, or the page's.
int32_t streamWidth(const PageDescription &page, int32_t pixels) {
    return page.oldJpeg.columnWidth > 0 ? page.oldJpeg.columnWidth : pixels;
}

// A stream's height: the tile's (all of it, past the page's end too), or the page's.
int32_t streamHeight(const PageDescription &page) {
    return page.tiled && page.facts.segmentLength > 0 ? page.facts.segmentLength : page.height;
}

// What every stream of the page is to hold.
JpegForm formOf(const PageDescription &page, int32_t pixels) {
    JpegForm f;
    f.width = pixels;
    f.components = page.storedSamples;
    f.sampling[0] = f.sampling[1] = 0;
    // YCbCr pages: each pixel's YCbCr, for the page's YCbCr rules; RGB
    // pages: libjpeg's reading of the stream, made RGB (libtiff's).
    if (page.photometric == Photometric::Rgb) f.colour = JpegColour::AsGuessed;
    f.replicateChroma = true;
    f.anyRestart = true;
    return f;
}

// The prefix of the page's streams into `made` (kOldJpegHeaderMax bytes);
// the chain's header range set for the header form.
void setPrefix(Chain &c, const PageDescription &page, FileReader &file, int32_t width, int32_t height,
               uint8_t *tables, uint8_t *made, uint8_t *buffer, int32_t bufferBytes, OldJpegTablesFault &fault) {
    const OldJpegEntries &o = page.oldJpeg;
    fault = OldJpegTablesFault::None;
    c.made = made;
    c.madeSize = 0;
    c.header = FileRange{};
    if (o.form == SRC_OJPEG_TABLES) c.madeSize = makeTablesHeader(page, file, width, height, tables, made, fault);
    if (o.form != SRC_OJPEG_HEADER_ONLY) return;
    c.header = FileRange{&file, o.interchangeAt, o.headerBytes, buffer, bufferBytes};
    c.madeSize = makeRestart(page, file, made);
}

} // namespace

struct OldJpegState {
    JpegDecoder *decoder = nullptr; // in the block, after the state
    FileReader *file = nullptr;
    StripTable *strips = nullptr;
    const PageDescription *page = nullptr;
    JpegForm form{};
    Chain chain{};
    int32_t madeSize = 0;           // the prefix made at set-up
    uint32_t headerAt = 0, headerBytes = 0;
    uint32_t firstAt = 0;           // the page's first strip
    int32_t rowsPerSegment = 0;
    int32_t pageRowsLeft = 0;
    int32_t streamRows = 0;
    int32_t row = 0;
    int32_t lastRow = INT32_MAX;    // from this scanline on the input has ended: missing rows
    int32_t failedStreams = 0;
    int32_t rowBytes = 0;
    uint8_t fill = 0;
    bool pending = false;
    bool live = false;
    bool damaged = false;
    bool continuing = false;
    uint8_t *column = nullptr;      // a column's row, wider than the page's (from the services)
    SrcServices *services = nullptr;
    uint8_t made[kOldJpegHeaderMax];
    uint8_t tables[kTableBytes];
    uint8_t buffer[kFileBufferBytes];
};

namespace {

inline constexpr uint32_t kStateBytes = (sizeof(OldJpegState) + 15) & ~uint32_t(15);

// The chain for a stream of the page, from its made prefix.
void resetChain(OldJpegState &s, Chain &c) {
    c.stage = Stage::File;
    c.made = s.made;
    c.madeSize = s.madeSize;
    c.header = FileRange{s.file, s.headerAt, s.headerBytes, s.buffer, kFileBufferBytes};
    c.segment = 0;
    c.at = s.firstAt;
    c.tail[0] = c.tail[1] = 0;
}

// When the page image starts: every block the page's stream takes, made
// from its first stream (or one of its form), then no block more.
bool prepare(OldJpegState &s, const CodecSetup &setup) {
    if (s.file == nullptr) return true;
    Chain c;
    resetChain(s, c);
    c.first = FileRange{s.file, setup.first.offset, setup.first.byteCount, s.buffer, kFileBufferBytes};
    JpegForm form = s.form;
    form.rows = 1;
    JpegForm fallback = form;
    fallback.sampling[0] = s.form.components == 1 ? 1 : s.page->oldJpeg.sampling[0];
    fallback.sampling[1] = s.form.components == 1 ? 1 : s.page->oldJpeg.sampling[1];
    return jpegPrepareFrozen(s.decoder, inputOf(c), form, fallback);
}

void beginStream(OldJpegState &s) {
    s.pending = false;
    s.row = 0;
    s.lastRow = INT32_MAX;
    resetChain(s, s.chain);
    JpegForm form = s.form;
    form.rows = s.streamRows;
    const int32_t warnings = jpegWarnings(s.decoder);
    s.live = jpegBegin(s.decoder, inputOf(s.chain), form).how == JpegBegun::Ok;
    if (!s.live) {
        ++s.failedStreams;
        return;
    }
    s.damaged = jpegWarnings(s.decoder) != warnings;
    if (!jpegInputEnded(s.decoder)) return;
    if (jpegMultiScan(s.decoder)) s.damaged = true;
    else s.lastRow = 0;
}

void releaseColumn(OldJpegState &s) {
    if (s.column != nullptr) s.services->release(s.services, s.column);
    s.column = nullptr;
}

// The next scanline into out; a column's, wider than the page, through
// its own row and cut to the page's.
bool nextScanline(OldJpegState &s, uint8_t *out) {
    if (s.column == nullptr) return jpegRow(s.decoder, out);
    if (!jpegRow(s.decoder, s.column)) return false;
    std::memcpy(out, s.column, size_t(s.rowBytes));
    return true;
}

RowOutcome missingRow(const OldJpegState &s, uint8_t *out) {
    std::memset(out, s.fill, size_t(s.rowBytes));
    return RowOutcome::Missing;
}

} // namespace

uint32_t OldJpegCodec::blockBytes(const CodecSetup &) { return kStateBytes + jpegDecoderBytes(); }

bool OldJpegCodec::setUp(State &s, const CodecSetup &setup) {
    new (&s) OldJpegState{};
    const PageDescription &page = setup.page;
    s.decoder = reinterpret_cast<JpegDecoder *>(reinterpret_cast<uint8_t *>(&s) + kStateBytes);
    s.page = &page;
    s.file = setup.file;
    s.strips = setup.strips;
    s.form = formOf(page, streamWidth(page, setup.pixels));
    s.continuing = page.oldJpeg.continuing;
    s.firstAt = setup.first.offset;
    s.rowsPerSegment = page.rowsPerStrip;
    s.pageRowsLeft = page.height;
    s.rowBytes = setup.rowBytes;
    s.fill = setup.fill;
    if (s.file != nullptr) {
        OldJpegTablesFault fault;
        const int32_t height = streamHeight(page);
        setPrefix(s.chain, page, *s.file, s.form.width, height, s.tables, s.made, s.buffer, kFileBufferBytes, fault);
        s.madeSize = s.chain.madeSize;
        s.headerAt = s.chain.header.at;
        s.headerBytes = s.chain.header.left;
    }
    if (setup.services == nullptr) return false;
    s.services = setup.services;
    const int64_t columnBytes = int64_t(s.form.width) * s.form.components;
    if (s.form.width > setup.pixels) {
        s.column = static_cast<uint8_t *>(setup.services->allocate(setup.services, uint32_t(columnBytes)));
        if (s.column == nullptr) return false;
    }
    if (jpegOpen(s.decoder, setup.services)) {
        if (prepare(s, setup)) return true;
        jpegClose(s.decoder);
    }
    releaseColumn(s);
    return false;
}

void OldJpegCodec::startSegment(State &s, StripWindow &window) {
    if (s.live) jpegEnd(s.decoder);
    s.live = false;
    s.pending = true;
    s.file = window.file;
    s.chain.window = &window;
    s.chain.strips = s.continuing ? s.strips : nullptr;
    s.chain.segments = s.continuing ? s.page->oldJpeg.segments : 1;
    s.streamRows = s.pageRowsLeft < s.rowsPerSegment ? s.pageRowsLeft : s.rowsPerSegment;
}

// Bound: the segment's first row call reads the stream's header (the
// prefix and kJpegHeaderBytes at most); every row call then asks libjpeg
// for one scanline, within the row budget of input (jpeg.h).  A continuing
// stream's step to the next strip is one window's begin within that input.
RowOutcome OldJpegCodec::row(State &s, StripWindow &, uint8_t *out) {
    --s.pageRowsLeft;
    if (s.pending) [[unlikely]] beginStream(s);
    if (!s.live || s.row >= s.lastRow) return missingRow(s, out);
    const int32_t warnings = jpegWarnings(s.decoder) + s.chain.disordered;
    if (!nextScanline(s, out)) {
        s.live = false;
        return missingRow(s, out);
    }
    const int32_t r = s.row++;
    // libjpeg's warnings, and a strip out of the file's order, make the
    // stream's rows from here on partial.
    if (jpegWarnings(s.decoder) + s.chain.disordered != warnings) s.damaged = true;
    if (jpegInputEnded(s.decoder) && s.lastRow == INT32_MAX && !jpegMultiScan(s.decoder)) {
        const int32_t band = jpegRowsPerBand(s.decoder);
        s.lastRow = (r / band + 2) * band;
    }
    return s.damaged ? RowOutcome::Partial : RowOutcome::Data;
}

void OldJpegCodec::finish(State &s, SrcServices *) {
    jpegEnd(s.decoder);
    jpegClose(s.decoder);
    releaseColumn(s);
}

int32_t OldJpegCodec::codecWarnings(const State &s) {
    return jpegWarnings(s.decoder) + s.failedStreams + s.chain.disordered;
}

// As the JPEG codec's (jpeg.cpp): the decompressor, its tables and an iMCU
// row of every component, the upsampler's rows.
int64_t OldJpegCodec::bytesBeyondBlock(const CodecSetup &setup) {
    const int64_t bandRows = int64_t(8) * (setup.page.storedSamples == 1 ? 1 : setup.page.oldJpeg.sampling[1]);
    const int64_t column = int64_t(setup.page.oldJpeg.columnWidth) * setup.page.storedSamples;
    return 40 * 1024 + 2 * bandRows * setup.rowBytes + column;
}

bool OldJpegCodec::checkPage(PageDescription &page, Segment first, FileReader &file, SrcServices *services,
                             uint8_t *scratch, int32_t scratchBytes) {
    auto refuse = [&page](int32_t refusal, int32_t value) {
        page.refusal = refusal;
        page.refusalValue = value;
        return false;
    };
    // The scratch: the tables' bytes, the made prefix, then two file buffers.
    uint8_t *tables = scratch, *made = scratch + kTableBytes;
    uint8_t *buffers = made + kOldJpegHeaderMax;
    const int32_t half = (scratchBytes - kTableBytes - kOldJpegHeaderMax) / 2;
    const int32_t width = streamWidth(page, page.tiled ? page.tileWidth : page.width);
    const int32_t height = streamHeight(page);
    Chain c;
    OldJpegTablesFault fault;
    setPrefix(c, page, file, width, height, tables, made, buffers, half, fault);
    if (fault != OldJpegTablesFault::None) return refuse(SRC_REFUSAL_OLD_JPEG, SRC_OJPEG_TABLES);
    c.stage = Stage::File;
    c.first = FileRange{&file, first.offset, first.byteCount, buffers + half, half};
    auto *d = static_cast<JpegDecoder *>(services->allocate(services, jpegDecoderBytes()));
    if (d == nullptr) return refuse(SRC_REFUSAL_MEMORY, 0);
    if (!jpegOpen(d, services)) {
        services->release(services, d);
        return refuse(SRC_REFUSAL_MEMORY, 0);
    }
    JpegForm form = formOf(page, width);
    form.rows = page.oldJpeg.continuing ? page.height : page.rowsPerStrip;
    int32_t colourForm = 0, sampling[2] = {1, 1};
    int64_t coefficientBytes = 0;
    const JpegStart start = jpegCheck(d, inputOf(c), form, colourForm, sampling, coefficientBytes);
    const bool refused = jpegRefused(d);
    jpegClose(d);
    services->release(services, d);
    if (refused) return refuse(SRC_REFUSAL_MEMORY, 0);
    switch (start.how) {
    case JpegBegun::Ok:
        if (page.storedSamples > 1) page.oldJpeg.sampling[0] = sampling[0], page.oldJpeg.sampling[1] = sampling[1];
        page.jpegBufferBytes = uint32_t(coefficientBytes);
        return true;
    case JpegBegun::Damaged: return true; // its rows are reported missing
    case JpegBegun::NotJpeg: return refuse(SRC_REFUSAL_OLD_JPEG, page.oldJpeg.form);
    case JpegBegun::Precision: return refuse(SRC_REFUSAL_JPEG_PRECISION, start.value);
    case JpegBegun::Process: return refuse(SRC_REFUSAL_JPEG_PROCESS, start.value);
    case JpegBegun::Mismatch: return refuse(SRC_REFUSAL_JPEG_STREAM, start.value);
    case JpegBegun::Buffer: return refuse(SRC_REFUSAL_JPEG_BUFFER, start.value);
    }
    return true;
}

} // namespace tifsrc
