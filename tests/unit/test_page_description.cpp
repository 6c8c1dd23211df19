// The page description, its palette and its strip table.  Each case is the
// second directory of a file whose first page is plain; the source is opened
// with a report on page 1, the second directory is described, and afterwards
// page 1 is selected again and the source closed: the host's accounting must
// then be clean, so a refused page that leaks or releases twice fails its
// case.  Every case names what the report must say of it: read, or refused
// with the code, the tag and the value.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "boundary/pages.h"
#include "directory/page_description.h"
#include "reference_host.h"
#include "refusals.h"
#include "tiff_builder.h"

namespace {

using fixture::ASCII;
using fixture::BYTE;
using fixture::Directory;
using fixture::LONG;
using fixture::RATIONAL;
using fixture::SHORT;
using fixture::entryRefused;
using fixture::kRead;
using fixture::Refused;
using fixture::refusedBy;
using fixture::Tiff;
using tifsrc::kPageRefused;

// What a selected page's description, palette and strip table came to.
struct View {
    // Enumerations are held as int32_t, so the checks can compare them with the numbers of the
    // TIFF tags, such as 5 for LZW or 32773 for PackBits.
    int32_t width, height, bitsPerPixel, bitsPerSample, compression, photometric, imageType;
    // rowBytes is the row the host receives and storedRowBytes the row of one plane as the data
    // holds it. They part when samples are dropped or converted: 8 RGB pixels stored with a fourth
    // sample have 8 * 3 = 24 delivered and 8 * 4 = 32 stored bytes. rowsPerStrip is the value from
    // the facts; the description's own rowsPerStrip is kept in bandRows.
    int32_t rowBytes, storedRowBytes, storedSamples, fillOrder, orientation, rowsPerStrip;
    int32_t planes;
    tifsrc::PixelLayout layout;
    // The two flags are independent: Orientation 3, half a turn, sets both, 2 only mirrored and 4
    // only bottomUp. The quarter turns set neither, so a check of these flags alone does not tell
    // 7 from 1.
    bool bottomUp, mirrored;
    uint32_t t4Options;
    bool predictor;
    double xResolution, yResolution;
    // Borrowed from the selected page, not a copy. It may be read while that page stays selected,
    // which is why runCase calls the check before it goes back to page 1.
    SrcPalette *palette;
    int32_t stripCount;
    // These hold the first 64 segments at most, while stripCount is the full number. A check that
    // indexes them must stay below 64; the cases with 5121 and 10241 strips therefore look at
    // stripCount alone.
    std::vector<uint32_t> stripOffsets, stripByteCounts; // as the strip table gives them
    SrcPageFacts facts;
    bool tiled;
    // Meaningful on tiled pages. bandRows is the number of image rows one row of tiles delivers:
    // the tile length, or the page's height where that is smaller, so a tile of 1000 rows on a
    // page of 5 rows gives 5.
    int32_t tileWidth, tilesAcross, tilesDown, tileRowBytes, bandRows;
    // Counts what the reader passed over or repaired while it still read the page, such as a
    // repeated tag or a dropped ColorMap. Cases check it to tell a page that was fine as given
    // from one that was mended.
    int32_t directoryWarnings;

    // Takes the source without const because asking the strip table for a segment goes through
    // src.file. It has to run while the page under test is selected, since the values come from
    // src.page.
    explicit View(TIFSrc &src) {
        const tifsrc::PageDescription &d = src.page.description;
        width = d.width;
        height = d.height;
        bitsPerPixel = d.bitsPerPixel;
        bitsPerSample = d.bitsPerSample;
        compression = int32_t(d.compression);
        photometric = int32_t(d.photometric);
        imageType = d.imageType;
        rowBytes = d.rowBytes;
        storedRowBytes = d.storedRowBytes;
        storedSamples = d.storedSamples;
        fillOrder = d.facts.fillOrder;
        orientation = d.facts.orientation;
        // Two similar names cross here: this member takes the facts' segmentLength, and the
        // description's rowsPerStrip goes to bandRows further down. Swapping them would still
        // compile, and the tile cases would show it by their band.
        rowsPerStrip = d.facts.segmentLength;
        planes = d.planes;
        layout = d.layout;
        bottomUp = d.bottomUp;
        mirrored = d.mirrored;
        t4Options = d.t4Options;
        predictor = d.horizontalPredictor;
        xResolution = d.xResolution;
        yResolution = d.yResolution;
        palette = src.page.palette;
        facts = d.facts;
        tiled = d.tiled;
        tileWidth = d.tileWidth;
        tilesAcross = d.tilesAcross;
        tilesDown = d.tilesDown;
        tileRowBytes = d.tileRowBytes;
        bandRows = d.rowsPerStrip;
        directoryWarnings = d.directoryWarnings;
        stripCount = src.page.strips.segments;
        // The limit keeps the cases with thousands of strips from walking the whole table; it does
        // not lower stripCount.
        for (int32_t i = 0; i < stripCount && i < 64; ++i) {
            const tifsrc::Segment segment = src.page.strips.get(src.file, i);
            stripOffsets.push_back(segment.offset);
            stripByteCounts.push_back(segment.byteCount);
        }
    }
};

using Fill = std::function<void(Tiff &, Directory &)>;
using Check = std::function<void(const View &, refhost::Services &)>;

// An aggregate that the case lists fill by position, so the order of these members is part of each
// case. To set a later member, the ones before it must be written out too, as in "nullptr, 'I',
// true" for a refused case that repeats entries.
struct PageCase {
    const char *what;
    Fill fill;
    // Also decides the direction of the test: a code of SRC_REFUSAL_NONE, as kRead has, means
    // selectPage must succeed, and any other code means it must fail with exactly this report.
    Refused refused; // what the report says of the page
    Check check = nullptr;
    // The byte order handed to the TIFF builder: 'I' for little-endian, 'M' for big-endian. Cases
    // use 'M' where values are packed into a value field or read from an offset, since that is
    // where a wrong swap shows.
    char order = 'I';
    bool repeats = false; // the case repeats entries on purpose
};

// The cases give an entry the value they test by adding it after the page's
// own; the reader keeps the first of a repeated tag, so each tag's last
// entry stands alone unless the case is about repeated entries.
void keepLastOfEachTag(Directory &d) {
    // The survivors keep the order in which they were added, and that order is part of some tests:
    // the fax marker must come after T4Options to count. With page's entries followed by another
    // ImageWidth, the first width goes and the new one stands at the end, not in its old place.
    std::vector<fixture::Entry> kept;
    for (size_t i = 0; i < d.entries.size(); ++i) {
        bool later = false;
        // An entry is dropped when a later one has the same tag. Comparing every pair is
        // quadratic, which is of no weight for directories of about a dozen entries.
        for (size_t j = i + 1; j < d.entries.size(); ++j) later = later || d.entries[j].tag == d.entries[i].tag;
        if (!later) kept.push_back(d.entries[i]);
    }
    d.entries = kept;
}

// The description's dirError for a refusal: the entry's tag, kPageRefused
// for the checks of the whole page.
int32_t dirErrorOf(const Refused &r) {
    // A page that is read must leave dirError at 0. For a refusal the tag wins where there is one:
    // Refused{SRC_REFUSAL_OLD_JPEG, 519, ...} gives 519, while a refusal without a tag gives
    // kPageRefused.
    if (r.code == SRC_REFUSAL_NONE) return 0;
    return r.tag != 0 ? r.tag : kPageRefused; // the entry that failed, or the one a page lacks
}

// ImageWidth, ImageLength and one strip; the case adds the rest.
Directory &sized(Tiff &t, Directory &d, uint32_t width = 8, uint32_t height = 2) {
    // The strip is 64 zero bytes whatever size the page claims. Checks that read a byte count of
    // 64 rely on this length, and the JPEG cases rely on the zeros holding no JPEG stream. The
    // rows themselves are not decoded here, so the data need not fit the page.
    const int strip = t.blob(std::vector<uint8_t>(64, 0));
    // Both strip entries are made from the same blob number, so offset and length agree. Returning
    // the directory lets a case chain its own entries behind these, and keepLastOfEachTag then
    // lets the later ones replace them.
    return d.add(256, LONG, {width}).add(257, LONG, {height}).stripOffsets({strip}).stripByteCounts({strip});
}

// A bi-level page without strip entries.
Directory &unstripped(Directory &d) { return d.add(256, SHORT, {8}).add(257, SHORT, {2}).add(262, SHORT, {0}); }

// A sized page with BitsPerSample, PhotometricInterpretation and Compression.
Directory &page(Tiff &t, Directory &d, uint16_t bits, int photometric, uint16_t compression = 1) {
    sized(t, d).add(258, SHORT, {bits}).add(259, SHORT, {compression});
    // A negative photometric leaves the entry out, which is how the cases without
    // PhotometricInterpretation are made. The cast is needed because a braced list of uint64_t
    // does not accept an int variable without narrowing.
    if (photometric >= 0) d.add(262, SHORT, {uint64_t(photometric)});
    return d;
}

// Flattens the host's palette into red, green, blue triples for comparison. No palette gives an
// empty vector, so "RGB has none" can be checked with the same comparison as the other palettes.
std::vector<uint8_t> paletteBytes(const View &s, refhost::Services &services) {
    if (!s.palette) return {};
    // The number of colours is asked of the host's services rather than worked out from the page's
    // bits, so a palette allocated with a wrong size fails the comparison by its length. Two
    // colours give 6 bytes, 16 give 48 and 256 give 768. The colours are read from 4 bytes into
    // the block.
    const int32_t n = services.paletteSize(s.palette);
    const auto *p = reinterpret_cast<const uint8_t *>(s.palette) + 4;
    return std::vector<uint8_t>(p, p + 3 * n);
}

// Three equal bytes per grey.
std::vector<uint8_t> greys(std::initializer_list<int> values) {
    // Each value is written three times, so {0, 255} becomes 0, 0, 0, 255, 255, 255: the layout
    // paletteBytes returns.
    std::vector<uint8_t> out;
    for (int v : values) out.insert(out.end(), 3, uint8_t(v));
    return out;
}

// Carries one case from its entries to the closed document. The order matters: the directory is
// filled and thinned before the file is built, the report is asked for before the document opens,
// the check runs while page 2 is selected, and the host's accounting is read after the close. A
// failed ASSERT leaves this function only, so runCases still goes on to the next case.
void runCase(const PageCase &c) {
    SCOPED_TRACE(c.what);
    Tiff tiff(c.order);
    fixture::PageSpec plain;
    // Page 1 has to be readable by itself: the document opens on it, and the test returns to it at
    // the end to see that a refusal on page 2 did not spoil the source.
    plain.strips = {std::vector<uint8_t>(8, 0)};
    fixture::addPage(tiff, plain);
    Directory &second = tiff.addDirectory();
    c.fill(tiff, second);
    // Cases that test repeated tags must skip this step, or the entry they expect to be kept would
    // be removed before the reader sees the file.
    if (!c.repeats) keepLastOfEachTag(second);
    refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(tiff.build()));
    const SrcReport *report = doc.askForReport();
    ASSERT_TRUE(doc.open());
    TIFSrc *src = doc.source();
    // The second directory must be found even when its page will be refused; otherwise the
    // selection below could fail for the wrong reason.
    ASSERT_EQ(src->directories.count, 2);
    const bool read = c.refused.code == SRC_REFUSAL_NONE;
    EXPECT_EQ(tifsrc::selectPage(src, 2), read);
    fixture::expectReported(*report, c.refused, 2);
    // A refusal must not half-replace the facts: when page 2 is refused, the report still
    // describes page 1, while its refusal names page 2. On success both the facts and the page
    // number move on to 2.
    EXPECT_EQ(report->page, read ? 2 : 1) << "the page the report's facts describe";
    EXPECT_EQ(src->page.description.dirError, dirErrorOf(c.refused));
    // Partial work must be gone at once, not at the next selection. Both pointers are looked at
    // before page 1 is selected again, because that selection would hide a strip cache or palette
    // left behind.
    if (!read) {
        EXPECT_EQ(src->page.strips.cache, nullptr);
        EXPECT_EQ(src->page.palette, nullptr);
    }
    // The View is built here, after the selection and before the next one, because its palette
    // points into the page and its strip values are fetched from the table of the selected page.
    if (c.check) c.check(View(*src), doc.services());
    // Selecting page 1 releases what page 2 held. After a refusal it also shows that the source
    // can still be used; the accounting below then finds anything lost or released twice on the
    // way.
    EXPECT_EQ(tifsrc::gotoTIFpage(src, 1), 1);
    // The close has to come before problems() is asked, so that what the source rightly holds
    // while open is not counted as a leak.
    doc.close();
    EXPECT_EQ(doc.problems(), "");
}

