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

#include "hash.h"
#include "plugin_library.h"
#include "reference_host.h"
#include "walk.h"

#ifndef TIFSRC_DIGEST_PLUGIN
#define TIFSRC_DIGEST_PLUGIN ""
#endif

namespace {

using refhost::Fnv64;
using refhost::Step;
using refhost::StepKind;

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

// The walk of every digest: the objects to the end of the document, every
// row and one call past the last, looking a little past a failed call.
refhost::WalkPlan digestPlan(int32_t byteAlign, uint8_t fresh) {
    refhost::WalkPlan plan;
    plan.byteAlign = byteAlign;
    plan.nullsToGiveUp = 3;
    plan.maxObjects = 100000; // a broken stream must not loop
    plan.extraCalls = 1;
    plan.rowFill = fresh;
    plan.keepPages = false;
    return plan;
}

// The digest of one row call: the index it returned and, for a row of the
// page, the row.
uint64_t callDigest(const Step &step, const refhost::DeliveredPage &page) {
    Fnv64 hash;
    hash.addInt(step.value);
    if (step.value >= 0 && step.value < page.height) hash.add(step.row, size_t(page.rowBytes));
    return hash.value();
}

// One page image: its fields and its palette; the rows follow.
std::string describeImage(refhost::Document &doc, const SrcImageObject *image) {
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
        if (colours > 0) hash.add(image->palette->rgb, size_t(colours) * 3);
        text += " palette=" + num(colours) + ":" + hex64(hash.value());
    } else {
        text += " palette=none";
    }
    return text;
}

// A page image's rows as the walk takes them.
struct PageDigest {
    const SrcImageObject *image = nullptr;
    std::string text;
    Fnv64 rows;
    int32_t failed = 0;

    void begin(refhost::Document &doc, const SrcImageObject *img) {
        image = img;
        text = describeImage(doc, img);
        rows = Fnv64();
        failed = 0;
    }
    void row(const Step &step) {
        rows.addInt(step.value);
        if (step.value < 0) ++failed;
        else if (step.value < image->height) rows.add(step.row, size_t(image->rowBytes));
    }
    std::string finish(const refhost::DeliveredPage &page) const {
        if (!image->rowDecoder) return text;
        return text + " calls=" + num(int64_t(page.results.size())) + " failed=" + num(failed) +
               " complete=" + (page.complete ? "1" : "0") + " rows=" + hex64(rows.value());
    }
};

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
    refhost::Walk walk(doc, digestPlan(byteAlign, 0xA5));
    std::string kinds, jumps;
    bool kindsDone = false;
    PageDigest page;
    int32_t gotoResults[3] = {}, gotos = 0;
    const auto printKinds = [&] {
        if (!kindsDone) report.line(prefix, "objects " + kinds);
        kindsDone = true;
    };
    while (walk.next()) {
        const Step &step = walk.step();
        if (step.kind == StepKind::Open) {
            if (!walk.opened()) {
                report.line(prefix, "open failed");
                kindsDone = true;
                continue;
            }
            const SrcDocInfo &info = doc.docInfo();
            const TIFSrcHead *head = tifsrcHead(doc.source());
            report.line(prefix, "open kind=" + num(head->srcKind) + " class=" + num(info.docClass) +
                                    " mark=" + num(info.openMark) + " pages=" + num(info.pageCount) +
                                    " type=" + num(info.imageType) + " size=" + num(info.docWidth) + "x" +
                                    num(info.docHeight) + " origin=" + num(info.originX) + "," + num(info.originY) +
                                    " phys=" + bitsOf(info.physWidth) + "x" + bitsOf(info.physHeight) +
                                    " slots=" + (head->getObject ? "1" : "0") + (head->shutDown ? "1" : "0") +
                                    (head->gotoPage ? "1" : "0"));
            // Page selection through the head's slot: out of range both
            // sides, then the last page again, whose image must come next.
            if (head->gotoPage && info.pageCount > 0) {
                walk.jump(0, 0);
                walk.jump(info.pageCount + 1, 0);
                walk.jump(info.pageCount, 1);
            }
        } else if (step.kind == StepKind::Object && step.phase == 0) {
            if (!kinds.empty()) kinds += ',';
            kinds += num(step.value);
            if (step.value == SRC_OBJECT_PAGE_IMAGE) {
                ++*pageImages;
                page.begin(doc, reinterpret_cast<const SrcImageObject *>(step.object));
            } else if (step.value == SRC_OBJECT_PAGE_BREAK) {
                report.line(prefix, "break page=" + num(step.object->pageNumber));
            }
            if (step.pageDone && step.value == SRC_OBJECT_PAGE_IMAGE) report.line(prefix, "image " + page.finish(walk.page()));
        } else if (step.kind == StepKind::Row) {
            page.row(step);
            if (step.pageDone) {
                const std::string text = page.finish(walk.page());
                if (step.phase == 0) report.line(prefix, "image " + text);
                else jumps += " " + text;
            }
        } else if (step.kind == StepKind::Goto) {
            printKinds();
            gotoResults[gotos++] = step.value;
        } else if (step.kind == StepKind::Object) {
            jumps = " next=" + num(step.value);
            if (step.value == SRC_OBJECT_PAGE_IMAGE) {
                page.begin(doc, reinterpret_cast<const SrcImageObject *>(step.object));
                if (step.pageDone) jumps += " " + page.finish(walk.page());
            }
        }
        if (step.kind == StepKind::Close) {
            printKinds();
            if (gotos == 3) {
                const int32_t count = doc.docInfo().pageCount;
                report.line(prefix, "goto 0:" + num(gotoResults[0]) + " " + num(count + 1) + ":" + num(gotoResults[1]) +
                                        " " + num(count) + ":" + num(gotoResults[2]) + jumps);
            }
        }
    }
    doc.releaseReceived();
    const std::string problems = doc.problems();
    report.line(prefix, problems.empty() ? "host clean" : "host FAULT");
    if (!problems.empty())
        std::fprintf(stderr, "%s: %s\n", prefix.c_str(), problems.c_str());
    return problems.empty();
}

