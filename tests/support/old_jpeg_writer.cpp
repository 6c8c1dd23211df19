/*
 * Builds TIFF files whose image data is old-style JPEG, in many valid and damaged arrangements,
 * and keeps the source pixels beside them. make draws a picture or takes the caller's, layOut
 * compresses it with libjpeg and decides which bytes become strips, tiles, a stream behind entry
 * 513 or loose tables, and build turns that Layout into blobs and a directory. The cutting relies
 * on takeApart, which finds the tables, scan and restart markers of a finished stream; a stream
 * can be split at a restart marker because decoding starts afresh there. Damage is applied partly
 * in layOut and partly while the directory is written.
 */
#include "old_jpeg_writer.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "tiff_builder.h"

namespace ojpeg {

namespace {

using fixture::LONG;
using fixture::SHORT;

constexpr uint64_t kPastTheEnd = 0x00FFFFF0; // an offset no fixture reaches

// A linear congruential step modulo 2^32. The low eight bits are dropped because in such a
// generator they repeat after short periods, so the result has 24 bits.
uint32_t nextRandom(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

int samplesOf(Colour c) { return c == Colour::Grey ? 1 : 3; }
// A grey scan has one component, whose MCU is a single 8x8 block whatever the sampling factors
// say. With colour, the first component's factors set the size: 2 across gives 16 pixels.
int mcuWidth(const Options &o) { return o.colour == Colour::Grey ? 8 : 8 * o.across; }
int mcuHeight(const Options &o) { return o.colour == Colour::Grey ? 8 : 8 * o.down; }
// Rounds up, as a partly covered MCU is still coded: 150 pixels at 16 per MCU give (150 + 15) / 16
// = 10.
int mcusAcross(const Options &o, int width) { return (width + mcuWidth(o) - 1) / mcuWidth(o); }
bool tiled(Form f) { return f == Form::TileStreams || f == Form::TablesTiles || f == Form::HeaderTiles; }
// The forms for which layOut fills Layout::interchange, and whose directory therefore gets 513 and
// 514.
bool hasInterchange(Form f) {
    return f == Form::Interchange || f == Form::InterchangeStrip || f == Form::InterchangeStrips ||
           f == Form::HeaderStrips || f == Form::HeaderTiles;
}
bool tablesForm(Form f) { return f == Form::Tables || f == Form::TablesTiles; }

// JPEG stores its 16-bit numbers high byte first. Both s[at] and s[at + 1] must exist.
uint16_t be16(const std::vector<uint8_t> &s, size_t at) { return uint16_t(s[at] << 8 | s[at + 1]); }

// ---- Taking a stream apart -------------------------------------------------

void readQuant(StreamParts &p, const std::vector<uint8_t> &s, size_t at, size_t end) {
    // One segment may carry several tables, each an id byte and 64 values in 8 bits, so two tables
    // make a body of 130 bytes.
    while (at + 65 <= end) {
        const int id = s[at] & 15;
        // The table's id is its index in p.q; an id that was skipped leaves an empty entry, which
        // keeps the later lookups by id right.
        if (p.q.size() <= size_t(id)) p.q.resize(size_t(id) + 1);
        p.q[size_t(id)].assign(s.begin() + long(at) + 1, s.begin() + long(at) + 65);
        at += 65;
    }
}

void readHuffman(StreamParts &p, const std::vector<uint8_t> &s, size_t at, size_t end) {
    // Each table is a class and id byte, 16 counts of codes by length, then as many values as the
    // counts add up to.
    while (at + 17 <= end) {
        const int id = s[at] & 15;
        auto &tables = (s[at] >> 4) == 0 ? p.dc : p.ac;
        size_t values = 0;
        for (int i = 1; i <= 16; ++i) values += s[at + size_t(i)];
        if (tables.size() <= size_t(id)) tables.resize(size_t(id) + 1);
        // Keeps the counts and values but drops the id byte, which is the shape addTables writes
        // out. A table with 12 values is stored as 28 bytes and moves `at` on by 29.
        tables[size_t(id)].assign(s.begin() + long(at) + 1, s.begin() + long(at + 17 + values));
        at += 17 + values;
    }
}

// `at` is the sample precision byte that opens the frame's body. Each component then takes three
// bytes from at + 6: its id, its sampling factors and its quantization table. Only the first
// component's factors are kept, since encode varies no others.
void readFrame(StreamParts &p, const std::vector<uint8_t> &s, size_t at) {
    p.height = be16(s, at + 1);
    p.width = be16(s, at + 3);
    p.components = s[at + 5];
    p.across = s[at + 7] >> 4;
    p.down = s[at + 7] & 15;
    for (int c = 0; c < p.components; ++c) p.qOf.push_back(s[at + 8 + 3 * size_t(c)]);
}

// `at` is the component count, followed by an id and a table byte for each component. The high
// nibble of the table byte selects the DC table, the low one the AC table.
void readScanHeader(StreamParts &p, const std::vector<uint8_t> &s, size_t at) {
    const int n = s[at];
    for (int c = 0; c < n; ++c) {
        p.dcOf.push_back(s[at + 2 + 2 * size_t(c)] >> 4);
        p.acOf.push_back(s[at + 2 + 2 * size_t(c)] & 15);
    }
}

// The entropy-coded data from p.scanData: its restart markers and its end.
void readScan(StreamParts &p, const std::vector<uint8_t> &s) {
    size_t i = p.scanData;
    for (; i + 1 < s.size(); ++i) {
        // Within the coded data FF 00 stands for a plain FF byte and FF FF is fill, so neither is
        // a marker.
        if (s[i] != 0xFF || s[i + 1] == 0 || s[i + 1] == 0xFF) continue;
        // D0 to D7 are the restart markers, which belong to the scan; another marker ends it and
        // leaves i on its FF byte, so scanEnd excludes that marker.
        if (s[i + 1] < 0xD0 || s[i + 1] > 0xD7) break;
        p.restarts.push_back(i);
    }
    p.scanEnd = std::min(i, s.size());
}

} // namespace

// Walks the marker segments up to the first scan and collects what the layouts need. The result's
// `ok` stays false if the stream does not open with FF D8, a segment runs past the end, or no
// frame with components came before the scan.
StreamParts takeApart(const std::vector<uint8_t> &s) {
    StreamParts p;
    if (s.size() < 4 || be16(s, 0) != 0xFFD8) return p;
    size_t at = 2;
    while (at + 4 <= s.size() && s[at] == 0xFF) {
        const int marker = s[at + 1];
        // The length field counts its own two bytes but not the marker's. A segment at 2 with
        // length 67 has its body at 6 and ends at 71, where the next marker starts.
        const size_t length = be16(s, at + 2), body = at + 4, end = at + 2 + length;
        if (end > s.size()) return p;
        if (marker == 0xDB) readQuant(p, s, body, end);
        if (marker == 0xC4) readHuffman(p, s, body, end);
        // Only a baseline frame is read, the kind encode asks libjpeg for.
        if (marker == 0xC0) readFrame(p, s, body);
        if (marker == 0xDD) p.restartInterval = be16(s, body);
        if (marker == 0xDA) {
            readScanHeader(p, s, body);
            // scanHeader is the FF of the scan's own marker, while scanData is the first coded
            // byte after its header. Forms that keep the scan header cut at the first, those that
            // leave it out at the second.
            p.scanHeader = at;
            p.scanData = end;
            readScan(p, s);
            p.ok = p.components > 0;
            return p;
        }
        at = end;
    }
    return p;
}

// The same size, samples and seed give the same pixels, as one random number is drawn for each
// sample in row order. Samples are interleaved, with no padding between rows.
std::vector<uint8_t> picture(int width, int height, int samples, uint32_t seed) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * size_t(samples));
    uint32_t random = seed * 7919u + uint32_t(width);
    size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c) {
                // Each channel gets its own slope: at x = 60, y = 0 the three channels start from
                // 40, 60 and 80.
                const uint32_t smooth = (uint32_t(x) * uint32_t(c + 2) + uint32_t(y) * uint32_t(3 - c % 3)) / 3;
                // Blocks of 37 by 23 pixels do not line up with the 8-pixel JPEG grid. Every block
                // whose column and row numbers add up to a multiple of 4 is raised by 90.
                const bool edge = ((x / 37) + (y / 23)) % 4 == 0;
                // The sum wraps at 256, which adds further sharp edges, and the last term is noise
                // from 0 to 11.
                out[i++] = uint8_t(smooth + (edge ? 90 : 0) + nextRandom(random) % 12);
            }
    return out;
}