void runCases(const std::vector<PageCase> &cases) {
    for (const PageCase &c : cases) runCase(c);
}

// The entries by themselves: defaults for missing ones, zeros that count as not given, repeated
// tags, types a tag does not take, and the bounds on width and height. The bounds are tried from
// both sides, 2^24 against 2^24 + 1 for the width and 2^30 against 2^30 + 1 for the height, so a
// comparison that is off by one fails a case.
TEST(PageDescription, EntriesAndAcceptance) {
    runCases({
        {"no entries: no width", [](Tiff &, Directory &) {}, refusedBy(SRC_REFUSAL_SIZE)},
        {"plain bi-level page with its defaults", [](Tiff &t, Directory &d) { page(t, d, 1, 0); }, kRead,
         [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.width, 8);
             EXPECT_EQ(s.height, 2);
             EXPECT_EQ(s.bitsPerPixel, 1);
             EXPECT_EQ(s.compression, 1);
             EXPECT_EQ(s.fillOrder, 1);
             EXPECT_EQ(s.orientation, 1);
             EXPECT_EQ(s.rowsPerStrip, 2); // none given: the height
             EXPECT_EQ(s.t4Options, 0u);
             EXPECT_EQ(s.imageType, SRC_IMAGE_BILEVEL);
             EXPECT_EQ(s.rowBytes, 1);
             EXPECT_EQ(s.storedRowBytes, 1);
             EXPECT_EQ(s.storedSamples, 1);
         }},
        {"ImageWidth 0 changes nothing",
         [](Tiff &t, Directory &d) {
             // The case is marked as repeating, so the width of 8 from page stays in front of this
             // 0. Without the mark the 0 would stand alone, which is what the next case tests and
             // expects to be refused.
             page(t, d, 1, 0);
             d.add(256, SHORT, {0});
         },
         kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.width, 8); }, 'I', true},
        {"only ImageWidth 0: no width",
         [](Tiff &t, Directory &d) {
             const int strip = t.blob({0});
             d.add(256, SHORT, {0}).add(257, SHORT, {1}).add(262, SHORT, {0}).stripOffsets({strip});
         },
         refusedBy(SRC_REFUSAL_SIZE)},
        {"entries after the page's own, RowsPerStrip 0 changes nothing",
         [](Tiff &t, Directory &d) {
             // The second ImageLength replaces page's 2 before the file is built, so the reader
             // sees one entry and counts no warning. RowsPerStrip 0 is taken as not given and
             // falls back to the height; that entry stands before ImageLength here, so the
             // fallback must use the final height of 5.
             page(t, d, 1, 0);
             d.add(266, SHORT, {2}).add(274, SHORT, {4}).add(278, LONG, {0});
             d.add(257, SHORT, {5}).add(292, LONG, {1});
         },
         kRead,
         [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.fillOrder, 2);
             EXPECT_EQ(s.orientation, 4);
             EXPECT_EQ(s.rowsPerStrip, 5);
             EXPECT_EQ(s.height, 5);
             EXPECT_EQ(s.t4Options, 1u);
             EXPECT_EQ(s.directoryWarnings, 0);
         }},
        // As libtiff reads them: the first entry of a tag counts, each
        // further one is a warning, whether it would be read or refused.
        {"repeated entries: the first is kept",
         [](Tiff &t, Directory &d) {
             // The three warnings are the second RowsPerStrip, the second ImageLength and the
             // second ImageWidth. The last is a RATIONAL, a type that refuses a page when it comes
             // first; as a repeat it is passed over without being judged.
             page(t, d, 1, 0);
             d.add(278, SHORT, {1}).add(278, LONG, {0}).add(257, SHORT, {5}).rational(256, 8, 1);
         },
         kRead,
         [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.rowsPerStrip, 1);
             EXPECT_EQ(s.height, 2);
             EXPECT_EQ(s.width, 8);
             EXPECT_EQ(s.directoryWarnings, 3);
         }, 'I', true},
        {"a repeated entry after a refused one does not save the page",
         [](Tiff &t, Directory &d) {
             // The bad entry has to be added before page adds the good ones, since the first of a
             // tag is the one that counts. The sound ImageWidth that follows must not turn the
             // refusal into a page that is read.
             d.rational(256, 8, 1);
             page(t, d, 1, 0);
         },
         entryRefused(256), nullptr, 'I', true},
        {"Group 3 without photometric becomes white-is-zero", [](Tiff &t, Directory &d) { page(t, d, 1, -1, 3); },
         kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.photometric, 0); }},
        {"Group 4 without photometric", [](Tiff &t, Directory &d) { page(t, d, 1, -1, 4); }, kRead,
         [](const View &s, refhost::Services &) { EXPECT_EQ(s.photometric, 0); }},
        {"uncompressed without photometric", [](Tiff &t, Directory &d) { page(t, d, 1, -1, 1); }, refusedBy(SRC_REFUSAL_PHOTOMETRIC, -1)},
        {"PackBits without photometric", [](Tiff &t, Directory &d) { page(t, d, 1, -1, 32773); }, refusedBy(SRC_REFUSAL_PHOTOMETRIC, -1)},
        {"YCbCr, not JPEG coded: the sample rules' conversion, 2 by 2 without the tag", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6, 1).add(277, SHORT, {3});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.layout, tifsrc::PixelLayout::YCbCr);
             // 2 by 2 subsampling makes four blocks of the 8 pixels across, and a block holds four
             // luma samples, one Cb and one Cr. The 24 bytes therefore cover two image rows, not
             // one.
             EXPECT_EQ(s.storedRowBytes, 4 * 6);
         }},
        {"PackBits grey", [](Tiff &t, Directory &d) { page(t, d, 8, 1, 32773); }, kRead,
         [](const View &s, refhost::Services &) { EXPECT_EQ(s.imageType, SRC_IMAGE_GREY); }},
        {"no StripOffsets",
         [](Tiff &, Directory &d) { d.add(256, SHORT, {8}).add(257, SHORT, {1}).add(262, SHORT, {0}); },
         refusedBy(SRC_REFUSAL_STRIPS)},
        // Types a tag does not accept refuse the page with the tag.
        {"ImageWidth as RATIONAL", [](Tiff &t, Directory &d) { page(t, d, 1, 0).rational(256, 8, 1); }, entryRefused(256)},
        {"BitsPerSample as LONG", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(258, LONG, {1}); }, entryRefused(258)},
        {"StripOffsets as BYTE", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(273, BYTE, {8}); }, entryRefused(273)},
        {"StripByteCounts as RATIONAL",
         [](Tiff &t, Directory &d) { page(t, d, 1, 0).rational(279, 8, 1); }, entryRefused(279)},
        {"PlanarConfiguration as LONG", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(284, LONG, {1}); }, entryRefused(284)},
        {"T4Options as BYTE", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(292, BYTE, {0}); }, entryRefused(292)},
        {"T6Options as BYTE", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(293, BYTE, {0}); }, entryRefused(293)},
        {"Predictor as ASCII", [](Tiff &t, Directory &d) { page(t, d, 1, 0).ascii(317, "x"); }, entryRefused(317)},
        {"unknown tags of any type are ignored",
         [](Tiff &t, Directory &d) { page(t, d, 1, 0).ascii(270, "a scan").rational(4000, 1, 0).add(33432, 99, {1}); },
         kRead},
        // Sizes beyond the bounds have no sound row size.
        {"width 2^31", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(256, LONG, {0x80000000u}); }, refusedBy(SRC_REFUSAL_SIZE)},
        {"width 2^32 - 1 (reads as -1)",
         [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(256, LONG, {0xFFFFFFFFu}); }, refusedBy(SRC_REFUSAL_SIZE)},
        {"width 2^24 + 1", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(256, LONG, {(1u << 24) + 1}); },
         refusedBy(SRC_REFUSAL_SIZE)},
        {"width 2^24 at 8 bits", [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(256, LONG, {1u << 24}); }, kRead,
         [](const View &s, refhost::Services &) { EXPECT_EQ(s.rowBytes, 1 << 24); }},
        {"height 2^31", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(257, LONG, {0x80000000u}); },
         refusedBy(SRC_REFUSAL_SIZE)},
        {"height 2^30 + 1", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(257, LONG, {(1u << 30) + 1}); },
         refusedBy(SRC_REFUSAL_SIZE)},
        {"height 2^30", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(257, LONG, {1u << 30}); }, kRead},
        {"13 pixels of 1 bit take 2 bytes", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(256, SHORT, {13}); }, kRead,
         [](const View &s, refhost::Services &) { EXPECT_EQ(s.rowBytes, 2); }},
        {"13 pixels of 4 bits take 7 bytes", [](Tiff &t, Directory &d) { page(t, d, 4, 1).add(256, SHORT, {13}); },
         kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.rowBytes, 7); }},
    });
}

