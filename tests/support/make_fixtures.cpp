// Writes the generated TIFF files that the cross-platform digest comparison
// reads beside the corpus: every compression the plug-in decodes (LZW with
// and without the horizontal predictor among them), each pixel depth, both
// byte orders and fill orders, bottom-up rows, several strips, several
// pages, odd sizes, and a few damaged files.  libtiff writes them;
// the wrapped container, which libtiff does not write, is built around strips
// that libtiff coded, and the rows whose runs pass the width are coded by hand.
//
//   tifsrc_digest_fixtures OUTPUT_DIRECTORY   (made if missing; prints the files written)
//   tifsrc_digest_fixtures --hostile OUTPUT_DIRECTORY
//
// --hostile writes instead the shapes of hostile files, as seeds for the
// fuzzer (they are no digest fixtures: some claim pages of billions of
// pixels): huge declared sizes, strips of one byte, directories that overlap,
// thousands of strips, palette pages without a ColorMap, CCITT coding of
// 8-bit pages, a PackBits page whose data ends early.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "old_jpeg_writer.h"
#include "tiff_builder.h"

namespace {

// Describes one page of a fixture. The helpers bilevel, depth, layout, tiled, big and turned fill
// it, and writePage turns it into tags and rows. Zero in an optional field leaves the tag out or
// picks a default, so a fresh Layout needs only the members that make its case special.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t compression = COMPRESSION_NONE;
    // Reaches the file only when compression is COMPRESSION_CCITTFAX3; with other codings the
    // value is ignored.
    uint32_t t4Options = 0;          // Group 3 options
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint16_t orientation = 0;        // 0: no tag
    uint32_t rowsPerStrip = 0;       // 0: one strip
    // Belongs to the whole file, as bigTiff does: writeFile looks at the first page's value and
    // ignores it on later pages.
    bool bigEndian = false;
    float resolution = 0;            // 0: 204 x 98 or 196 dpi
    uint16_t resolutionUnit = RESUNIT_INCH;
    uint16_t planar = PLANARCONFIG_CONTIG;
    // Must equal samples minus the colour samples of the photometric (4 for CMYK, 3 for RGB,
    // otherwise 1). The layout helper in main derives it; depth and bilevel leave it at 0.
    uint16_t extraSamples = 0;       // samples beyond the colour ones
    uint16_t predictor = PREDICTOR_NONE;
    // The width alone switches a page from strips to tiles, and rowsPerStrip is then ignored. Set
    // both together: writeTiles steps down the page by tileLength and would never advance with 0.
    // TIFF wants multiples of 16 for each.
    uint32_t tileWidth = 0, tileLength = 0; // non-zero: written in tiles
    bool bigTiff = false;            // the file in the 8-byte form
};

// A deterministic picture with long runs and fine detail: the CCITT coders
// see both, PackBits sees literal and repeated bytes.
uint32_t pixelValue(const Layout &layout, uint32_t x, uint32_t y, uint32_t sample, uint32_t page) {
    // The number of values a sample can take: 2 for 1 bit, 65536 for 16 bits. The result depends
    // on nothing but the arguments, so a fixture comes out with the same pixels on each run, which
    // the digest comparison needs.
    const uint32_t levels = 1u << layout.bits;
    const uint32_t cx = layout.width / 2, cy = layout.height / 2;
    // The coordinates are unsigned, so the larger is always the minuend; a plain x - cx would wrap
    // to a huge number left of the centre.
    const uint32_t dx = x > cx ? x - cx : cx - x, dy = y > cy ? y - cy : cy - y;
    uint32_t v;
    // The disc has a radius of a third of the page height, whatever the width: at height 120 the
    // bound is 14400 / 9 = 1600, a radius of 40. The tests run in order of priority, so the disc
    // covers rules, rules cover specks, and the rest is ground. The ground stays 0 on 1-bit pages,
    // since a remainder modulo 2 never exceeds 1; with 4 bits, x = 80 and sample 0 it is 10 > 8,
    // so 8.
    if (dx * dx + dy * dy < (layout.height * layout.height) / 9)
        v = ((x / 3 + y / 2 + sample + page) % 4 == 0) ? levels - 1 : 0; // hatched disc
    else if (y % 17 < 3 || x % 29 == 5)
        v = levels - 1; // rules
    else if ((x * 7 + y * 13 + page) % 101 == 0)
        v = (x + y * 3 + sample) % levels; // specks
    else
        v = (x / 8 + sample * 5) % levels > levels / 2 ? levels / 2 : 0;
    return v % levels;
}

// One stored row: every sample of each pixel, or only sample `plane` of a
// separate-plane page.
void packRow(const Layout &layout, uint32_t y, uint32_t page, std::vector<uint8_t> &row, int plane = -1) {
    // Only 1 bits are set below, so a reused row must be cleared first. This also leaves the
    // padding bits at the end 0: a 13-pixel bi-level row fills 13 bits of its 2 bytes. The caller
    // sizes the row; it is not grown here.
    std::fill(row.begin(), row.end(), 0);
    size_t bit = 0;
    // A negative plane takes the samples 0 to samples - 1 of each pixel; plane 1 gives the range 1
    // to 2, so just the second sample.
    const uint32_t first = plane < 0 ? 0 : uint32_t(plane), end = plane < 0 ? layout.samples : first + 1;
    for (uint32_t x = 0; x < layout.width; ++x)
        for (uint32_t s = first; s < end; ++s) {
            // The sample number goes in even for a single plane, so a page stored in planes holds
            // the same picture as its contiguous twin.
            const uint32_t v = pixelValue(layout, x, y, s, page);
            // Samples follow one another without gaps, highest bit first, and bit counts on across
            // pixels and bytes. With 4 bits, the value 8 at x = 1 starts at bit 4 and sets 0x80 >>
            // 4 = 0x08 in the first byte.
            for (int b = layout.bits - 1; b >= 0; --b, ++bit)
                if ((v >> b) & 1)
                    row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
        }
}

