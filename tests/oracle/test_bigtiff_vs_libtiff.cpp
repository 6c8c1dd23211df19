// BigTIFF: libtiff's tiffcp writes pictures in the 8-byte form (-8) in every
// compression and storage the plug-in reads, singly and as chains of
// pages; every delivered page must hold libtiff's pixels, and the same as
// the classic form's copy.  Hand-made files whose offsets pass 4 GiB - 1
// (the host stream's reach) refuse the page with the entry's tag, or end
// the chain as a cut chain does.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expect_pages.h"
#include "fax_pages.h"
#include "reported_pages.h"

namespace {

struct Source {
    const char *name;
    uint32_t width, height;
    uint16_t bits, samples, photometric;
};

// No width is a multiple of 32 and no height a multiple of 7 or 16, so tiles at the right and
// bottom edges are partly filled and 7-row strips end in a short one: 97 rows make 13 strips of 7
// and one of 6. The 301 bilevel pixels end inside a byte.
const Source kSources[] = {
    {"bilevel", 301, 97, 1, 1, PHOTOMETRIC_MINISWHITE}, {"grey8", 97, 61, 8, 1, PHOTOMETRIC_MINISBLACK},
    {"rgb8", 83, 45, 8, 3, PHOTOMETRIC_RGB},             {"palette4", 77, 40, 4, 1, PHOTOMETRIC_PALETTE},
    {"grey16", 41, 33, 16, 1, PHOTOMETRIC_MINISBLACK},
};

// An uncompressed classic file of the source's picture: runs of bytes, so
// that every coding has something to do.
bool writeSource(const std::string &path, const Source &s) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 98.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Three runs of 2^bits entries, red, green and blue: 48 for the 4-bit palette, 16 each. The
    // products with 4099 wrap modulo 65536.
    std::vector<uint16_t> map(size_t(3) << s.bits);
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t(i * 4099);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + map.size() / 3, map.data() + 2 * map.size() / 3);
    }
    // The seed is the width, so a source has the same picture in each run and a failure can be
    // repeated.
    std::mt19937 rng(s.width);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    bool ok = true;
    for (uint32_t y = 0; y < s.height && ok; ++y) {
        // Runs are 1 to 9 equal bytes, cut at the end of the row. They are counted in bytes, not
        // samples, so a 16-bit sample may have two different halves.
        for (size_t i = 0; i < row.size();) {
            const uint8_t v = uint8_t(rng());
            for (size_t n = 1 + rng() % 9; n > 0 && i < row.size(); --n) row[i++] = v;
        }
        ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

// Every page delivered as libtiff decodes it; the pages delivered.
std::vector<refhost::DeliveredPage> expectAsLibtiff(const std::string &path, const std::string &what,
                                                    int32_t format) {
    const std::vector<oracle::OraclePage> want = faxpages::libtiffPages(path);
    const oracle::ReportedDocument got = oracle::deliverReported(refhost::readFileBytes(path));
    // These checks do not stop at a failure: gtest's ASSERT_ forms need a void function, and this
    // one returns pages. Callers therefore check the size before they index the result.
    EXPECT_EQ(got.problems, "") << what;
    EXPECT_TRUE(got.opened) << what;
    EXPECT_EQ(got.fileFormat, format) << what;
    EXPECT_EQ(got.chainEnd, SRC_CHAIN_COMPLETE) << what;
    EXPECT_EQ(got.pages.size(), want.size()) << what;
    std::vector<refhost::DeliveredPage> pages;
    for (size_t i = 0; i < want.size() && i < got.pages.size(); ++i) {
        SCOPED_TRACE(what + ", page " + std::to_string(i + 1));
        EXPECT_TRUE(want[i].decoded) << want[i].why;
        EXPECT_TRUE(got.pages[i].page.complete);
        if (want[i].decoded) oracle::expectPixels(got.pages[i].page, want[i]);
        pages.push_back(got.pages[i].page);
    }
    return pages;
}

struct Storage {
    const char *name, *options;
};

TEST(BigTiffVsLibtiff, EveryCodingAndStorageAsTheClassicForm) {
    oracle::quietLibtiff();
    const char *codings[] = {"none", "packbits", "lzw", "lzw:2", "zip", "zip:2", "g3", "g3:2d", "g4", "jpeg"};
    // The loops below recognise a storage by the second character of its options: 't' is tiles and
    // 'p' separate planes. An option put in front of these would defeat the skips.
    const Storage storages[] = {{"one strip", "-r 100000"},
                                {"strips of 7 rows", "-r 7"},
                                {"tiles 32 x 16", "-t -w 32 -l 16"},
                                {"big-endian strips", "-B -r 5"},
                                {"separate planes", "-p separate -r 9"}};
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    size_t compared = 0;
    for (const Source &s : kSources) {
        const std::string source = dir.file(std::string(s.name) + ".tif");
        ASSERT_TRUE(writeSource(source, s)) << s.name;
        for (const char *coding : codings) {
            // Only the fax codings begin with 'g'. The next line pairs them with the 1-bit source
            // alone, and keeps the other codings for the deeper ones.
            const bool fax = coding[0] == 'g';
            if (fax != (s.bits == 1)) continue;
            if (std::string(coding).find(":2") != std::string::npos && s.bits < 8) continue;
            // JPEG as libtiff's scanlines give it back unconverted: grey.
            if (std::string(coding) == "jpeg" && !(s.bits == 8 && s.samples == 1 && s.photometric == PHOTOMETRIC_MINISBLACK))
                continue;
            for (const Storage &st : storages) {
                if (fax && st.options[1] == 't') continue; // libtiff codes no fax tiles
                if (st.options[1] == 'p' && s.samples == 1) continue;
                // libtiff's JPEG strips are multiples of 8 rows.
                const std::string opts = st.options;
                // The one strip of 100000 rows passes, since it holds the whole picture, and tiles
                // have no -r. Strips of 7 or 5 rows are skipped.
                if (std::string(coding) == "jpeg" && opts.find("-r ") != std::string::npos && opts.find("-r 100000") == std::string::npos)
                    continue;
                const std::string what = std::string(s.name) + " " + coding + ", " + st.name;
                // Both names are used again in each round, so a pair has to be read and compared
                // before the next tiffcp run replaces it.
                const std::string big = dir.file("big.tif"), classic = dir.file("classic.tif");
                const std::string options = std::string("-c ") + coding + " " + st.options + " ";
                ASSERT_TRUE(faxpages::run("tiffcp -8 " + options + faxpages::quoted(source) + " " + faxpages::quoted(big)))
                    << what;
                ASSERT_TRUE(faxpages::run("tiffcp " + options + faxpages::quoted(source) + " " + faxpages::quoted(classic)))
                    << what;
                // 43 and 42 are the version numbers in the headers of BigTIFF and classic TIFF.
                // They show that -8 really changed the form and that the plug-in saw it.
                const auto fromBig = expectAsLibtiff(big, what + " (BigTIFF)", 43);
                const auto fromClassic = expectAsLibtiff(classic, what, 42);
                ASSERT_EQ(fromBig.size(), 1u) << what;
                ASSERT_EQ(fromClassic.size(), 1u) << what;
                EXPECT_TRUE(fromBig[0].pixels == fromClassic[0].pixels) << what;
                EXPECT_EQ(fromBig[0].palette, fromClassic[0].palette) << what;
                ++compared;
            }
        }
    }
    // Guards against skip rules that leave the loops little to do. The grey8 source alone gives 26
    // comparisons: 6 codings in 4 storages, and JPEG in 2.
    EXPECT_GE(compared, 60u);
}

TEST(BigTiffVsLibtiff, ChainsOfSeveralPages) {
    oracle::quietLibtiff();
    faxpages::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string sources;
    for (const Source &s : kSources) {
        const std::string path = dir.file(std::string(s.name) + ".tif");
        ASSERT_TRUE(writeSource(path, s)) << s.name;
        // tiffcp takes its last name as the output and appends the pages of all names before it,
        // so the chain has pages of differing size, depth and colour.
        sources += faxpages::quoted(path) + " ";
    }
    for (const char *options : {"-r 16", "-c lzw -t -w 16 -l 16", "-c zip -B"}) {
        const std::string big = dir.file("chain.tif");
        ASSERT_TRUE(faxpages::run(std::string("tiffcp -8 ") + options + " " + sources + faxpages::quoted(big))) << options;
        // The count is held against the sources as well, because the plug-in and libtiff could
        // agree on a chain that lost a page.
        EXPECT_EQ(expectAsLibtiff(big, std::string("chain, ") + options, 43).size(), std::size(kSources)) << options;
    }
}

// ---- Hand-made BigTIFF files ------------------------------------------------

// A little-endian BigTIFF file: one directory after the header, each
// entry's values in its field or (Far) at an offset given as it is.
struct BigEntry {
    // Written as 20 bytes: 2 + 2 + 8 + 8. Values of at most 8 bytes in total stand in the field
    // itself; with more, the field is their offset. Nothing sorts the entries, so callers list
    // them by ascending tag.
    uint16_t tag, type;
    uint64_t count, value; // value: the field's 8 bytes as one number
};

// Least significant byte first: 43 in 2 bytes gives 2B 00. `bytes` may be at most 8, or the shift
// would exceed the number's width.
void put(std::vector<uint8_t> &b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Header, the directory at 16, then `data` at dataAt() (entries name it).
std::vector<uint8_t> bigFile(const std::vector<BigEntry> &entries, const std::vector<uint8_t> &data,
                             uint64_t next = 0, uint64_t first = 16) {
    // The 8 is the size of an offset, followed by two zero bytes. `first` changes only the
    // header's field: the directory is written at 16 whatever it says.
    std::vector<uint8_t> b = {'I', 'I', 43, 0, 8, 0, 0, 0};
    put(b, first, 8);
    put(b, entries.size(), 8);
    for (const BigEntry &e : entries) {
        put(b, e.tag, 2);
        put(b, e.type, 2);
        put(b, e.count, 8);
        put(b, e.value, 8);
    }
    put(b, next, 8);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
// Header, entry count, entries and next offset: 9 entries put the data at 212, 10 at 232. The
// argument must match the number of entries given to bigFile().
constexpr uint64_t dataAt(size_t entries) { return 16 + 8 + 20 * entries + 8; }

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5, kLong8 = 16;
constexpr uint64_t kPast = uint64_t(1) << 32; // the first offset past the stream's reach

// A 16 x 4 grey page of one strip at dataAt(9), its resolution in the field.
std::vector<BigEntry> greyPage(uint64_t stripAt, uint64_t stripBytes = 64) {
    // The tests replace entries by position: 2 is BitsPerSample, 4 the photometric, 5 the strip
    // offset, 7 the first resolution. A RATIONAL's numerator is in the low 4 bytes, so 98 << 32 |
    // 204 reads as 204 / 98. Without RowsPerStrip the page is one strip.
    return {{256, kShort, 1, 16},           {257, kShort, 1, 4},       {258, kShort, 1, 8},
            {259, kShort, 1, 1},            {262, kShort, 1, 1},       {273, kLong8, 1, stripAt},
            {279, kLong8, 1, stripBytes},   {282, kRational, 1, uint64_t(98) << 32 | 204},
            {283, kRational, 1, uint64_t(1) << 32 | 196}};
}

std::vector<uint8_t> greyRows() {
    std::vector<uint8_t> rows(64);
    // The highest value is 63 * 3 = 189, so no byte repeats and a strip read from the wrong place
    // shows.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * 3);
    return rows;
}

TEST(BigTiffVsLibtiff, AHandMadePageWithValuesInItsFields) {
    const std::vector<uint8_t> file = bigFile(greyPage(dataAt(9)), greyRows());
    const oracle::ReportedDocument got = oracle::deliverReported(file);
    EXPECT_EQ(got.problems, "");
    ASSERT_EQ(got.pages.size(), 1u);
    EXPECT_EQ(got.fileFormat, 43);
    EXPECT_TRUE(got.pages[0].page.pixels == greyRows());
    // The first RATIONAL stands whole in its field: 204 / 98.
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
    ASSERT_TRUE(doc.open());
    // Without a ResolutionUnit the unit is the inch: 16 pixels at 204 / 98 per inch are about 7.69
    // inches. Numerator and denominator exchanged would give about 33.3.
    EXPECT_NEAR(doc.docInfo().physWidth, 16 / (204.0 / 98.0), 1e-9);
    EXPECT_NEAR(doc.docInfo().physHeight, 4 / 196.0, 1e-9);
}

TEST(BigTiffVsLibtiff, OffsetsPastTheStreamsReach) {
    struct Case {
        const char *what;
        std::vector<BigEntry> entries;
        uint32_t tag; // the entry the refusal names
    };
    auto with = [](std::vector<BigEntry> e, size_t i, BigEntry replaced) {
        e[i] = replaced;
        return e;
    };
    const uint64_t at = dataAt(9);
    // The refusal names the entry at fault. A strip at 4 GiB - 32 starts within reach, but its 64
    // bytes do not end there, so the byte count (279) is named. Lists are given more than 8 bytes
    // so that their field is an offset: three LONGs from 4 GiB - 8 take 12 bytes and end 4 past
    // the limit.
    const std::vector<Case> cases = {
        {"a strip at 4 GiB", greyPage(kPast), 273},
        {"a strip reaching past 4 GiB - 1", greyPage(kPast - 32), 279},
        {"a strip count of 4 GiB", greyPage(at, kPast), 279},
        {"strip offsets listed past 4 GiB", with(greyPage(at), 5, {273, kLong8, 2, kPast + 8}), 273},
        {"strip offsets listed up to 4 GiB", with(greyPage(at), 5, {273, kLong, 3, kPast - 8}), 273},
        {"BitsPerSample values past 4 GiB", with(greyPage(at), 2, {258, kShort, 5, kPast}), 258},
        {"a resolution past 4 GiB", with(greyPage(at), 7, {282, kRational, 2, kPast}), 282},
        {"a ColorMap past 4 GiB", with(with(greyPage(at), 4, {262, kShort, 1, 3}), 2, {258, kShort, 1, 8}),
         0}, // filled below
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        // Tag 0 marks the ColorMap case. Its entry goes last, which keeps the tags ascending, and
        // has 3 * 256 values for 8-bit samples.
        if (c.tag == 0) {
            c.entries.push_back({320, kShort, 768, kPast});
            c.tag = 320;
        }
        const size_t entries = c.entries.size();
        // A tenth entry moves the data from 212 to 232, so a strip offset that pointed at it must
        // follow. Offsets set past the limit differ from `at` and stay.
        if (entries != 9)
            for (BigEntry &e : c.entries)
                if (e.tag == 273 && e.value == at) e.value = dataAt(entries);
        const oracle::ReportedDocument got = oracle::deliverReported(bigFile(c.entries, greyRows()));
        EXPECT_EQ(got.problems, "");
        EXPECT_FALSE(got.opened);
        EXPECT_EQ(got.last.refusal, SRC_REFUSAL_OFFSET);
        EXPECT_EQ(got.last.refusalPage, 1);
        EXPECT_EQ(uint32_t(got.last.refusalTag), c.tag);
        EXPECT_EQ(got.last.refusalValue, 0);
    }
}

TEST(BigTiffVsLibtiff, ADirectoryPastTheStreamsReachEndsTheChain) {
    // The next directory at 4 GiB: one page, the chain cut there.
    const oracle::ReportedDocument one = oracle::deliverReported(bigFile(greyPage(dataAt(9)), greyRows(), kPast));
    EXPECT_EQ(one.problems, "");
    EXPECT_EQ(one.pages.size(), 1u);
    // The low 32 bits of 4 GiB are 0, the mark of a chain's regular end. An offset cut to 32 bits
    // would make this chain look complete.
    EXPECT_EQ(one.chainEnd, SRC_CHAIN_CUT);
    EXPECT_EQ(one.last.chainEndAt, UINT32_MAX);
    // The first one there: no page.
    const oracle::ReportedDocument none =
        oracle::deliverReported(bigFile(greyPage(dataAt(9)), greyRows(), 0, kPast + 16));
    // The low 32 bits of 4 GiB + 16 are 16, where a good directory really stands, so a reader that
    // cut the offset would deliver a page here.
    EXPECT_EQ(none.problems, "");
    EXPECT_FALSE(none.opened);
    EXPECT_EQ(none.last.refusal, SRC_REFUSAL_NO_PAGE);
    EXPECT_EQ(none.chainEnd, SRC_CHAIN_CUT);
    // A count of more than 4096 entries is no directory.
    std::vector<uint8_t> many = bigFile(greyPage(dataAt(9)), greyRows());
    // The count's low two bytes become 01 10, which is 0x1001 = 4097, the first count above the
    // limit.
    many[16 + 1] = 0x10;
    many[16] = 0x01;
    EXPECT_FALSE(oracle::deliverReported(many).opened);
}

} // namespace