// BitsPerSample gives one value per sample, and the number of samples comes from SamplesPerPixel,
// or from the photometric where that entry is missing. These cases fix how the two are reconciled
// and what pixel the host gets for each combination.
TEST(PageDescription, BitsPerSampleAndPixelLayouts) {
    runCases({
        {"8,8 from the value field", [](Tiff &t, Directory &d) {
             // This BitsPerSample entry takes the place of the one page added. Two SHORT values
             // take 4 bytes and so stand in the entry's value field itself, without an offset.
             page(t, d, 8, 1).add(258, SHORT, {8, 8}).add(277, SHORT, {2});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.bitsPerPixel, 8);
             EXPECT_EQ(s.imageType, SRC_IMAGE_GREY);
             EXPECT_EQ(s.rowBytes, 8);
             EXPECT_EQ(s.storedSamples, 2);
             EXPECT_EQ(s.storedRowBytes, 16); // grey with alpha: sample 0 is delivered
         }},
        {"8,8,8 in big-endian order from the offset", [](Tiff &t, Directory &d) {
             // Three SHORT values take 6 bytes, more than the 4 of the value field, so the entry
             // holds an offset to them. With 'M' both that offset and the values must be swapped.
             page(t, d, 8, 2).add(258, SHORT, {8, 8, 8});
         }, kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.bitsPerPixel, 24); }, 'M'},
        {"8,8,4 differ", [](Tiff &t, Directory &d) { page(t, d, 8, 2).add(258, SHORT, {8, 8, 4}); }, entryRefused(258)},
        {"8,8,4 differ on three samples", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(258, SHORT, {8, 8, 4}).add(277, SHORT, {3});
         }, entryRefused(258)},
        {"8,8,4 on two samples differ", [](Tiff &t, Directory &d) {
             page(t, d, 8, 1).add(258, SHORT, {8, 4, 8}).add(277, SHORT, {2});
         }, entryRefused(258)},
        // libtiff reads the values of the samples there are.
        {"8,8,8,1 on three samples: the fourth value is ignored", [](Tiff &t, Directory &d) {
             // The values are compared up to the sample count: three times 8 agrees, and the 1
             // behind them is not a sample of this page. It costs a warning but not the page. In
             // the next case the extra value is 8 as well, so there is nothing to warn about.
             page(t, d, 8, 2).add(258, SHORT, {8, 8, 8, 1}).add(277, SHORT, {3});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.bitsPerSample, 8);
             EXPECT_EQ(s.bitsPerPixel, 24);
             EXPECT_EQ(s.storedRowBytes, 24);
             EXPECT_EQ(s.directoryWarnings, 1);
         }},
        {"8,8,8,8 on three samples: nothing to repair", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(258, SHORT, {8, 8, 8, 8}).add(277, SHORT, {3});
         }, kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.directoryWarnings, 0); }},
        {"8,4 differ in the value field", [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(258, SHORT, {8, 4}); },
         entryRefused(258)},
        {"count 0", [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(258, SHORT, {8}).count(0); }, entryRefused(258)},
        {"a count beyond the window",
         [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(258, SHORT, {8, 8, 8}).count(20000); }, entryRefused(258)},
        {"a count that would wrap 2 x count",
         [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(258, SHORT, {8, 8, 8}).count(0x80000002u); }, entryRefused(258)},
        {"values out of the stream", [](Tiff &t, Directory &d) {
             // rawField changes the entry added just before it, so it must directly follow that
             // add. The offset 0x00FFFFF0 lies close to 16 MiB, far behind the end of this small
             // file, and the values cannot be read.
             page(t, d, 8, 1).add(258, SHORT, {8, 8, 8}).rawField(0x00FFFFF0);
         }, entryRefused(258)},
        {"BYTE values are read as bytes", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(258, BYTE, {8, 8, 8}).add(277, SHORT, {3});
         }, kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.bitsPerPixel, 24); }},
        // RGB.
        {"RGB 8,8,8 with 3 samples", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(258, SHORT, {8, 8, 8}).add(277, SHORT, {3});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.bitsPerPixel, 24);
             EXPECT_EQ(s.imageType, SRC_IMAGE_RGB);
             EXPECT_EQ(s.palette, nullptr);
             EXPECT_EQ(s.rowBytes, 24);
             EXPECT_EQ(s.storedRowBytes, 24);
             EXPECT_EQ(s.bitsPerSample, 8);
         }},
        {"RGB 8,8,8,8 with 4 samples drops the fourth", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(258, SHORT, {8, 8, 8, 8}).add(277, SHORT, {4});
         }, kRead, [](const View &s, refhost::Services &) {
             // The fourth sample is still part of the stored row, 8 * 4 = 32 bytes, and is skipped
             // on delivery, 8 * 3 = 24 bytes. storedSamples must stay 4, or the decoder would take
             // each row to be shorter than it is.
             EXPECT_EQ(s.bitsPerPixel, 24);
             EXPECT_EQ(s.storedSamples, 4);
             EXPECT_EQ(s.rowBytes, 24);
             EXPECT_EQ(s.storedRowBytes, 32);
         }},
        {"RGB without SamplesPerPixel has three", [](Tiff &t, Directory &d) { page(t, d, 8, 2); }, kRead,
         [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.storedSamples, 3);
             EXPECT_EQ(s.storedRowBytes, 24);
         }},
        {"RGB of 4-bit samples, scaled", [](Tiff &t, Directory &d) {
             page(t, d, 4, 2).add(258, SHORT, {4, 4, 4}).add(277, SHORT, {3});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_RGB);
             EXPECT_EQ(s.bitsPerPixel, 24);
             EXPECT_EQ(s.layout, tifsrc::PixelLayout::Scaled);
             // 8 pixels of 3 samples of 4 bits are 96 bits, 12 bytes; scaled to 8 bits per sample,
             // the same row is delivered as 24 bytes.
             EXPECT_EQ(s.storedRowBytes, 12);
         }},
        {"12-bit grey, scaled to 8 bits", [](Tiff &t, Directory &d) { page(t, d, 12, 1); }, kRead,
         [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_GREY);
             EXPECT_EQ(s.bitsPerPixel, 8);
             EXPECT_EQ(s.layout, tifsrc::PixelLayout::Scaled);
             EXPECT_EQ(s.storedRowBytes, 12);
         }},
        {"3-bit palette, as 8-bit pixels", [](Tiff &t, Directory &d) {
             // A ColorMap has 3 * 2^bits values, here 3 * 8 = 24. With another count the map would
             // be dropped and the page refused for that instead of showing its layout.
             page(t, d, 3, 3).add(320, SHORT, std::vector<uint64_t>(24, 0));
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_PALETTE);
             EXPECT_EQ(s.bitsPerPixel, 8);
             EXPECT_EQ(s.layout, tifsrc::PixelLayout::Indexed);
         }},
        {"16-bit palette, as RGB", [](Tiff &t, Directory &d) {
             // 3 * 65536 values make the map complete for 16-bit indices. Such a page goes to the
             // host as 24-bit RGB, so no host palette may exist beside it.
             page(t, d, 16, 3).add(320, SHORT, std::vector<uint64_t>(3 * 65536, 0));
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_RGB);
             EXPECT_EQ(s.bitsPerPixel, 24);
             EXPECT_EQ(s.layout, tifsrc::PixelLayout::Palette16);
             EXPECT_EQ(s.palette, nullptr);
         }},
        {"4x2-subsampled YCbCr in planes: chroma rows of a sample every 4 pixels", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6).add(277, SHORT, {3}).add(530, SHORT, {4, 2}).add(284, SHORT, {2});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.layout, tifsrc::PixelLayout::YCbCr);
             EXPECT_EQ(s.planes, 3);
             EXPECT_EQ(s.storedRowBytes, 8); // the luma plane's row
         }},
        {"2x2-subsampled YCbCr: block rows", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6).add(277, SHORT, {3}).add(530, SHORT, {2, 2});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.layout, tifsrc::PixelLayout::YCbCr);
             EXPECT_EQ(s.storedRowBytes, 4 * 6); // 8 pixels: 4 blocks of 4 luma samples, Cb and Cr
             EXPECT_EQ(s.rowBytes, 24);
         }},
        {"RGB with one 8-bit sample", [](Tiff &t, Directory &d) { page(t, d, 8, 2).add(277, SHORT, {1}); },
         refusedBy(SRC_REFUSAL_SAMPLES, 1)},
        {"SamplesPerPixel 70000 of 8 bits on 1000 pixels overflows the row bound", [](Tiff &t, Directory &d) {
             // The width of 1000 is acceptable by itself; 1000 pixels of 70000 one-byte samples
             // would make a stored row of 70,000,000 bytes. The refusal therefore has to come from
             // the size of the row and not from the width.
             page(t, d, 8, 1).add(256, SHORT, {1000}).add(277, LONG, {70000});
         }, refusedBy(SRC_REFUSAL_SIZE)},
        // PlanarConfiguration.
        {"planar 2 with one sample", [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(284, SHORT, {2}); }, kRead},
        // Other values leave open where a pixel's samples stand, unless it has one.
        {"planar 3 with one sample", [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(284, SHORT, {3}); }, kRead},
        {"planar 3 with three samples", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(277, SHORT, {3}).add(284, SHORT, {3});
         }, refusedBy(SRC_REFUSAL_PLANAR, 3)},
        {"planar 0 on RGB without SamplesPerPixel", [](Tiff &t, Directory &d) { page(t, d, 8, 2).add(284, SHORT, {0}); },
         refusedBy(SRC_REFUSAL_PLANAR, 0)},
        {"planar 0 on grey and alpha", [](Tiff &t, Directory &d) {
             page(t, d, 8, 1).add(258, SHORT, {8, 8}).add(277, SHORT, {2}).add(284, SHORT, {0});
         }, refusedBy(SRC_REFUSAL_PLANAR, 0)},
        {"planar 2 before the photometric: the grey plane", [](Tiff &t, Directory &d) {
             // PlanarConfiguration stands before PhotometricInterpretation on purpose: the choice
             // of the grey plane needs both, so it cannot be made as the entry is met. One plane
             // of one sample is left, although the page has two samples.
             sized(t, d).add(258, SHORT, {8, 8}).add(277, SHORT, {2}).add(284, SHORT, {2}).add(262, SHORT, {1});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.planes, 1);
             EXPECT_EQ(s.storedSamples, 1);
         }},
        // Grey with alpha in separate planes: the grey plane's strips are read.
        {"grey and alpha planes: the first plane", [](Tiff &, Directory &d) {
             d.add(256, SHORT, {8}).add(257, SHORT, {6}).add(258, SHORT, {8, 8}).add(262, SHORT, {1});
             // Six rows in strips of three give two strips per plane, and two planes give four
             // strips. The grey plane comes first, so rows 0 to 2 are in the strip at 100 and rows
             // 3 to 5 in the one at 200.
             d.add(273, LONG, {100, 200, 300, 400}).add(277, SHORT, {2}).add(278, SHORT, {3});
             d.add(279, LONG, {24, 24, 24, 24}).add(284, SHORT, {2});
         }, kRead, [](const View &s, refhost::Services &) {
             // Rows 0-5 come from the first two strips.
             EXPECT_EQ(s.storedSamples, 1);
             EXPECT_EQ(s.storedRowBytes, 8);
             // The table keeps the alpha plane's strips too. Choosing the first plane does not
             // shorten it, so a strip's index means the same as in the file.
             ASSERT_EQ(s.stripCount, 4);
             EXPECT_EQ(s.stripOffsets[1], 200u);
             EXPECT_EQ(s.stripByteCounts[1], 24u);
         }},
        {"palette and alpha planes: each strip as given", [](Tiff &, Directory &d) {
             d.add(256, SHORT, {8}).add(257, SHORT, {6}).add(258, SHORT, {4, 4}).add(262, SHORT, {3});
             // Six rows in strips of four need two strips per plane, and the entry lists three in
             // all. The table is expected to give the three as they are listed, neither merged nor
             // filled up to four.
             d.add(273, LONG, {100, 124, 148}).add(277, SHORT, {2}).add(278, SHORT, {4});
             d.add(279, LONG, {24, 24, 24}).add(284, SHORT, {2}).add(320, SHORT, std::vector<uint64_t>(48, 0));
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_PALETTE);
             ASSERT_EQ(s.stripCount, 3);
             EXPECT_EQ(s.stripOffsets[1], 124u);
             EXPECT_EQ(s.stripByteCounts[1], 24u);
         }},
        {"planar 1 with 3 samples", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(258, SHORT, {8, 8, 8}).add(277, SHORT, {3}).add(284, SHORT, {1});
         }, kRead},
    });
}

