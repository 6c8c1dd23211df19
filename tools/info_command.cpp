// tifsrc info and tifsrc verify.  info describes every page from its own
// directory (read here, so that pages the plug-in refuses are described
// too) and says what the plug-in makes of it; with --check (and always for
// verify) every page is decoded, nothing written, and the rows the data
// could not supply are named.
//
// The page line is a list of fields, each "label value" or a value that
// names itself, in a fixed order; features that describe more of a page add
// fields, never change one (docs/cli.md).
#include <cmath>
#include <cstdio>
#include <new>

#include "commands.h"
#include "document_run.h"
#include "inputs.h"
#include "json_text.h"
#include "names.h"
#include "tiff_directory.h"

namespace cli {

namespace {

std::string num(int64_t v) { return std::to_string(v); }
std::string boolean(bool b) { return b ? "true" : "false"; }
std::string quoted(const std::string &text) { return "\"" + text + "\""; }

// Appends `item` to a list, after `separator` unless the list is `empty`.
void append(std::string &list, bool empty, const char *separator, const std::string &item) {
    // A caller that passes false gets the separator every time, which printText and entryText use
    // to extend a line that already has text.
    if (!empty) list += separator;
    list += item;
}

// Appends ,"name":value (without the comma for the first field of an object).
void field(std::string &out, const char *name, const std::string &value) {
    // The last character tells whether the object has a field yet, so `out` must already hold its
    // opening brace; back() on an empty string is undefined.
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

// Writes a coded value as two fields, the number under `name` and its wording under `nameField`,
// so that a code the name tables do not know still reaches the reader as a number.
void named(std::string &out, const char *name, const char *nameField, int64_t code, const char *text) {
    field(out, name, num(code));
    field(out, nameField, jsonString(text));
}

std::string documentKind(int32_t docClass) {
    return docClass == SRC_CLASS_FAX ? "fax pages" : docClass == SRC_CLASS_PICTURE ? "a picture" : "unknown";
}

std::string imageTypeWords(int32_t type) {
    switch (type) {
    case SRC_IMAGE_PALETTE: return "palette";
    case SRC_IMAGE_GREY: return "grey";
    case SRC_IMAGE_BILEVEL: return "bilevel";
    case SRC_IMAGE_RGB: return "RGB";
    default: return "unknown";
    }
}

// ---- A page as its directory stores it ------------------------------------------

// The fields of a page that the text and the JSON show, from its directory.
struct StoredPage {
    bool present = false;
    uint64_t width = 0, height = 0, bits = 1, samples = 1, extra = 0;
    int64_t compression = 1, photometric = -1, planar = 1, predictor = 1, orientation = 1, fillOrder = 1;
    int64_t t4Options = 0, t6Options = 0, unit = 2;
    bool hasResolution = false, tiled = false;
    double xResolution = 0, yResolution = 0;
    // Strips and tiles share these fields, and `tiled` tells which they describe. For strips the
    // width is the page's width and the length is the rows per strip.
    uint64_t segments = 0, segmentWidth = 0, segmentLength = 0;
    std::string pageName, software, dateTime;

    // Looks the fields up by TIFF tag number. The second argument of number is the value for a tag
    // the directory lacks, such as 1 bit per sample or unit 2 (inch), which are TIFF's defaults.
    static StoredPage of(const TiffDirectory &d) {
        StoredPage p;
        p.present = true;
        p.width = d.number(256, 0);
        p.height = d.number(257, 0);
        p.bits = d.number(258, 1);
        p.samples = d.number(277, 1);
        // The entry's count is the number of extra samples; its values only say what kind each one
        // is.
        if (const TiffEntry *e = d.find(338)) p.extra = e->count;
        p.compression = int64_t(d.number(259, 1));
        // 0 is a real photometric value (white is zero), so a missing tag needs -1 to be told
        // apart from it.
        p.photometric = d.has(262) ? int64_t(d.number(262, 0)) : -1;
        p.planar = int64_t(d.number(284, 1));
        p.predictor = int64_t(d.number(317, 1));
        p.orientation = int64_t(d.number(274, 1));
        p.fillOrder = int64_t(d.number(266, 1));
        p.t4Options = int64_t(d.number(292, 0));
        p.t6Options = int64_t(d.number(293, 0));
        p.unit = int64_t(d.number(296, 2));
        const TiffEntry *x = d.find(282), *y = d.find(283);
        // Both directions must be present and above zero. With only one of them, or a zero, the
        // page counts as having no resolution: "resolution none" in the text and null in the JSON.
        p.hasResolution = x && y && !x->numbers.empty() && !y->numbers.empty() && x->numbers[0] > 0 && y->numbers[0] > 0;
        if (p.hasResolution) {
            p.xResolution = x->numbers[0];
            p.yResolution = y->numbers[0];
        }
        // Either tag, tile width or tile offsets, is enough to treat the page as tiled, so an
        // incomplete tiled directory is still described as one.
        p.tiled = d.has(322) || d.has(324);
        // One offset is stored per strip or tile, so the entry's count gives their number without
        // reading the offsets. With separate planes it covers all planes: 3 planes of 10 strips
        // give 30.
        const TiffEntry *offsets = d.find(p.tiled ? 324 : 273);
        p.segments = offsets ? offsets->count : 0;
        p.segmentWidth = p.tiled ? d.number(322, 0) : p.width;
        // Rows per strip may exceed the page, and TIFF's default is the largest 32-bit number,
        // meaning one strip. The cut at the page height makes 4294967295 on a 100-row page read as
        // 100; a missing tag gives the height as well.
        p.segmentLength = p.tiled ? d.number(323, 0) : std::min(d.number(278, p.height), p.height);
        p.pageName = d.text(285);
        p.software = d.text(305);
        p.dateTime = d.text(306);
        return p;
    }
};

std::string plural(uint64_t n, const char *one, const char *many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The compression by name, with the coding a Group 3 page uses and the predictor.
std::string codingText(const StoredPage &p) {
    std::string text = compressionName(int32_t(p.compression));
    // A scheme without a name is shown by its number, so the line still tells what the file holds.
    if (text == "unknown") text = "compression " + num(p.compression);
    // Bit 0 of the T4 options marks two-dimensional coding. It has a meaning for compression 3
    // only, so other schemes do not look at it.
    if (p.compression == 3) text += (p.t4Options & 1) ? " 2-D" : " 1-D";
    if (p.predictor == 2) text += ", horizontal predictor";
    else if (p.predictor == 3) text += ", floating-point predictor";
    else if (p.predictor != 1) text += ", predictor " + num(p.predictor);
    return text;
}

std::string resolutionText(const StoredPage &p) {
    if (!p.hasResolution) return "resolution none";
    // %g writes at most 13 characters per number, so the longest text stays well within 96. Values
    // 204 and 196 with unit 2 give "resolution 204 x 196 per inch".
    char text[96];
    const char *unit = p.unit == 2 ? " per inch" : p.unit == 3 ? " per centimetre" : " (no unit)";
    std::snprintf(text, sizeof text, "resolution %g x %g%s", p.xResolution, p.yResolution, unit);
    return text;
}

std::string storageText(const StoredPage &p) {
    // Tiles are given by both sides, as in "4 tiles of 256 x 256", strips by their rows alone, as
    // in "8 strips of 64 rows", since a strip is as wide as the page.
    if (p.tiled) return plural(p.segments, "tile", "tiles") + " of " + num(int64_t(p.segmentWidth)) + " x " + num(int64_t(p.segmentLength));
    return plural(p.segments, "strip", "strips") + " of " + plural(p.segmentLength, "row", "rows");
}

std::string photometricText(int64_t photometric) {
    if (photometric == -1) return "no photometric interpretation";
    const std::string name = photometricName(int32_t(photometric));
    return name == "unknown" ? "photometric " + num(photometric) : name;
}

// The colour form of a page's JPEG streams as the plug-in read them
// ("YCbCr 2x2"), "" for other pages.
std::string colourForm(const PageOutcome *p) {
    // The form comes from the plug-in's report and not from the directory, so a page without an
    // outcome, or one that was not delivered, has none to show.
    return p != nullptr && p->delivered ? colourFormText(p->colourForm, p->subsampling) : "";
}

// Builds the directory's part of the page line. The order of the pushes is the order of the
// output. Fields such as the planes, the names and the date are added only when there is something
// to say. `outcome` may be null; then the details known only from the plug-in are left out.
std::vector<std::string> storedFields(const StoredPage &p, const PageOutcome *outcome) {
    std::vector<std::string> f;
    f.push_back(num(int64_t(p.width)) + " x " + num(int64_t(p.height)));
    std::string samples = plural(p.bits, "bit", "bits") + " x " + plural(p.samples, "sample", "samples");
    if (p.extra > 0) samples += " (" + num(int64_t(p.extra)) + " extra)";
    f.push_back(samples);
    f.push_back(photometricText(p.photometric));
    std::string coding = codingText(p);
    if (outcome != nullptr && outcome->oldJpegForm != SRC_OJPEG_NONE) coding += std::string(" (") + oldJpegFormName(outcome->oldJpegForm) + ")";
    f.push_back(coding);
    if (const std::string form = colourForm(outcome); !form.empty()) f.push_back("colour " + form);
    if (p.planar == 2) f.push_back("separate planes");
    f.push_back(storageText(p));
    f.push_back(resolutionText(p));
    f.push_back(std::string("orientation ") + orientationName(int32_t(p.orientation)));
    if (!p.pageName.empty()) f.push_back("name " + quoted(p.pageName));
    if (!p.software.empty()) f.push_back("software " + quoted(p.software));
    if (!p.dateTime.empty()) f.push_back("date " + p.dateTime);
    return f;
}

// What the plug-in made of the page: "read as bilevel" or "refused: ...".
std::vector<std::string> outcomeFields(const PageOutcome *p, const std::string &notRead, bool check) {
    // Null means that the walk gave no outcome for this page, which is different from a refusal:
    // there the page was tried and the plug-in or the walk gave a reason.
    if (p == nullptr) return {"not read: " + notRead};
    if (!p->delivered) return {"refused: " + p->failure.message};
    std::vector<std::string> f = {"read as " + imageTypeWords(p->image.imageType)};
    // A delivered page can still carry a failure when its rows were not all taken. Without `check`
    // no rows were decoded, so an empty list of lacking rows proves nothing and the line stays
    // silent about them.
    if (p->failed()) f.push_back("not decoded: " + p->failure.message);
    else if (check) f.push_back(p->damaged() ? p->damageText() : "every row from the data");
    return f;
}

// ---- JSON ---------------------------------------------------------------------

std::string failureJson(const Failure &f) {
    std::string out = "{";
    field(out, "message", jsonString(f.message));
    // The codes are written only when the plug-in named a refusal. Failures found elsewhere, such
    // as an input that cannot be opened, have a message alone.
    if (f.refusal.refusal != SRC_REFUSAL_NONE) {
        named(out, "refusal", "refusalName", f.refusal.refusal, refusalName(f.refusal.refusal));
        field(out, "tag", num(f.refusal.tag));
        field(out, "value", num(f.refusal.value));
    }
    return out + "}";
}

void storedJson(std::string &out, const StoredPage &p) {
    field(out, "width", num(int64_t(p.width)));
    field(out, "height", num(int64_t(p.height)));
    field(out, "bitsPerSample", num(int64_t(p.bits)));
    field(out, "samplesPerPixel", num(int64_t(p.samples)));
    field(out, "extraSamples", num(int64_t(p.extra)));
    named(out, "compression", "compressionName", p.compression, compressionName(int32_t(p.compression)));
    named(out, "photometric", "photometricName", p.photometric, photometricName(int32_t(p.photometric)));
    named(out, "planar", "planarName", p.planar, planarName(int32_t(p.planar)));
    field(out, "predictor", num(p.predictor));
    named(out, "orientation", "orientationName", p.orientation, orientationName(int32_t(p.orientation)));
    named(out, "fillOrder", "fillOrderName", p.fillOrder, fillOrderName(int32_t(p.fillOrder)));
    field(out, "t4Options", num(p.t4Options));
    field(out, "t6Options", num(p.t6Options));
    // A missing resolution is written as JSON null, not 0, so that a reader cannot take it for a
    // measured value.
    field(out, "xResolution", p.hasResolution ? jsonNumber(p.xResolution) : "null");
    field(out, "yResolution", p.hasResolution ? jsonNumber(p.yResolution) : "null");
    named(out, "resolutionUnit", "resolutionUnitName", p.unit, resolutionUnitName(int32_t(p.unit)));
    field(out, "tiled", boolean(p.tiled));
    // The key names follow the layout, so a reader should look at "tiled" first: a strip page has
    // "strips", "stripWidth" and "rowsPerStrip", a tiled page "tiles", "tileWidth" and
    // "tileLength".
    field(out, p.tiled ? "tiles" : "strips", num(int64_t(p.segments)));
    field(out, p.tiled ? "tileWidth" : "stripWidth", num(int64_t(p.segmentWidth)));
    field(out, p.tiled ? "tileLength" : "rowsPerStrip", num(int64_t(p.segmentLength)));
    field(out, "pageName", jsonString(p.pageName));
    field(out, "software", jsonString(p.software));
    field(out, "dateTime", jsonString(p.dateTime));
}

// Reports the result of decoding one page; pageJson calls it only for checked pages without a
// failure. If rows 252 to 511 are lacking, rowsLacking is 260 and lackingRows is [[252,511]]. The
// list of ranges is capped at LackingRows::kMaxRanges while the count is not, so the count can be
// more than the ranges add up to.
std::string checkJson(const PageOutcome &p) {
    std::string out = "{";
    field(out, "complete", boolean(!p.damaged()));
    field(out, "rowsLacking", num(p.lacking.count()));
    std::string ranges = "[";
    for (const auto &r : p.lacking.ranges()) {
        // The string starts as the opening bracket alone, so a size above 1 means that a range is
        // already there.
        if (ranges.size() > 1) ranges += ',';
        ranges += '[';
        ranges += num(r.first);
        ranges += ',';
        ranges += num(r.second);
        ranges += ']';
    }
    field(out, "lackingRows", ranges + "]");
    field(out, "checksumErrors", num(p.checksumErrors));
    return out + "}";
}

std::string deliveredJson(const refhost::DeliveredPage &d) {
    std::string out = "{";
    field(out, "width", num(d.width));
    field(out, "height", num(d.height));
    field(out, "bitsPerPixel", num(d.bitsPerPixel));
    field(out, "rowBytes", num(d.rowBytes));
    field(out, "topDown", boolean(d.topDown != 0));
    named(out, "imageType", "imageTypeName", d.imageType, imageTypeName(d.imageType));
    field(out, "paletteSize", num(d.paletteSize));
    return out + "}";
}

std::string valuesJson(const TiffEntry &e) {
    // Type 2 is TIFF's ASCII type, whose value is one string; other types become an array, even
    // for a single value.
    if (e.type == 2) return jsonString(e.text);
    std::string out = "[";
    for (size_t i = 0; i < e.numbers.size(); ++i) append(out, i == 0, ",", jsonNumber(e.numbers[i]));
    return out + "]";
}

std::string tagsJson(const TiffDirectory &d) {
    std::string out = "[";
    for (const TiffEntry &e : d.entries) {
        std::string entry = "{";
        field(entry, "tag", num(e.tag));
        field(entry, "name", jsonString(tagName(e.tag)));
        field(entry, "type", jsonString(typeName(e.type)));
        field(entry, "count", num(int64_t(e.count)));
        field(entry, "values", valuesJson(e));
        append(out, out.size() == 1, ",", entry + "}");
    }
    return out + "]";
}

// ---- One file -------------------------------------------------------------------

struct FileReport {
    std::string file;
    bool opened = false;       // the plug-in opened it
    Failure failure;           // why not
    DocumentFacts doc;
    std::vector<PageOutcome> pages;
    TiffFile tiff;             // as read here
    std::vector<int32_t> listed; // the pages to describe
    bool check = false, tags = false;

    // Searches by page number because the outcomes may cover only the pages asked for, so a
    // position in the vector says nothing. The pointer leads into `pages` and is good only until
    // that vector changes, so it must not be kept across addFirstPageRefusal.
    const PageOutcome *outcome(int32_t page) const {
        for (const PageOutcome &p : pages)
            if (p.page == page) return &p;
        return nullptr;
    }
    // Page numbers count from 1 and the vector from 0. The range test gives null for a page the
    // user named beyond the end, and for an input whose directories could not be read.
    const TiffDirectory *directory(int32_t page) const {
        return page >= 1 && size_t(page) <= tiff.pages.size() ? &tiff.pages[size_t(page) - 1] : nullptr;
    }
    // The plug-in's count rules once it opened the file. Otherwise the directories read here give
    // the number, so that a refused file can still be described page by page.
    int32_t pageCount() const { return opened ? doc.pageCount : int32_t(tiff.pages.size()); }
    // Why a page has no outcome: the open failed, or it was not asked for.
    std::string notRead() const {
        if (!opened) return "the plug-in reads no page of a file whose first page it refuses";
        return "the plug-in's document has no such page";
    }
};

std::string formatText(const TiffFile &t) {
    // The byte order mark in a TIFF header is "II" for little-endian and "MM" for big-endian, so
    // one letter is enough to decide.
    return std::string(t.bigTiff ? "BigTIFF" : "TIFF") + (t.byteOrder == 'I' ? " (little-endian)" : " (big-endian)");
}

std::string fileLine(const FileReport &r) {
    // The count is held at 0 or more before the cast, since a negative number would turn into a
    // huge unsigned one.
    std::string line = r.file + ": " + plural(uint64_t(std::max(r.pageCount(), 0)), "page", "pages");
    if (r.tiff.tiff) line += ", " + formatText(r.tiff);
    if (r.opened) line += ", document kind: " + documentKind(r.doc.docClass);
    else line += ", not read: " + r.failure.message;
    return line;
}

std::string entryText(const TiffEntry &e) {
    std::string name = tagName(e.tag);
    std::string out = "    ";
    out += num(e.tag);
    if (!name.empty()) append(out, false, " ", name);
    out += " (";
    out += typeName(e.type);
    out += ' ';
    out += num(int64_t(e.count));
    out += "): ";
    if (e.type == 2) {
        out += quoted(e.text);
        return out;
    }
    // Long entries such as strip offsets are cut to 16 values in the text; an entry of 40 shows
    // the first 16 and then " ... (40 values)". The JSON of tagsJson has no such limit.
    const size_t shown = std::min<size_t>(e.numbers.size(), 16);
    for (size_t i = 0; i < shown; ++i) {
        char v[32];
        std::snprintf(v, sizeof v, "%s%g", i ? " " : "", e.numbers[i]);
        out += v;
    }
    // Compares with the entry's own count and not with the numbers held, so values that could not
    // be read also lead to the note with the full count.
    if (e.count > shown) out += " ... (" + num(int64_t(e.count)) + " values)";
    if (!e.complete) out += " (cannot be read)";
    return out;
}

void printText(const FileReport &r) {
    std::printf("%s\n", fileLine(r).c_str());
    for (int32_t page : r.listed) {
        std::vector<std::string> fields;
        const TiffDirectory *d = r.directory(page);
        // Without a directory for the page the line has the outcome alone, so a page number beyond
        // the document still gets its line.
        if (d != nullptr) fields = storedFields(StoredPage::of(*d), r.outcome(page));
        for (const std::string &f : outcomeFields(r.outcome(page), r.notRead(), r.check)) fields.push_back(f);
        std::string line = "  page " + num(page) + ":";
        for (size_t i = 0; i < fields.size(); ++i) append(line, false, i ? ", " : " ", fields[i]);
        std::printf("%s\n", line.c_str());
        if (r.tags && d != nullptr)
            for (const TiffEntry &e : d->entries) std::printf("%s\n", entryText(e).c_str());
    }
    // The note on a broken chain has two sources: the plug-in's report for an opened file, the
    // directories read here for one it refused. The else keeps both from being printed for the
    // same file.
    if (r.opened && r.doc.chainEnd == SRC_CHAIN_CUT)
        std::printf("  the directory after page %d cannot be read (at byte %u)\n", int(r.doc.pageCount), r.doc.chainEndAt);
    else if (!r.opened && !r.tiff.chainEnd.empty())
        std::printf("  the chain of directories ends early: %s\n", r.tiff.chainEnd.c_str());
}

// Joins what the directory stores with what the plug-in made of the page. "read" is true only for
// a delivered page; every other page has an "error" object in place of "delivered".
std::string pageJson(const FileReport &r, int32_t page) {
    std::string out = "{";
    field(out, "page", num(page));
    const TiffDirectory *d = r.directory(page);
    if (d != nullptr) storedJson(out, StoredPage::of(*d));
    const PageOutcome *p = r.outcome(page);
    field(out, "read", boolean(p != nullptr && p->delivered));
    if (p == nullptr) {
        // No outcome exists to take a failure from, so one is made with the message alone; its
        // refusal stays at its default.
        Failure f;
        f.message = r.notRead();
        field(out, "error", failureJson(f));
    } else if (!p->delivered) {
        field(out, "error", failureJson(p->failure));
    } else {
        if (p->colourForm != SRC_COLOUR_AS_PHOTOMETRIC) {
            named(out, "colourForm", "colourFormName", p->colourForm, colourForm(p).c_str());
            field(out, "subsampling", "[" + num(p->subsampling[0]) + "," + num(p->subsampling[1]) + "]");
        }
        if (p->oldJpegForm != SRC_OJPEG_NONE)
            named(out, "oldJpegForm", "oldJpegFormName", p->oldJpegForm, oldJpegFormName(p->oldJpegForm));
        field(out, "delivered", deliveredJson(p->image));
        // "error" and "check" exclude each other: a page whose rows were not all taken has no
        // complete result to report.
        if (p->failed()) field(out, "error", failureJson(p->failure));
        else if (r.check) field(out, "check", checkJson(*p));
    }
    if (r.tags && d != nullptr) field(out, "tags", tagsJson(*d));
    return out + "}";
}

// Writes one JSON object per file. The facts that only the plug-in can give appear when it opened
// the file; otherwise "error" takes their place. "pages" is there in both cases and may be an
// empty list.
std::string documentJson(const FileReport &r) {
    std::string out = "{";
    field(out, "file", jsonString(r.file));
    if (r.tiff.tiff) {
        field(out, "format", jsonString(r.tiff.bigTiff ? "BigTIFF" : "TIFF"));
        field(out, "byteOrder", jsonString(r.tiff.byteOrder == 'I' ? "little-endian" : "big-endian"));
    }
    field(out, "pageCount", num(r.pageCount()));
    if (!r.tiff.chainEnd.empty()) field(out, "directoriesEnd", jsonString(r.tiff.chainEnd));
    if (!r.opened) {
        field(out, "error", failureJson(r.failure));
    } else {
        const DocumentFacts &doc = r.doc;
        field(out, "documentKind", jsonString(documentKind(doc.docClass)));
        named(out, "docClass", "docClassName", doc.docClass, docClassName(doc.docClass));
        named(out, "srcKind", "srcKindName", doc.srcKind, srcKindName(doc.srcKind));
        field(out, "docWidth", num(doc.docWidth));
        field(out, "docHeight", num(doc.docHeight));
        field(out, "physWidth", jsonNumber(doc.physWidth));
        field(out, "physHeight", jsonNumber(doc.physHeight));
        named(out, "imageType", "imageTypeName", doc.imageType, imageTypeName(doc.imageType));
        named(out, "chainEnd", "chainEndName", doc.chainEnd, chainEndName(doc.chainEnd));
        if (doc.chainEnd == SRC_CHAIN_CUT) field(out, "chainEndAt", num(doc.chainEndAt));
    }
    std::string list = "[";
    // A list of length 1 holds just its opening bracket, so the first page gets no comma before
    // it.
    for (int32_t page : r.listed) append(list, list.size() == 1, ",", pageJson(r, page));
    field(out, "pages", list + "]");
    return out + "}";
}

// The file's directories as stored; none when it cannot be read as TIFF.
TiffFile readDirectories(const Input &input) {
    // Standard input is read from its spool, which belongs to `input` and must stay open; only a
    // file opened here is closed here. If none can be opened, the empty result makes every
    // directory lookup give null.
    std::FILE *f = input.standardInput ? input.spool.get() : std::fopen(input.name.c_str(), "rb");
    if (f == nullptr) return {};
    TiffFile t = readTiffFile(f);
    if (!input.standardInput) std::fclose(f);
    return t;
}

// What the plug-in and the file's own directories tell of one file.
FileReport readFile(const refhost::PluginApi &api, const std::string &file, const Options &options) {
    FileReport r;
    r.file = file;
    // verify is info with the check always on, whatever the options say.
    r.check = options.check || options.command == "verify";
    r.tags = options.tags;
    Input input = inspectInput(file);
    // The input is read twice, by the plug-in's walk and by readDirectories, and a pipe can be
    // read only once, so standard input is first copied to a spool.
    if (input.standardInput) spoolStandardInput(input);
    // Tested after spooling, so that one test covers an error from either step. The report then
    // goes back unopened and without directories.
    if (!input.error.empty()) {
        r.failure.message = input.error;
        return r;
    }
    RunOptions run;
    run.byteAlign = options.byteAlign ? 1 : 0;
    // Rows are decoded only for a check. The handler gets no sink, so none of them are written
    // anywhere.
    run.takeRows = r.check;
    run.pages = options.pages;
    run.maxPixels = options.maxPixels;
    DocumentHandler handler;
    // Both callbacks write into the local report through a reference, which holds because
    // `handler` does not outlive this function. Each outcome is moved into the report, not copied.
    handler.opened = [&](const DocumentFacts &facts) { r.doc = facts; };
    handler.page = [&](PageOutcome &page) { r.pages.push_back(std::move(page)); };
    r.opened = runDocument(api, input, run, handler, &r.failure);
    // Read even when the open failed, because the pages of a refused file are described from these
    // directories alone.
    r.tiff = readDirectories(input);
    return r;
}

struct Problems {
    bool any = false;
    int refused = 0, damaged = 0;
};

// Names on standard error what could not be read; the pages refused and damaged.
Problems reportProblems(const FileReport &r) {
    Problems p;
    const char *file = r.file.c_str();
    if (!r.opened) std::fprintf(stderr, "tifsrc: %s: %s\n", file, r.failure.message.c_str());
    if (r.opened && r.doc.chainEnd == SRC_CHAIN_CUT)
        std::fprintf(stderr, "tifsrc: %s: the directory after page %d cannot be read (at byte %u)\n", file,
                     int(r.doc.pageCount), r.doc.chainEndAt);
    for (const PageOutcome &page : r.pages) {
        if (page.failed()) std::fprintf(stderr, "tifsrc: %s: page %d: %s\n", file, int(page.page), page.failure.message.c_str());
        else if (page.damaged()) std::fprintf(stderr, "tifsrc: %s: page %d: %s\n", file, int(page.page), page.damageText().c_str());
        // A page counts once: one that failed is refused even if it also lacks rows. With pages 2
        // failed, 3 lacking rows and 4 failed and lacking rows, refused is 2 and damaged is 1.
        p.refused += page.failed();
        p.damaged += !page.failed() && page.damaged();
    }
    p.any = !r.opened || (r.doc.chainEnd == SRC_CHAIN_CUT) || p.refused > 0 || p.damaged > 0;
    return p;
}

// A refusal of page 1 fails the open: it is that page's line too.
void addFirstPageRefusal(FileReport &r) {
    // Only a failed open whose refusal names a page adds an outcome; for an opened file the walk
    // has already reported its pages.
    if (r.opened || r.failure.refusal.page < 1) return;
    PageOutcome first;
    first.page = r.failure.refusal.page;
    first.failure = r.failure;
    // The page line starts with the page number itself, so the same prefix is taken off the
    // message: "page 1: some reason" becomes "some reason" and prints as "refused: some reason". A
    // message without the prefix is kept whole. r.failure is not changed.
    const std::string prefix = "page " + num(first.page) + ": ";
    if (first.failure.message.compare(0, prefix.size(), prefix) == 0) first.failure.message.erase(0, prefix.size());
    r.pages.push_back(first);
}

// Picks one of three forms: the reason the file was not opened, a plain statement that every row
// came from the data, or the counts. With 5 pages, 1 failed and 2 damaged, the last begins "5
// pages: 1 not read, 2 damaged".
std::string verifyLine(const FileReport &r, const Problems &p) {
    std::string line = r.file + ": ";
    if (!r.opened) return line + "not read: " + r.failure.message;
    if (!p.any) return line + "every row of " + plural(r.pages.size(), "page", "pages") + " from the data";
    return line + plural(r.pages.size(), "page", "pages") + ": " + num(p.refused) + " not read, " + num(p.damaged) +
           " damaged (named on standard error)";
}

// One file; returns whether it and every page could be read (and, when
// checked, every row came from the data).
bool infoOne(const refhost::PluginApi &api, const std::string &file, const Options &options) {
    FileReport r = readFile(api, file, options);
    // Must run before addFirstPageRefusal: the refusal of page 1 is already named here as the
    // file's failure, and as an added page it would be printed and counted a second time.
    const Problems problems = reportProblems(r);
    addFirstPageRefusal(r);
    // Every page listed: those asked for (a page beyond the document named
    // outright among them), or all.
    r.listed = resolvePages(options.pages, r.pageCount());
    // With no ranges given, every page is listed, by the count that pageCount settles on, so this
    // also works for a file the plug-in refused.
    if (options.pages.empty())
        for (int32_t p = 1; p <= r.pageCount(); ++p) r.listed.push_back(p);
    // JSON comes first and applies to verify too, even with quiet, which silences only the
    // one-line result of verify. The problems have already gone to standard error by now.
    if (options.json) std::printf("%s\n", documentJson(r).c_str());
    else if (options.command != "verify") printText(r);
    else if (!options.quiet) std::printf("%s\n", verifyLine(r, problems).c_str());
    return !problems.any;
}

} // namespace

// Handles the files one after another; a file that fails does not keep the rest from being read,
// but it decides the exit code.
int runInfo(const refhost::PluginApi &api, const Options &options) {
    bool ok = true;
    for (const std::string &file : options.files) {
        try {
            // infoOne stands on the left of && so that it runs for every file; the other way
            // round, the first failure would skip all files after it.
            ok = infoOne(api, file, options) && ok;
        } catch (const std::bad_alloc &) {
            // Unwinding has freed this file's report by now, so the next file can still be tried.
            std::fprintf(stderr, "tifsrc: %s: out of memory\n", file.c_str());
            ok = false;
        }
    }
    return ok ? kAllDone : kSomethingFailed;
}

} // namespace cli