// Every tile of every plane, cut from the page's rows; pixels past the
// image are 0.
bool writeTiles(TIFF *tif, const Layout &layout, uint32_t page, int planes) {
    // Needs the page's tags set already, because the libtiff sizes below are worked out from them;
    // writePage calls this after its last tag.
    const uint32_t tw = layout.tileWidth, tl = layout.tileLength;
    // In separate planes a tile holds one sample per pixel, in a contiguous page all of them. The
    // bit offsets below depend on this matching what packRow puts into the row.
    const size_t pixelBits = size_t(layout.bits) * (planes > 1 ? 1 : layout.samples);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif))), tile(size_t(TIFFTileSize(tif)));
    // The distance between tile rows comes from libtiff, not from the page width, since a tile
    // keeps its full width even where the page ends inside it.
    const size_t tileRow = size_t(TIFFTileRowSize(tif));
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y0 = 0; y0 < layout.height; y0 += tl)
            for (uint32_t x0 = 0; x0 < layout.width; x0 += tw) {
                // Cleared for each tile, not just once: the copy below only sets bits, and libtiff
                // may change the buffer in place while it codes it (byte order, predictor, fill
                // order). Without this the previous tile would show through at the cut edges.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = y0; y < y0 + tl && y < layout.height; ++y) {
                    // The whole page row is packed anew for each tile that crosses it. That costs
                    // time on wide pages but keeps a single source for the pixels of strips and
                    // tiles.
                    packRow(layout, y, page, row, planes > 1 ? plane : -1);
                    // Stops at the tile's width or at the page's, whichever comes first. On a
                    // 203-pixel bi-level page with tiles of 64, the last column starts at 192 and
                    // copies 11 bits; the other 53 stay 0.
                    for (size_t b = 0; b < tw * pixelBits && x0 * pixelBits + b < layout.width * pixelBits; ++b) {
                        // Copying bit by bit works for each depth, including those where a pixel
                        // does not start on a byte. The source bit counts from the page's left
                        // edge, the target bit from the tile's.
                        const size_t from = x0 * pixelBits + b;
                        if ((row[from / 8] >> (7 - from % 8)) & 1) tile[(y - y0) * tileRow + b / 8] |= uint8_t(0x80 >> (b % 8));
                    }
                }
                // libtiff numbers the tiles, left to right, then down, and plane after plane when
                // the planes are separate. On a contiguous page plane is 0 and has no influence.
                const ttile_t t = TIFFComputeTile(tif, x0, y0, 0, uint16_t(plane));
                // The full tile size is passed even for tiles cut by the page edge, as TIFF stores
                // complete tiles.
                if (TIFFWriteEncodedTile(tif, t, tile.data(), tmsize_t(tile.size())) < 0)
                    return false;
            }
    return true;
}

// Sets the tags, then the pixels, then closes the directory, in that order, because libtiff
// derives row and tile sizes from the tags and fixes the layout once data is written. The page
// number picks the vertical resolution and shifts the picture, so pages of one file differ.
bool writePage(TIFF *tif, const Layout &layout, uint32_t page, uint32_t pageCount) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    // Has to come before the Group 3 options and the predictor below: libtiff knows those tags
    // only once the codec they belong to has been chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_FILLORDER, layout.fillOrder);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, layout.resolution ? layout.resolution : 204.0f);
    // Without a resolution of its own, a page gets the two fax line densities in turn: page 0 has
    // 196, page 1 has 98, page 2 has 196 again.
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, layout.resolution ? layout.resolution : page % 2 ? 98.0f : 196.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, layout.resolutionUnit);
    if (layout.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, layout.t4Options);
    if (layout.predictor != PREDICTOR_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor);
    // The tile tags and the rows per strip exclude each other; setting the tile size is what makes
    // libtiff treat the page as tiled.
    if (layout.tileWidth) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tileLength);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip ? layout.rowsPerStrip : layout.height);
    }
    // Only files of several pages carry page numbers. They count from 0, so the last of three
    // pages is written as 2 of 3.
    if (pageCount > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pageCount));
    }
    if (layout.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    // Comes after the sample count, because libtiff refuses more extra samples than the page has
    // samples. One value is written for each extra sample.
    if (layout.extraSamples) {
        const std::vector<uint16_t> extra(layout.extraSamples, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, layout.extraSamples, extra.data());
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        // libtiff reads 1 << bits entries from each of the three arrays, so their length must
        // follow the depth and the bits tag must be set before the map.
        const size_t colours = size_t(1) << layout.bits;
        std::vector<uint16_t> r(colours), g(colours), b(colours);
        // Three unlike curves, so that swapped channels or a wrong index show. Red scatters: with
        // 16 colours, entry 1 gives 37 % 16 = 5, so 5 * 65535 / 15 = 21845. Green falls from 65535
        // to 0. Blue is at most 255 * 257 = 65535, which still fits 16 bits.
        for (size_t i = 0; i < colours; ++i) {
            r[i] = uint16_t((i * 37 % colours) * 65535 / (colours - 1));
            g[i] = uint16_t(((colours - 1 - i) * 65535) / (colours - 1));
            b[i] = uint16_t((i * i % colours) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // Made only now, as the scanline size follows from the width, depth, samples and planes set
    // above. For separate planes it is the size of one plane's row.
    std::vector<uint8_t> row(TIFFScanlineSize(tif));
    const int planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
    if (layout.tileWidth) return writeTiles(tif, layout, page, planes) && TIFFWriteDirectory(tif) != 0;
    // Rows go out from top to bottom and plane after plane, since libtiff's compressing writers
    // take the rows of a strip only in sequence.
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < layout.height; ++y) {
            // Packed afresh before each write because libtiff may alter the row it is given, for
            // instance when it reverses bits for FillOrder 2.
            packRow(layout, y, page, row, planes > 1 ? plane : -1);
            if (TIFFWriteScanline(tif, row.data(), y, uint16_t(plane)) < 0)
                return false;
        }
    // Writes the page's directory and leaves libtiff with an empty one, so the next page starts
    // without this page's tags.
    return TIFFWriteDirectory(tif) != 0;
}

// The list must hold at least one page, because the first one is read before the file is opened. A
// page that fails ends the loop but the file is still closed, and what was written up to then
// stays on disk.
bool writeFile(const std::string &path, const std::vector<Layout> &pages) {
    // Gives libtiff's mode string: "wl" or "wb" for the byte order, with "8" added for BigTIFF, so
    // a big-endian BigTIFF file is opened with "wb8".
    const std::string mode = std::string(pages.front().bigEndian ? "wb" : "wl") + (pages.front().bigTiff ? "8" : "");
    TIFF *tif = TIFFOpen(path.c_str(), mode.c_str());
    if (!tif)
        return false;
    bool ok = true;
    for (size_t i = 0; i < pages.size() && ok; ++i)
        ok = writePage(tif, pages[i], uint32_t(i), uint32_t(pages.size()));
    TIFFClose(tif);
    return ok;
}

// Damages a file written by libtiff: `count` bytes from a third of the way
// into its first strip are inverted, as a transmission error would.
bool damageFirstStrip(const std::string &from, const std::string &to, uint32_t count) {
    // Both stay 0 when libtiff cannot supply the tags, and the size check further down then turns
    // the file away.
    uint64_t offset = 0, size = 0;
    {
        TIFF *tif = TIFFOpen(from.c_str(), "r");
        if (!tif)
            return false;
        // The arrays belong to the open file, so the first entries are copied out before
        // TIFFClose. For a tiled file libtiff answers the same two tags with the tile arrays,
        // which is how a first tile gets damaged too.
        uint64_t *offsets = nullptr, *sizes = nullptr;
        if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes)) {
            offset = offsets[0];
            size = sizes[0];
        }
        TIFFClose(tif);
    }
    // Three times the count guarantees that the damage, which starts at a third, ends inside the
    // strip: 40 bytes need a strip of 120, where the bytes 40 to 79 are inverted. Shorter strips
    // are reported as a failure.
    if (size < 3 * uint64_t(count))
        return false;
    FILE *in = std::fopen(from.c_str(), "rb");
    if (!in)
        return false;
    // The file is handled as plain bytes from here on. Header, tags and strip sizes stay as
    // libtiff wrote them, and just the coded data is wrong.
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(in)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(in);
    // Inverting changes each byte touched for certain, which writing a fixed value would not. The
    // second bound keeps the index inside the file.
    for (uint64_t i = offset + size / 3; i < offset + size / 3 + count && i < bytes.size(); ++i)
        bytes[size_t(i)] = uint8_t(~bytes[size_t(i)]);
    FILE *out = std::fopen(to.c_str(), "wb");
    if (!out)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return std::fclose(out) == 0;
}