// Predictor 2 on LZW pages of whole-byte samples, extra samples included;
// any other predictor, or one on smaller samples, refuses the page and says
// which; compressions that never difference their samples ignore the tag.
TEST(PageDescription, Predictor) {
    // Builds the fill of an LZW page, compression 5. The returned lambda captures by value because
    // it runs after this one has returned. A palette page gets a whole ColorMap, 3u << 8 = 768
    // values at 8 bits, so that a refusal cannot come from a missing map.
    auto lzw = [](uint16_t bits, int photometric, uint16_t predictor) {
        return [=](Tiff &t, Directory &d) {
            page(t, d, bits, photometric, 5).add(317, SHORT, {predictor});
            if (photometric == 3) d.add(320, SHORT, std::vector<uint64_t>(3u << bits, 0));
        };
    };
    // Also checks the compression, so a case cannot pass by having read the page as something
    // other than LZW.
    auto takes = [](bool predictor) {
        return [=](const View &s, refhost::Services &) {
            EXPECT_EQ(s.compression, 5);
            EXPECT_EQ(s.predictor, predictor);
        };
    };
    runCases({
        {"LZW grey, predictor 2", lzw(8, 1, 2), kRead, takes(true)},
        {"LZW palette, predictor 2", lzw(8, 3, 2), kRead, takes(true)},
        {"LZW RGB with alpha, predictor 2", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2, 5).add(258, SHORT, {8, 8, 8, 8}).add(277, SHORT, {4}).add(338, SHORT, {2});
             d.add(317, SHORT, {2});
         }, kRead, takes(true)},
        {"LZW, predictor 1", lzw(8, 1, 1), kRead, takes(false)},
        {"LZW, predictor 3", lzw(8, 1, 3), refusedBy(SRC_REFUSAL_PREDICTOR, 3)},
        {"LZW 4-bit, predictor 2", lzw(4, 1, 2), refusedBy(SRC_REFUSAL_PREDICTOR, 2)},
        {"LZW 1-bit, predictor 2", lzw(1, 0, 2), refusedBy(SRC_REFUSAL_PREDICTOR, 2)},
        {"PackBits ignores predictor 2", [](Tiff &t, Directory &d) {
             page(t, d, 8, 1, 32773).add(317, SHORT, {2});
         }, kRead, [](const View &s, refhost::Services &) { EXPECT_FALSE(s.predictor); }},
    });
}

// The two resolutions count as a pair: if one is missing, zero or unreadable, both become 300 even
// when the other is sound. Faults in these entries do not refuse the page, unlike a wrong type on
// ImageWidth.
TEST(PageDescription, Resolution) {
    auto dpi = [](double x, double y) {
        return [x, y](const View &s, refhost::Services &) {
            // The tolerance takes up the rounding of the conversion from centimetres: 80 * 2.54 =
            // 203.2 has no exact binary value.
            EXPECT_NEAR(s.xResolution, x, 0.01);
            EXPECT_NEAR(s.yResolution, y, 0.01);
        };
    };
    runCases({
        {"none: 300 per inch", [](Tiff &t, Directory &d) { page(t, d, 1, 0); }, kRead, dpi(300, 300)},
        {"inches as given", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).rational(282, 400, 2).rational(283, 100, 1).add(296, SHORT, {2});
         }, kRead, dpi(200, 100)},
        {"only XResolution: both 300", [](Tiff &t, Directory &d) { page(t, d, 1, 0).rational(282, 200, 1); }, kRead,
         dpi(300, 300)},
        {"80 per centimetre", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).rational(282, 80, 1).rational(283, 80, 1).add(296, SHORT, {3});
         }, kRead, dpi(203.2, 203.2)},
        {"unit 1 is taken as centimetres", [](Tiff &t, Directory &d) {
             // Unit 1 goes through the same conversion as unit 3: 80 * 2.54 = 203.2 and 40 * 2.54
             // = 101.6. Different values for the two axes also show that they are not exchanged.
             page(t, d, 1, 0).rational(282, 80, 1).rational(283, 40, 1).add(296, SHORT, {1});
         }, kRead, dpi(203.2, 101.6)},
        {"a zero resolution gives 300 for both", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).rational(282, 0, 1).rational(283, 200, 1);
         }, kRead, dpi(300, 300)},
        // A resolution that cannot be read counts as missing.
        {"XResolution as LONG", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).add(282, LONG, {200}).rational(283, 100, 1);
         }, kRead, dpi(300, 300)},
        {"XResolution denominator 0", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).rational(282, 200, 0).rational(283, 100, 1);
         }, kRead, dpi(300, 300)},
        {"YResolution out of the stream", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).rational(282, 200, 1).rational(283, 200, 1).rawField(0x00FFFFF0);
         }, kRead, dpi(300, 300)},
        {"ResolutionUnit as ASCII: inches", [](Tiff &t, Directory &d) {
             // A unit that cannot be read falls back to inches and leaves the two resolutions in
             // force, while an unreadable resolution would have replaced both by 300.
             page(t, d, 1, 0).rational(282, 200, 1).rational(283, 100, 1).ascii(296, "cm");
         }, kRead, dpi(200, 100)},
    });
}

// How each stored layout is delivered: the pixel, the planes and the loop
// that maps a stored row.
TEST(PageDescription, PixelLayouts) {
    using L = tifsrc::PixelLayout;
    // Makes a check of the five properties that together choose how a row is mapped. The
    // parameters are pixel bits, image type, layout, planes and the stored bytes of one plane's
    // row, in that order.
    auto is = [](int32_t bpp, int32_t type, L layout, int32_t planes, int32_t storedRowBytes) {
        return [=](const View &s, refhost::Services &) {
            EXPECT_EQ(s.bitsPerPixel, bpp);
            EXPECT_EQ(s.imageType, type);
            EXPECT_EQ(s.layout, layout);
            EXPECT_EQ(s.planes, planes);
            EXPECT_EQ(s.storedRowBytes, storedRowBytes); // of one plane; the pages are 8 pixels wide
            // Delivered rows are rounded up to whole bytes: 8 pixels of 4 bits give (32 + 7) / 8 =
            // 4, and of 24 bits (192 + 7) / 8 = 24.
            EXPECT_EQ(s.rowBytes, (8 * bpp + 7) / 8);
        };
    };
    runCases({
        {"8-bit grey", [](Tiff &t, Directory &d) { page(t, d, 8, 1); }, kRead, is(8, SRC_IMAGE_GREY, L::AsStored, 1, 8)},
        {"2-bit grey", [](Tiff &t, Directory &d) { page(t, d, 2, 1); }, kRead, is(4, SRC_IMAGE_GREY, L::TwoBit, 1, 2)},
        {"2-bit palette with a second sample", [](Tiff &t, Directory &d) {
             // Two samples of 2 bits for 8 pixels are 32 bits, so the stored row is 4 bytes. The
             // delivered row is 4 bytes as well, but for another reason: the second sample is
             // dropped and the first widened to 4 bits.
             page(t, d, 2, 3).add(277, SHORT, {2}).add(320, SHORT, std::vector<uint64_t>(12, 0));
         }, kRead, is(4, SRC_IMAGE_PALETTE, L::TwoBit, 1, 4)},
        {"4-bit grey with alpha", [](Tiff &t, Directory &d) { page(t, d, 4, 1).add(277, SHORT, {2}); }, kRead,
         is(4, SRC_IMAGE_GREY, L::FirstBits, 1, 8)},
        {"16-bit grey", [](Tiff &t, Directory &d) { page(t, d, 16, 1); }, kRead, is(8, SRC_IMAGE_GREY, L::Grey16, 1, 16)},
        {"16-bit grey, separate planes with alpha: the grey plane, rounded", [](Tiff &t, Directory &d) {
             // Here the grey plane of two is mapped by Rounded16, while the same 16-bit grey with
             // a single sample uses Grey16, even when PlanarConfiguration is 2 as in the next
             // case. The loop is thus chosen by the sample count, not by the planar entry alone.
             page(t, d, 16, 1).add(277, SHORT, {2}).add(284, SHORT, {2});
         }, kRead, is(8, SRC_IMAGE_GREY, L::Rounded16, 1, 16)},
        {"16-bit grey, one sample, PlanarConfiguration 2", [](Tiff &t, Directory &d) {
             page(t, d, 16, 1).add(284, SHORT, {2});
         }, kRead, is(8, SRC_IMAGE_GREY, L::Grey16, 1, 16)},
        {"16-bit RGB", [](Tiff &t, Directory &d) { page(t, d, 16, 2).add(277, SHORT, {3}); }, kRead,
         is(24, SRC_IMAGE_RGB, L::Rounded16, 1, 48)},
        {"16-bit RGBA, big-endian", [](Tiff &t, Directory &d) { page(t, d, 16, 2).add(277, SHORT, {4}); }, kRead,
         is(24, SRC_IMAGE_RGB, L::Rounded16, 1, 64), 'M'},
        {"8-bit RGB planes", [](Tiff &t, Directory &d) { page(t, d, 8, 2).add(277, SHORT, {3}).add(284, SHORT, {2}); },
         kRead, is(24, SRC_IMAGE_RGB, L::FirstSamples, 3, 8)},
        {"RGB planes with PlanarConfiguration before SamplesPerPixel", [](Tiff &t, Directory &d) {
             // The planar entry comes before the number of samples is known, so the number of
             // planes must be settled after the directory is read. Of the four planes, three are
             // needed for RGB.
             page(t, d, 8, 2).add(284, SHORT, {2}).add(258, SHORT, {8, 8, 8, 8}).add(277, SHORT, {4});
         }, kRead, is(24, SRC_IMAGE_RGB, L::FirstSamples, 3, 8)},
        {"16-bit RGB planes", [](Tiff &t, Directory &d) {
             page(t, d, 16, 2).add(277, SHORT, {3}).add(284, SHORT, {2});
         }, kRead, is(24, SRC_IMAGE_RGB, L::Rounded16, 3, 16)},
        {"CMYK", [](Tiff &t, Directory &d) { page(t, d, 8, 5).add(277, SHORT, {4}).add(332, SHORT, {1}); }, kRead,
         is(24, SRC_IMAGE_RGB, L::Cmyk, 1, 32)},
        {"CMYK with an extra sample, no InkSet", [](Tiff &t, Directory &d) { page(t, d, 8, 5).add(277, SHORT, {5}); },
         kRead, is(24, SRC_IMAGE_RGB, L::Cmyk, 1, 40)},
        {"CMYK planes", [](Tiff &t, Directory &d) { page(t, d, 8, 5).add(277, SHORT, {4}).add(284, SHORT, {2}); }, kRead,
         is(24, SRC_IMAGE_RGB, L::Cmyk, 4, 8)},
        {"signed samples are read as libtiff's RGBA interface reads them", [](Tiff &t, Directory &d) {
             page(t, d, 16, 1).add(339, SHORT, {2});
         }, kRead, is(8, SRC_IMAGE_GREY, L::Grey16, 1, 16)},
    });
}