// Compresses interleaved pixels to one complete JPEG stream. Colour::Rgb and Colour::YCbCr give
// the same bytes: both feed RGB in, which libjpeg converts to YCbCr by default, and they differ
// only in what addDescription writes. A libjpeg error ends the program, as the standard error
// handler exits.
std::vector<uint8_t> encode(const std::vector<uint8_t> &pixels, int width, int height, Colour colour, int across,
                            int down, int quality, int restartMcus, bool oneTableSet) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    // With a null buffer and size 0, jpeg_mem_dest allocates and grows the memory itself, and the
    // caller must free it.
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = samplesOf(colour);
    c.in_color_space = colour == Colour::Grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space to be set already. It resets sampling, table numbers and the restart
    // interval, so the changes to those have to follow it.
    jpeg_set_defaults(&c);
    // TRUE limits the quantization values to 255, which keeps the tables at 8 bits, as readQuant
    // expects, and the stream baseline.
    jpeg_set_quality(&c, quality, TRUE);
    if (colour != Colour::Grey) {
        // The other two components stay at their default of 1 by 1, so these factors are also the
        // chroma subsampling.
        c.comp_info[0].h_samp_factor = across;
        c.comp_info[0].v_samp_factor = down;
    }
    // By default the second and third components use table 1. With all of them on table 0 libjpeg
    // writes just one table of each kind, so a single listed entry can serve every component.
    if (oneTableSet)
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].quant_tbl_no = c.comp_info[i].dc_tbl_no = c.comp_info[i].ac_tbl_no = 0;
    // Counted in MCUs; 0 writes no restart markers.
    c.restart_interval = unsigned(restartMcus);
    jpeg_start_compress(&c, TRUE);
    const size_t rowBytes = size_t(width) * size_t(samplesOf(colour));
    while (c.next_scanline < c.image_height) {
        // libjpeg's row type is not const, though the compressor only reads the rows.
        JSAMPROW row = const_cast<JSAMPLE *>(pixels.data() + size_t(c.next_scanline) * rowBytes);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // buffer and size hold their final values only after jpeg_finish_compress. The copy is made
    // before the buffer is released, which jpeg_destroy_compress does not do.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

namespace {

// ---- Pieces of the picture -------------------------------------------------

struct Piece {
    int x = 0, y = 0, width = 0, height = 0;
};

// The pixels of a piece; past the picture's edge its last column and row repeated.
std::vector<uint8_t> cut(const Fixture &f, const Piece &p) {
    std::vector<uint8_t> out;
    const int n = f.samples;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // For a tile 64 wide at x = 128 in a picture 150 wide, tile columns 22 to 63 all
            // repeat picture column 149.
            const int sx = std::min(p.x + x, f.width - 1), sy = std::min(p.y + y, f.height - 1);
            const size_t at = (size_t(sy) * size_t(f.width) + size_t(sx)) * size_t(n);
            out.insert(out.end(), f.picture.begin() + long(at), f.picture.begin() + long(at) + n);
        }
    return out;
}

// Segments in file order: tiles row by row from the left, strips from the top. Tiles keep their
// full size over the picture's edge, but the last strip is shortened: 112 rows in strips of 48
// give 48, 48 and 16. The step sizes must be above zero or the loops would not end.
std::vector<Piece> pieces(const Options &o) {
    std::vector<Piece> out;
    if (tiled(o.form)) {
        for (int y = 0; y < o.height; y += o.tileLength)
            for (int x = 0; x < o.width; x += o.tileWidth) out.push_back({x, y, o.tileWidth, o.tileLength});
        return out;
    }
    for (int y = 0; y < o.height; y += o.rowsPerStrip)
        out.push_back({0, y, o.width, std::min(o.rowsPerStrip, o.height - y)});
    return out;
}

std::vector<uint8_t> encodePiece(const Fixture &f, const Options &o, const Piece &p, int restartMcus) {
    return encode(cut(f, p), p.width, p.height, o.colour, o.across, o.down, o.quality, restartMcus, o.oneTableSet);
}

using Bytes = std::vector<uint8_t>;
// Copies the half-open range from `from` up to but not including `to`; both must lie within s.
Bytes slice(const Bytes &s, size_t from, size_t to) { return Bytes(s.begin() + long(from), s.begin() + long(to)); }

// ---- The file ----------------------------------------------------------------

// What a form puts in the file: the segments (strips or tiles), a stream
// or header behind 513, and the tables of the tables forms.
struct Layout {
    // Bytes that each become a blob of their own. A form fills either this or inInterchange, or
    // neither when it has no strip entries.
    std::vector<Bytes> segments;
    std::vector<std::pair<size_t, size_t>> inInterchange; // segments as ranges of the 513 bytes instead
    Bytes interchange;
    bool interchangeOnly = false; // no strip entries
    // Set for the tables forms only, as is restartInterval, which becomes entry 515.
    StreamParts tables;
    int restartInterval = 0;
};

// The restart interval in MCUs, one whole strip unless the options ask for another. The strip's
// rows must be a multiple of the MCU height, as the division drops a remainder: 48 rows of 16 at
// 10 MCUs across give 30.
int stripRestart(const Options &o) {
    const int perStrip = o.rowsPerStrip / mcuHeight(o) * mcusAcross(o, o.width);
    return o.restartMcus > 0 ? o.restartMcus : perStrip;
}

// One stream of the page, a restart marker after each strip's MCUs: each
// strip's range runs from its first entropy-coded byte (the first strip's
// from `begin`) to the marker that ends its interval, that marker left out
// unless `markers`; the last runs to `end`.
std::vector<std::pair<size_t, size_t>> intervalRanges(const StreamParts &p, const Options &o, size_t begin, size_t end,
                                                      bool markers) {
    const int perStrip = o.rowsPerStrip / mcuHeight(o) * mcusAcross(o, o.width);
    // The interval must divide the strip's MCUs evenly, or markers would not fall on strip
    // boundaries: 30 MCUs at an interval of 5 give 6. It may not exceed the strip either, since a
    // result of 0 would keep the loop below from advancing.
    const size_t intervalsPerStrip = size_t(perStrip / stripRestart(o));
    std::vector<std::pair<size_t, size_t>> out;
    size_t from = begin;
    // k counts finished intervals, so restarts[k - 1] is the marker at a strip's end. With one
    // interval per strip, begin 600, markers at 900 and 1700 and `markers` false, the ranges are
    // 600 to 900, 902 to 1700 and 1702 to end.
    for (size_t k = intervalsPerStrip; k <= p.restarts.size(); k += intervalsPerStrip) {
        out.push_back({from, p.restarts[k - 1] + (markers ? 2 : 0)});
        from = p.restarts[k - 1] + 2;
    }
    // No restart marker follows the last interval of a scan, so the last strip is added here.
    out.push_back({from, end});
    return out;
}

// The segments of a stream as separate pieces.
std::vector<Bytes> slices(const Bytes &s, const std::vector<std::pair<size_t, size_t>> &ranges) {
    std::vector<Bytes> out;
    for (const auto &r : ranges) out.push_back(slice(s, r.first, r.second));
    return out;
}

// The bytes before the scan without the segments of one marker.
Bytes without(const Bytes &header, int marker) {
    // The opening marker has no length field and is copied on its own. All that follows in the
    // header must be segments with a length, so it has to stop before the coded data.
    Bytes out(header.begin(), header.begin() + 2);
    for (size_t at = 2; at + 4 <= header.size();) {
        const size_t end = at + 2 + be16(header, at + 2);
        if (header[at + 1] != marker) out.insert(out.end(), header.begin() + long(at), header.begin() + long(end));
        at = end;
    }
    return out;
}

// Compresses f.picture as the form needs and fills the Layout for build. Returns false when the
// options cannot give the form, such as header tiles in more than one column.
bool layOut(Layout &l, const Fixture &f, const Options &o) {
    const Piece page{0, 0, o.width, o.height};
    switch (o.form) {
    case Form::Interchange:
    case Form::InterchangeStrip:
        l.interchange = encodePiece(f, o, page, 0);
        l.interchangeOnly = o.form == Form::Interchange;
        // The strip covers the same bytes as 513, which are stored once and addressed twice.
        if (!l.interchangeOnly) l.inInterchange.push_back({0, l.interchange.size()});
        return true;
    case Form::InterchangeStrips: {
        l.interchange = encodePiece(f, o, page, stripRestart(o));
        const StreamParts p = takeApart(l.interchange);
        // The strips leave out the header but join without gaps, restart markers included, and the
        // last one also takes the end marker.
        l.inInterchange = intervalRanges(p, o, p.scanData, l.interchange.size(), true);
        return true;
    }
    case Form::StripStreams:
    case Form::TileStreams:
        // Each piece becomes a full stream with its own header and tables.
        for (const Piece &p : pieces(o)) l.segments.push_back(encodePiece(f, o, p, 0));
        return true;
    case Form::StreamInStrips: {
        const Bytes s = encodePiece(f, o, page, stripRestart(o));
        // Starting at 0 puts the whole header into the first strip; the end marker goes into the
        // last. Markers between strips fall away, those inside a strip stay.
        l.segments = slices(s, intervalRanges(takeApart(s), o, 0, s.size(), false));
        return true;
    }
    case Form::HeaderStrips: {
        const Bytes s = encodePiece(f, o, page, stripRestart(o));
        const StreamParts p = takeApart(s);
        // Holds everything before the scan header except the restart interval segment. The scan
        // header itself opens the first strip.
        l.interchange = without(slice(s, 0, p.scanHeader), 0xDD);
        if (o.damage == Damage::TablesMissing) l.interchange = without(l.interchange, 0xC4);
        l.segments = slices(s, intervalRanges(p, o, p.scanHeader, s.size(), false));
        return true;
    }
    case Form::Tables: {
        const Bytes s = encodePiece(f, o, page, stripRestart(o));
        l.tables = takeApart(s);
        l.restartInterval = stripRestart(o);
        // These strips are bare coded data, with neither scan header nor end marker; what a
        // decoder needs beyond that goes into the directory's entries.
        l.segments = slices(s, intervalRanges(l.tables, o, l.tables.scanData, l.tables.scanEnd, false));
        return true;
    }
    case Form::HeaderTiles: {
        // One column of tiles laid out as HeaderStrips lays out strips: the
        // column one stream, a tile for each restart interval.
        if (o.tileWidth < o.width) return false;
        // A copy that describes the tile column as if its tiles were strips, so that stripRestart
        // and intervalRanges work out one interval for each tile.
        Options column = o;
        column.width = o.tileWidth;
        column.rowsPerStrip = o.tileLength;
        column.restartMcus = 0;
        // The last tile must be complete, so the rows are rounded up: 112 rows in tiles of 48 give
        // 144, and cut fills the extra 32 with the last picture row.
        const int rows = (o.height + o.tileLength - 1) / o.tileLength * o.tileLength;
        const Bytes s = encodePiece(f, column, Piece{0, 0, o.tileWidth, rows}, stripRestart(column));
        const StreamParts p = takeApart(s);
        l.interchange = without(slice(s, 0, p.scanHeader), 0xDD);
        if (o.damage == Damage::TablesMissing) l.interchange = without(l.interchange, 0xC4);
        l.segments = slices(s, intervalRanges(p, column, p.scanHeader, s.size(), false));
        return true;
    }
    case Form::TablesTiles:
        for (const Piece &p : pieces(o)) {
            const Bytes s = encodePiece(f, o, p, o.restartMcus);
            const StreamParts parts = takeApart(s);
            // The first tile's tables serve for all: the quality is the same throughout, and
            // libjpeg's default Huffman tables do not depend on the pixels.
            if (l.segments.empty()) l.tables = parts;
            l.segments.push_back(slice(s, parts.scanData, parts.scanEnd));
        }
        l.restartInterval = o.restartMcus;
        return true;
    }
    return false;
}

void addDescription(fixture::Directory &d, const Options &o) {
    const uint16_t n = uint16_t(samplesOf(o.colour));
    d.add(256, SHORT, {uint64_t(o.width)}).add(257, SHORT, {uint64_t(o.height)});
    // The parentheses matter: this is n entries of 8, one for each sample, where braces would give
    // the two values n and 8.
    d.add(258, SHORT, std::vector<uint64_t>(n, 8)).add(259, SHORT, {6});
    d.add(262, SHORT, {uint64_t(o.colour == Colour::Grey ? 1 : o.colour == Colour::Rgb ? 2 : 6)});
    d.add(277, SHORT, {n}).add(284, SHORT, {1});
    // An Rgb file with subsampled chroma thus has no entry that tells of the subsampling; only the
    // stream's frame header would.
    if (o.colour == Colour::YCbCr) d.add(530, SHORT, {uint64_t(o.across), uint64_t(o.down)});
}

// The segments' offsets and byte counts as entries.
void addSegments(fixture::Directory &d, const Options &o, std::vector<uint64_t> offsets, std::vector<uint64_t> counts) {
    // The first segment keeps its offset, so the damage starts at the second.
    if (o.damage == Damage::SegmentPastEnd && offsets.size() > 1) offsets[1] = kPastTheEnd;
    // Forms with a stream or header behind 513 have that length cut in build instead. In the
    // others the last segment keeps its bytes but claims half of them.
    if (o.damage == Damage::LengthCuts && !hasInterchange(o.form)) counts.back() /= 2;
    if (o.damage == Damage::StripsSwapped && offsets.size() > 1) {
        // Offsets and counts move together, so each segment stays whole and only the order is
        // wrong.
        std::swap(offsets[0], offsets[1]);
        std::swap(counts[0], counts[1]);
    }
    if (tiled(o.form)) {
        d.add(322, LONG, {uint64_t(o.tileWidth)}).add(323, LONG, {uint64_t(o.tileLength)});
        d.add(324, LONG, offsets).add(325, LONG, counts);
        return;
    }
    // InterchangeStrip has a single strip, which must cover every row whatever rowsPerStrip says.
    const int rows = o.form == Form::InterchangeStrip ? o.height : o.rowsPerStrip;
    d.add(273, LONG, offsets).add(278, SHORT, {uint64_t(rows)}).add(279, LONG, counts);
}

// The tables forms' entries: each component's table, Cb and Cr sharing theirs.
struct TableBlobs {
    std::vector<int> q, dc, ac; // a blob for each component
};

// An AC table whose counts announce more than 256 values, the bytes holding them all.
Bytes overfull(Bytes table) {
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += table[size_t(i)];
    // Brings the total to 265: a table with 162 values gets 103 more. They are all added to the
    // count of 16-bit codes, which must stay below 256 to fit its byte; libjpeg's default
    // luminance table has 125 there and reaches 228.
    const int more = 257 - sum + 8;
    table[15] = uint8_t(table[15] + more);
    table.insert(table.end(), size_t(more), 0);
    return table;
}

// Stores each table once and then lists a blob for every component, so components that share a
// table repeat its number. A tablesListed above 0 lists only that many leading components and must
// not exceed the number in the stream.
TableBlobs addTables(fixture::Tiff &tiff, const StreamParts &p, const Options &o) {
    const int listed = o.tablesListed;
    TableBlobs b;
    std::vector<int> qs, dcs, acs;
    for (const Bytes &t : p.q) qs.push_back(tiff.blob(t));
    for (const Bytes &t : p.dc) dcs.push_back(tiff.blob(t));
    for (const Bytes &t : p.ac) acs.push_back(tiff.blob(o.damage == Damage::HuffmanOverfull ? overfull(t) : t));
    for (int c = 0; c < (listed > 0 ? listed : p.components); ++c) {
        // takeApart indexes tables by id and the blobs are made in the same order, so an id picks
        // its blob directly.
        b.q.push_back(qs[size_t(p.qOf[size_t(c)])]);
        b.dc.push_back(dcs[size_t(p.dcOf[size_t(c)])]);
        b.ac.push_back(acs[size_t(p.acOf[size_t(c)])]);
    }
    return b;
}

std::vector<uint64_t> offsetsOf(const fixture::Tiff &tiff, const std::vector<int> &blobs) {
    std::vector<uint64_t> out;
    for (int b : blobs) out.push_back(tiff.blobOffset(b));
    return out;
}

// Builds the file of a laid-out form.
Bytes build(const Layout &l, const Options &o) {
    fixture::Tiff tiff(o.byteOrder);
    std::vector<int> segments;
    for (const Bytes &s : l.segments) segments.push_back(tiff.blob(s));
    // -1 marks a form without a 513 stream, and the entries below test for it.
    const int interchange = l.interchange.empty() ? -1 : tiff.blob(l.interchange);
    const bool tables = tablesForm(o.form);
    TableBlobs t;
    if (tables) t = addTables(tiff, l.tables, o);
    fixture::Directory &d = tiff.addDirectory();
    addDescription(d, o);
    std::vector<uint64_t> offsets = offsetsOf(tiff, segments), counts;
    for (const Bytes &s : l.segments) counts.push_back(s.size());
    for (const auto &r : l.inInterchange) {
        // Ranges count from the start of the interchange blob: with the blob at 1000, a range from
        // 600 to 900 becomes offset 1600 and count 300.
        offsets.push_back(tiff.blobOffset(interchange) + r.first);
        counts.push_back(r.second - r.first);
    }
    if (!l.interchangeOnly) addSegments(d, o, offsets, counts);
    if (l.interchangeOnly) d.add(278, LONG, {uint64_t(o.height)});
    if (interchange >= 0) {
        const uint64_t length = l.interchange.size();
        d.add(513, LONG, {o.damage == Damage::InterchangePastEnd ? kPastTheEnd : tiff.blobOffset(interchange)});
        // Only the stated length shrinks, 9000 to 6000 for example; the bytes all stay in the
        // file.
        d.add(514, LONG, {o.damage == Damage::LengthCuts ? length * 2 / 3 : length});
    }
    if (tables) {
        d.add(512, SHORT, {1}).add(515, SHORT, {uint64_t(l.restartInterval)});
        d.add(519, LONG, offsetsOf(tiff, t.q)).add(520, LONG, offsetsOf(tiff, t.dc));
        // Leaves out the AC tables alone; the quantization and DC entries remain.
        if (o.damage != Damage::TablesMissing) d.add(521, LONG, offsetsOf(tiff, t.ac));
    }
    // TIFF wants entries in ascending tag order, and they were added above in another.
    d.sortEntries();
    if (tables && o.damage == Damage::TableShort) {
        // The last component's AC table again, cut short by the end of the file.
        const Bytes &whole = l.tables.ac[size_t(l.tables.acOf.back())];
        // Taken after the other blobs and entries are in place, so that the half table is the last
        // thing in the file and its missing half would lie past the end.
        const uint32_t at = tiff.layoutEnd();
        tiff.blob(slice(whole, 0, whole.size() / 2), at);
        // Only the last offset changes, so the components before it still find a whole table.
        for (fixture::Entry &e : d.entries)
            if (e.tag == 521) e.values.back().number = at;
    }
    return tiff.build();
}

// Tells whether the form has the part that the damage would spoil. make leaves the file empty when
// it does not.
bool applies(const Options &o) {
    switch (o.damage) {
    case Damage::InterchangePastEnd: return hasInterchange(o.form);
    case Damage::TablesMissing:
        return tablesForm(o.form) || o.form == Form::HeaderStrips || o.form == Form::HeaderTiles;
    case Damage::TableShort:
    case Damage::HuffmanOverfull: return tablesForm(o.form);
    // Needs strip or tile entries and a second segment to move or swap.
    case Damage::SegmentPastEnd:
    case Damage::StripsSwapped: return o.form != Form::Interchange && pieces(o).size() > 1;
    // LengthCuts lands here because every form has a length to shorten, 514 or the last segment's
    // count.
    default: return true;
    }
}

} // namespace

