// tifsrc convert: every page (or the pages asked for) of every file as a
// PNG, several files at once.  Before anything is written the run knows
// every name it will write: two pages never write one file, no output ever
// replaces an input, and the same input named twice is converted once.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include "commands.h"
#include "document_run.h"
#include "inputs.h"
#include "memory_budget.h"
#include "output_file.h"
#include "output_names.h"
#include "png_writer.h"
#include "reporter.h"

namespace cli {

namespace {

// One input to convert and the names its pages write.
struct Job {
    Input input;
    std::string pattern;
    std::map<int32_t, std::string> names; // page -> output
};

struct Totals {
    std::atomic<int> written{0}, replaced{0}, kept{0}, failed{0}, damaged{0}, filesWithErrors{0};
};

std::string plural(int n, const char *word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// ---- What the pages will write --------------------------------------------

// The page count of an input, or -1 when it cannot be opened (the run
// reports why when it comes to the file).
int32_t pageCountOf(const refhost::PluginApi &api, const Input &input, int32_t byteAlign) {
    std::string error;
    std::unique_ptr<refhost::Stream> stream = openInput(input, &error);
    if (!stream) return -1;
    refhost::Document doc(api, std::move(stream));
    doc.askForReport();
    return doc.open(byteAlign) ? doc.docInfo().pageCount : -1;
}

// One spelling for every name of the same file: the folders' symbolic links
// resolved, "." and ".." gone.
std::string sameFileKey(const std::string &name) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    if (ec) return name;
    const std::filesystem::path key = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : key.string();
}

std::string describePage(const Job &job, int32_t page) { return job.input.name + " page " + std::to_string(page); }

// Plans every job's names; "" when they are all fine, else the usage error.
std::string planNames(const refhost::PluginApi &api, const Options &o, std::vector<Job> &jobs) {
    std::map<std::pair<uint64_t, uint64_t>, const Job *> inputs;
    for (const Job &job : jobs)
        if (!job.input.standardInput) inputs.emplace(std::make_pair(job.input.device, job.input.inode), &job);
    std::map<std::string, std::pair<const Job *, int32_t>> writers;
    for (Job &job : jobs) {
        const int32_t count = pageCountOf(api, job.input, o.byteAlign ? 1 : 0);
        std::vector<int32_t> pages = resolvePages(o.pages, count);
        if (o.pages.empty())
            for (int32_t p = 1; p <= count; ++p) pages.push_back(p);
        for (int32_t page : pages) {
            if (page > count) continue;
            const std::string name = o.pattern == "-" ? "-" : outputName(job.pattern, job.input.name, page);
            job.names[page] = name;
            if (o.pattern == "-") continue;
            auto [it, fresh] = writers.emplace(sameFileKey(name), std::make_pair(&job, page));
            if (!fresh)
                return describePage(*it->second.first, it->second.second) + " and " + describePage(job, page) +
                       " would both write " + name;
            uint64_t device = 0, inode = 0;
            if (fileIdentity(name, &device, &inode)) {
                auto input = inputs.find({device, inode});
                if (input != inputs.end())
                    return describePage(job, page) + " would write " + name + ", which is the input " +
                           input->second->input.name + ": an output never replaces an input";
            }
        }
    }
    if (o.pattern == "-") {
        size_t planned = 0;
        for (const Job &job : jobs) planned += job.names.size();
        if (planned > 1) return "-o - writes one page to standard output: choose it with --pages";
        if (isatty(STDOUT_FILENO)) return "-o - writes a PNG to standard output, which is a terminal";
    }
    return "";
}

// ---- Writing a page ----------------------------------------------------------

// pHYs from the page's resolution as stored: per metre for inches and
// centimetres, an aspect ratio alone for resolution unit "none".
void setResolution(const refhost::DeliveredPage &page, PngLayout &layout) {
    if (!page.hasFacts) return;
    const SrcPageFacts &f = page.facts;
    if (f.xResolution[0] == 0 || f.xResolution[1] == 0 || f.yResolution[0] == 0 || f.yResolution[1] == 0) return;
    double x = double(f.xResolution[0]) / f.xResolution[1], y = double(f.yResolution[0]) / f.yResolution[1];
    if (f.resolutionUnit == 2 || f.resolutionUnit == 3) {
        const double perMetre = f.resolutionUnit == 2 ? 100 / 2.54 : 100;
        x *= perMetre;
        y *= perMetre;
        layout.perMetre = true;
    } else {
        const double scale = 1000 / std::min(x, y); // an aspect ratio in whole numbers
        x *= scale;
        y *= scale;
    }
    if (!(x >= 0.5 && y >= 0.5 && x < 2147483647.0 && y < 2147483647.0)) return;
    layout.hasResolution = true;
    layout.xPixels = uint32_t(std::lround(x));
    layout.yPixels = uint32_t(std::lround(y));
}

PngLayout layoutOf(const refhost::DeliveredPage &page) {
    PngLayout layout;
    layout.width = page.width;
    layout.height = page.height;
    layout.bitsPerPixel = page.bitsPerPixel;
    layout.topDown = page.topDown != 0;
    layout.palette = page.palette;
    setResolution(page, layout);
    return layout;
}

void closeFile(std::FILE *f) {
    if (f != nullptr) std::fclose(f);
}

bool copyToStandardOutput(std::FILE *from, std::string *error) {
    char chunk[65536];
    size_t n;
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    while ((n = std::fread(chunk, 1, sizeof chunk, from)) > 0)
        if (std::fwrite(chunk, 1, n, stdout) != n) {
            *error = std::strerror(errno);
            return false;
        }
    if (std::fflush(stdout) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

// The PNG of each page, written as its rows come and put under its name
// only when it is whole.
class PngSink : public PageSink {
public:
    enum class Result { None, Written, Replaced, Kept, Withheld };

    PngSink(const Job &job, const Options &options, MemoryBudget::Account &budget)
        : job_(job), options_(options), budget_(budget) {}
    Result result() const { return result_; }
    const std::string &name() const { return name_; }

    bool begin(const PageOutcome &page, std::string *why) override {
        result_ = Result::None;
        auto it = job_.names.find(page.page);
        if (it == job_.names.end()) return fail(why, "no output name was planned for it");
        name_ = it->second;
        const PngLayout layout = layoutOf(page.image);
        *why = PngWriter::refusal(layout);
        if (!why->empty()) return false;
        std::string error;
        if (!openOutput(&error)) return fail(why, "cannot write " + name_ + ": " + error);
        writer_ = std::make_unique<PngWriter>();
        writer_->useBudget(&budget_);
        if (!writer_->begin(stream(), layout, &error)) return fail(why, "cannot write " + name_ + ": " + error);
        return true;
    }

    bool row(int32_t index, const uint8_t *bytes, std::string *why) override {
        std::string error;
        if (writer_->row(index, bytes, &error)) return true;
        return fail(why, "cannot write " + name_ + ": " + error);
    }

    void end(PageOutcome &page) override {
        if (!writer_) {
            result_ = Result::None;
            return;
        }
        std::string error;
        if (!page.failed() && !writer_->finish(&error)) page.failure.message = "cannot write " + name_ + ": " + error;
        writer_.reset();
        if (page.failed()) return drop();
        if (page.damaged() && options_.strict) {
            drop();
            result_ = Result::Withheld;
            return;
        }
        if (!place(&error)) page.failure.message = "cannot write " + name_ + ": " + error;
        drop();
    }

private:
    bool toStandardOutput() const { return name_ == "-"; }
    std::FILE *stream() { return toStandardOutput() ? spool_.get() : out_->stream(); }

    bool fail(std::string *why, const std::string &text) {
        *why = text;
        writer_.reset();
        drop();
        return false;
    }

    void drop() {
        out_.reset();
        spool_.reset();
    }

    bool openOutput(std::string *error) {
        if (toStandardOutput()) {
            spool_.reset(std::tmpfile());
            if (!spool_) *error = std::strerror(errno);
            return bool(spool_);
        }
        const std::filesystem::path folder = std::filesystem::path(name_).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec) &&
            ec) {
            *error = "cannot make the folder " + folder.string() + ": " + ec.message();
            return false;
        }
        out_ = OutputFile::create(name_, error);
        return bool(out_);
    }

    bool place(std::string *error) {
        if (toStandardOutput()) {
            if (!copyToStandardOutput(spool_.get(), error)) return false;
            result_ = Result::Written;
            return true;
        }
        OutputFile::Placed placed = OutputFile::Placed::Written;
        if (!out_->commit(options_.noClobber, &placed, error)) return false;
        result_ = placed == OutputFile::Placed::Replaced ? Result::Replaced
                  : placed == OutputFile::Placed::Kept   ? Result::Kept
                                                         : Result::Written;
        return true;
    }

    const Job &job_;
    const Options &options_;
    MemoryBudget::Account &budget_;
    std::string name_;
    std::unique_ptr<OutputFile> out_;
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> spool_{nullptr, closeFile};
    std::unique_ptr<PngWriter> writer_;
    Result result_ = Result::None;
};

// ---- One file ------------------------------------------------------------------

class FileConversion {
public:
    FileConversion(const refhost::PluginApi &api, const Job &job, const Options &o, Reporter &report, Totals &totals,
                   MemoryBudget &budget)
        : api_(api), job_(job), options_(o), report_(report), totals_(totals), account_(budget),
          sink_(job, o, account_) {}