TEST(PageDescription, Orientations) {
    // The first value is the tag as stored, which the facts keep even when the reader does not act
    // on it, as with 9. The flags are what the rows are delivered by.
    auto is = [](int32_t stored, bool bottomUp, bool mirrored) {
        return [=](const View &s, refhost::Services &) {
            EXPECT_EQ(s.orientation, stored);
            EXPECT_EQ(s.bottomUp, bottomUp);
            EXPECT_EQ(s.mirrored, mirrored);
        };
    };
    auto oriented = [](uint16_t o) { return [o](Tiff &t, Directory &d) { page(t, d, 8, 1).add(274, SHORT, {o}); }; };
    runCases({
        {"1", oriented(1), kRead, is(1, false, false)},
        {"2: mirrored", oriented(2), kRead, is(2, false, true)},
        {"3: half a turn", oriented(3), kRead, is(3, true, true)},
        {"4: bottom-up", oriented(4), kRead, is(4, true, false)},
        {"5 to 8 as stored", oriented(7), kRead, is(7, false, false)},
        {"9 as stored", oriented(9), kRead, is(9, false, false)},
        {"Orientation as ASCII", [](Tiff &t, Directory &d) { page(t, d, 8, 1).ascii(274, "x"); }, entryRefused(274)},
    });
}

// Pages still refused say which feature refused them.
TEST(PageDescription, RefusalsNameTheFeature) {
    runCases({
        {"33-bit samples", [](Tiff &t, Directory &d) { page(t, d, 33, 1); }, refusedBy(SRC_REFUSAL_BITS, 33)},
        {"8-bit floating point", [](Tiff &t, Directory &d) { page(t, d, 8, 1).add(339, SHORT, {3}); },
         refusedBy(SRC_REFUSAL_BITS, 8)},
        {"complex samples, SampleFormat from its offset", [](Tiff &t, Directory &d) {
             // Three SHORT values do not fit into the value field, so the SampleFormat has to be
             // fetched from its offset before it can refuse the page. The reported value is the
             // format, 6, not the offset.
             page(t, d, 32, 2).add(277, SHORT, {3}).add(339, SHORT, {6, 6, 6});
         }, refusedBy(SRC_REFUSAL_SAMPLE_FORMAT, 6)},
        {"16-bit floating-point palette", [](Tiff &t, Directory &d) {
             // The ColorMap is complete, 3 << 16 = 196608 values, so that the floating-point
             // format is what refuses the page.
             page(t, d, 16, 3).add(339, SHORT, {3}).add(320, SHORT, std::vector<uint64_t>(3 << 16, 0));
         }, refusedBy(SRC_REFUSAL_SAMPLE_FORMAT, 3)},
        {"12-bit palette", [](Tiff &t, Directory &d) {
             page(t, d, 12, 3).add(320, SHORT, std::vector<uint64_t>(3 << 12, 0));
         }, refusedBy(SRC_REFUSAL_BITS, 12)},
        {"the floating-point predictor on integers", [](Tiff &t, Directory &d) {
             page(t, d, 16, 1, 5).add(317, SHORT, {3});
         }, refusedBy(SRC_REFUSAL_PREDICTOR, 3)},
        {"16-bit YCbCr", [](Tiff &t, Directory &d) { page(t, d, 16, 6).add(277, SHORT, {3}); },
         refusedBy(SRC_REFUSAL_BITS, 16)},
        {"YCbCr subsampled 3 across", [](Tiff &t, Directory &d) {
             // The report has one number for two factors: the one across times 256 plus the one
             // down, here 3 * 256 + 1 = 769. The cases below follow the same rule, 2 by 0 giving
             // 512 and 2 by 4 giving 516.
             page(t, d, 8, 6).add(277, SHORT, {3}).add(530, SHORT, {3, 1});
         }, refusedBy(SRC_REFUSAL_SUBSAMPLING, 3 * 256 + 1)},
        {"YCbCr subsampled 0 down", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6).add(277, SHORT, {3}).add(530, SHORT, {2, 0});
         }, refusedBy(SRC_REFUSAL_SUBSAMPLING, 2 * 256)},
        {"YCbCr subsampled more finely down than across", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6).add(277, SHORT, {3}).add(530, SHORT, {2, 4});
         }, refusedBy(SRC_REFUSAL_SUBSAMPLING, 2 * 256 + 4)},
        {"subsampled YCbCr tiles in planes", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6).add(277, SHORT, {3}).add(530, SHORT, {2, 2}).add(284, SHORT, {2});
             // One 16 by 16 tile covers the 8 by 2 page, so three offsets give one tile per plane
             // and the tile entries are complete. The refusal comes from combining subsampling,
             // planes and tiles, and the reported value is the tile's 16.
             d.add(322, SHORT, {16}).add(323, SHORT, {16}).add(324, LONG, {0x100, 0x200, 0x300});
         }, refusedBy(SRC_REFUSAL_TILES, 16)},
        {"subsampled YCbCr with the horizontal predictor", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6, 5).add(277, SHORT, {3}).add(530, SHORT, {2, 2}).add(317, SHORT, {2});
         }, refusedBy(SRC_REFUSAL_PREDICTOR, 2)},
        {"16-bit CIE L*a*b*", [](Tiff &t, Directory &d) { page(t, d, 16, 8).add(277, SHORT, {3}); },
         refusedBy(SRC_REFUSAL_BITS, 16)},
        {"ICC L*a*b*", [](Tiff &t, Directory &d) { page(t, d, 8, 9).add(277, SHORT, {3}); },
         refusedBy(SRC_REFUSAL_PHOTOMETRIC, 9)},
        {"ITU L*a*b*", [](Tiff &t, Directory &d) { page(t, d, 8, 10).add(277, SHORT, {3}); },
         refusedBy(SRC_REFUSAL_PHOTOMETRIC, 10)},
        {"LogL", [](Tiff &t, Directory &d) { page(t, d, 16, 32844); }, refusedBy(SRC_REFUSAL_PHOTOMETRIC, 32844)},
        {"SampleFormat out of the stream", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).add(339, SHORT, {1, 1, 1}).rawField(0x00FFFFF0);
         }, entryRefused(339)},
        {"another ink set", [](Tiff &t, Directory &d) {
             page(t, d, 8, 5).add(277, SHORT, {4}).add(332, SHORT, {2});
         }, refusedBy(SRC_REFUSAL_INK_SET, 2)},
        {"an InkSet that cannot be read", [](Tiff &t, Directory &d) {
             // The value -1 stands for an entry whose contents could not be read. InkSet matters
             // to separated pages alone: the next case puts the same bad entry on an RGB page,
             // which is read.
             page(t, d, 8, 5).add(277, SHORT, {4}).ascii(332, "cmyk");
         }, refusedBy(SRC_REFUSAL_INK_SET, -1)},
        {"an InkSet that cannot be read on an RGB page", [](Tiff &t, Directory &d) {
             page(t, d, 8, 2).ascii(332, "cmyk");
         }, kRead},
        {"three inks", [](Tiff &t, Directory &d) { page(t, d, 8, 5).add(277, SHORT, {3}); }, refusedBy(SRC_REFUSAL_SAMPLES, 3)},
        {"2-bit Group 4", [](Tiff &t, Directory &d) { page(t, d, 2, 0, 4); }, refusedBy(SRC_REFUSAL_BITS, 2)},
        // A quarter-turned page delivers a stored column as a row: one such
        // row beyond the turn budget (64 MiB) is refused.
        {"a quarter turn whose delivered row passes 64 MiB", [](Tiff &t, Directory &d) {
             // At 8 bits a column of 2^26 + 1 pixels becomes a row of 67,108,865 bytes, one more
             // than 64 MiB. The reported value is the page's height, since that is what makes the
             // row too long.
             page(t, d, 8, 1).add(257, LONG, {(1u << 26) + 1}).add(274, SHORT, {6});
         }, refusedBy(SRC_REFUSAL_TURN, (1 << 26) + 1)},
        {"a quarter turn of 1-bit rows of 64 MiB", [](Tiff &t, Directory &d) {
             // 2^29 pixels of 1 bit are 2^26 bytes, exactly 64 MiB, so this page lies on the
             // accepted side of the bound.
             page(t, d, 1, 0).add(257, LONG, {1u << 29}).add(274, SHORT, {8});
         }, kRead, [](const View &s, refhost::Services &) {
             // The description keeps the stored width and height; the turn does not swap them
             // here. Code that needs the delivered size has to take the orientation into account.
             EXPECT_EQ(s.width, 8);
             EXPECT_EQ(s.height, 1 << 29);
         }},
        // 64 passes of one 64 MiB band each at most.
        {"a quarter turn of 64 passes", [](Tiff &t, Directory &d) {
             // A delivered row fills the whole 64 MiB band, so a pass yields one row. The 64
             // stored columns become 64 rows and need 64 passes, the largest number accepted; 65
             // columns in the next case need one too many.
             page(t, d, 1, 0).add(256, LONG, {64}).add(257, LONG, {1u << 29}).add(274, SHORT, {5});
         }, kRead},
        {"a quarter turn of 65 passes", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).add(256, LONG, {65}).add(257, LONG, {1u << 29}).add(274, SHORT, {5});
         }, refusedBy(SRC_REFUSAL_TURN, 1 << 29)},
        // Tiles: their sizes, or both ways of holding them beyond the bounds.
        // libtiff takes the strip entries' arrays for the tiles'.
        {"tile sizes beside strips, without tile offsets", [](Tiff &t, Directory &d) {
             // With no tile offsets, the strip entries from page serve as the tiles' arrays, which
             // is why the byte count is that strip's 64. Taking them over is a repair and adds one
             // warning.
             page(t, d, 8, 1).add(322, SHORT, {16}).add(323, SHORT, {16});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_TRUE(s.tiled);
             EXPECT_EQ(s.stripCount, 1);
             EXPECT_EQ(s.stripByteCounts[0], 64u);
             EXPECT_EQ(s.directoryWarnings, 1);
         }},
        {"tile offsets with the strip entry's counts", [](Tiff &t, Directory &d) {
             // Offsets and byte counts are filled in separately: the offset is the tile entry's
             // 0x100 and the count is still the strip entry's 64. It counts as one repair.
             page(t, d, 8, 1).add(322, SHORT, {16}).add(323, SHORT, {16}).add(324, LONG, {0x100});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.stripOffsets[0], 0x100u);
             EXPECT_EQ(s.stripByteCounts[0], 64u);
             EXPECT_EQ(s.directoryWarnings, 1);
         }},
        {"tiles and strips both given: the tiles', no repair", [](Tiff &t, Directory &d) {
             page(t, d, 8, 1).add(322, SHORT, {16}).add(323, SHORT, {16}).add(324, LONG, {0x100}).add(325, LONG, {9});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.stripOffsets[0], 0x100u);
             EXPECT_EQ(s.stripByteCounts[0], 9u);
             EXPECT_EQ(s.directoryWarnings, 0);
         }},
        {"tile sizes without any offsets", [](Tiff &, Directory &d) {
             // Starts from unstripped because page would add strip entries, and those would be
             // taken for the tiles' as in the cases above.
             unstripped(d).add(258, SHORT, {8}).add(322, SHORT, {16}).add(323, SHORT, {16});
         }, refusedBy(SRC_REFUSAL_STRIPS, 0)},
        {"tile offsets without a tile width", [](Tiff &t, Directory &d) {
             page(t, d, 8, 1).add(323, SHORT, {16}).add(324, LONG, {0x100});
         }, refusedBy(SRC_REFUSAL_TILES)},
        {"a tile length of 0", [](Tiff &t, Directory &d) {
             page(t, d, 8, 1).add(322, SHORT, {16}).add(323, SHORT, {0}).add(324, LONG, {0x100});
         }, refusedBy(SRC_REFUSAL_TILES)},
        {"a tile wider than a row can be", [](Tiff &t, Directory &d) {
             page(t, d, 8, 1).add(322, LONG, {(1u << 24) + 16}).add(323, SHORT, {16}).add(324, LONG, {0x100});
         }, refusedBy(SRC_REFUSAL_TILES, (1 << 24) + 16)},
        {"a tile width of 2^31 or more", [](Tiff &t, Directory &d) {
             // The width is too large for an int32_t, so the report carries its 32 bits as a
             // signed, negative number. The cast in the expectation gives the same bits.
             page(t, d, 1, 0).add(322, LONG, {0x80000010u}).add(323, SHORT, {16}).add(324, LONG, {0x100});
         }, refusedBy(SRC_REFUSAL_TILES, int32_t(0x80000010u))},
        {"a band of 128 MiB and a million tile columns", [](Tiff &t, Directory &d) {
             // 2^24 pixels in tiles 16 wide make 1,048,576 columns, and a band of 8 rows of 2^24
             // bytes is 128 MiB. The numbers are chosen so that neither holding a band nor keeping
             // state for each column stays within the bounds; one of the two would be enough for
             // the page to be read.
             page(t, d, 8, 1).add(256, LONG, {1u << 24}).add(257, SHORT, {8});
             d.add(322, SHORT, {16}).add(323, SHORT, {8}).add(324, LONG, {0x100});
         }, refusedBy(SRC_REFUSAL_TILES, 16)},
        // The page's first stream is checked when it is selected.
        {"JPEG whose strip holds no JPEG stream", [](Tiff &t, Directory &d) { page(t, d, 8, 1, 7); },
         refusedBy(SRC_REFUSAL_JPEG_STREAM, SRC_JPEG_NO_FRAME)},
        {"12-bit JPEG", [](Tiff &t, Directory &d) { page(t, d, 12, 1, 7); }, refusedBy(SRC_REFUSAL_JPEG_PRECISION, 12)},
        {"JPEG YCbCr in separate planes", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6, 7).add(277, SHORT, {3}).add(284, SHORT, {2});
         }, refusedBy(SRC_REFUSAL_PLANAR, 2)},
        {"JPEG YCbCr subsampled 8 across", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6, 7).add(277, SHORT, {3}).add(530, SHORT, {8, 2});
         }, refusedBy(SRC_REFUSAL_SUBSAMPLING, 8 * 256 + 2)},
        // Old-style JPEG: a strip that begins no stream needs the table entries.
        {"old-style JPEG without a stream or table entries", [](Tiff &t, Directory &d) {
             // The strip is zeros and so begins no JPEG stream, which leaves the table entries as
             // the other way to decode it. The refusal names tag 519, the first entry that is
             // lacking.
             page(t, d, 8, 6, 6).add(277, SHORT, {3});
         }, Refused{SRC_REFUSAL_OLD_JPEG, 519, SRC_OJPEG_TABLES}},
        {"old-style JPEG whose table entries make no tables", [](Tiff &t, Directory &d) {
             // All three table entries are present and point to the same 300 zero bytes, which can
             // be read but describe no tables. As no entry is missing, the refusal names no tag,
             // unlike the case before.
             const uint64_t zeros = t.blobOffset(t.blob(std::vector<uint8_t>(300, 0)));
             page(t, d, 8, 6, 6).add(277, SHORT, {3});
             d.add(519, LONG, {zeros}).add(520, LONG, {zeros}).add(521, LONG, {zeros});
         }, refusedBy(SRC_REFUSAL_OLD_JPEG, SRC_OJPEG_TABLES)},
        {"old-style JPEG of the lossless process", [](Tiff &t, Directory &d) {
             // The process entry refuses the page by itself. Its value 14 is reported as 0xFFC3,
             // the JPEG marker of a lossless frame, so the value is the one a JPEG stream would
             // show for that process.
             page(t, d, 8, 6, 6).add(277, SHORT, {3}).add(512, SHORT, {14});
         }, refusedBy(SRC_REFUSAL_JPEG_PROCESS, 0xFFC3)},
        {"12-bit old-style JPEG", [](Tiff &t, Directory &d) { page(t, d, 12, 1, 6); },
         refusedBy(SRC_REFUSAL_JPEG_PRECISION, 12)},
        {"old-style JPEG YCbCr in separate planes", [](Tiff &t, Directory &d) {
             page(t, d, 8, 6, 6).add(277, SHORT, {3}).add(284, SHORT, {2});
         }, refusedBy(SRC_REFUSAL_PLANAR, 2)},
    });
}

