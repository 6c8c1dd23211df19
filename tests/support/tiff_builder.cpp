/*
 * Assembles TIFF files in memory, malformed ones included, and produces coded data to fill them.
 * Blobs, directories and entries are first just recorded, with references between them held as
 * indexes. computeLayout() then gives each item an offset, and build() resolves the references and
 * writes the bytes from that layout. Adding something can therefore still move items placed after
 * it, so offsets should be asked for once the contents are settled. The entry adjusters act on
 * whichever entry was added last, so they must directly follow it.
 */
#include "tiff_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fixture {

size_t typeSize(uint16_t type) {
    switch (type) {
    case BYTE: case ASCII: case SBYTE: case UNDEFINED: return 1;
    case SHORT: case SSHORT: return 2;
    case LONG: case SLONG: case FLOAT: case IFD: return 4;
    case RATIONAL: case SRATIONAL: case DOUBLE: return 8;
    // Zero marks an unknown type; numberWidth() and storedAway() each test for it and fall back to
    // the 4-byte width.
    default: return 0;
    }
}

namespace {

bool isRational(uint16_t type) { return type == RATIONAL || type == SRATIONAL; }

// Bytes one stored number takes: rationals are two 4-byte halves; unknown
// types are written as 4-byte numbers.
size_t numberWidth(uint16_t type) {
    if (isRational(type)) return 4;
    const size_t n = typeSize(type);
    return n == 0 ? 4 : n;
}

// Writes the low width bytes of v; out must already reach at + width. With v = 0x1234 and width 2,
// 'I' shifts by 0 then 8 and gives 34 12, while 'M' shifts by 8 then 0 and gives 12 34.
void putNumber(std::vector<uint8_t> &out, size_t at, uint64_t v, size_t width, char order) {
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = 8 * (order == 'I' ? i : width - 1 - i);
        out[at + i] = uint8_t(shift < 64 ? v >> shift : 0);
    }
}

void put(std::vector<uint8_t> &out, size_t at, const std::vector<uint8_t> &bytes) {
    // Grows with zeros when the target lies past the end, which is how an item at a fixed offset
    // beyond the automatic layout gets its room.
    if (out.size() < at + bytes.size()) out.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.begin() + std::ptrdiff_t(at));
}

// Rounds up to an even offset: 11 becomes 12, and 12 stays 12.
uint32_t even(uint64_t pos) { return uint32_t((pos + 1) & ~uint64_t(1)); }

} // namespace

// ---- Directory -------------------------------------------------------------

Directory &Directory::add(uint16_t tag, uint16_t type, std::initializer_list<uint64_t> values) {
    return add(tag, type, std::vector<uint64_t>(values));
}

Directory &Directory::add(uint16_t tag, uint16_t type, const std::vector<uint64_t> &values) {
    Entry e;
    e.tag = tag;
    e.type = type;
    for (uint64_t v : values) e.values.push_back(Value{Value::Kind::Number, v});
    // Rationals arrive as numerator and denominator pairs, so {200, 1} counts as one value while
    // two numbers are stored.
    e.count = uint32_t(isRational(type) ? values.size() / 2 : values.size());
    entries.push_back(e);
    return *this;
}

Directory &Directory::ascii(uint16_t tag, const std::string &text) {
    std::vector<uint8_t> raw(text.begin(), text.end());
    raw.push_back(0);
    return bytes(tag, ASCII, raw, uint32_t(raw.size()));
}

// The bytes go into the file verbatim, with no byte-order conversion, so the caller must supply
// them in the file's order. The count is independent of raw.size().
Directory &Directory::bytes(uint16_t tag, uint16_t type, const std::vector<uint8_t> &raw, uint32_t count) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.bytes = raw;
    e.useBytes = true;
    entries.push_back(e);
    return *this;
}

Directory &Directory::rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    return add(tag, RATIONAL, {numerator, denominator});
}

Directory &Directory::stripOffsets(const std::vector<int> &blobs, uint16_t type) {
    // The empty list creates the entry; the loop then adds blob indexes rather than offsets, since
    // the offsets are not known until layout. count() has to follow because add() saw no values
    // and stored 0.
    add(273, type, {});
    for (int b : blobs) last().values.push_back(Value{Value::Kind::BlobOffset, uint64_t(b)});
    return count(uint32_t(blobs.size()));
}

