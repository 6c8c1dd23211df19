// tifsrc_digest: a test host that loads the plug-in library and prints, for
// every file, a digest of everything it delivers: the document information,
// every object and its fields, every page's palette and rows (with the index
// each decoder call returned, in call order).  The output depends on nothing
// but the plug-in's behaviour, so the same files give the same text from the
// 64-bit and 32-bit Linux builds and the 32-bit Windows DLL.
//
//   tifsrc_digest [--plugin LIBRARY] [--out FILE] [--list FILE] [FILE ...]
//
// Every file is read twice: with byteAlign 0 and with byteAlign 1.  The walk
// runs under the reference host's accounting; the exit status is 1 when the
// host saw a fault (leak, double release, guard overwritten, ...), 2 when the
// plug-in or an input list could not be loaded.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "reference_host.h"

#ifndef TIFSRC_DIGEST_PLUGIN
#define TIFSRC_DIGEST_PLUGIN ""
#endif

namespace {

// FNV-1a, 64 bits.
class Fnv64 {
public:
    void add(const void *data, size_t size) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i)
            hash_ = (hash_ ^ bytes[i]) * 0x100000001B3u;
    }
    void addInt(int32_t value) {
        const uint32_t v = static_cast<uint32_t>(value);
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        add(bytes, 4);
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325u;
};

std::string hex64(uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[size_t(i)] = digits[value & 15];
    return text;
}

// Doubles are compared bit for bit, not as printed decimals.
std::string bitsOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return hex64(bits);
}

std::string num(int64_t value) { return std::to_string(value); }

constexpr int kObjectsPerDocument = 100000; // a broken stream must not loop
constexpr int kNullsToGiveUp = 3;           // look a little past a failed call

class Report {
public:
    explicit Report(FILE *out) : out_(out) {}
    void line(const std::string &prefix, const std::string &text) {
        const std::string whole = prefix + " " + text + "\n";
        std::fwrite(whole.data(), 1, whole.size(), out_);
    }

private:
    FILE *out_;
};

// One page image: its fields, its palette and its rows.
std::string describePage(refhost::Document &doc, SrcImageObject *image) {
    std::string text = "w=" + num(image->width) + " h=" + num(image->height) + " bpp=" + num(image->bitsPerPixel) +
                       " rowBytes=" + num(image->rowBytes) + " topDown=" + num(image->topDown) +
                       " type=" + num(image->imageType) + " origin=" + num(image->originX) + "," +
                       num(image->originY) + " doc=" + num(image->docWidth) + "x" + num(image->docHeight) +
                       " again=" + num(image->originX2) + "," + num(image->docHeight2) +
                       " source=" + (image->source == doc.source() ? "self" : "OTHER") +
                       " decoder=" + (image->rowDecoder ? "set" : "null");

    if (image->palette) {
        const int32_t colours = doc.services().paletteSize(image->palette);
        Fnv64 hash;
        if (colours > 0)
            hash.add(image->palette->rgb, size_t(colours) * 3);
        text += " palette=" + num(colours) + ":" + hex64(hash.value());
    } else {
        text += " palette=none";
    }

    if (!image->rowDecoder)
        return text;
    const int32_t calls = (image->height > 0 ? image->height : 0) + 1;
    const refhost::DeliveredPage page = doc.takeRows(image, calls);
    Fnv64 rows;
    int32_t failed = 0;
    const size_t rowBytes = image->rowBytes > 0 ? size_t(image->rowBytes) : 0;
    for (int32_t index : page.results) {
        rows.addInt(index);
        if (index < 0) {
            ++failed;
            continue;
        }
        const size_t at = size_t(index) * rowBytes;
        if (index < image->height && at + rowBytes <= page.pixels.size())
            rows.add(page.pixels.data() + at, rowBytes);
    }
    text += " calls=" + num(int64_t(page.results.size())) + " failed=" + num(failed) +
            " complete=" + (page.complete ? "1" : "0") + " rows=" + hex64(rows.value());
    return text;
}

