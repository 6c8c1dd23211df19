// tifsrc info and tifsrc verify: what the plug-in reports of each file and
// each page; with --check (and always for verify) every page decoded,
// nothing written, and the rows the data could not supply named.
#include <cstdio>
#include <new>

#include "commands.h"
#include "document_run.h"
#include "inputs.h"
#include "json_text.h"
#include "names.h"

namespace cli {

namespace {

std::string num(int64_t v) { return std::to_string(v); }
std::string boolean(bool b) { return b ? "true" : "false"; }

// Appends ,"name":value (without the comma for the first field of an object).
void field(std::string &out, const char *name, const std::string &value) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

void named(std::string &out, const char *name, const char *nameField, int32_t code, const char *text) {
    field(out, name, num(code));
    field(out, nameField, jsonString(text));
}

// A resolution as stored, as a number; null when missing.
std::string resolution(const uint32_t r[2]) { return r[1] == 0 ? "null" : jsonNumber(double(r[0]) / r[1]); }

std::string failureJson(const Failure &f) {
    std::string out = "{";
    field(out, "message", jsonString(f.message));
    if (f.refusal.refusal != SRC_REFUSAL_NONE) {
        named(out, "refusal", "refusalName", f.refusal.refusal, refusalName(f.refusal.refusal));
        field(out, "tag", num(f.refusal.tag));
        field(out, "value", num(f.refusal.value));
    }
    return out + "}";
}

void factsJson(std::string &out, const SrcPageFacts &f) {
    named(out, "compression", "compressionName", f.compression, compressionName(f.compression));
    named(out, "photometric", "photometricName", f.photometric, photometricName(f.photometric));
    field(out, "bitsPerSample", num(f.bitsPerSample));
    field(out, "samplesPerPixel", num(f.samplesPerPixel));
    field(out, "extraSamples", num(f.extraSamples));
    named(out, "planar", "planarName", f.planar, planarName(f.planar));
    field(out, "predictor", num(f.predictor));
    named(out, "orientation", "orientationName", f.orientation, orientationName(f.orientation));
    named(out, "fillOrder", "fillOrderName", f.fillOrder, fillOrderName(f.fillOrder));
    field(out, "t4Options", num(f.t4Options));
    field(out, "t6Options", num(f.t6Options));
    field(out, "xResolution", resolution(f.xResolution));
    field(out, "yResolution", resolution(f.yResolution));
    named(out, "resolutionUnit", "resolutionUnitName", f.resolutionUnit, resolutionUnitName(f.resolutionUnit));
    field(out, "tiled", boolean(f.tiled != 0));
    field(out, f.tiled ? "tiles" : "strips", num(f.segments));
    field(out, f.tiled ? "tileWidth" : "stripWidth", num(f.segmentWidth));
    field(out, f.tiled ? "tileLength" : "rowsPerStrip", num(f.segmentLength));
    field(out, "inkSet", num(f.inkSet));
    field(out, "sampleFormat", num(f.sampleFormat));
}

std::string checkJson(const PageOutcome &p) {
    std::string out = "{";
    field(out, "complete", boolean(!p.damaged()));
    field(out, "rowsLacking", num(p.lacking.count()));
    std::string ranges = "[";
    for (const auto &r : p.lacking.ranges()) {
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

std::string pageJson(const PageOutcome &p, bool check) {
    std::string out = "{";
    field(out, "page", num(p.page));
    if (!p.delivered) {
        field(out, "error", failureJson(p.failure));
        return out += '}';
    }
    const refhost::DeliveredPage &d = p.image;
    field(out, "width", num(d.width));
    field(out, "height", num(d.height));
    field(out, "bitsPerPixel", num(d.bitsPerPixel));
    field(out, "rowBytes", num(d.rowBytes));
    field(out, "topDown", boolean(d.topDown != 0));
    named(out, "imageType", "imageTypeName", d.imageType, imageTypeName(d.imageType));
    field(out, "paletteSize", num(d.paletteSize));
    if (d.hasFacts) factsJson(out, d.facts);
    if (p.failed()) field(out, "error", failureJson(p.failure));
    else if (check) field(out, "check", checkJson(p));
    return out += '}';
}

std::string documentJson(const std::string &file, bool opened, const Failure &failure, const DocumentFacts &doc,
                         const std::vector<PageOutcome> &pages, bool check) {
    std::string out = "{";
    field(out, "file", jsonString(file));
    if (!opened) {
        field(out, "error", failureJson(failure));
        return out += '}';
    }
    field(out, "pageCount", num(doc.pageCount));
    named(out, "docClass", "docClassName", doc.docClass, docClassName(doc.docClass));
    named(out, "srcKind", "srcKindName", doc.srcKind, srcKindName(doc.srcKind));
    field(out, "docWidth", num(doc.docWidth));
    field(out, "docHeight", num(doc.docHeight));
    field(out, "physWidth", jsonNumber(doc.physWidth));
    field(out, "physHeight", jsonNumber(doc.physHeight));
    named(out, "imageType", "imageTypeName", doc.imageType, imageTypeName(doc.imageType));
    named(out, "chainEnd", "chainEndName", doc.chainEnd, chainEndName(doc.chainEnd));
    if (doc.chainEnd == SRC_CHAIN_CUT) field(out, "chainEndAt", num(doc.chainEndAt));
    std::string list = "[";
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i) list += ',';
        list += pageJson(pages[i], check);
    }
    field(out, "pages", list + "]");
    return out += '}';
}

std::string resolutionText(const SrcPageFacts &f) {
    if (f.xResolution[1] == 0 || f.yResolution[1] == 0) return "no resolution";
    char text[96];
    const char *unit = f.resolutionUnit == 2 ? " per inch" : f.resolutionUnit == 3 ? " per centimetre" : " (no unit)";
    std::snprintf(text, sizeof text, "resolution %g x %g%s", double(f.xResolution[0]) / f.xResolution[1],
                  double(f.yResolution[0]) / f.yResolution[1], unit);
    return text;
}

// The compression by name, with the coding a Group 3 page uses, a JPEG
// page's colour form and the predictor.
std::string codingText(const SrcPageFacts &f, const PageOutcome &p) {
    std::string text = compressionName(f.compression);
    if (const std::string form = colourFormText(p.colourForm, p.subsampling); !form.empty()) text += ", " + form;
    if (f.compression == 3) text += (f.t4Options & 1) ? " 2-D" : " 1-D";
    if (f.predictor == 2) text += ", horizontal predictor";
    else if (f.predictor != 1) text += ", predictor " + std::to_string(f.predictor);
    return text;
}

void printFacts(const SrcPageFacts &f, const PageOutcome &p) {
    std::printf("         compression %d (%s), photometric %d (%s), %d bit%s x %d sample%s\n", int(f.compression),
                codingText(f, p).c_str(), int(f.photometric), photometricName(f.photometric),
                int(f.bitsPerSample), f.bitsPerSample == 1 ? "" : "s", int(f.samplesPerPixel),
                f.samplesPerPixel == 1 ? "" : "s");
    std::printf("         %s, orientation %d (%s), %d %s%s of %d x %d\n", resolutionText(f).c_str(), int(f.orientation),
                orientationName(f.orientation), int(f.segments), f.tiled ? "tile" : "strip", f.segments == 1 ? "" : "s",
                int(f.segmentWidth), int(f.segmentLength));
}

void printText(const std::string &file, const DocumentFacts &doc, const std::vector<PageOutcome> &pages, bool check) {
    std::printf("%s\n", file.c_str());
    std::printf("  pages:        %d\n", int(doc.pageCount));
    std::printf("  class:        %d (%s)\n", int(doc.docClass), docClassName(doc.docClass));
    std::printf("  source kind:  %d (%s)\n", int(doc.srcKind), srcKindName(doc.srcKind));
    const bool bigTiff = doc.fileFormat == 43; // the classic form goes unsaid
    std::printf("  page 1:       %d x %d pixels, %.3f x %.3f inches, %s%s%s\n", int(doc.docWidth), int(doc.docHeight),
                doc.physWidth, doc.physHeight, imageTypeName(doc.imageType), bigTiff ? ", " : "",
                bigTiff ? fileFormatName(doc.fileFormat) : "");
    if (doc.chainEnd == SRC_CHAIN_CUT)
        std::printf("  chain:        cut at byte %u: the directory after page %d cannot be read\n", doc.chainEndAt,
                    int(doc.pageCount));
    for (const PageOutcome &p : pages) {
        if (!p.delivered) {
            std::printf("  page %d: %s\n", int(p.page), p.failure.message.c_str());
            continue;
        }
        const refhost::DeliveredPage &d = p.image;
        std::printf("  page %d: %d x %d, %d bit%s per pixel, %s, %s, palette of %d\n", int(p.page), int(d.width),
                    int(d.height), int(d.bitsPerPixel), d.bitsPerPixel == 1 ? "" : "s", imageTypeName(d.imageType),
                    d.topDown ? "top-down" : "bottom-up", int(d.paletteSize));
        if (d.hasFacts) printFacts(d.facts, p);
        if (p.failed()) std::printf("         %s\n", p.failure.message.c_str());
        else if (check) std::printf("         %s\n", p.damaged() ? p.damageText().c_str() : "every row from the data");
    }
}

// One file; returns whether it and every page could be read (and, when
// checked, every row came from the data).
bool infoOne(const refhost::PluginApi &api, const std::string &file, const Options &options) {
    const bool check = options.check || options.command == "verify";
    Input input = inspectInput(file);
    if (input.standardInput) spoolStandardInput(input);
    DocumentFacts doc;
    std::vector<PageOutcome> pages;
    Failure failure;
    bool opened = false, ok = true;
    if (input.error.empty()) {
        RunOptions run;
        run.byteAlign = options.byteAlign ? 1 : 0;
        run.takeRows = check;
        run.pages = options.pages;
        run.maxPixels = options.maxPixels;
        DocumentHandler handler;
        handler.opened = [&](const DocumentFacts &facts) { doc = facts; };
        handler.page = [&](PageOutcome &page) { pages.push_back(std::move(page)); };
        opened = runDocument(api, input, run, handler, &failure);
    } else {
        failure.message = input.error;
    }
    if (!opened) {
        std::fprintf(stderr, "tifsrc: %s: %s\n", file.c_str(), failure.message.c_str());
        ok = false;
    }
    if (opened && doc.chainEnd == SRC_CHAIN_CUT) {
        std::fprintf(stderr, "tifsrc: %s: the directory after page %d cannot be read (at byte %u)\n", file.c_str(),
                     int(doc.pageCount), doc.chainEndAt);
        ok = false;
    }
    for (const PageOutcome &p : pages) {
        if (p.failed()) std::fprintf(stderr, "tifsrc: %s: page %d: %s\n", file.c_str(), int(p.page), p.failure.message.c_str());
        else if (p.damaged()) std::fprintf(stderr, "tifsrc: %s: page %d: %s\n", file.c_str(), int(p.page), p.damageText().c_str());
        ok = ok && !p.failed() && !p.damaged();
    }
    if (options.json) std::printf("%s\n", documentJson(file, opened, failure, doc, pages, check).c_str());
    else if (options.command == "verify" && opened && !options.quiet)
        std::printf("%s: %s\n", file.c_str(), ok ? ("every row of " + std::to_string(pages.size()) + " page" +
                                                    (pages.size() == 1 ? "" : "s") + " from the data").c_str()
                                                 : "damaged or refused (see above)");
    else if (options.command != "verify" && opened) printText(file, doc, pages, check);
    return ok;
}

} // namespace

int runInfo(const refhost::PluginApi &api, const Options &options) {
    bool ok = true;
    for (const std::string &file : options.files) {
        try {
            ok = infoOne(api, file, options) && ok;
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "tifsrc: %s: out of memory\n", file.c_str());
            ok = false;
        }
    }
    return ok ? kAllDone : kSomethingFailed;
}

} // namespace cli