Directory &Directory::stripByteCounts(const std::vector<int> &blobs, uint16_t type) {
    add(279, type, {});
    for (int b : blobs) last().values.push_back(Value{Value::Kind::BlobSize, uint64_t(b)});
    return count(uint32_t(blobs.size()));
}

Directory &Directory::tileOffsets(const std::vector<int> &blobs, uint16_t type) {
    add(324, type, {});
    for (int b : blobs) last().values.push_back(Value{Value::Kind::BlobOffset, uint64_t(b)});
    return count(uint32_t(blobs.size()));
}

Directory &Directory::tileByteCounts(const std::vector<int> &blobs, uint16_t type) {
    add(325, type, {});
    for (int b : blobs) last().values.push_back(Value{Value::Kind::BlobSize, uint64_t(b)});
    return count(uint32_t(blobs.size()));
}

// Needs at least one entry. The reference points into a vector, so adding another entry can
// invalidate it.
Entry &Directory::last() { return entries.back(); }
Directory &Directory::count(uint32_t n) { last().count = n; return *this; }
Directory &Directory::inlineValue() { last().place = Entry::Place::Inline; return *this; }
Directory &Directory::atOffset() { last().place = Entry::Place::Offset; return *this; }
Directory &Directory::at(uint32_t offset) {
    last().place = Entry::Place::Offset;
    last().offset = offset;
    return *this;
}
Directory &Directory::rawField(uint32_t field) {
    last().raw = true;
    last().rawValue = field;
    return *this;
}
// Sets a flag that build() applies to the written order; the entries vector itself keeps the order
// of addition.
Directory &Directory::sortEntries() { sort_ = true; return *this; }
Directory &Directory::entryCountField(uint32_t n) { countField_ = n; return *this; }
Directory &Directory::placeAt(uint32_t offset) { fixedOffset_ = offset; return *this; }
Directory &Directory::nextOffset(uint32_t offset) {
    next_ = Next::Raw;
    nextValue_ = offset;
    return *this;
}
Directory &Directory::nextToDirectory(size_t index) {
    next_ = Next::ToDirectory;
    nextValue_ = index;
    return *this;
}

// ---- Tiff --------------------------------------------------------------------

namespace {

// Value bytes of an entry in the file's byte order, with references resolved.
std::vector<uint8_t> valueBytes(const Entry &e, char order, const std::vector<uint32_t> &blobOff,
                                const std::vector<uint32_t> &blobSize, const std::vector<uint32_t> &dirOff) {
    // Raw bytes skip both reference resolution and byte ordering.
    if (e.useBytes) return e.bytes;
    const size_t w = numberWidth(e.type);
    std::vector<uint8_t> out(e.values.size() * w);
    for (size_t i = 0; i < e.values.size(); ++i) {
        const Value &v = e.values[i];
        uint64_t n = v.number;
        // An index with no matching blob resolves to 0 instead of failing. putNumber() later keeps
        // just the low bytes that fit the type, so an offset of 70000 in a SHORT entry is written
        // as 4464.
        if (v.kind == Value::Kind::BlobOffset) n = v.number < blobOff.size() ? blobOff[v.number] : 0;
        if (v.kind == Value::Kind::BlobSize) n = v.number < blobSize.size() ? blobSize[v.number] : 0;
        if (v.kind == Value::Kind::DirectoryOffset) n = v.number < dirOff.size() ? dirOff[v.number] : 0;
        putNumber(out, i * w, n, w, order);
    }
    return out;
}

size_t dataLength(const Entry &e) { return e.useBytes ? e.bytes.size() : e.values.size() * numberWidth(e.type); }

// Decides whether the entry's field holds an offset or the value itself. computeLayout() and
// build() both rely on this answer, so they must keep using the same test.
bool storedAway(const Entry &e) {
    if (e.raw || e.place == Entry::Place::Inline) return false;
    if (e.place == Entry::Place::Offset) return true;
    const size_t unit = typeSize(e.type);
    // A known type is judged by its count field, not by the data held. Two SHORTs take 4 bytes and
    // stay inline, but after count(7) the test sees 14 bytes and moves the same 4 bytes of data
    // away. Unknown types use the data length.
    return unit == 0 ? dataLength(e) > 4 : uint64_t(e.count) * unit > 4;
}

} // namespace