// A tiled page: its tiles across and down, its band and the facts a host
// sees; sizes that are not multiples of 16 are read.
TEST(PageDescription, Tiles) {
    // The last parameter is the number of tiles the entries list, which may differ from the number
    // the image needs. The listed tiles share one blob of 64 bytes, so a listed tile is known by
    // its count of 64 and an offset other than 0.
    auto tiled = [](uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileLength, uint16_t bits,
                    uint16_t samples, size_t listed) {
        return [=](Tiff &t, Directory &d) {
            const int tile = t.blob(std::vector<uint8_t>(64, 0));
            d.add(256, LONG, {width}).add(257, LONG, {height}).add(258, SHORT, std::vector<uint64_t>(samples, bits));
            d.add(262, SHORT, {samples == 3 ? 2u : 1u}).add(277, SHORT, {samples});
            d.stripOffsets({tile}).stripByteCounts({tile}); // ignored beside tiles
            d.add(322, LONG, {tileWidth}).add(323, LONG, {tileLength});
            d.add(324, LONG, std::vector<uint64_t>(listed, t.blobOffset(tile))).add(325, LONG, std::vector<uint64_t>(listed, 64));
        };
    };
    // Across and down are rounded up: 100 / 32 gives 4 and 40 / 16 gives 3, and a bi-level page of
    // 23 by 13 in tiles of 10 by 6 gives 3 by 3. A tile row is rounded up to bytes, 10 bits making
    // 2, and with 16 pixels of 3 samples it takes 48.
    auto is = [](int32_t across, int32_t down, int32_t band, int32_t tileRowBytes, int32_t listed) {
        return [=](const View &s, refhost::Services &) {
            EXPECT_TRUE(s.tiled);
            EXPECT_EQ(s.tilesAcross, across);
            EXPECT_EQ(s.tilesDown, down);
            EXPECT_EQ(s.bandRows, band);
            EXPECT_EQ(s.tileRowBytes, tileRowBytes);
            EXPECT_EQ(s.facts.tiled, 1);
            // The facts report the number of tiles the file lists, while the table below has as
            // many as the image needs. With 5 tiles listed for a 4 by 3 page the two are 5 and 12.
            EXPECT_EQ(s.facts.segments, listed);
            // The tiles the image needs, listed or not; those not listed are empty.
            ASSERT_EQ(s.stripCount, across * down);
            for (int32_t i = 0; i < s.stripCount; ++i) {
                EXPECT_EQ(s.stripByteCounts[size_t(i)], i < listed ? 64u : 0u) << "tile " << i;
                // Both sides are booleans: a tile beyond the listed ones has offset 0, and a
                // listed one must not. View keeps 64 segments at most, so a case added here must
                // need no more tiles than that.
                EXPECT_EQ(s.stripOffsets[size_t(i)] == 0, i >= listed) << "tile " << i;
            }
        };
    };
    runCases({
        {"tiles cut at the right and the bottom", tiled(100, 40, 32, 16, 8, 1, 12), kRead, is(4, 3, 16, 32, 12)},
        {"10 x 6 bi-level tiles", tiled(23, 13, 10, 6, 1, 1, 9), kRead, is(3, 3, 6, 2, 9)},
        {"a tile longer than the page", tiled(8, 5, 16, 1000, 8, 3, 1), kRead, is(1, 1, 5, 48, 1)},
        {"fewer tiles listed than the image needs", tiled(100, 40, 32, 16, 8, 1, 5), kRead, is(4, 3, 16, 32, 5)},
    });
}