// Copies the first page of a file written by libtiff into the wrapped
// container ("QOLM VERSION", the inner header at byte 80), strips as coded.
bool wrapFirstPage(const std::string &from, const std::string &to, char byteOrder) {
    // libtiff opens a file on its first directory, so that is the page copied. Planar
    // configuration, predictor, tiles and extra samples are not carried over; a source must
    // therefore be a contiguous page in strips without them.
    TIFF *tif = TIFFOpen(from.c_str(), "r");
    if (!tif)
        return false;
    fixture::PageSpec page;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    uint32_t rowsPerStrip = 0;
    // libtiff stores through these pointers without any type check by the compiler. The members
    // must keep the widths it writes: 32 bits for the page size, 16 bits for the other tags read
    // straight into page.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.height);
    // The defaulted form supplies the TIFF default for a missing tag; where the plain form is
    // used, a missing tag leaves the value that PageSpec started with.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &page.fillOrder);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &page.orientation);
    if (TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip))
        page.rowsPerStrip = rowsPerStrip;
    uint32_t t4 = 0;
    // The options tag belongs to the Group 3 codec, so it is asked for only when that codec is in
    // use.
    if (page.compression == COMPRESSION_CCITTFAX3 && TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4))
        page.t4Options = t4;
    // The three pointers lead into libtiff's memory, so the entries are copied before the file is
    // closed. They are appended as all reds, then all greens, then all blues, the order a ColorMap
    // has in a TIFF file.
    if (page.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        const size_t colours = size_t(1) << page.bitsPerSample;
        page.colormap.insert(page.colormap.end(), red, red + colours);
        page.colormap.insert(page.colormap.end(), green, green + colours);
        page.colormap.insert(page.colormap.end(), blue, blue + colours);
    }
    bool ok = true;
    // Raw reading takes the coded bytes without decoding or reversing bits, so they still match
    // the compression and fill order copied above. As samples are not swapped either, a source may
    // differ from byteOrder only if its samples have at most 8 bits, as the sources listed in main
    // do.
    for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tif) && ok; ++strip) {
        std::vector<uint8_t> bytes(TIFFRawStripSize(tif, strip));
        // A short read counts as a failure. The loop then ends, and the file is closed before the
        // function gives up.
        ok = TIFFReadRawStrip(tif, strip, bytes.data(), tmsize_t(bytes.size())) == tmsize_t(bytes.size());
        page.strips.push_back(std::move(bytes));
    }
    TIFFClose(tif);
    if (!ok)
        return false;
    fixture::Tiff wrapped(byteOrder);
    wrapped.wrapped();
    fixture::addPage(wrapped, page);
    const std::vector<uint8_t> file = wrapped.build();
    FILE *out = std::fopen(to.c_str(), "wb");
    if (!out)
        return false;
    std::fwrite(file.data(), 1, file.size(), out);
    return std::fclose(out) == 0;
}

// The rest keeps the Layout defaults: one bit per pixel, 0 as white, one strip, little-endian.
// Callers change single members of the copy they get back.
Layout bilevel(uint32_t w, uint32_t h, uint16_t compression, uint32_t t4 = 0) {
    Layout l;
    l.width = w;
    l.height = h;
    l.compression = compression;
    l.t4Options = t4;
    return l;
}

// The size is odd on purpose for the packing: 97 pixels of 4 bits make 388 bits, so the row ends
// in the middle of its 49th byte. Cases that need another size overwrite width or height
// afterwards.
Layout depth(uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression) {
    Layout l;
    l.width = 97;
    l.height = 61;
    l.bits = bits;
    l.samples = samples;
    l.photometric = photometric;
    l.compression = compression;
    return l;
}

// Takes a finished file image from memory, for the fixtures that are built without libtiff's
// writer.
bool writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return std::fclose(out) == 0;
}

// A page of `width` x `height` whose strips all hold `data`.
std::vector<uint8_t> claimingPage(uint32_t width, uint32_t height, uint16_t compression, std::vector<uint8_t> data,
                                  uint16_t bits = 1, uint16_t photometric = 0) {
    // The size claimed and the data supplied are independent: whatever the height, the page gets a
    // single strip holding just these bytes. A page of 1728 x 2292 can thus rest on one byte.
    fixture::PageSpec page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = bits;
    page.photometric = photometric;
    page.compression = compression;
    page.strips = {std::move(data)};
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, page);
    return tiff.build();
}

