// tifsrc convert: every page of every file as a PNG, several files at once.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "commands.h"
#include "document_walk.h"
#include "output_names.h"
#include "png_writer.h"

namespace cli {

namespace {

// Messages on standard error, and the progress bar when that is a terminal.
class Reporter {
public:
    explicit Reporter(size_t files) : files_(files), bar_(isatty(STDERR_FILENO) == 1) { draw(); }

    void message(const std::string &text) {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        std::fprintf(stderr, "tifsrc: %s\n", text.c_str());
        draw();
    }

    void fileDone() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        clear();
        draw();
    }

    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        clear();
        bar_ = false;
    }

private:
    void clear() {
        if (bar_) std::fprintf(stderr, "\r\033[K");
    }
    void draw() {
        if (!bar_) return;
        constexpr size_t width = 30;
        const size_t filled = files_ ? done_ * width / files_ : width;
        std::string bar(filled, '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "[%s] %zu/%zu files", bar.c_str(), done_, files_);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    size_t files_, done_ = 0;
    bool bar_;
};

struct Totals {
    std::atomic<int> pagesWritten{0}, pagesFailed{0}, filesFailed{0};
};

void convertOne(const refhost::PluginApi &api, const std::string &file, const std::string &pattern, bool byteAlign,
                Reporter &report, Totals &totals) {
    bool failed = false;
    std::string error;
    const bool opened = walkDocument(
        api, file, byteAlign ? 1 : 0, true, [](const DocumentSummary &) {},
        [&](PageOutcome &p) {
            const std::string where = file + ": page " + std::to_string(p.page) + ": ";
            if (!p.ok) {
                report.message(where + p.error);
                ++totals.pagesFailed;
                failed = true;
                return;
            }
            const std::string name = outputName(pattern, file, p.page);
            const std::string temporary = temporaryName(name);
            std::string why;
            bool ok = writePng(temporary, p.data, &why);
            if (ok && std::rename(temporary.c_str(), name.c_str()) != 0) {
                ok = false;
                why = std::strerror(errno);
            }
            if (!ok) {
                std::remove(temporary.c_str());
                report.message(where + "cannot write " + name + ": " + why);
                ++totals.pagesFailed;
                failed = true;
                return;
            }
            ++totals.pagesWritten;
        },
        &error);
    if (!opened) {
        report.message(file + ": " + error);
        failed = true;
    }
    if (failed) ++totals.filesFailed;
    report.fileDone();
}

} // namespace

int runConvert(const refhost::PluginApi &api, const Options &options) {
    const bool own = !options.pattern.empty();
    if (own && !hasPageField(options.pattern)) {
        std::fprintf(stderr, "tifsrc: the output pattern needs %%d for the page number\n");
        return kUsageError;
    }
    if (own && options.files.size() > 1 && !hasStemField(options.pattern)) {
        std::fprintf(stderr, "tifsrc: with several files the output pattern needs %%s for the input's name\n");
        return kUsageError;
    }
    std::vector<std::string> patterns;
    std::map<std::string, std::string> firstPage; // page 1's output -> the input that writes it
    for (const std::string &file : options.files) {
        patterns.push_back(own ? options.pattern : defaultPattern(file));
        const std::string name = outputName(patterns.back(), file, 1);
        auto [it, fresh] = firstPage.emplace(name, file);
        if (!fresh) {
            std::fprintf(stderr, "tifsrc: %s and %s would both write %s\n", it->second.c_str(), file.c_str(),
                         name.c_str());
            return kUsageError;
        }
    }

    size_t jobs = options.jobs > 0 ? size_t(options.jobs) : std::thread::hardware_concurrency();
    if (jobs == 0) jobs = 1;
    if (jobs > options.files.size()) jobs = options.files.size();
    Reporter report(options.files.size());
    Totals totals;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < options.files.size();)
            convertOne(api, options.files[i], patterns[i], options.byteAlign, report, totals);
    };
    std::vector<std::thread> threads;
    for (size_t j = 1; j < jobs; ++j) threads.emplace_back(worker);
    worker();
    for (auto &t : threads) t.join();
    report.finish();

    const size_t files = options.files.size();
    std::printf("tifsrc: %zu file%s, %d page%s written, %d page%s failed, %d file%s with errors\n", files,
                files == 1 ? "" : "s", totals.pagesWritten.load(), totals.pagesWritten == 1 ? "" : "s",
                totals.pagesFailed.load(), totals.pagesFailed == 1 ? "" : "s", totals.filesFailed.load(),
                totals.filesFailed == 1 ? "" : "s");
    return totals.filesFailed == 0 ? kAllDone : kSomethingFailed;
}

} // namespace cli