// What a lockstep walk saw: per source, per page image, the digest of each
// decoder call (its index and, for a row, the row).
struct LockstepWalk {
    std::vector<std::vector<std::vector<uint64_t>>> calls; // [source][page][call]
    bool agreed = true; // the sources made the same calls and got the same kinds of object
    bool clean = true;  // the reference host saw no fault
};

// Opens `count` sources over one file and walks them in lockstep, one
// plug-in call each in turn, as a host converting several documents at once
// would.  The row buffers are filled with `fresh` before every call.
LockstepWalk walkLockstep(const refhost::PluginApi &api, const std::string &path, int count, uint8_t fresh,
                          const std::string &prefix) {
    LockstepWalk out;
    std::vector<std::unique_ptr<refhost::Document>> docs;
    std::vector<std::unique_ptr<refhost::Walk>> walks;
    for (int i = 0; i < count; ++i) {
        docs.push_back(std::make_unique<refhost::Document>(api, refhost::Stream::fromFile(path)));
        walks.push_back(std::make_unique<refhost::Walk>(*docs.back(), digestPlan(0, fresh)));
    }
    out.calls.resize(size_t(count));
    for (bool going = true; going && out.agreed;) {
        for (int i = 0; i < count; ++i) {
            refhost::Walk &walk = *walks[size_t(i)];
            const bool stepped = walk.next();
            const Step &step = walk.step(), &first = walks[0]->step();
            if (i == 0) going = stepped;
            else if (stepped != going || step.kind != first.kind || step.value != first.value) out.agreed = false;
            if (!stepped) continue;
            if (step.kind == StepKind::Object && step.value == SRC_OBJECT_PAGE_IMAGE) out.calls[size_t(i)].emplace_back();
            if (step.kind == StepKind::Row) out.calls[size_t(i)].back().push_back(callDigest(step, walk.page()));
        }
    }
    for (size_t i = 0; i < docs.size(); ++i) {
        while (walks[i]->next()) {
        }
        docs[i]->releaseReceived();
        const std::string problems = docs[i]->problems();
        if (!problems.empty()) {
            std::fprintf(stderr, "%s: %s\n", prefix.c_str(), problems.c_str());
            out.clean = false;
        }
    }
    return out;
}

// Two sources over the same file in lockstep must each deliver what one
// source alone delivers: no state is shared between sources.  The line also
// counts the rows delivered with bytes the decoder left unwritten (they keep
// what the host's buffer held, so two walks with different buffer contents
// differ there).
bool digestTwins(const refhost::PluginApi &api, const std::string &path, Report &report) {
    const std::string prefix = path + " twins";
    const LockstepWalk alone = walkLockstep(api, path, 1, 0x00, prefix);
    const LockstepWalk otherBuffer = walkLockstep(api, path, 1, 0xFF, prefix);
    const LockstepWalk twins = walkLockstep(api, path, 2, 0x00, prefix);
    const bool same = alone.agreed && twins.agreed && twins.calls[0] == alone.calls[0] &&
                      twins.calls[1] == alone.calls[0];
    int64_t partial = 0;
    const auto &a = alone.calls[0], &b = otherBuffer.calls[0];
    for (size_t page = 0; page < a.size() && page < b.size(); ++page)
        for (size_t call = 0; call < a[page].size() && call < b[page].size(); ++call)
            partial += a[page][call] != b[page][call] ? 1 : 0;
    const bool clean = alone.clean && otherBuffer.clean && twins.clean;
    report.line(prefix, std::string(same ? "same" : "DIFFERENT") + " pages=" + num(int64_t(a.size())) +
                            " partialRows=" + num(partial) + (clean ? " host clean" : " host FAULT"));
    return same && clean;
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
    if (!refhost::loadPlugin(plugin, &api, &error)) {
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
