// tifsrc info: what the plug-in reports of each file and each page.
#include <cstdio>

#include "commands.h"
#include "document_walk.h"
#include "json_text.h"

namespace cli {

const char *imageTypeName(int32_t type) {
    switch (type) {
    case SRC_IMAGE_PALETTE: return "palette";
    case SRC_IMAGE_GREY: return "grey";
    case SRC_IMAGE_BILEVEL: return "bilevel";
    case SRC_IMAGE_RGB: return "rgb";
    default: return "unknown";
    }
}

const char *docClassName(int32_t docClass) {
    return docClass == SRC_CLASS_FAX ? "fax" : docClass == SRC_CLASS_PICTURE ? "picture" : "unknown";
}

const char *srcKindName(int32_t kind) {
    return kind == SRC_KIND_FAX ? "fax" : kind == SRC_KIND_PICTURE ? "picture" : "unknown";
}

namespace {

std::string num(int32_t v) { return std::to_string(v); }

// Appends ,"name":value (without the comma for the first field of an object).
void field(std::string &out, const char *name, const std::string &value) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

std::string pageJson(const PageOutcome &p) {
    std::string out = "{";
    field(out, "page", num(p.page));
    if (!p.ok) {
        field(out, "error", jsonString(p.error));
        return out += '}';
    }
    const refhost::DeliveredPage &d = p.data;
    field(out, "width", num(d.width));
    field(out, "height", num(d.height));
    field(out, "bitsPerPixel", num(d.bitsPerPixel));
    field(out, "rowBytes", num(d.rowBytes));
    field(out, "topDown", num(d.topDown));
    field(out, "imageType", num(d.imageType));
    field(out, "paletteSize", num(d.paletteSize));
    return out += '}';
}

// One file; returns whether it and all its pages could be read.
bool infoOne(const refhost::PluginApi &api, const std::string &file, const Options &options) {
    DocumentSummary doc;
    std::vector<PageOutcome> pages;
    std::string error;
    const bool opened = walkDocument(
        api, file, options.byteAlign ? 1 : 0, false, [&](const DocumentSummary &s) { doc = s; },
        [&](PageOutcome &p) { pages.push_back(std::move(p)); }, &error);
    bool ok = opened;
    for (const PageOutcome &p : pages) {
        if (p.ok) continue;
        ok = false;
        std::fprintf(stderr, "tifsrc: %s: page %d: %s\n", file.c_str(), int(p.page), p.error.c_str());
    }
    if (!opened) std::fprintf(stderr, "tifsrc: %s: %s\n", file.c_str(), error.c_str());

    if (options.json) {
        std::string out = "{";
        field(out, "file", jsonString(file));
        if (!opened) {
            field(out, "error", jsonString(error));
        } else {
            field(out, "pageCount", num(doc.pageCount));
            field(out, "docClass", num(doc.docClass));
            field(out, "srcKind", num(doc.srcKind));
            field(out, "docWidth", num(doc.docWidth));
            field(out, "docHeight", num(doc.docHeight));
            field(out, "physWidth", jsonNumber(doc.physWidth));
            field(out, "physHeight", jsonNumber(doc.physHeight));
            field(out, "imageType", num(doc.imageType));
            std::string list = "[";
            for (size_t i = 0; i < pages.size(); ++i) {
                if (i) list += ',';
                list += pageJson(pages[i]);
            }
            field(out, "pages", list + "]");
        }
        out += '}';
        std::printf("%s\n", out.c_str());
        return ok;
    }
    if (!opened) return false;
    std::printf("%s\n", file.c_str());
    std::printf("  pages:        %d\n", int(doc.pageCount));
    std::printf("  class:        %d (%s)\n", int(doc.docClass), docClassName(doc.docClass));
    std::printf("  source kind:  %d (%s)\n", int(doc.srcKind), srcKindName(doc.srcKind));
    std::printf("  page 1:       %d x %d pixels, %.3f x %.3f inches, %s\n", int(doc.docWidth), int(doc.docHeight),
                doc.physWidth, doc.physHeight, imageTypeName(doc.imageType));
    std::printf("  %5s %7s %7s %4s %-8s %-9s %s\n", "page", "width", "height", "bpp", "type", "rows", "palette");
    for (const PageOutcome &p : pages) {
        if (!p.ok) {
            std::printf("  %5d (%s)\n", int(p.page), p.error.c_str());
            continue;
        }
        const refhost::DeliveredPage &d = p.data;
        std::printf("  %5d %7d %7d %4d %-8s %-9s %d\n", int(p.page), int(d.width), int(d.height), int(d.bitsPerPixel),
                    imageTypeName(d.imageType), d.topDown ? "top-down" : "bottom-up", int(d.paletteSize));
    }
    return ok;
}

} // namespace

int runInfo(const refhost::PluginApi &api, const Options &options) {
    bool ok = true;
    for (const std::string &file : options.files) ok = infoOne(api, file, options) && ok;
    return ok ? kAllDone : kSomethingFailed;
}

} // namespace cli