// Offsets and sizes run parallel to blobs_ and dirs_. The inner lists of valueOff follow the
// entries as added, even when the directory is written sorted.
struct Tiff::Layout {
    std::vector<uint32_t> blobOff, blobSize, dirOff;
    std::vector<std::vector<uint32_t>> valueOff; // per directory, per entry (stored-away values)
    uint32_t end = 0;
};

// Any letter other than 'M' selects little-endian order.
Tiff::Tiff(char byteOrder) : order_(byteOrder == 'M' ? 'M' : 'I') {}
Tiff &Tiff::wrapped(bool on) { wrapped_ = on; return *this; }
Tiff &Tiff::marks(const std::string &twoBytes) { marks_ = twoBytes; return *this; }
Tiff &Tiff::version(uint16_t v) { version_ = v; return *this; }
Tiff &Tiff::firstOffset(uint32_t offset) { firstOffset_ = offset; return *this; }

int Tiff::blob(std::vector<uint8_t> bytes, int64_t offset) {
    blobs_.push_back(Blob{std::move(bytes), offset});
    // The index stays valid as more blobs are added, and it is what stripOffsets() and the similar
    // methods expect.
    return int(blobs_.size() - 1);
}

Directory &Tiff::addDirectory() {
    // Each directory is its own heap object, so references returned earlier survive growth of
    // dirs_.
    dirs_.emplace_back(new Directory());
    return *dirs_.back();
}

Directory &Tiff::directory(size_t index) { return *dirs_.at(index); }

// Walks one cursor through the automatic items. With an 8-byte header, a 3-byte blob sits at 8 and
// ends at 11; a directory of two entries starts at 12 and takes 2 + 24 + 4 = 30 bytes; its first
// value kept away from the entry starts at 42.
Tiff::Layout Tiff::computeLayout() const {
    Layout l;
    uint64_t pos = headerSize();
    for (const Blob &b : blobs_) {
        l.blobSize.push_back(uint32_t(b.bytes.size()));
        if (b.offset >= 0) {
            l.blobOff.push_back(uint32_t(b.offset));
            continue;
        }
        pos = even(pos);
        l.blobOff.push_back(uint32_t(pos));
        pos += b.bytes.size();
    }
    for (const auto &d : dirs_) {
        // A directory at a fixed offset takes no room here, yet its automatically placed values
        // still advance the cursor.
        if (d->fixedOffset_ >= 0) {
            l.dirOff.push_back(uint32_t(d->fixedOffset_));
        } else {
            pos = even(pos);
            l.dirOff.push_back(uint32_t(pos));
            pos += 2 + 12 * d->entries.size() + 4;
        }
        std::vector<uint32_t> offs;
        for (const Entry &e : d->entries) {
            if (!storedAway(e) || e.offset >= 0) {
                // A slot is pushed for every entry, with 0 for values that stay inline, so that
                // entry indexes keep matching.
                offs.push_back(e.offset >= 0 ? uint32_t(e.offset) : 0);
                continue;
            }
            pos = even(pos);
            offs.push_back(uint32_t(pos));
            pos += dataLength(e);
        }
        l.valueOff.push_back(offs);
    }
    l.end = uint32_t(pos);
    return l;
}

// The layout is computed afresh on each call, so the answer reflects the contents at that moment.
// An unknown index makes at() throw.
uint32_t Tiff::blobOffset(int blob) const { return computeLayout().blobOff.at(size_t(blob)); }
uint32_t Tiff::directoryOffset(size_t index) const { return computeLayout().dirOff.at(index); }
uint32_t Tiff::layoutEnd() const { return computeLayout().end; }

