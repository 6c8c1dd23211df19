// Old-style JPEG pages (compression 6) made by hand from real JPEG streams:
// libjpeg (Debian's libjpeg-turbo) codes a photograph-like picture, the
// stream is taken apart and its pieces placed as each form of the page
// keeps them.  One call per fixture, so that a test is a row of a table:
//
//   ojpeg::Options o;                       // the tables form, YCbCr 2x2
//   o.form = ojpeg::Form::HeaderStrips;
//   o.damage = ojpeg::Damage::LengthCuts;
//   ojpeg::Fixture f = ojpeg::make(o);      // f.file: the TIFF; f.picture: its source
//
// What libtiff 4.5's RGBA interface makes of each form is noted at Form,
// Colour and Damage; tests/oracle/test_old_jpeg_fixtures.cpp checks every
// note.  What holds for all of them: libtiff reads an old-style page as one
// stream the size of the page, each strip (or tile row) one restart
// interval of it whose marker libtiff supplies itself, whatever
// JPEGRestartInterval says; restart markers inside a strip, several tile
// columns, and big-endian files with more than one strip come out wrong.
// Built for 64-bit only: it needs libjpeg's encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ojpeg {

enum class Colour : uint8_t {
    Grey,  // photometric 1, one component
    YCbCr, // photometric 6, YCbCrSubSampling as Options::across, down
    // Photometric 2, the components coded as YCbCr (across x down) and no
    // YCbCrSubSampling entry: libtiff takes every three-component page for
    // YCbCr (it warns), with the stream's subsampling where 513 holds a
    // frame and 2x2 in the tables forms (a 1x1 page there comes out wrong).
    Rgb,
};

enum class Form : uint8_t {
    // JPEGInterchangeFormat (513) and its length (514) point at a complete
    // stream; no strip entries at all.  libtiff reads it.
    Interchange,
    // The same, and one strip that is the same stream.  libtiff reads it.
    InterchangeStrip,
    // The same stream, coded with a restart marker after each strip's rows;
    // the strips point at each interval's entropy-coded data inside it (the
    // first strip at the scan's first byte).  libtiff reads it.
    InterchangeStrips,
    // Every strip a complete stream of its own rows; no 513.  libtiff
    // refuses it ("unexpected height": it wants the page's height in the
    // first strip's frame) unless there is one strip.
    StripStreams,
    // 513 holds SOI, the tables and the frame, no scan; the first strip
    // begins with the scan header, and the scan's data runs on from strip to
    // strip, each strip one restart interval without its marker (the DRI
    // left out of 513), EOI in the last: the layout of Wang's writer.
    // libtiff reads it; without DHT in 513 too (libjpeg's standard tables).
    HeaderStrips,
    // No stream: JPEGProc (512), JPEGQTables (519), JPEGDCTables (520),
    // JPEGACTables (521), JPEGRestartInterval (515, the MCUs of a strip);
    // the strips hold one stream's entropy-coded data, a strip for each
    // restart interval, the marker that ends it left out.  libtiff reads it;
    // with restartMcus (markers inside a strip) it decodes garbage.  With
    // fewer tables listed than components, component i takes table
    // min(i, listed - 1).
    Tables,
    // No 513: one stream of the page, coded with a restart marker after
    // each strip's rows, cut into strips there (the markers left out), the
    // first strip beginning with SOI.  libtiff reads it.
    StreamInStrips,
    // One column of tiles (tileWidth at least the page's width) laid out as
    // HeaderStrips: 513 holds SOI, the tables and the frame of the column
    // (the tile's width, the tile rows' height), each tile one restart
    // interval of its scan, the first beginning with the scan header.
    HeaderTiles,
    // Tiles, each a complete stream of its pixels.  libtiff reads one tile
    // that covers the page, and refuses tiles shorter than the page.
    TileStreams,
    // Tiles and the tables in the entries; each tile holds the
    // entropy-coded data of its own stream.  libtiff reads one column of
    // tiles; several columns it decodes wrongly.
    TablesTiles,
};