// Walks one document as a conversion host does; false when the host saw a fault.
bool digestDocument(const refhost::PluginApi &api, const std::string &path, int32_t byteAlign, Report &report) {
    const std::string prefix = path + " a" + num(byteAlign);
    std::unique_ptr<refhost::Stream> stream = refhost::Stream::fromFile(path);
    if (!stream) {
        report.line(prefix, "unreadable");
        return true;
    }
    refhost::Document doc(api, std::move(stream));
    if (!doc.open(byteAlign)) {
        report.line(prefix, "open failed");
    } else {
        const SrcDocInfo &info = doc.docInfo();
        const TIFSrcHead *head = tifsrcHead(doc.source());
        report.line(prefix, "open kind=" + num(head->srcKind) + " class=" + num(info.docClass) +
                                " mark=" + num(info.openMark) + " pages=" + num(info.pageCount) +
                                " type=" + num(info.imageType) + " size=" + num(info.docWidth) + "x" +
                                num(info.docHeight) + " origin=" + num(info.originX) + "," + num(info.originY) +
                                " phys=" + bitsOf(info.physWidth) + "x" + bitsOf(info.physHeight) +
                                " slots=" + (head->getObject ? "1" : "0") + (head->shutDown ? "1" : "0") +
                                (head->gotoPage ? "1" : "0"));

        std::string kinds;
        int nulls = 0;
        for (int n = 0; n < kObjectsPerDocument; ++n) {
            int32_t kind = 0;
            SrcObject *object = doc.nextObject(&kind);
            if (!kinds.empty())
                kinds += ',';
            kinds += num(object ? kind : 0);
            if (!object) {
                if (++nulls == kNullsToGiveUp)
                    break;
                continue;
            }
            nulls = 0;
            if (kind == SRC_OBJECT_PAGE_IMAGE)
                report.line(prefix, "image " + describePage(doc, reinterpret_cast<SrcImageObject *>(object)));
            else if (kind == SRC_OBJECT_PAGE_BREAK)
                report.line(prefix, "break page=" + num(object->pageNumber));
            else
                break;
        }
        report.line(prefix, "objects " + kinds);

        // Page selection through the head's slot: out of range both sides,
        // then the last page again, whose image must come next.
        if (head->gotoPage && info.pageCount > 0) {
            const int32_t below = doc.gotoPage(0);
            const int32_t above = doc.gotoPage(info.pageCount + 1);
            const int32_t last = doc.gotoPage(info.pageCount);
            std::string text = "goto 0:" + num(below) + " " + num(info.pageCount + 1) + ":" + num(above) + " " +
                               num(info.pageCount) + ":" + num(last);
            int32_t kind = 0;
            SrcObject *object = doc.nextObject(&kind);
            text += " next=" + num(object ? kind : 0);
            if (object && kind == SRC_OBJECT_PAGE_IMAGE)
                text += " " + describePage(doc, reinterpret_cast<SrcImageObject *>(object));
            report.line(prefix, text);
        }
        doc.close();
    }
    doc.releaseReceived();
    const std::string problems = doc.problems();
    report.line(prefix, problems.empty() ? "host clean" : "host FAULT");
    if (!problems.empty())
        std::fprintf(stderr, "%s: %s\n", prefix.c_str(), problems.c_str());
    return problems.empty();
}

bool readList(const std::string &listPath, std::vector<std::string> *files) {
    std::ifstream list(listPath, std::ios::binary);
    if (!list)
        return false;
    std::string entry;
    while (std::getline(list, entry)) {
        if (!entry.empty() && entry.back() == '\r')
            entry.pop_back();
        if (!entry.empty() && entry[0] != '#')
            files->push_back(entry);
    }
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: tifsrc_digest [--plugin LIBRARY] [--out FILE] [--list FILE] [FILE ...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string plugin = TIFSRC_DIGEST_PLUGIN;
    std::string outPath;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--plugin" || arg == "--out" || arg == "--list") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--plugin") {
                plugin = value;
            } else if (arg == "--out") {
                outPath = value;
            } else if (!readList(value, &files)) {
                std::fprintf(stderr, "tifsrc_digest: cannot read the list %s\n", value.c_str());
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            files.push_back(arg);
        }
    }
    if (plugin.empty() || files.empty())
        return usage();

    refhost::PluginApi api;
    std::string error;
    if (!digest::loadPlugin(plugin, &api, &error)) {
        std::fprintf(stderr, "tifsrc_digest: %s\n", error.c_str());
        return 2;
    }
    // --out writes in binary, so the text is byte-identical on every platform
    // (stdout is a text stream on Windows).
    FILE *out = outPath.empty() ? stdout : std::fopen(outPath.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "tifsrc_digest: cannot write %s\n", outPath.c_str());
        return 2;
    }
    Report report(out);
    bool clean = true;
    for (const std::string &file : files)
        for (int32_t byteAlign : {0, 1})
            clean = digestDocument(api, file, byteAlign, report) && clean;
    if (out != stdout)
        std::fclose(out);
    else
        std::fflush(stdout);
    return clean ? 0 : 1;
}