std::vector<uint8_t> Tiff::build(size_t cutAt) const {
    // The whole layout must exist before any byte is written, because entries may refer to
    // directories that come later.
    const Layout l = computeLayout();
    std::vector<uint8_t> out(l.end, 0);
    auto number = [&](uint64_t v, size_t w) {
        std::vector<uint8_t> b(w);
        putNumber(b, 0, v, w, order_);
        return b;
    };

    // Header.
    const uint32_t first = firstOffset_ >= 0 ? uint32_t(firstOffset_) : (l.dirOff.empty() ? 0 : l.dirOff[0]);
    size_t h = 0;
    if (wrapped_) {
        const char *tag = "QOLM VERSION";
        put(out, 0, std::vector<uint8_t>(tag, tag + std::strlen(tag)));
        h = 80;
    }
    std::string m = marks_;
    if (m.empty()) m = wrapped_ ? (order_ == 'I' ? "QZ" : "ZQ") : (order_ == 'I' ? "II" : "MM");
    // Forces exactly two mark bytes: longer text is cut and a single character gets a zero byte
    // after it.
    m.resize(2, '\0');
    put(out, h, std::vector<uint8_t>(m.begin(), m.end()));
    put(out, h + 2, number(version_, 2));
    put(out, h + 4, number(first, 4));

    // Automatic items first, fixed ones over them.
    for (int pass = 0; pass < 2; ++pass) {
        const bool fixedPass = pass == 1;
        for (size_t i = 0; i < blobs_.size(); ++i)
            if ((blobs_[i].offset >= 0) == fixedPass) put(out, l.blobOff[i], blobs_[i].bytes);
        for (size_t di = 0; di < dirs_.size(); ++di) {
            const Directory &d = *dirs_[di];
            // Sorting permutes indexes instead of entries, because valueOff is indexed by the
            // order of addition. The stable sort keeps entries with the same tag in the order they
            // were added.
            std::vector<size_t> order(d.entries.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            if (d.sort_)
                std::stable_sort(order.begin(), order.end(),
                                 [&](size_t a, size_t b) { return d.entries[a].tag < d.entries[b].tag; });
            for (size_t i = 0; i < d.entries.size(); ++i) {
                const Entry &e = d.entries[i];
                if (storedAway(e) && (e.offset >= 0) == fixedPass)
                    put(out, l.valueOff[di][i], valueBytes(e, order_, l.blobOff, l.blobSize, l.dirOff));
            }
            // Must stay below the value loop: skipping the directory block in this pass must not
            // skip values that belong to it.
            if ((d.fixedOffset_ >= 0) != fixedPass) continue;
            std::vector<uint8_t> block;
            // Changes the stored number alone; the block still contains all entries that were
            // added.
            const uint64_t countField = d.countField_ >= 0 ? uint64_t(d.countField_) : d.entries.size();
            auto append = [&](const std::vector<uint8_t> &b) { block.insert(block.end(), b.begin(), b.end()); };
            append(number(countField, 2));
            for (size_t i : order) {
                const Entry &e = d.entries[i];
                append(number(e.tag, 2));
                append(number(e.type, 2));
                append(number(e.count, 4));
                if (e.raw) {
                    append(number(e.rawValue, 4));
                } else if (storedAway(e)) {
                    append(number(l.valueOff[di][i], 4));
                } else {
                    std::vector<uint8_t> v = valueBytes(e, order_, l.blobOff, l.blobSize, l.dirOff);
                    // Padding comes after byte ordering, so short values stay left-aligned in the
                    // field: SHORT 1 becomes 01 00 00 00 for 'I' and 00 01 00 00 for 'M'. A longer
                    // value forced inline loses everything after its fourth byte.
                    v.resize(4, 0);
                    append(v);
                }
            }
            // By default each directory links to the one added after it, and the last one stores
            // 0. An explicit setting replaces this, and a directory index out of range also gives
            // 0.
            uint64_t next = di + 1 < dirs_.size() ? l.dirOff[di + 1] : 0;
            if (d.next_ == Directory::Next::Raw) next = d.nextValue_;
            if (d.next_ == Directory::Next::ToDirectory) next = d.nextValue_ < l.dirOff.size() ? l.dirOff[d.nextValue_] : 0;
            append(number(next, 4));
            put(out, l.dirOff[di], block);
        }
    }
    // Can shorten the file but not extend it; the default of SIZE_MAX leaves it whole.
    if (cutAt < out.size()) out.resize(cutAt);
    return out;
}

// ---- Helpers ---------------------------------------------------------------

Directory &addPage(Tiff &tiff, const PageSpec &p) {
    std::vector<int> strips;
    for (const auto &s : p.strips) strips.push_back(tiff.blob(s));
    Directory &d = tiff.addDirectory();
    // SHORT holds up to 65535, so a width of 65536 is the first to be written as LONG.
    d.add(256, p.width < 65536 ? SHORT : LONG, {p.width});
    d.add(257, p.height < 65536 ? SHORT : LONG, {p.height});
    // One value per sample; with samples set to 0 a single value is still written.
    d.add(258, SHORT, std::vector<uint64_t>(p.samples == 0 ? 1 : p.samples, p.bitsPerSample));
    d.add(259, SHORT, {p.compression});
    d.add(262, SHORT, {p.photometric});
    if (p.fillOrder) d.add(266, SHORT, {p.fillOrder});
    if (!p.tileWidth) d.stripOffsets(strips, p.stripType);
    if (p.orientation) d.add(274, SHORT, {p.orientation});
    d.add(277, SHORT, {p.samples});
    if (p.rowsPerStrip && !p.tileWidth) d.add(278, LONG, {p.rowsPerStrip});
    if (!p.tileWidth) d.stripByteCounts(strips, p.stripType);
    if (p.xResolution) d.rational(282, p.xResolution, 1);
    if (p.yResolution) d.rational(283, p.yResolution, 1);
    if (p.t4Options >= 0) d.add(292, LONG, {uint64_t(p.t4Options)});
    if (p.xResolution || p.yResolution) d.add(296, SHORT, {2});
    if (p.predictor) d.add(317, SHORT, {p.predictor});
    if (!p.colormap.empty()) d.add(320, SHORT, std::vector<uint64_t>(p.colormap.begin(), p.colormap.end()));
    if (p.tileWidth) {
        d.add(322, LONG, {p.tileWidth}).add(323, LONG, {p.tileLength});
        d.tileOffsets(strips, p.stripType).tileByteCounts(strips, p.stripType);
    }
    return d;
}

// Copies bit by bit, since a tile edge need not fall on a byte boundary. For 10 one-bit pixels and
// 8-pixel tiles, the second tile starts at bit 8, takes two bits and stops at bit 10, leaving six
// zeros. rows must hold height full rows, and both tile dimensions must be non-zero for the loops
// to advance.
std::vector<std::vector<uint8_t>> tilesOf(const std::vector<uint8_t> &rows, uint32_t width, uint32_t height,
                                          uint32_t pixelBits, uint32_t tileWidth, uint32_t tileLength) {
    const size_t rowBytes = (size_t(width) * pixelBits + 7) / 8, tileRowBytes = (size_t(tileWidth) * pixelBits + 7) / 8;
    std::vector<std::vector<uint8_t>> tiles;
    for (uint32_t y0 = 0; y0 < height; y0 += tileLength)
        for (uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
            std::vector<uint8_t> tile(tileRowBytes * tileLength, 0);
            for (uint32_t y = y0; y < y0 + tileLength && y < height; ++y)
                for (uint64_t b = 0; b < uint64_t(tileWidth) * pixelBits; ++b) {
                    const uint64_t from = uint64_t(x0) * pixelBits + b;
                    if (from >= uint64_t(width) * pixelBits) break;
                    if ((rows[y * rowBytes + from / 8] >> (7 - from % 8)) & 1)
                        tile[(y - y0) * tileRowBytes + b / 8] |= uint8_t(0x80 >> (b % 8));
                }
            tiles.push_back(std::move(tile));
        }
    return tiles;
}

std::vector<uint8_t> simplePage(uint32_t width, uint32_t height, uint16_t bitsPerSample, uint16_t samples,
                                uint16_t photometric, uint16_t compression,
                                const std::vector<std::vector<uint8_t>> &strips, uint32_t rowsPerStrip,
                                char byteOrder) {
    Tiff tiff(byteOrder);
    PageSpec p;
    p.width = width;
    p.height = height;
    p.bitsPerSample = bitsPerSample;
    p.samples = samples;
    p.photometric = photometric;
    p.compression = compression;
    p.strips = strips;
    p.rowsPerStrip = rowsPerStrip;
    if (photometric == 3 && bitsPerSample <= 8) {
        // A grey ramp: entry i = i * 65535 / (n - 1) in all three colours.
        const size_t n = size_t(1) << bitsPerSample;
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < n; ++i) p.colormap.push_back(uint16_t(n > 1 ? i * 65535 / (n - 1) : 0));
    }
    addPage(tiff, p);
    return tiff.build();
}