enum class Damage : uint8_t {
    None,
    InterchangePastEnd, // 513 points past the end of the file: libtiff refuses
    // 514 cut to two thirds of the stream (the 513 forms: libtiff delivers the
    // rows before the cut from Interchange, refuses HeaderStrips), or the
    // last strip's byte count halved (the others: its rows come out wrong).
    LengthCuts,
    SegmentPastEnd,     // the second strip or tile begins past the end of the file: its rows wrong
    // JPEGACTables left out (the tables forms: libtiff refuses) or DHT left
    // out of 513 (HeaderStrips, HeaderTiles: libtiff reads it, see there).
    TablesMissing,
    TableShort,         // the last AC table cut by the end of the file (the tables forms): libtiff refuses
    HuffmanOverfull,    // every AC table's counts announce more than 256 values (the tables forms): refused
    // The first two strips' (tiles') offsets and byte counts exchanged: the
    // tables forms deliver them in the listed order; HeaderStrips and
    // StreamInStrips, whose first strip begins the stream, are refused.
    StripsSwapped,
};

struct Options {
    Form form = Form::Tables;
    Colour colour = Colour::YCbCr;
    int across = 2, down = 2;           // YCbCr subsampling: 1, 2 or 4 each
    int width = 150, height = 100;
    int rowsPerStrip = 16;              // the strip forms: a multiple of the MCU's height
    int tileWidth = 64, tileLength = 64; // the tile forms: multiples of 16
    int quality = 80;
    // The tables forms: restart markers every this many MCUs within a strip
    // (a divisor of a strip's MCUs) or tile; 0: one interval for each strip
    // and none within a tile.
    int restartMcus = 0;
    Damage damage = Damage::None;
    char byteOrder = 'I';
    // The tables forms: the tables each entry lists (0: one for each component).
    int tablesListed = 0;
    bool oneTableSet = false; // every component coded with the first table of each kind
    uint32_t seed = 1;
    // The picture to code (width * height * samples, RGB for YCbCr and RGB
    // pages); null: picture(width, height, samples, seed).
    const std::vector<uint8_t> *pixels = nullptr;
};

struct Fixture {
    std::vector<uint8_t> file;
    std::vector<uint8_t> picture; // the source: width * height * samples, RGB for YCbCr pages
    int width = 0, height = 0, samples = 0;
};

Fixture make(const Options &options);
// The fixture's file at `path`; false when it cannot be written.
bool writeFile(const Fixture &fixture, const std::string &path);

// What libtiff's RGBA interface makes of a fixture.  Reads: every row near
// the source (JPEG's loss at quality 80, a few levels); Damaged: it reads
// the page, but rows come out far from the source; Refuses: nothing read.
enum class Libtiff : uint8_t { Reads, Damaged, Refuses };

// The fixtures of the oracle test, one row each: every form, colour,
// subsampling and damage above, and what libtiff makes of it.  A reader's
// tests may take the same rows and compare with libtiff on each.
struct Case {
    const char *name;
    Options options;
    Libtiff libtiff;
};
const std::vector<Case> &cases();

// A photograph's kind of content (gradients, edges, a little noise):
// width * height * samples bytes.
std::vector<uint8_t> picture(int width, int height, int samples, uint32_t seed);

// A baseline JPEG stream by libjpeg of `pixels` (width * height * samples;
// RGB when the colour is YCbCr or RGB), the first component sampled
// across x down, a restart marker every restartMcus MCUs (0: none).
std::vector<uint8_t> encode(const std::vector<uint8_t> &pixels, int width, int height, Colour colour, int across,
                            int down, int quality, int restartMcus, bool oneTableSet = false);

// A stream taken apart: its tables as the table entries hold them, its
// frame and its entropy-coded data.
struct StreamParts {
    std::vector<std::vector<uint8_t>> q;      // by table number: 64 bytes each
    std::vector<std::vector<uint8_t>> dc, ac; // by table number: 16 counts and the values
    std::vector<int> qOf, dcOf, acOf;         // the table each component takes
    int width = 0, height = 0, components = 0;
    int across = 1, down = 1;                 // the first component's sampling
    int restartInterval = 0;
    size_t headerEnd = 0;   // the first byte past the frame, and past the tables before it
    size_t scanHeader = 0;  // where the SOS marker stands
    size_t scanData = 0;    // the first entropy-coded byte
    size_t scanEnd = 0;     // where EOI stands (or the end of the bytes)
    std::vector<size_t> restarts; // where each restart marker stands
    bool ok = false;
};
StreamParts takeApart(const std::vector<uint8_t> &stream);

} // namespace ojpeg