// An empty `file` in the result means that these options give no fixture; the size and picture are
// filled in regardless.
Fixture make(const Options &o) {
    Fixture f;
    f.width = o.width;
    f.height = o.height;
    f.samples = samplesOf(o.colour);
    f.picture = o.pixels ? *o.pixels : picture(o.width, o.height, f.samples, o.seed);
    // cut indexes the picture without checking, so pixels of the wrong size must stop here.
    if (f.picture.size() != size_t(o.width) * size_t(o.height) * size_t(f.samples)) return f;
    Layout l;
    if (!applies(o) || !layOut(l, f, o)) return f;
    f.file = build(l, o);
    return f;
}

// A path that cannot be opened leaves the stream failed, so the write does nothing and the result
// is false.
bool writeFile(const Fixture &f, const std::string &path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(f.file.data()), std::streamsize(f.file.size()));
    return bool(out);
}

namespace {

// A case's options, one change at a time.
struct Make {
    Options o;
    explicit Make(Form form, Colour colour = Colour::YCbCr, int across = 2, int down = 2) {
        o.form = form;
        o.colour = colour;
        o.across = across;
        o.down = down;
    }
    // The setters use the comma operator to assign and then return the object, so that calls can
    // be chained.
    Make &damage(Damage d) { return o.damage = d, *this; }
    Make &tiles(int width, int length) { return o.tileWidth = width, o.tileLength = length, *this; }
    Make &strips(int rows) { return o.rowsPerStrip = rows, *this; }
    Make &restarts(int mcus) { return o.restartMcus = mcus, *this; }
    // Sets both together: how many components the table entries list, and whether the stream uses
    // one table set for all.
    Make &listed(int n, bool oneSet) { return o.tablesListed = n, o.oneTableSet = oneSet, *this; }
    Make &bigEndian() { return o.byteOrder = 'M', *this; }
    // Implicit on purpose, so that a chain of setters can stand where a Case takes its Options.
    operator Options() const { return o; }
};

} // namespace