// A page of one tile column as wide as the page (tiles of the width
// rounded up to 16, `tileLength` rows), `samples` samples of `bits` each,
// contiguous or in planes, whose tiles all hold `data`.
std::vector<uint8_t> oneTileColumn(uint32_t width, uint32_t height, uint32_t tileLength, uint16_t bits,
                                   uint16_t samples, uint16_t photometric, bool planes, std::vector<uint8_t> data) {
    fixture::Tiff tiff('I');
    const int blob = tiff.blob(std::move(data));
    // Rounds the rows of tiles up, then multiplies by the planes: 3 rows in tiles of 2 give 2
    // tiles, times 3 planes makes 6.
    const uint32_t tiles = (height + tileLength - 1) / tileLength * (planes ? samples : 1);
    fixture::Directory &d = tiff.addDirectory();
    d.add(256, fixture::LONG, {width}).add(257, fixture::LONG, {height});
    // BitsPerSample takes one value per sample, hence the repeated entry. Compression 1 means the
    // tiles are not compressed.
    d.add(258, fixture::SHORT, std::vector<uint64_t>(samples, bits)).add(259, fixture::SHORT, {1});
    d.add(262, fixture::SHORT, {photometric}).add(277, fixture::SHORT, {samples});
    if (planes) d.add(284, fixture::SHORT, {2});
    // A fourth sample is declared as unassociated alpha. One value is written, which suits pages
    // of four samples.
    if (samples > 3) d.add(338, fixture::SHORT, {2});
    // Rounding up makes the tile at least as wide as the page, so there is one column: a width of
    // 1048579 gives tiles of 1048592, and a width that is already a multiple of 16 stays as it is.
    d.add(322, fixture::LONG, {(width + 15) / 16 * 16}).add(323, fixture::LONG, {tileLength});
    // Each tile points at the same blob, so the file stays tiny while the directory claims a tile
    // for each position.
    d.tileOffsets(std::vector<int>(tiles, blob)).tileByteCounts(std::vector<int>(tiles, blob));
    return tiff.build();
}

// `count` directories of `entries` entries each, 16 bytes apart, so that
// every directory's entries cover the ones after it: a small file whose
// directories claim a great many entries.
std::vector<uint8_t> overlappingDirectories(uint32_t count, uint16_t entries) {
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte offset of the next one. With
    // 4095 entries that offset lies 49142 bytes in, far past the counts of the 30 directories, so
    // the fields written below do not overwrite each other.
    const size_t pointer = 2 + 12 * size_t(entries); // from a directory to its next-directory field
    // Room for the header, the 16-byte steps and one full directory. For 30 directories of 4095
    // entries this is 49634 bytes, which claim 122850 entries in all.
    std::vector<uint8_t> b(8 + 16 * size_t(count) + pointer + 4, 0);
    // A little-endian classic TIFF header whose first directory starts at byte 8, where the loop
    // below puts number 0.
    const uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::copy(header, header + 8, b.begin());
    // Stores the low n bytes of v, lowest first, to agree with the byte order in the header.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    for (uint32_t k = 0; k < count; ++k) {
        const size_t at = 8 + 16 * size_t(k);
        put(at, entries, 2);
        // Each directory leads to the one 16 bytes on, and the last holds 0, which ends the chain.
        // The offsets only grow, so the chain never loops.
        put(at + pointer, k + 1 < count ? uint32_t(at + 16) : 0, 4);
    }
    return b;
}

// Thousands of strips of one row each.
std::vector<uint8_t> manyStrips(uint32_t width, uint32_t strips) {
    fixture::PageSpec page;
    page.width = width;
    page.height = strips;
    page.rowsPerStrip = 1;
    // One strip per row, as many as the page is high. The fill byte changes from strip to strip
    // and keeps the low 8 bits: strip 7 holds 259 - 256 = 3.
    for (uint32_t i = 0; i < strips; ++i)
        page.strips.push_back(std::vector<uint8_t>((width + 7) / 8, uint8_t(i * 37)));
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, page);
    return tiff.build();
}

struct CodedFile {
    const char *name;
    std::vector<uint8_t> bytes;
};

// Hand-coded two-dimensional rows whose runs pass the width (damaged rows
// that the decoders deliver as libtiff does): Group 4 at width 13 in a
// strip (horizontal white and black runs, VR3 and VR1 past the width), and
// two-dimensional Group 3 with fill bits in two tiles of 16 across a page
// of 29 (pass then VR3, pass then a horizontal run, a one-dimensional row,
// VR2 past the width).
std::vector<CodedFile> pastTheWidth() {
    fixture::PageSpec g4;
    g4.width = 13;
    g4.height = 7;
    g4.compression = 4;
    g4.rowsPerStrip = 7;
    g4.strips = {fixture::bits("00111000 00101100 10001011 00010010 00100001 10101001 10011110 00001100 10011010 "
                               "10001010 01001101 01000011 01000001 00110101 00001000 11111000 00000000 10000000 "
                               "00001")};
    const std::vector<uint8_t> g32d = fixture::bits(
        "00000000 00000001 00010111 11001011 10000100 00000000 00000001 01000100 00011000 00000000 00000001 "
        "00010111 11001011 10000100 00000000 00000001 01000100 10000110 10000011 01010000 00000001 11011011 "
        "00010000 00000000 00000001 01110000 00000001 00010010 00011000 00000000 00000001 01000011 00000000 "
        "00010000 00000001");
    // The second tile starts at 16 and has only 13 columns inside the page, while its data codes
    // rows of 16. Both tiles carry the same bytes, so the same rows are met once whole and once
    // cut by the page edge.
    fixture::PageSpec tiles;
    tiles.width = 29;
    tiles.height = 8;
    tiles.compression = 3;
    tiles.t4Options = 5; // two-dimensional, fill bits
    tiles.tileWidth = 16;
    tiles.tileLength = 8;
    tiles.strips = {g32d, g32d};
    std::vector<CodedFile> files;
    for (const auto &[name, page] : {std::pair{"g4-13x7-runs-past-the-width.tif", g4},
                                     std::pair{"tiled-g3-2d-fill-29x8-runs-past-the-width.tif", tiles}}) {
        fixture::Tiff tiff('I');
        fixture::addPage(tiff, page);
        files.push_back({name, tiff.build()});
    }
    return files;
}