// Alternates between repeat runs and literal sequences within each row. {1, 2, 2, 2} becomes 00 01
// for the literal, then FE 02 for the run of three. Both kinds stop at 128 bytes, so the header
// byte 128, which PackBits reserves as a no-op, is not produced.
std::vector<uint8_t> packBits(const std::vector<uint8_t> &data, size_t rowBytes) {
    std::vector<uint8_t> out;
    const size_t span = rowBytes > 0 ? rowBytes : data.size();
    for (size_t rowStart = 0; rowStart < data.size(); rowStart += span) {
        const size_t end = std::min(data.size(), rowStart + span);
        size_t i = rowStart;
        while (i < end) {
            size_t run = 1;
            while (i + run < end && run < 128 && data[i + run] == data[i]) ++run;
            if (run >= 2) {
                out.push_back(uint8_t(257 - run)); // -(run - 1)
                out.push_back(data[i]);
                i += run;
                continue;
            }
            // A literal sequence up to the next run of two or more.
            size_t n = 1;
            while (i + n < end && n < 128 && !(i + n + 1 < end && data[i + n] == data[i + n + 1])) ++n;
            out.push_back(uint8_t(n - 1));
            out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
            i += n;
        }
    }
    return out;
}

std::vector<uint8_t> bits(const std::string &text) {
    std::vector<uint8_t> out;
    // Starting at 8 makes the first bit open a byte, so text without any bits returns an empty
    // vector.
    int used = 8;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (used == 8) {
            out.push_back(0);
            used = 0;
        }
        if (c == '1') out.back() |= uint8_t(0x80 >> used);
        ++used;
    }
    return out;
}