const std::vector<Case> &cases() {
    // Built on the first call and shared by later ones. The last field is the outcome expected of
    // libtiff. A new case must keep strip rows a multiple of the MCU height, as strips(24) does
    // with 2x1 sampling and its 8-row MCUs, and a restarts value must divide the MCUs of a strip.
    static const std::vector<Case> all = {
        // The forms libtiff reads.
        {"interchange", Make(Form::Interchange), Libtiff::Reads},
        {"interchange_2x1", Make(Form::Interchange, Colour::YCbCr, 2, 1), Libtiff::Reads},
        {"interchange_strip", Make(Form::InterchangeStrip), Libtiff::Reads},
        {"interchange_strips_restarts", Make(Form::InterchangeStrips), Libtiff::Reads},
        {"header_strips_2x1", Make(Form::HeaderStrips, Colour::YCbCr, 2, 1).strips(24), Libtiff::Reads},
        {"header_strips_2x2", Make(Form::HeaderStrips), Libtiff::Reads},
        {"stream_in_strips", Make(Form::StreamInStrips), Libtiff::Reads},
        {"tables_2x2", Make(Form::Tables), Libtiff::Reads},
        {"tables_2x1", Make(Form::Tables, Colour::YCbCr, 2, 1), Libtiff::Reads},
        {"tables_1x1", Make(Form::Tables, Colour::YCbCr, 1, 1), Libtiff::Reads},
        {"tables_4x2", Make(Form::Tables, Colour::YCbCr, 4, 2), Libtiff::Reads},
        {"tables_tall_strips", Make(Form::Tables).strips(48), Libtiff::Reads},
        {"tables_two_listed", Make(Form::Tables).listed(2, false), Libtiff::Reads},
        {"tables_one_listed_one_set", Make(Form::Tables).listed(1, true), Libtiff::Reads},
        {"tables_tiles_one_column", Make(Form::TablesTiles).tiles(160, 48), Libtiff::Reads},
        {"tile_stream_one_tile", Make(Form::TileStreams).tiles(160, 112), Libtiff::Reads},
        {"header_tiles_one_column", Make(Form::HeaderTiles).tiles(160, 32), Libtiff::Reads},
        {"grey_header_tiles", Make(Form::HeaderTiles, Colour::Grey).tiles(160, 48), Libtiff::Reads},
        {"grey_interchange", Make(Form::Interchange, Colour::Grey), Libtiff::Reads},
        {"grey_header_strips", Make(Form::HeaderStrips, Colour::Grey), Libtiff::Reads},
        {"grey_tables", Make(Form::Tables, Colour::Grey), Libtiff::Reads},
        {"rgb_interchange_1x1", Make(Form::Interchange, Colour::Rgb, 1, 1), Libtiff::Reads},
        {"rgb_tables_2x2", Make(Form::Tables, Colour::Rgb, 2, 2), Libtiff::Reads},
        {"header_strips_no_huffman", Make(Form::HeaderStrips).damage(Damage::TablesMissing), Libtiff::Reads},
        // Forms libtiff decodes wrongly: the oracle shows rows far from the source.
        {"tables_big_endian", Make(Form::Tables).bigEndian(), Libtiff::Damaged},
        {"interchange_strips_big_endian", Make(Form::InterchangeStrips).bigEndian(), Libtiff::Damaged},
        {"tables_restarts_within_strips", Make(Form::Tables).restarts(5), Libtiff::Damaged},
        {"tables_tiles_across", Make(Form::TablesTiles).tiles(64, 64), Libtiff::Damaged},
        {"tables_one_listed", Make(Form::Tables).listed(1, false), Libtiff::Damaged},
        {"rgb_tables_1x1", Make(Form::Tables, Colour::Rgb, 1, 1), Libtiff::Damaged},
        // Forms libtiff refuses.
        {"strip_streams", Make(Form::StripStreams), Libtiff::Refuses},
        {"tile_streams_rows", Make(Form::TileStreams).tiles(160, 48), Libtiff::Refuses},
        // Damage.
        {"interchange_past_end", Make(Form::Interchange).damage(Damage::InterchangePastEnd), Libtiff::Refuses},
        {"header_past_end", Make(Form::HeaderStrips).damage(Damage::InterchangePastEnd), Libtiff::Refuses},
        {"interchange_cut", Make(Form::Interchange).damage(Damage::LengthCuts), Libtiff::Damaged},
        {"header_cut", Make(Form::HeaderStrips).damage(Damage::LengthCuts), Libtiff::Refuses},
        {"tables_cut", Make(Form::Tables).damage(Damage::LengthCuts), Libtiff::Damaged},
        {"stream_in_strips_cut", Make(Form::StreamInStrips).damage(Damage::LengthCuts), Libtiff::Damaged},
        {"tables_strip_past_end", Make(Form::Tables).damage(Damage::SegmentPastEnd), Libtiff::Damaged},
        {"header_strip_past_end", Make(Form::HeaderStrips).damage(Damage::SegmentPastEnd), Libtiff::Damaged},
        {"header_tile_past_end", Make(Form::HeaderTiles).tiles(160, 32).damage(Damage::SegmentPastEnd),
         Libtiff::Damaged},
        {"tables_missing", Make(Form::Tables).damage(Damage::TablesMissing), Libtiff::Refuses},
        {"table_short", Make(Form::Tables).damage(Damage::TableShort), Libtiff::Refuses},
        {"huffman_overfull", Make(Form::Tables).damage(Damage::HuffmanOverfull), Libtiff::Refuses},
        {"tables_strips_swapped", Make(Form::Tables).damage(Damage::StripsSwapped), Libtiff::Damaged},
        {"header_strips_swapped", Make(Form::HeaderStrips).damage(Damage::StripsSwapped), Libtiff::Refuses},
        {"stream_in_strips_swapped", Make(Form::StreamInStrips).damage(Damage::StripsSwapped), Libtiff::Refuses},
    };
    return all;
}

} // namespace ojpeg