    void run() {
        RunOptions run;
        run.byteAlign = options_.byteAlign ? 1 : 0;
        run.takeRows = true;
        run.pages = options_.pages;
        run.maxPixels = options_.maxPixels;
        run.budget = &account_;
        run.budgetFrom = kBudgetedBlockBytes;
        DocumentHandler handler;
        handler.opened = [this](const DocumentFacts &facts) { opened(facts); };
        handler.page = [this](PageOutcome &page) { pageDone(page); };
        handler.sink = &sink_;
        Failure failure;
        if (!runDocument(api_, job_.input, run, handler, &failure)) {
            report_.message(job_.input.name + ": " + failure.message);
            failed_ = true;
        }
        if (failed_) ++totals_.filesWithErrors;
    }

private:
    void opened(const DocumentFacts &facts) {
        if (facts.chainEnd != SRC_CHAIN_CUT) return;
        report_.message(job_.input.name + ": the directory after page " + std::to_string(facts.pageCount) +
                        " cannot be read (at byte " + std::to_string(facts.chainEndAt) +
                        "): the document may have lost its later pages");
        failed_ = true;
    }

    void pageDone(PageOutcome &page) {
        const std::string where = job_.input.name + ": page " + std::to_string(page.page) + ": ";
        if (page.failed()) {
            report_.message(where + page.failure.message);
            ++totals_.failed;
            failed_ = true;
            return;
        }
        const PngSink::Result result = sink_.result();
        if (page.damaged()) {
            report_.message(where + page.damageText() +
                            (result == PngSink::Result::Withheld ? "; no PNG written (--strict)" : ""));
            ++totals_.damaged;
            failed_ = true;
        }
        switch (result) {
        case PngSink::Result::Replaced: ++totals_.replaced; [[fallthrough]];
        case PngSink::Result::Written:
            ++totals_.written;
            if (options_.verbose)
                report_.message(where + (result == PngSink::Result::Replaced ? "replaced " : "wrote ") + sink_.name());
            break;
        case PngSink::Result::Kept:
            ++totals_.kept;
            if (!options_.quiet) report_.message(where + sink_.name() + " exists, kept (--no-clobber)");
            break;
        case PngSink::Result::Withheld: ++totals_.failed; break;
        case PngSink::Result::None: break;
        }
    }