// The marker text in Software turns compression 2 into 3, under three conditions that the cases
// take away one by one: T4Options stands before it in the directory, the text is the whole marker,
// and the compression was 2 to begin with. Failing one leaves the compression as stored; it does
// not refuse the page.
TEST(PageDescription, FaxMarker) {
    auto compression = [](int32_t expected) {
        return [expected](const View &s, refhost::Services &) { EXPECT_EQ(s.compression, expected); };
    };
    runCases({
        {"marker after T4Options", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0, 2).add(292, LONG, {0}).ascii(305, "QLIIFAX");
         }, kRead, compression(3)},
        {"marker after T4Options, big-endian", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0, 2).add(292, SHORT, {1}).ascii(305, "QLIIFAX");
         }, kRead, compression(3), 'M'},
        {"no T4Options", [](Tiff &t, Directory &d) { page(t, d, 1, 0, 2).ascii(305, "QLIIFAX"); }, kRead,
         compression(2)},
        {"Software before T4Options", [](Tiff &t, Directory &d) {
             // The same two entries as in the first case, the other way round. The result differs,
             // so the order in which a directory is read is part of what the reader promises here.
             page(t, d, 1, 0, 2).ascii(305, "QLIIFAX").add(292, LONG, {0});
         }, kRead, compression(2)},
        {"text that only begins with the marker", [](Tiff &t, Directory &d) {
             // The longer text must not match, so a comparison over the marker's length alone
             // would be wrong.
             page(t, d, 1, 0, 2).add(292, LONG, {0}).ascii(305, "QLIIFAX2");
         }, kRead, compression(2)},
        {"marker on an uncompressed page", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0, 1).add(292, LONG, {0}).ascii(305, "QLIIFAX");
         }, kRead, compression(1)},
        {"Software out of the stream is ignored", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0, 2).add(292, LONG, {0}).ascii(305, "QLIIFAX").rawField(0x00FFFFF0);
         }, kRead, compression(2)},
    });
}

// What the host's palette block holds, colour by colour, for each way it can come about: ramps
// from the photometric, colours from a ColorMap, and the fallbacks when the map's count does not
// fit the bits.
TEST(PageDescription, Palette) {
    auto palette = [](std::vector<uint8_t> expected) {
        return [expected](const View &s, refhost::Services &services) {
            EXPECT_EQ(paletteBytes(s, services), expected);
        };
    };
    std::vector<uint8_t> ramp8, reverse8, ramp4, reverse4;
    for (int j = 0; j < 256; ++j) ramp8.insert(ramp8.end(), 3, uint8_t(j));
    for (int j = 0; j < 256; ++j) reverse8.insert(reverse8.end(), 3, uint8_t(255 - j));
    // Sixteen levels spread over 0 to 255 are 17 apart, 15 * 17 being 255.
    for (int j = 0; j < 16; ++j) ramp4.insert(ramp4.end(), 3, uint8_t(17 * j));
    for (int j = 0; j < 16; ++j) reverse4.insert(reverse4.end(), 3, uint8_t(j == 0 ? 255 : 17 * (15 - j)));
    // A 4-bit ColorMap: entry i has red 65535, green 32768, blue 255 + i.
    std::vector<uint64_t> map4;
    // A ColorMap holds its reds first, then its greens, then its blues, so the channel is the
    // outer loop. The host's palette is in triples instead, and the expected colours below are
    // built that way.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) map4.push_back(c == 0 ? 65535 : c == 1 ? 32768 : 255 + i);
    std::vector<uint8_t> map4Colours;
    // The high byte of a 16-bit value is delivered: 65535 gives 255 and 32768 gives 128. For blue,
    // 255 gives 0 while 256 to 270 give 1, so entry 0 differs from the others. Taking the low
    // byte, as a missed byte swap would, changes every channel's result somewhere in the map.
    for (int i = 0; i < 16; ++i) map4Colours.insert(map4Colours.end(), {255, 128, uint8_t(i > 0 ? 1 : 0)});
    // The check is left out here and set on both cases below, so the two byte orders are held to
    // the same colours. The map is captured by value because the fill runs later, in runCases.
    auto withMap = [map4](char order) {
        return PageCase{"4-bit ColorMap of 48 values",
                        [map4](Tiff &t, Directory &d) { page(t, d, 4, 3).add(320, SHORT, map4); }, kRead, nullptr, order};
    };
    PageCase littleMap = withMap('I'), bigMap = withMap('M');
    littleMap.check = bigMap.check = palette(map4Colours);
    bigMap.what = "4-bit ColorMap of 48 values, big-endian";

    runCases({
        {"1 bit, white-is-zero", [](Tiff &t, Directory &d) { page(t, d, 1, 0); }, kRead, palette(greys({255, 0}))},
        {"1 bit, black-is-zero", [](Tiff &t, Directory &d) { page(t, d, 1, 1); }, kRead, palette(greys({0, 255}))},
        {"1 bit, black-is-zero, Group 3", [](Tiff &t, Directory &d) { page(t, d, 1, 1, 3); }, kRead,
         palette(greys({0, 255}))},
        {"1 bit, black-is-zero, Group 4", [](Tiff &t, Directory &d) { page(t, d, 1, 1, 4); }, kRead,
         palette(greys({0, 255}))},
        {"1 bit, black-is-zero, modified Huffman", [](Tiff &t, Directory &d) { page(t, d, 1, 1, 2); }, kRead,
         palette(greys({0, 255}))},
        {"1 bit, black-is-zero, PackBits", [](Tiff &t, Directory &d) { page(t, d, 1, 1, 32773); }, kRead,
         palette(greys({0, 255}))},
        {"1 bit, black-is-zero, the fax program's modified Huffman", [](Tiff &t, Directory &d) {
             page(t, d, 1, 1, 2).add(292, LONG, {0}).ascii(305, "QLIIFAX");
         }, kRead, palette(greys({0, 255}))},
        {"1 bit Group 3 without photometric", [](Tiff &t, Directory &d) { page(t, d, 1, -1, 3); }, kRead,
         palette(greys({255, 0}))},
        {"8-bit black-is-zero", [](Tiff &t, Directory &d) { page(t, d, 8, 1); }, kRead, palette(ramp8)},
        {"8-bit white-is-zero", [](Tiff &t, Directory &d) { page(t, d, 8, 0); }, kRead, palette(reverse8)},
        {"4-bit black-is-zero", [](Tiff &t, Directory &d) { page(t, d, 4, 1); }, kRead, palette(ramp4)},
        {"4-bit white-is-zero", [](Tiff &t, Directory &d) { page(t, d, 4, 0); }, kRead, palette(reverse4)},
        // 2-bit pixels are delivered as 4-bit ones of the same value: four levels, the rest black.
        {"2-bit black-is-zero", [](Tiff &t, Directory &d) { page(t, d, 2, 1); }, kRead,
         palette(greys({0, 85, 170, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"2-bit white-is-zero", [](Tiff &t, Directory &d) { page(t, d, 2, 0); }, kRead,
         palette(greys({255, 170, 85, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))},
        {"2-bit ColorMap padded to 16", [](Tiff &t, Directory &d) {
             // 2 bits need 3 * 4 = 12 values, and the host gets 16 colours because the pixels are
             // delivered with 4 bits. The twelve unused colours must be written as black, not left
             // as the block came.
             page(t, d, 2, 3).add(320, SHORT, {0x1100, 0x2200, 0x3300, 0x4400, 0, 0, 0, 0, 0xFF00, 0xFE00, 0xFD00, 0xFC00});
         }, kRead, [](const View &s, refhost::Services &services) {
             std::vector<uint8_t> expected(48, 0);
             const uint8_t first[12] = {0x11, 0, 0xFF, 0x22, 0, 0xFE, 0x33, 0, 0xFD, 0x44, 0, 0xFC};
             std::memcpy(expected.data(), first, 12);
             EXPECT_EQ(paletteBytes(s, services), expected);
         }},
        {"16-bit black-is-zero: the 8-bit ramp", [](Tiff &t, Directory &d) { page(t, d, 16, 1); }, kRead, palette(ramp8)},
        {"16-bit white-is-zero", [](Tiff &t, Directory &d) { page(t, d, 16, 0); }, kRead, palette(reverse8)},
        littleMap,
        bigMap,
        {"ColorMap of 2 values gives the grey ramp", [](Tiff &t, Directory &d) {
             // 1 bit needs 6 values and this map has 2, so it is passed over and the photometric's
             // ramp stands. Had the two values been used, index 0 would be bright instead of
             // black.
             page(t, d, 1, 1).add(320, SHORT, {65535, 0});
         }, kRead, palette(greys({0, 255}))},
        {"black-is-zero with a ColorMap: colours from the map, grey image type", [](Tiff &t, Directory &d) {
             // Reds are 0xFF and 0x01, greens 0x12 and 0x34, blues 0x56 and 0x78 in their high
             // bytes, so colour 0 is FF 12 56 and colour 1 is 01 34 78. The map fits 1 bit and is
             // used although the photometric does not ask for one.
             page(t, d, 1, 1).add(320, SHORT, {0xFF00, 0x0100, 0x1200, 0x3400, 0x5600, 0x7800});
         }, kRead, [](const View &s, refhost::Services &services) {
             EXPECT_EQ(paletteBytes(s, services), (std::vector<uint8_t>{0xFF, 0x12, 0x56, 0x01, 0x34, 0x78}));
             EXPECT_EQ(s.imageType, SRC_IMAGE_BILEVEL);
         }},
        // Its colours would be whatever the host's palette block held.
        {"palette colour without a ColorMap is refused", [](Tiff &t, Directory &d) { page(t, d, 4, 3); },
         refusedBy(SRC_REFUSAL_COLOR_MAP)},
        // A ColorMap of another count than 3 x 2^bits is dropped, as libtiff
        // drops it: pages of fewer than 8 bits are then refused, others read
        // as black-is-zero grey (RGB with three samples).
        {"a 4-bit ColorMap of 2 colours", [](Tiff &t, Directory &d) {
             // Six values are two colours, where 4 bits need 48 values. With fewer than 8 bits
             // there is no fallback to grey, so the result is the same as without a ColorMap.
             page(t, d, 4, 3).add(320, SHORT, {0xFF00, 0x8000, 0x0100, 0x0200, 0x0300, 0x0400});
         }, refusedBy(SRC_REFUSAL_COLOR_MAP)},
        {"an 8-bit ColorMap of 16 colours: black-is-zero grey", [](Tiff &t, Directory &d) {
             // 48 values would suit 4 bits; 8 bits need 768. Dropping the map changes the
             // photometric to 1 in the description and in the facts alike, so a host that reads
             // the facts sees what is delivered.
             page(t, d, 8, 3).add(320, SHORT, std::vector<uint64_t>(48, 0x4000));
         }, kRead, [](const View &s, refhost::Services &services) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_GREY);
             EXPECT_EQ(s.photometric, 1);
             EXPECT_EQ(s.facts.photometric, 1);
             std::vector<uint8_t> ramp;
             for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), 3, uint8_t(i));
             EXPECT_EQ(paletteBytes(s, services), ramp);
             EXPECT_EQ(s.directoryWarnings, 1);
         }},
        {"an 8-bit palette page without a ColorMap: grey", [](Tiff &t, Directory &d) { page(t, d, 8, 3); }, kRead,
         [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_GREY);
             EXPECT_EQ(s.directoryWarnings, 1);
         }},
        {"an 8-bit three-sample palette page without a ColorMap: RGB", [](Tiff &t, Directory &d) {
             page(t, d, 8, 3).add(277, SHORT, {3});
         }, kRead, [](const View &s, refhost::Services &) {
             EXPECT_EQ(s.imageType, SRC_IMAGE_RGB);
             EXPECT_EQ(s.bitsPerPixel, 24);
         }},
        {"a 16-bit palette page with a ColorMap of 256 colours: grey", [](Tiff &t, Directory &d) {
             // 768 values are right for 8 bits, but the map is measured by the page's own 16 bits,
             // which need 196608.
             page(t, d, 16, 3).add(320, SHORT, std::vector<uint64_t>(768, 0));
         }, kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.imageType, SRC_IMAGE_GREY); }},
        {"RGB has none", [](Tiff &t, Directory &d) { page(t, d, 8, 2); }, kRead, palette({})},
        {"ColorMap of 769 values", [](Tiff &t, Directory &d) {
             // One value more than the 768 that fit, so the count has to match exactly; a map that
             // is merely long enough is dropped too.
             page(t, d, 8, 3).add(320, SHORT, std::vector<uint64_t>(769, 0));
         }, kRead, [](const View &s, refhost::Services &) { EXPECT_EQ(s.imageType, SRC_IMAGE_GREY); }},
        {"ColorMap as LONG", [](Tiff &t, Directory &d) {
             // The count of 6 is right for 1 bit, which leaves the type as the fault. A wrong type
             // refuses the page, while a wrong count only drops the map.
             page(t, d, 1, 3).add(320, LONG, {0, 0, 0, 0, 0, 0});
         }, entryRefused(320)},
        {"ColorMap out of the stream", [](Tiff &t, Directory &d) {
             // Type and count are sound and the values cannot be fetched. That is reported as a
             // failure of the stream, not of the entry, and it is not treated as a missing map.
             page(t, d, 1, 3).add(320, SHORT, {0, 0, 0, 0, 0, 0}).rawField(0x00FFFFF0);
         }, refusedBy(SRC_REFUSAL_STREAM)},
        {"a refused page releases its palette", [](Tiff &t, Directory &d) {
             // The ColorMap is whole and the two strip offsets are out of reach, so the page fails
             // for its strips although a palette could be made. The proof is in runCase: the
             // palette pointer must be null and the host's accounting clean.
             page(t, d, 8, 3).add(320, SHORT, std::vector<uint64_t>(768, 0)).add(273, LONG, {0x100, 0x200}).rawField(0x00FFFFF0);
         }, refusedBy(SRC_REFUSAL_STRIPS)},
    });
}