namespace {

// zlib's blocks from the C library: a build that links zlib statically with
// the plug-in has no default allocator.
voidpf zlibAllocate(voidpf, uInt items, uInt size) { return std::calloc(items, size); }
void zlibRelease(voidpf, voidpf block) { std::free(block); }

} // namespace

std::vector<uint8_t> zlibStream(const std::vector<uint8_t> &data, int level, size_t flushEvery) {
    z_stream z{};
    // The allocators must be set before deflateInit(), which already allocates through them.
    z.zalloc = zlibAllocate;
    z.zfree = zlibRelease;
    std::vector<uint8_t> out;
    if (deflateInit(&z, level) != Z_OK) return out;
    // Reserves room for the whole stream up front, since the loop never refills the output. Each
    // flush adds a few bytes that deflateBound() doesn't count: 10 bytes flushed every 4 reserve 6
    // * 3 = 18 more.
    out.resize(deflateBound(&z, uLong(data.size())) + 6 * (flushEvery ? data.size() / flushEvery + 1 : 0) + 64);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const size_t step = flushEvery ? flushEvery : std::max<size_t>(data.size(), 1);
    // The test for at == 0 lets empty input through once, so that it still yields a finished
    // stream. Ten bytes with flushEvery 4 go in as 4, 4 and 2: two sync flushes, then Z_FINISH for
    // the last piece.
    for (size_t at = 0; at < data.size() || at == 0; at += step) {
        const size_t n = std::min(step, data.size() - at);
        // next_in may be declared non-const, hence the cast; deflate() just reads the input.
        z.next_in = const_cast<Bytef *>(data.data()) + at;
        z.avail_in = uInt(n);
        const bool last = at + n >= data.size();
        deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (last) break;
    }
    // avail_out is what remains unused, so this trims the buffer to the bytes written.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

} // namespace fixture
