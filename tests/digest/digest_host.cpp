// tifsrc_digest: a test host that loads the plug-in library and prints, for
// every file, a digest of everything it delivers: the document information,
// every object and its fields, every page's palette and rows (with the index
// each decoder call returned, in call order).  The output depends on nothing
// but the plug-in's behaviour, so the same files give the same text from the
// 64-bit and 32-bit Linux builds and the 32-bit Windows DLL.
//
//   tifsrc_digest [--plugin LIBRARY] [--out FILE] [--list FILE] [--dir DIRECTORY] [FILE ...]
//
// --list names a file of paths, one a line; --dir takes every file under a
// directory, sorted by path.
// Every file is read with byteAlign 0 and with byteAlign 1, and a file with
// page images also by two sources at once, row by row in turn, which must
// deliver what one source alone does.  The walks run under the reference host's
// accounting; the exit status is 1 when the host saw a fault (leak, double
// release, guard overwritten, ...) or the two sources differed, 2 when the
// plug-in or an input list could not be loaded.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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
        std::fflush(out_); // line by line: a walk that hangs shows where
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

// Walks one document as a conversion host does; false when the host saw a
// fault.  `pageImages` receives the number of page images delivered.
bool digestDocument(const refhost::PluginApi &api, const std::string &path, int32_t byteAlign, Report &report,
                    size_t *pageImages) {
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
            if (kind == SRC_OBJECT_PAGE_IMAGE) {
                ++*pageImages;
                report.line(prefix, "image " + describePage(doc, reinterpret_cast<SrcImageObject *>(object)));
            } else if (kind == SRC_OBJECT_PAGE_BREAK) {
                report.line(prefix, "break page=" + num(object->pageNumber));
            } else {
                break;
            }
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

// What a walk with direct decoder calls saw: per source, per page image, the
// digest of each decoder call (its index and, for a row, the row).
struct DirectWalk {
    std::vector<std::vector<std::vector<uint64_t>>> calls; // [source][page][call]
    bool agreed = true;  // the sources gave the same kinds of object in step
    bool guarded = true; // no decoder wrote past rowBytes
    bool clean = true;   // the reference host saw no fault
};

// Opens `count` sources over one file and drives them in lockstep down to
// single rows, as a host converting several documents at once would.  The
// host calls the row decoders itself here, into buffers with a guard behind
// them, refilled with `fresh` before every call.
DirectWalk walkDirect(const refhost::PluginApi &api, const std::string &path, int count, uint8_t fresh,
                      const std::string &prefix) {
    DirectWalk walk;
    std::vector<std::unique_ptr<refhost::Document>> docs;
    for (int i = 0; i < count; ++i) {
        docs.push_back(std::make_unique<refhost::Document>(api, refhost::Stream::fromFile(path)));
        walk.agreed = docs.back()->open(0) && walk.agreed;
    }
    walk.calls.resize(size_t(count));
    constexpr size_t kGuard = 64;
    constexpr uint8_t kGuardByte = 0xC3;
    int nulls = 0;
    for (int n = 0; n < kObjectsPerDocument && walk.agreed; ++n) {
        std::vector<SrcImageObject *> images;
        int32_t kind = 0, nullCount = 0;
        for (int i = 0; i < count; ++i) {
            int32_t k = 0;
            SrcObject *object = docs[size_t(i)]->nextObject(&k);
            nullCount += object ? 0 : 1;
            if (i == 0)
                kind = object ? k : 0;
            else if ((object ? k : 0) != kind)
                walk.agreed = false;
            images.push_back(reinterpret_cast<SrcImageObject *>(object));
        }
        if (!walk.agreed || kind == SRC_OBJECT_END)
            break;
        if (nullCount) {
            if (++nulls == kNullsToGiveUp) // as the single walk gives up
                break;
            continue;
        }
        nulls = 0;
        if (kind != SRC_OBJECT_PAGE_IMAGE)
            continue;
        const int32_t rowBytes = images[0]->rowBytes, height = images[0]->height;
        if (rowBytes < 0)
            break;
        std::vector<std::vector<uint8_t>> rows(size_t(count), std::vector<uint8_t>(size_t(rowBytes) + kGuard));
        for (int i = 0; i < count; ++i) {
            walk.calls[size_t(i)].emplace_back();
            std::memset(rows[size_t(i)].data() + rowBytes, kGuardByte, kGuard);
            if (!images[size_t(i)]->rowDecoder)
                walk.agreed = false;
        }
        const int32_t calls = (height > 0 ? height : 0) + 1;
        for (int32_t call = 0; call < calls && walk.agreed; ++call)
            for (int i = 0; i < count; ++i) {
                SrcImageObject *image = images[size_t(i)];
                uint8_t *row = rows[size_t(i)].data();
                std::memset(row, fresh, size_t(rowBytes));
                const int32_t index = image->rowDecoder(&image->originX, row);
                Fnv64 hash;
                hash.addInt(index);
                if (index >= 0 && index < height)
                    hash.add(row, size_t(rowBytes));
                walk.calls[size_t(i)].back().push_back(hash.value());
                for (size_t g = 0; g < kGuard; ++g)
                    walk.guarded = walk.guarded && row[size_t(rowBytes) + g] == kGuardByte;
            }
    }
    for (auto &doc : docs) {
        doc->close();
        doc->releaseReceived();
        const std::string problems = doc->problems();
        if (!problems.empty()) {
            std::fprintf(stderr, "%s: %s\n", prefix.c_str(), problems.c_str());
            walk.clean = false;
        }
    }
    return walk;
}

// Two sources over the same file in lockstep must each deliver what one
// source alone delivers: no state is shared between sources.  The line also
// counts the rows delivered with bytes the decoder left unwritten (they keep
// what the host's buffer held, so two walks with different buffer contents
// differ there).
bool digestTwins(const refhost::PluginApi &api, const std::string &path, Report &report) {
    const std::string prefix = path + " twins";
    const DirectWalk alone = walkDirect(api, path, 1, 0x00, prefix);
    const DirectWalk otherBuffer = walkDirect(api, path, 1, 0xFF, prefix);
    const DirectWalk twins = walkDirect(api, path, 2, 0x00, prefix);
    const bool same = alone.agreed && twins.agreed && twins.calls[0] == alone.calls[0] &&
                      twins.calls[1] == alone.calls[0];
    int64_t partial = 0;
    const auto &a = alone.calls[0], &b = otherBuffer.calls[0];
    for (size_t page = 0; page < a.size() && page < b.size(); ++page)
        for (size_t call = 0; call < a[page].size() && call < b[page].size(); ++call)
            partial += a[page][call] != b[page][call] ? 1 : 0;
    const bool guarded = alone.guarded && otherBuffer.guarded && twins.guarded;
    const bool clean = alone.clean && otherBuffer.clean && twins.clean;
    report.line(prefix, std::string(same ? "same" : "DIFFERENT") + (guarded ? "" : " ROW OVERRUN") +
                            " pages=" + num(int64_t(a.size())) + " partialRows=" + num(partial) +
                            (clean ? " host clean" : " host FAULT"));
    return same && guarded && clean;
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

bool readDirectory(const std::string &dir, std::vector<std::string> *files) {
    std::error_code error;
    std::vector<std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file(error))
            found.push_back(it->path().generic_string());
    if (error)
        return false;
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tifsrc_digest [--plugin LIBRARY] [--out FILE] [--list FILE] [--dir DIRECTORY] [FILE ...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string plugin = TIFSRC_DIGEST_PLUGIN;
    std::string outPath;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--plugin" || arg == "--out" || arg == "--list" || arg == "--dir") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--plugin") {
                plugin = value;
            } else if (arg == "--out") {
                outPath = value;
            } else if (arg == "--list" ? !readList(value, &files) : !readDirectory(value, &files)) {
                std::fprintf(stderr, "tifsrc_digest: cannot read %s\n", value.c_str());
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
    for (const std::string &file : files) {
        size_t pageImages = 0, alignedPageImages = 0;
        clean = digestDocument(api, file, 0, report, &pageImages) && clean;
        clean = digestDocument(api, file, 1, report, &alignedPageImages) && clean;
        if (pageImages > 0)
            clean = digestTwins(api, file, report) && clean;
    }
    if (out != stdout)
        std::fclose(out);
    else
        std::fflush(stdout);
    return clean ? 0 : 1;
}