// The arrays behind StripOffsets and StripByteCounts: long ones, counts that cannot be right, and
// values that cannot be reached. A bad count is a fault of the entry and names its tag; values
// outside the stream fail as strips.
TEST(PageDescription, StripArrays) {
    auto strips = [](int32_t count) {
        return [count](const View &s, refhost::Services &) { EXPECT_EQ(s.stripCount, count); };
    };
    auto offsets = [](size_t n) { return std::vector<uint64_t>(n, 0x100); };
    runCases({
        // Any number of strips: the table is read block by block as rows need it.
        {"5121 LONG offsets", [offsets](Tiff &, Directory &d) {
             // 5120 LONG values fill 20480 bytes, the size of the window, and this is one more.
             // The SHORT case does the same with 10241 values of 2 bytes. An array that has to be
             // held in the window as a whole would fail both.
             unstripped(d).add(273, LONG, offsets(5121));
         }, kRead, strips(5121)},
        {"10241 SHORT offsets", [offsets](Tiff &, Directory &d) {
             unstripped(d).add(273, SHORT, offsets(10241));
         }, kRead, strips(10241)},
        {"a LONG count that would wrap 4 x count", [](Tiff &t, Directory &d) {
             // 4 * 0x40000001 is 2^32 + 4, which is 4 in 32 bits. A size computed that way would
             // look harmless, so the count must be judged before it is multiplied.
             page(t, d, 1, 0).add(273, LONG, {0x100, 0x200}).count(0x40000001u);
         }, entryRefused(273)},
        {"StripOffsets of count 0", [](Tiff &t, Directory &d) { page(t, d, 1, 0).add(273, LONG, {0}).count(0); },
         entryRefused(273)},
        {"StripByteCounts of count 0", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).add(279, LONG, {0}).count(0);
         }, entryRefused(279)},
        {"StripByteCounts out of the stream", [](Tiff &t, Directory &d) {
             page(t, d, 1, 0).add(279, LONG, {1, 2}).rawField(0x00FFFFF0);
         }, refusedBy(SRC_REFUSAL_STRIPS)},
        {"two SHORT offsets in the value field, big-endian", [](Tiff &t, Directory &d) {
             // Two SHORT values share the 4 bytes of the value field, and in big-endian order the
             // first one stands in the upper half. The field must be taken as two values and not
             // swapped as one LONG, which would exchange or garble them.
             sized(t, d).add(262, SHORT, {0}).add(273, SHORT, {0x1234, 0x5678}).add(279, SHORT, {10, 10});
         }, kRead, [](const View &s, refhost::Services &) {
             ASSERT_EQ(s.stripCount, 2);
             EXPECT_EQ(s.stripOffsets[0], 0x1234u);
             EXPECT_EQ(s.stripOffsets[1], 0x5678u);
         }, 'M'},
        {"a second StripOffsets entry is ignored", [](Tiff &t, Directory &d) {
             // The entries from page come first and are kept, so there is one strip with the
             // blob's 64 bytes. The two later entries, offsets and counts, make the two warnings.
             page(t, d, 1, 0).add(273, LONG, {0x300, 0x400}).add(279, LONG, {5, 6});
         }, kRead, [](const View &s, refhost::Services &) {
             ASSERT_EQ(s.stripCount, 1);
             EXPECT_EQ(s.stripByteCounts[0], 64u);
             EXPECT_EQ(s.directoryWarnings, 2);
         }, 'I', true},
    });
}

// Strip tables: offsets and byte counts as given, and what the table gives.
struct StripCase {
    const char *what;
    std::vector<uint64_t> offsets, counts; // counts empty: no StripByteCounts entry
    // The lengths are part of the expectation: three offsets with one offset here mean that the
    // table was reduced to a single strip.
    std::vector<uint32_t> offsetsAfter;
    std::vector<uint32_t> countsAfter;
};

// Without byte counts, a strip reaches to the next offset: 100, 300, 500 give 200, 200 and an open
// end. An offset that goes backwards, 500 then 100, gives 0 rather than a negative length wrapped
// to a huge one. Where offsets and counts differ in number, or a single strip has a count that
// cannot be used, one open strip is what remains.
TEST(PageDescription, StripTable) {
    constexpr uint32_t open = tifsrc::kOpenEnded;
    const StripCase cases[] = {
        {"contiguous strips stay strips", {100, 300, 500}, {200, 200, 150}, {100, 300, 500}, {200, 200, 150}},
        {"a gap", {100, 400}, {200, 200}, {100, 400}, {200, 200}},
        {"derived byte counts", {100, 300, 500}, {}, {100, 300, 500}, {200, 200, open}},
        {"derived from offsets out of order", {500, 100}, {}, {500, 100}, {0, open}},
        {"three offsets, two counts: one open strip", {100, 300, 500}, {200, 200}, {100}, {open}},
        {"one strip of 0 bytes", {100}, {0}, {100}, {open}},
        {"one strip of 2^31 bytes or more", {100}, {0x80000000u}, {100}, {open}},
        {"one strip keeps its count", {100}, {77}, {100}, {77}},
        {"a strip of 0 bytes among others is empty", {100, 300}, {0, 5}, {100, 300}, {0, 5}},
        {"a count of 2^31 or more among others is open", {0x100, 0xF0}, {0xFFFFFFF0u, 0x10}, {0x100, 0xF0},
         {open, 0x10}},
    };
    // The fills and checks below hold references to the elements of cases, so cases must outlive
    // the run of these pages; both live until the end of the test.
    std::vector<PageCase> pages;
    for (const StripCase &c : cases) {
        pages.push_back({c.what,
                         [&c](Tiff &, Directory &d) {
                             d.add(256, SHORT, {8}).add(257, SHORT, {6}).add(262, SHORT, {0}).add(273, LONG, c.offsets);
                             // An empty list stands for a missing entry. Adding it with no values
                             // would make an entry of count 0, which is refused, instead of
                             // testing the derived counts.
                             if (!c.counts.empty()) d.add(279, LONG, c.counts);
                         },
                         kRead, [&c](const View &s, refhost::Services &) {
                             // Whole vectors are compared, so a strip too many or too few fails as
                             // well as a wrong value. This holds for tables of up to 64 strips,
                             // the number View copies.
                             EXPECT_EQ(s.stripOffsets, c.offsetsAfter);
                             EXPECT_EQ(s.stripByteCounts, c.countsAfter);
                         }});
    }
    runCases(pages);
}

// Every allocation of a rich description fails in turn: the page is refused
// and nothing stays allocated.
TEST(PageDescription, AllocationFailuresLeaveNothing) {
    Tiff tiff('M');
    fixture::PageSpec plain;
    plain.strips = {std::vector<uint8_t>(8, 0)};
    fixture::addPage(tiff, plain);
    Directory &d = tiff.addDirectory();
    page(tiff, d, 8, 3).add(273, LONG, {0x100, 0x200}).add(279, LONG, {5, 6});
    d.add(320, SHORT, std::vector<uint64_t>(768, 0x8000));
    const std::vector<uint8_t> file = tiff.build();

    // In round k, the k-th allocation after the opening fails. The loop has no fixed end: it stops
    // at the first k that the selection does not reach, so an allocation added to the reader later
    // is covered without changing the test.
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE(k);
        // Each round opens a document of its own from the same bytes, so a round cannot inherit a
        // cache or a palette from the one before, and the allocations are made in the same order
        // again.
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
        ASSERT_TRUE(doc.open());
        TIFSrc *src = doc.source();
        // The plan names an absolute call number, so the calls made while opening are counted
        // first. If opening took 10, round 1 fails call 11 and round 3 fails call 13.
        const uint64_t before = doc.services().allocationCalls();
        refhost::FaultPlan plan;
        plan.failAllocation = before + k;
        doc.services().setPlan(plan);
        const bool selected = tifsrc::selectPage(src, 2);
        // True when the selection got as far as the chosen call. It must be worked out before the
        // plan is cleared or the document closed, while the count still belongs to the selection.
        const bool failed = doc.services().allocationCalls() >= before + k;
        // The fault is lifted before anything else happens, so that the close and the accounting
        // run with a host that works.
        doc.services().setPlan({});
        // The selection finished without meeting the fault, so earlier rounds have already failed
        // each of its allocations. The page must then be read without an error, which also shows
        // that the refusals above came from the faults and not from the page.
        if (!failed) {
            EXPECT_TRUE(selected);
            EXPECT_EQ(src->page.description.dirError, 0);
            break;
        }
        EXPECT_FALSE(selected);
        // Only a value other than 0 is asked for, because which step fails, and so which error is
        // recorded, depends on k.
        EXPECT_NE(src->page.description.dirError, 0);
        EXPECT_EQ(src->page.palette, nullptr);
        EXPECT_EQ(src->page.strips.cache, nullptr);
        doc.close();
        EXPECT_EQ(doc.problems(), "");
    }
}

} // namespace