    const refhost::PluginApi &api_;
    const Job &job_;
    const Options &options_;
    Reporter &report_;
    Totals &totals_;
    MemoryBudget::Account account_;
    PngSink sink_;
    bool failed_ = false;
};

// ---- The run -------------------------------------------------------------------

// The inputs as jobs: each file once, by device and inode; those that cannot
// be read are reported (and counted) here.
std::vector<Job> jobsFor(const Options &o, Reporter &report, Totals &totals, std::string *usage) {
    std::vector<Job> jobs;
    std::map<std::pair<uint64_t, uint64_t>, std::string> seen;
    bool standardInput = false;
    for (const std::string &name : o.files) {
        Job job;
        job.input = inspectInput(name);
        if (job.input.standardInput) {
            if (standardInput) {
                *usage = "standard input (-) can be read only once";
                return {};
            }
            standardInput = true;
            spoolStandardInput(job.input);
        }
        if (!job.input.error.empty()) {
            report.message(name + ": " + job.input.error);
            ++totals.filesWithErrors;
            report.fileDone();
            continue;
        }
        if (!job.input.standardInput) {
            auto [it, fresh] = seen.emplace(std::make_pair(job.input.device, job.input.inode), name);
            if (!fresh) {
                if (!o.quiet) report.message(name + ": the same file as " + it->second + ", converted once");
                report.fileDone();
                continue;
            }
        }
        job.pattern = o.pattern.empty() ? defaultPattern(name) : o.pattern;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::string patternProblem(const Options &o, size_t inputs) {
    if (o.pattern.empty() || o.pattern == "-") {
        if (o.pattern == "-" && inputs > 1) return "-o - writes one page of one file to standard output";
        return "";
    }
    if (!hasPageField(o.pattern)) return "the output pattern needs %d for the page number";
    if (inputs > 1 && !hasStemField(o.pattern)) return "with several files the output pattern needs %s for the input's name";
    return "";
}

void summarise(const Options &o, size_t files, const Totals &t) {
    if (o.quiet) return;
    std::string line = "tifsrc: " + plural(int(files), "file") + ", " + plural(t.written, "page") + " written";
    if (t.replaced > 0) line += " (" + std::to_string(t.replaced) + " replaced)";
    if (t.kept > 0) line += ", " + std::to_string(t.kept) + " kept";
    line += ", " + plural(t.failed, "page") + " failed";
    if (t.damaged > 0) line += ", " + std::to_string(t.damaged) + " damaged";
    line += ", " + plural(t.filesWithErrors, "file") + " with errors\n";
    std::fputs(line.c_str(), o.pattern == "-" ? stderr : stdout);
}

} // namespace

int runConvert(const refhost::PluginApi &api, const Options &options) {
    installSignalCleanup();
    Reporter report(options.files.size(), !options.quiet && isatty(STDERR_FILENO) == 1);
    Totals totals;
    std::string usage;
    std::vector<Job> jobs = jobsFor(options, report, totals, &usage);
    if (usage.empty()) usage = patternProblem(options, jobs.size() + size_t(totals.filesWithErrors));
    if (usage.empty()) usage = planNames(api, options, jobs);
    if (!usage.empty()) {
        report.finish();
        std::fprintf(stderr, "tifsrc: %s\n", usage.c_str());
        return kUsageError;
    }

    size_t workers = options.jobs > 0 ? size_t(options.jobs) : std::thread::hardware_concurrency();
    workers = std::max<size_t>(1, std::min(workers, jobs.size()));
    std::atomic<size_t> next{0};
    MemoryBudget budget(options.memoryBudget);
    mapLargeBlocks();
    auto worker = [&] {
        for (size_t i; (i = next++) < jobs.size();) {
            // A file the run cannot hold (memory) is that file's error; the
            // batch goes on.
            try {
                FileConversion(api, jobs[i], options, report, totals, budget).run();
            } catch (const std::bad_alloc &) {
                report.message(jobs[i].input.name + ": out of memory");
                ++totals.filesWithErrors;
            } catch (const std::exception &e) {
                report.message(jobs[i].input.name + ": " + e.what());
                ++totals.filesWithErrors;
            }
            report.fileDone();
        }
    };
    std::vector<std::thread> threads;
    for (size_t j = 1; j < workers; ++j) threads.emplace_back(worker);
    worker();
    for (auto &t : threads) t.join();
    report.finish();
    summarise(options, options.files.size(), totals);
    return totals.filesWithErrors == 0 ? kAllDone : kSomethingFailed;
}

} // namespace cli