int writeHostile(const std::string &dir) {
    // Two end-of-line codes in a row are the end-of-block mark of Group 4, so these pages declare
    // their data finished before the first row.
    const std::vector<uint8_t> eofb = fixture::bits("000000000001 000000000001");
    std::vector<uint8_t> packed;
    // Each row is 64 bytes, the 512 pixels of the page that uses it, with one byte that breaks the
    // run and moves along by one per row. Rows are coded separately, so no PackBits run crosses
    // from one row into the next.
    for (int row = 0; row < 200; ++row) {
        std::vector<uint8_t> bytes(64, uint8_t(row));
        bytes[size_t(row % 64)] ^= 0xFF;
        const std::vector<uint8_t> coded = fixture::packBits(bytes);
        packed.insert(packed.end(), coded.begin(), coded.end());
    }
    packed.resize(packed.size() / 2); // the data ends after about 100 of 200 rows
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"hostile-g4-8x2p30.tif", claimingPage(8, 1u << 30, 4, eofb)},
        {"hostile-g4-2p24x64.tif", claimingPage(1u << 24, 64, 4, eofb)},
        {"hostile-mh-1728x2292-one-zero-byte.tif", claimingPage(1728, 2292, 2, {0x00})},
        {"hostile-g3-1728x2292-one-zero-byte.tif", claimingPage(1728, 2292, 3, {0x00})},
        {"hostile-overlapping-directories.tif", overlappingDirectories(30, 4095)},
        {"hostile-7000-strips.tif", manyStrips(64, 7000)},
        {"hostile-palette-without-colormap.tif", claimingPage(16, 4, 1, std::vector<uint8_t>(64, 7), 8, 3)},
        {"hostile-g4-on-8-bit-page.tif", claimingPage(16, 4, 4, eofb, 8, 1)},
        {"hostile-packbits-ends-early.tif", claimingPage(512, 200, 32773, packed, 1, 0)},
        {"hostile-tile-column-rgba16-2p23.tif", oneTileColumn(1u << 23, 4, 2, 16, 4, 2, false, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"hostile-tile-column-rgb16-planes-2p20.tif", oneTileColumn(1u << 20, 3, 2, 16, 3, 2, true, {9, 8, 7, 6})},
        {"hostile-tile-column-grey2-wide.tif", oneTileColumn((1u << 20) + 3, 2, 1, 2, 1, 1, false, {0x1B})},
    };
    int failures = 0;
    // A file that cannot be written is reported and counted, and the rest are still tried. The
    // result is already an exit status, 0 or 1, because main returns it directly.
    for (const auto &f : files) {
        const std::string path = dir + "/" + f.name;
        if (writeBytes(path, f.bytes)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "tifsrc_digest_fixtures: could not write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

// Old-style JPEG pages of every form, small (the fuzzer's fault-plan
// variants take them), and two damaged ones.
int writeOldJpeg(const std::string &dir) {
    using ojpeg::Colour;
    using ojpeg::Damage;
    using ojpeg::Form;
    struct Case {
        const char *name;
        Form form;
        Colour colour;
        int across, down;
        Damage damage;
        int restartMcus;
    };
    const Case cases[] = {
        {"interchange-2x1", Form::Interchange, Colour::YCbCr, 2, 1, Damage::None, 0},
        {"interchange-strips", Form::InterchangeStrips, Colour::YCbCr, 2, 2, Damage::None, 0},
        {"header-strips", Form::HeaderStrips, Colour::YCbCr, 2, 2, Damage::None, 0},
        {"stream-in-strips", Form::StreamInStrips, Colour::YCbCr, 2, 2, Damage::None, 0},
        {"strip-streams", Form::StripStreams, Colour::YCbCr, 2, 2, Damage::None, 0},
        {"tables-1x1-restarts", Form::Tables, Colour::YCbCr, 1, 1, Damage::None, 3},
        {"tables-4x2", Form::Tables, Colour::YCbCr, 4, 2, Damage::None, 0},
        {"tables-tiles", Form::TablesTiles, Colour::YCbCr, 2, 2, Damage::None, 0},
        {"header-tiles", Form::HeaderTiles, Colour::YCbCr, 2, 2, Damage::None, 0},
        {"tables-grey", Form::Tables, Colour::Grey, 1, 1, Damage::None, 0},
        {"tables-rgb", Form::Tables, Colour::Rgb, 2, 2, Damage::None, 0},
        {"tables-cut", Form::Tables, Colour::YCbCr, 2, 2, Damage::LengthCuts, 0},
        {"tables-swapped", Form::Tables, Colour::YCbCr, 2, 2, Damage::StripsSwapped, 0},
        {"header-strip-past-end", Form::HeaderStrips, Colour::YCbCr, 2, 2, Damage::SegmentPastEnd, 0},
    };
    // Unlike writeHostile, this function hands back the number of failures, which main adds to its
    // own count.
    int failures = 0;
    for (const Case &c : cases) {
        ojpeg::Options o;
        o.form = c.form;
        o.colour = c.colour;
        o.across = c.across;
        o.down = c.down;
        o.damage = c.damage;
        o.restartMcus = c.restartMcus;
        o.width = 70;
        o.height = 48;
        // With a page width of 70, a tile of 80 gives a single column, while tiles of 32 give
        // three. The tile sizes are set for each form, including those in strips.
        o.tileWidth = c.form == Form::HeaderTiles ? 80 : 32; // a header's scan runs through one column
        o.tileLength = 32;
        const std::string path = dir + "/old-jpeg-" + c.name + ".tif";
        const ojpeg::Fixture f = ojpeg::make(o);
        // An empty file from ojpeg::make is treated like a failed write, so a case that cannot be
        // built does not go unnoticed.
        if (!f.file.empty() && ojpeg::writeFile(f, path)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "tifsrc_digest_fixtures: could not write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--hostile") {
        // The error code keeps create_directories from throwing. Its value is not looked at; a
        // directory that could not be made shows up as files that could not be written.
        std::error_code error;
        std::filesystem::create_directories(argv[2], error);
        return writeHostile(argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: tifsrc_digest_fixtures [--hostile] OUTPUT_DIRECTORY\n");
        return 2;
    }
    // Silences warnings only. libtiff's error handler stays in place, so the reason for a failed
    // write still reaches stderr.
    TIFFSetWarningHandler(nullptr);
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    struct Case {
        std::string name;
        std::vector<Layout> pages;
    };
    std::vector<Case> cases;
    // Takes the layout by value, so a variable can be added, changed and added again, as lzwGrey
    // is below, without touching the earlier case.
    auto add = [&](const std::string &name, Layout l) { cases.push_back({name, {l}}); };

    const uint16_t bilevelCodings[] = {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_CCITTRLE,
                                       COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4, COMPRESSION_LZW};
    // Parallel to bilevelCodings by index; a coding added there needs its name at the same place
    // here. The names go into file names that the damages and wraps lists below look up, so a
    // renamed fixture must be renamed there too.
    const char *codingNames[] = {"raw", "packbits", "mh", "g3", "g4", "lzw"};
    for (size_t i = 0; i < std::size(bilevelCodings); ++i) {
        const std::string base = std::string("bilevel-") + codingNames[i];
        add(base + "-1728x120.tif", bilevel(1728, 120, bilevelCodings[i]));
        // 13 pixels leave three unused bits in the second byte of a row, and here a 1 bit means
        // white instead of black.
        Layout odd = bilevel(13, 10, bilevelCodings[i]);
        odd.photometric = PHOTOMETRIC_MINISBLACK;
        add(base + "-13x10-blackiszero.tif", odd);
        // 77 rows in strips of 8 make ten strips, the last of 5 rows, so decoders meet both a
        // restart at each strip and a short final one.
        Layout strips = bilevel(203, 77, bilevelCodings[i]);
        strips.rowsPerStrip = 8;
        strips.fillOrder = FILLORDER_LSB2MSB;
        strips.bigEndian = true;
        add(base + "-203x77-strips-lsb-be.tif", strips);
        Layout bottomUp = bilevel(64, 33, bilevelCodings[i]);
        bottomUp.orientation = ORIENTATION_BOTLEFT;
        add(base + "-64x33-bottomup.tif", bottomUp);
    }
    add("g3-eol-fill.tif", bilevel(1728, 50, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS));
    add("g3-2d.tif", bilevel(300, 40, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING));
    // Both Group 3 options together, over 90 rows in strips of 16: six strips, the last with 10
    // rows.
    Layout twoD = bilevel(1728, 90, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
    twoD.rowsPerStrip = 16;
    twoD.fillOrder = FILLORDER_LSB2MSB;
    add("g3-2d-fill-strips-lsb.tif", twoD);

    add("grey4-raw.tif", depth(4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
    add("grey8-raw.tif", depth(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
    add("grey8-white-packbits.tif", depth(8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS));
    add("palette4-packbits.tif", depth(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS));
    add("palette8-raw.tif", depth(8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE));
    add("palette1-raw.tif", depth(1, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE));
    add("rgb-raw.tif", depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE));
    Layout rgb = depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS);
    rgb.orientation = ORIENTATION_BOTLEFT;
    rgb.rowsPerStrip = 5;
    rgb.bigEndian = true;
    add("rgb-packbits-bottomup-be.tif", rgb);
    // 1758 pixels at 3 per centimetre: the page width in inches is where a
    // division in x87 extended precision, rounded twice, differs in the last
    // bit from one rounded once (SSE): the 32-bit builds must match the 64-bit.
    Layout centimetres = bilevel(1758, 1758, COMPRESSION_CCITTFAX4);
    centimetres.resolution = 3.0f;
    centimetres.resolutionUnit = RESUNIT_CENTIMETER;
    add("g4-1758x1758-3-per-cm.tif", centimetres);
    add("grey4-lzw.tif", depth(4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW));
    add("palette4-lzw.tif", depth(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW));
    Layout lzwGrey = depth(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    // Added before the predictor is set, which gives a pair of files with the same pixels that
    // differ just in the predictor.
    add("grey8-lzw.tif", lzwGrey);
    lzwGrey.predictor = PREDICTOR_HORIZONTAL;
    add("grey8-lzw-predictor.tif", lzwGrey);
    Layout lzwPalette = depth(8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW);
    lzwPalette.predictor = PREDICTOR_HORIZONTAL;
    lzwPalette.fillOrder = FILLORDER_LSB2MSB;
    add("palette8-lzw-predictor-lsb.tif", lzwPalette);
    Layout lzwRgb = depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    lzwRgb.predictor = PREDICTOR_HORIZONTAL;
    lzwRgb.orientation = ORIENTATION_BOTLEFT;
    lzwRgb.rowsPerStrip = 5;
    lzwRgb.bigEndian = true;
    add("rgb-lzw-predictor-bottomup-be.tif", lzwRgb);
    // Deflate under both codes, with the predictor on whole-byte samples.
    Layout deflateStrips = bilevel(203, 77, COMPRESSION_ADOBE_DEFLATE);
    deflateStrips.rowsPerStrip = 8;
    deflateStrips.fillOrder = FILLORDER_LSB2MSB;
    deflateStrips.bigEndian = true;
    add("bilevel-deflate-203x77-strips-lsb-be.tif", deflateStrips);
    // COMPRESSION_DEFLATE is the older code 32946, COMPRESSION_ADOBE_DEFLATE the registered code
    // 8; the compressed data has the same zlib form under both.
    add("palette4-deflate-32946.tif", depth(4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_DEFLATE));
    Layout deflateGrey = depth(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE);
    deflateGrey.predictor = PREDICTOR_HORIZONTAL;
    add("grey8-deflate-predictor.tif", deflateGrey);
    Layout deflateRgb = depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_DEFLATE);
    deflateRgb.predictor = PREDICTOR_HORIZONTAL;
    deflateRgb.rowsPerStrip = 7;
    deflateRgb.orientation = ORIENTATION_BOTLEFT;
    deflateRgb.bigEndian = true;
    add("rgb-deflate-32946-predictor-bottomup-be.tif", deflateRgb);

    // Layouts mapped onto delivered pixels: 16-bit and 2-bit samples, CMYK,
    // separate planes, mirrored rows.
    auto layout = [](uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t compression, bool be,
                     uint16_t planar = PLANARCONFIG_CONTIG, uint16_t orientation = 0) {
        // Starts from the 97 x 61 page of depth and cuts it into strips of 7 rows: nine strips,
        // the last of 5 rows.
        Layout l = depth(bits, samples, photometric, compression);
        l.bigEndian = be;
        l.planar = planar;
        l.orientation = orientation;
        l.rowsPerStrip = 7;
        // Whatever exceeds the colour samples is declared as extra: CMYK with 5 samples has 1, RGB
        // with 4 has 1. The sample count must not be below the colour count, or the subtraction
        // would wrap in 16 bits.
        const uint16_t colour = photometric == PHOTOMETRIC_SEPARATED ? 4 : photometric == PHOTOMETRIC_RGB ? 3 : 1;
        l.extraSamples = uint16_t(samples - colour);
        return l;
    };
    const uint16_t none = COMPRESSION_NONE, packBits = COMPRESSION_PACKBITS, separate = PLANARCONFIG_SEPARATE;
    add("grey16-raw.tif", layout(16, 1, PHOTOMETRIC_MINISBLACK, none, false));
    add("grey16-white-packbits-be.tif", layout(16, 1, PHOTOMETRIC_MINISWHITE, packBits, true));
    add("rgb16-raw-be.tif", layout(16, 3, PHOTOMETRIC_RGB, none, true));
    add("rgba16-packbits.tif", layout(16, 4, PHOTOMETRIC_RGB, packBits, false));
    add("grey2-raw.tif", layout(2, 1, PHOTOMETRIC_MINISBLACK, none, false));
    add("palette2-packbits-be.tif", layout(2, 1, PHOTOMETRIC_PALETTE, packBits, true));
    add("cmyk-raw.tif", layout(8, 4, PHOTOMETRIC_SEPARATED, none, false));
    add("cmyk-extra-packbits-be.tif", layout(8, 5, PHOTOMETRIC_SEPARATED, packBits, true));
    add("rgb-planes-raw.tif", layout(8, 3, PHOTOMETRIC_RGB, none, false, separate));
    add("rgb16-planes-packbits-be.tif", layout(16, 3, PHOTOMETRIC_RGB, packBits, true, separate));
    add("cmyk-planes-packbits.tif", layout(8, 4, PHOTOMETRIC_SEPARATED, packBits, false, separate));
    Layout deflatePlanes = layout(16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, true, separate);
    deflatePlanes.predictor = PREDICTOR_HORIZONTAL;
    add("rgb16-planes-deflate-predictor-be.tif", deflatePlanes);
    add("rgb-mirrored.tif", layout(8, 3, PHOTOMETRIC_RGB, none, false, PLANARCONFIG_CONTIG, ORIENTATION_TOPRIGHT));
    add("grey4-half-turn-packbits.tif",
        layout(4, 1, PHOTOMETRIC_MINISBLACK, packBits, true, PLANARCONFIG_CONTIG, ORIENTATION_BOTRIGHT));
    // Rows long enough to be read straight into the host's row (FillOrder 2
    // undone there), and PackBits runs unpacked in bulk with alpha dropped.
    Layout wideGrey = layout(8, 1, PHOTOMETRIC_MINISBLACK, none, false);
    wideGrey.width = 700;
    wideGrey.fillOrder = FILLORDER_LSB2MSB;
    add("grey8-raw-700-wide-lsb.tif", wideGrey);
    Layout wideRgba = layout(8, 4, PHOTOMETRIC_RGB, packBits, false);
    wideRgba.width = 300;
    add("rgba-packbits-300-wide.tif", wideRgba);
    Layout mirrored = bilevel(203, 40, COMPRESSION_CCITTFAX4);
    mirrored.orientation = ORIENTATION_TOPRIGHT;
    add("bilevel-g4-203x40-mirrored.tif", mirrored);

    // Tiled pages: tiles cut at the right and the bottom, in bands and by
    // tile columns, every compression, planes and the predictor.
    auto tiled = [](Layout l, uint32_t tw, uint32_t tl) {
        // Works on its own copy, so the layout passed in stays in strips. Rows per strip set
        // earlier by the layout helper no longer matter once the tile width is set.
        l.tileWidth = tw;
        l.tileLength = tl;
        return l;
    };
    // Tiles of 64 x 32 over 203 x 77 give four columns and three bands; the last column keeps 11
    // pixels and the last band 13 rows.
    Layout tiledG4 = tiled(bilevel(203, 77, COMPRESSION_CCITTFAX4), 64, 32);
    tiledG4.fillOrder = FILLORDER_LSB2MSB;
    add("tiled-bilevel-g4-203x77-64x32-lsb.tif", tiledG4);
    add("tiled-bilevel-mh-1728x120-256x64.tif", tiled(bilevel(1728, 120, COMPRESSION_CCITTRLE), 256, 64));
    add("tiled-bilevel-g3-fill-300x200-128x256.tif",
        tiled(bilevel(300, 200, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS), 128, 256));
    add("tiled-bilevel-g3-2d-203x77-96x16.tif", tiled(bilevel(203, 77, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING), 96, 16));
    add("tiled-grey8-raw-16x16.tif", tiled(depth(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE), 16, 16));
    Layout tiledLzw = tiled(depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW), 64, 16);
    tiledLzw.predictor = PREDICTOR_HORIZONTAL;
    add("tiled-rgb-lzw-predictor-64x16.tif", tiledLzw);
    Layout tiledGrey = tiled(depth(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE), 48, 32);
    tiledGrey.predictor = PREDICTOR_HORIZONTAL;
    tiledGrey.bigEndian = true;
    add("tiled-grey8-deflate-predictor-be-48x32.tif", tiledGrey);
    Layout tiledRgb = tiled(depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS), 32, 48);
    tiledRgb.orientation = ORIENTATION_BOTLEFT;
    add("tiled-rgb-packbits-bottomup-32x48.tif", tiledRgb);
    add("tiled-palette2-packbits-be-16x16.tif", tiled(layout(2, 1, PHOTOMETRIC_PALETTE, packBits, true), 16, 16));
    add("tiled-cmyk-planes-raw-32x16.tif", tiled(layout(8, 4, PHOTOMETRIC_SEPARATED, none, false, separate), 32, 16));
    Layout tiledPlanes = tiled(layout(16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, true, separate), 64, 64);
    tiledPlanes.predictor = PREDICTOR_HORIZONTAL;
    add("tiled-rgb16-planes-deflate-predictor-be-64x64.tif", tiledPlanes);
    // Deflate in tiles wider than the picture's 16 KiB of rows inflated
    // ahead, and in tiles of 64 with 16-bit samples.
    Layout tiledWide = tiled(depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), 256, 256);
    tiledWide.width = 600;
    tiledWide.height = 300;
    add("tiled-rgb8-deflate-600x300-256x256.tif", tiledWide);
    add("tiled-rgb16-deflate-64x64.tif", tiled(depth(16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE), 64, 64));
    // BigTIFF, and pages turned a quarter, in strips and in tiles.
    auto big = [](Layout l) {
        l.bigTiff = true;
        return l;
    };
    auto turned = [](Layout l, uint16_t orientation) {
        // Only the tag changes. Width and height remain those of the stored rows, and it is the
        // reader that has to exchange them for a quarter turn.
        l.orientation = orientation;
        return l;
    };
    add("bigtiff-bilevel-g4-203x77.tif", big(bilevel(203, 77, COMPRESSION_CCITTFAX4)));
    add("bigtiff-rgb-lzw-predictor-be.tif", big(tiledLzw));
    add("bigtiff-tiled-rgb16-planes-deflate.tif", big(tiledPlanes));
    add("turned-bilevel-g3-1728x120-right-top.tif", turned(bilevel(1728, 120, COMPRESSION_CCITTFAX3), ORIENTATION_RIGHTTOP));
    add("turned-bilevel-mh-203x77-left-bottom.tif", turned(bilevel(203, 77, COMPRESSION_CCITTRLE), ORIENTATION_LEFTBOT));
    add("turned-grey4-packbits-left-top.tif", turned(layout(4, 1, PHOTOMETRIC_MINISBLACK, packBits, true), ORIENTATION_LEFTTOP));
    add("turned-tiled-rgb-lzw-right-bottom.tif", turned(tiledLzw, ORIENTATION_RIGHTBOT));
    add("turned-bigtiff-tiled-grey8-deflate-right-top.tif", big(turned(tiledGrey, ORIENTATION_RIGHTTOP)));
    // The tile is taller than the page's 2000 rows, so there is one band of four columns, and each
    // tile holds rows from the entire height of the page.
    Layout tall = tiled(depth(8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS), 32, 2048);
    tall.height = 2000;
    add("tiled-grey8-packbits-by-columns-32x2048.tif", tall);

    cases.push_back({"fax-3pages-g4-mh-g3.tif",
                     {bilevel(1728, 60, COMPRESSION_CCITTFAX4), bilevel(1728, 45, COMPRESSION_CCITTRLE),
                      bilevel(864, 30, COMPRESSION_CCITTFAX3)}});
    // The pages differ in depth, colour and size, so a reader that carries anything over from the
    // previous page, such as a palette or a row length, gives a wrong picture.
    cases.push_back({"mixed-3pages.tif",
                     {depth(8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS), bilevel(13, 10, COMPRESSION_NONE),
                      depth(8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS)}});

    int failures = 0;
    // Must run before the two loops below, which read some of these files back from the directory.
    // A failure here is counted and does not stop the remaining files.
    for (const Case &c : cases) {
        const std::string path = dir + "/" + c.name;
        if (writeFile(path, c.pages)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "tifsrc_digest_fixtures: libtiff could not write %s\n", c.name.c_str());
            ++failures;
        }
    }
    // Damaged copies: decoders meet codes that are not in the tables,
    // PackBits meets counts that run past the row.
    const struct {
        // The first name must be one that the cases above wrote, the second must be new, as the
        // undamaged file remains a fixture itself.
        const char *from, *to;
        uint32_t count;
    } damages[] = {{"bilevel-g4-1728x120.tif", "damaged-g4.tif", 40},
                   {"bilevel-mh-1728x120.tif", "damaged-mh.tif", 40},
                   {"bilevel-g3-203x77-strips-lsb-be.tif", "damaged-g3.tif", 20},
                   {"g3-2d-fill-strips-lsb.tif", "damaged-g3-2d.tif", 30},
                   {"grey8-white-packbits.tif", "damaged-packbits.tif", 60},
                   {"grey8-lzw-predictor.tif", "damaged-lzw-predictor.tif", 40},
                   {"grey8-deflate-predictor.tif", "damaged-deflate.tif", 30},
                   {"tiled-rgb8-deflate-600x300-256x256.tif", "damaged-deflate-tile.tif", 200}};
    for (const auto &damage : damages) {
        const std::string to = dir + "/" + damage.to;
        if (damageFirstStrip(dir + "/" + damage.from, to, damage.count)) {
            std::printf("%s\n", to.c_str());
        } else {
            std::fprintf(stderr, "tifsrc_digest_fixtures: could not damage %s\n", damage.from);
            ++failures;
        }
    }
    // Sources are again taken by name from the files written above. The byte order is that of the
    // new container, 'I' for little-endian and 'M' for big-endian, and need not be the source's:
    // palette4-packbits.tif is little-endian and gets wrapped as 'M'.
    const struct {
        const char *from, *to;
        char byteOrder;
    } wraps[] = {{"bilevel-g4-1728x120.tif", "wrapped-qz-g4.tif", 'I'},
                 {"bilevel-mh-203x77-strips-lsb-be.tif", "wrapped-zq-mh-strips.tif", 'M'},
                 {"palette4-packbits.tif", "wrapped-zq-palette4-packbits.tif", 'M'},
                 {"rgb-raw.tif", "wrapped-qz-rgb.tif", 'I'},
                 {"bilevel-lzw-203x77-strips-lsb-be.tif", "wrapped-zq-lzw-strips.tif", 'M'}};
    for (const auto &wrap : wraps) {
        const std::string to = dir + "/" + wrap.to;
        if (wrapFirstPage(dir + "/" + wrap.from, to, wrap.byteOrder)) {
            std::printf("%s\n", to.c_str());
        } else {
            std::fprintf(stderr, "tifsrc_digest_fixtures: could not wrap %s\n", wrap.from);
            ++failures;
        }
    }
    for (const auto &coded : pastTheWidth()) {
        const std::string path = dir + "/" + coded.name;
        if (writeBytes(path, coded.bytes)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "tifsrc_digest_fixtures: could not write %s\n", coded.name);
            ++failures;
        }
    }
    failures += writeOldJpeg(dir);
    // The count is reduced to 0 or 1, because an exit status holds only 8 bits on POSIX systems
    // and 256 failures would otherwise read as success.
    return failures ? 1 : 0;
}
