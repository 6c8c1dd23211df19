// tifsrc convert: every page (or the pages asked for) of every file as a
// PNG, a netpbm file or into a PDF, several files at once.  Before anything
// is written the run knows every name it will write: two pages never write
// one file, no output ever replaces an input, and the same input named twice
// is converted once.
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
#include "convert_sink.h"
#include "document_run.h"
#include "inputs.h"
#include "netpbm_writer.h"
#include "memory_budget.h"
#include "output_file.h"
#include "output_formats.h"
#include "output_names.h"
#include "reporter.h"

namespace cli {

namespace {

// Shared by the worker threads, hence the atomics; jobsFor adds its unreadable inputs before they
// start and summarise reads the sums once they are joined. The counts overlap: a damaged page may
// also be written, and replaced counts outputs where written counts pages, so a 5-page PDF that
// replaces a file adds 5 to written and 1 to replaced.
struct Totals {
    std::atomic<int> written{0}, replaced{0}, kept{0}, failed{0}, damaged{0}, filesWithErrors{0};
};

std::string plural(int n, const char *word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// ---- What the pages will write --------------------------------------------

// The page count of an input, or -1 when it cannot be opened (the run
// reports why when it comes to the file).
int32_t pageCountOf(const refhost::PluginApi &api, const Input &input, int32_t byteAlign) {
    // Opens the document only to read its page count; stream and document are gone again on
    // return. With -1, no page from 1 up passes planJob's "page <= count", so the job gets no
    // names and stays in the run to have its error reported there.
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
    // An output usually does not exist yet, so the canonical form must allow for a missing tail:
    // "./a.png" and "sub/../a.png" then share one key. If even that fails, the purely textual
    // clean-up serves.
    const std::filesystem::path key = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : key.string();
}

std::string describePage(const Job &job, int32_t page) { return job.input.name + " page " + std::to_string(page); }

// The floor of 1 keeps a minus sign from being counted as a digit: 250 gives 3, and 0 or -1 gives
// 1.
int digitsOf(int32_t n) { return int(std::to_string(std::max(n, 1)).size()); }

// The job's pattern and the name of each page it converts; "" when they
// are fine, else the usage error.
std::string planJob(const Options &o, Job &job, int32_t count) {
    std::vector<int32_t> pages = resolvePages(o.pages, count);
    // No --pages means every page, numbered from 1.
    if (o.pages.empty())
        for (int32_t p = 1; p <= count; ++p) pages.push_back(p);
    const std::string extension = formatName(job.format);
    // The width comes from the document's page count, not from the pages chosen: page 7 of a
    // 120-page file is named with width 3, whichever other pages are asked for.
    if (o.pattern.empty())
        job.pattern = defaultPattern(job.input.name, extension, count >= 10 ? digitsOf(count) : 1,
                                     job.format == Format::Pdf);
    else
        job.pattern = o.pattern;
    // A PDF gathers all pages unless the pattern has a page field; with one, each page becomes a
    // PDF of its own and the job is planned like any image format.
    job.wholeDocument = job.format == Format::Pdf && (o.pattern == "-" || !hasPageField(job.pattern));
    size_t selected = 0;
    // Pages asked for beyond the document's end are not counted, so --pages 3-9 on a 3-page file
    // is one page and needs no %d.
    for (int32_t page : pages) selected += page <= count;
    if (!job.wholeDocument && selected > 1 && (o.pattern == "-" || !hasPageField(job.pattern))) {
        if (o.pattern == "-") return "-o - writes one page to standard output: choose it with --pages";
        return job.input.name + " has " + std::to_string(selected) + " pages to write and the output name " + o.pattern +
               " has no %d for the page number: use -o " + outputStem(o.pattern) + "-%d." + extension +
               ", or choose one page with --pages";
    }
    // The map is keyed by page number, and later steps take a page without an entry as one that is
    // not written.
    for (int32_t page : pages)
        if (page <= count) job.names[page] = o.pattern == "-" ? "-" : outputName(job.pattern, job.input.name, page);
    // Page 1 is only a filler argument here, since a whole-document pattern has no page field.
    if (job.wholeDocument) job.documentName = o.pattern == "-" ? "-" : outputName(job.pattern, job.input.name, 1);
    return "";
}

// A PBM or PGM name for a page those cannot hold is a usage error too: the
// selected pages are looked at (their images, not their rows) first.
std::string layoutProblem(const refhost::PluginApi &api, const Options &o, const Job &job) {
    if (job.format != Format::Pbm && job.format != Format::Pgm) return "";
    const Netpbm netpbm = job.format == Format::Pbm ? Netpbm::Pbm : Netpbm::Pgm;
    // The rows are not asked for, which keeps this extra pass over the file cheap next to the
    // conversion.
    RunOptions run;
    run.byteAlign = o.byteAlign ? 1 : 0;
    run.pages = o.pages;
    DocumentHandler handler;
    std::string problem;
    handler.page = [&](PageOutcome &page) {
        auto name = job.names.find(page.page);
        // Only the first mismatch is kept; later pages still come through here and are passed
        // over. Pages that were not delivered are left for the conversion to report.
        if (!problem.empty() || !page.delivered || name == job.names.end()) return;
        const refhost::DeliveredPage &d = page.image;
        const std::string shown = o.pattern.empty() ? name->second : o.pattern; // the hint names what the user typed
        const std::string why = netpbmMismatch(netpbm, PixelForm::of(d.bitsPerPixel, d.width, d.palette, d.imageType == SRC_IMAGE_PALETTE), shown);
        if (!why.empty()) problem = job.input.name + " page " + std::to_string(page.page) + ": " + why;
    };
    Failure failure;
    // The outcome is dropped on purpose: FileConversion::run goes through the same document again
    // and reports its failure then, so a broken file does not become a usage error for the batch.
    runDocument(api, job.input, run, handler, &failure);
    return problem;
}

// Plans every job's names; "" when they are all fine, else the usage error.
std::string planNames(const refhost::PluginApi &api, const Options &o, std::vector<Job> &jobs) {
    // Both maps hold pointers into jobs, so the vector must not grow or be reordered while they
    // live.
    std::map<std::pair<uint64_t, uint64_t>, const Job *> inputs;
    for (const Job &job : jobs)
        if (!job.input.standardInput) inputs.emplace(std::make_pair(job.input.device, job.input.inode), &job);
    std::map<std::string, std::pair<const Job *, int32_t>> writers;
    size_t toStandardOutput = 0;
    for (Job &job : jobs) {
        std::string problem = planJob(o, job, pageCountOf(api, job.input, o.byteAlign ? 1 : 0));
        // Must follow planJob, which sets the names and pattern this check looks up.
        if (problem.empty()) problem = layoutProblem(api, o, job);
        if (!problem.empty()) return problem;
        // A whole document is one output however many pages it has, and none if no page was
        // selected; otherwise each page counts. Three pages as PNG give 3, as one PDF 1.
        toStandardOutput += job.wholeDocument ? !job.names.empty() : job.names.size();
        if (o.pattern == "-") continue;
        std::set<std::string> own; // a whole-document PDF's pages share its name
        for (const auto &[page, name] : job.names) {
            // Without this, the second page of a whole-document PDF would be found to collide with
            // the first.
            if (!own.insert(name).second) continue;
            // When the key is taken, emplace leaves the earlier entry alone, so the message can
            // name the page that claimed the file first, whether in this job or an earlier one.
            auto [it, fresh] = writers.emplace(sameFileKey(name), std::make_pair(&job, page));
            if (!fresh)
                return describePage(*it->second.first, it->second.second) + " and " + describePage(job, page) +
                       " would both write " + name;
            uint64_t device = 0, inode = 0;
            // An output that already exists is compared by device and inode rather than by name,
            // so an input reached through a hard link is recognised too. The map covers the inputs
            // of all jobs, not just this one's.
            if (fileIdentity(name, &device, &inode)) {
                auto input = inputs.find({device, inode});
                if (input != inputs.end())
                    return describePage(job, page) + " would write " + name + ", which is the input " +
                           input->second->input.name + ": an output never replaces an input";
            }
        }
    }
    if (o.pattern == "-") {
        if (toStandardOutput > 1) return "-o - writes one page to standard output: choose it with --pages";
        if (isatty(STDOUT_FILENO)) return "-o - writes a file to standard output, which is a terminal";
    }
    return "";
}

// ---- One file ------------------------------------------------------------------

class FileConversion {
public:
    // Everything but the account and the sink is held by reference, so the job, options, reporter,
    // totals and budget must outlive the conversion.
    FileConversion(const refhost::PluginApi &api, const Job &job, const Options &o, Reporter &report, Totals &totals,
                   MemoryBudget &budget)
        : api_(api), job_(job), options_(o), report_(report), totals_(totals), account_(budget),
          sink_(job, o, account_) {}

    // Runs one file from opening to its final count. The sink takes the rows as runDocument
    // delivers them, and pageDone then asks the sink what became of the page.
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
        // Also reached after a failed run, so that the sink's document is finished whichever way
        // the reading ended.
        finishDocument();
        // Added once per file, last of all, however many pages failed: a file with four bad pages
        // is one file with errors.
        if (failed_) ++totals_.filesWithErrors;
    }

private:
    void opened(const DocumentFacts &facts) {
        if (facts.chainEnd != SRC_CHAIN_CUT) return;
        report_.message(job_.input.name + ": the directory after page " + std::to_string(facts.pageCount) +
                        " cannot be read (at byte " + std::to_string(facts.chainEndAt) +
                        "): the document may have lost its later pages");
        // The pages before the cut are still converted; the flag makes the file count as one with
        // errors.
        failed_ = true;
    }

    // The input's one PDF, once its pages are in.
    void finishDocument() {
        std::string error;
        const int pages = sink_.documentPages();
        const ConvertSink::Result result = sink_.finishDocument(&error);
        if (!error.empty()) {
            report_.message(job_.input.name + ": cannot write " + sink_.name() + ": " + error);
            failed_ = true;
            return;
        }
        if (result == ConvertSink::Result::None) return;
        totals_.written += pages;
        counted(result, job_.input.name + ": ", " (" + std::to_string(pages) + (pages == 1 ? " page)" : " pages)"));
    }

    // Counts replaced and kept outputs and reports them, but leaves written to the callers,
    // because a page adds 1 and a PDF adds its number of pages. A kept file is no error and does
    // not touch failed_.
    void counted(ConvertSink::Result result, const std::string &where, const std::string &what) {
        switch (result) {
        case ConvertSink::Result::Replaced: ++totals_.replaced; [[fallthrough]];
        case ConvertSink::Result::Written:
            if (options_.verbose)
                report_.message(where + (result == ConvertSink::Result::Replaced ? "replaced " : "wrote ") + sink_.name() +
                                what);
            break;
        case ConvertSink::Result::Kept:
            ++totals_.kept;
            if (!options_.quiet) report_.message(where + sink_.name() + " exists, kept (--no-clobber)");
            break;
        default: break;
        }
    }

    void pageDone(PageOutcome &page) {
        const std::string where = job_.input.name + ": page " + std::to_string(page.page) + ": ";
        // A failed page returns before the sink is asked, so no result is read for it.
        if (page.failed()) {
            report_.message(where + page.failure.message);
            ++totals_.failed;
            failed_ = true;
            return;
        }
        const ConvertSink::Result result = sink_.result();
        const bool withheld = result == ConvertSink::Result::Withheld;
        // Damage marks the file as failed even when the page is written. Under --strict the
        // withheld page counts as both damaged and failed, and not as written.
        if (page.damaged()) {
            report_.message(where + page.damageText() +
                            (withheld ? job_.wholeDocument ? "; left out of the PDF (--strict)" : "; not written (--strict)" : ""));
            ++totals_.damaged;
            failed_ = true;
        }
        if (withheld) ++totals_.failed;
        if (result == ConvertSink::Result::Written || result == ConvertSink::Result::Replaced) ++totals_.written;
        counted(result, where, "");
    }

    const refhost::PluginApi &api_;
    const Job &job_;
    const Options &options_;
    Reporter &report_;
    Totals &totals_;
    // Must stay declared before sink_: members are built in this order and the sink's constructor
    // is given the account.
    MemoryBudget::Account account_;
    ConvertSink sink_;
    bool failed_ = false;
};

// ---- The run -------------------------------------------------------------------

// The inputs as jobs: each file once, by device and inode; those that cannot
// be read are reported (and counted) here.
std::vector<Job> jobsFor(const Options &o, Format format, Reporter &report, Totals &totals, std::string *usage) {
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
            // The input is opened anew for the page count, for any PBM or PGM check and for the
            // conversion, which a pipe could not serve.
            spoolStandardInput(job.input);
        }
        if (!job.input.error.empty()) {
            report.message(name + ": " + job.input.error);
            ++totals.filesWithErrors;
            // The reporter was told the number of names given, so a name that yields no job is
            // ticked off here; the others are ticked off by the workers.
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
        job.format = format;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::string patternProblem(const Options &o, size_t inputs) {
    if (o.pattern.empty() || o.pattern == "-") {
        if (o.pattern == "-" && inputs > 1) return "-o - writes one page of one file to standard output";
        return "";
    }
    if (inputs > 1 && !hasStemField(o.pattern)) return "with several files the output pattern needs %s for the input's name";
    return "";
}

// The format from --format or the output name's extension; "" when they
// agree, else the usage error with a hint.
std::string formatProblem(const Options &o, Format *format) {
    const std::string extension = o.pattern == "-" ? "" : extensionOf(o.pattern);
    const std::string hint = " (tifsrc writes png, pdf, pbm, pgm, ppm and pnm files)";
    Format named = Format::Png;
    const bool known = formatNamed(extension, &named);
    if (!o.format.empty()) {
        formatNamed(o.format, format);
        if (known && !extensionFits(*format, extension))
            return "--format " + o.format + " and -o " + o.pattern + " disagree: did you mean -o " + outputStem(o.pattern) +
                   "." + formatName(*format) + "?";
        return "";
    }
    *format = known ? named : Format::Png;
    // An output name without an extension falls back to PNG; only an extension that is present and
    // unknown is refused, and only when --format has not settled the matter above.
    if (!extension.empty() && !known)
        return "-o " + o.pattern + ": tifsrc does not write ." + extension + " files" + hint + ": did you mean -o " +
               outputStem(o.pattern) + ".png, or --format?";
    return "";
}

// A name after the first that does not exist and ends like an output is
// most likely meant as one.
std::string outputAsInput(const Options &o) {
    // Starts at the second name, to catch "convert in.tif out.png" before out.png is reported as
    // an unreadable input.
    for (size_t i = 1; i < o.files.size(); ++i) {
        const std::string &name = o.files[i];
        std::error_code ec;
        if (name != "-" && isOutputName(name) && !std::filesystem::exists(name, ec))
            return name + " does not exist and is no input: did you mean -o " + name + "?";
    }
    return "";
}

void summarise(const Options &o, size_t files, const Totals &t) {
    const bool failed = t.filesWithErrors > 0;
    // Without --verbose a run free of errors prints nothing, and --quiet silences the line in
    // either case.
    if (o.quiet || (!o.verbose && !failed)) return;
    std::string line = "tifsrc: " + plural(int(files), "file") + ", " + plural(t.written, "page") + " written";
    if (t.replaced > 0) line += " (" + std::to_string(t.replaced) + " replaced)";
    if (t.kept > 0) line += ", " + std::to_string(t.kept) + " kept";
    line += ", " + plural(t.failed, "page") + " failed";
    if (t.damaged > 0) line += ", " + std::to_string(t.damaged) + " damaged";
    line += ", " + plural(t.filesWithErrors, "file") + " with errors\n";
    // Goes to standard error because standard output may be carrying the image itself (-o -).
    std::fputs(line.c_str(), stderr);
}

} // namespace

int runConvert(const refhost::PluginApi &api, const Options &options) {
    installSignalCleanup();
    Reporter report(options.files.size(), !options.quiet && isatty(STDERR_FILENO) == 1);
    Totals totals;
    Format format = Format::Png;
    std::string usage = outputAsInput(options);
    if (usage.empty()) usage = formatProblem(options, &format);
    std::vector<Job> jobs;
    if (usage.empty()) jobs = jobsFor(options, format, report, totals, &usage);
    // Unreadable inputs still count as inputs here, duplicates do not: of four names with one
    // unreadable and one repeated, 2 + 1 = 3 are counted. The need for %s thus does not depend on
    // which files could be read.
    if (usage.empty()) usage = patternProblem(options, jobs.size() + size_t(totals.filesWithErrors));
    if (usage.empty()) usage = planNames(api, options, jobs);
    if (!usage.empty()) {
        report.finish();
        std::fprintf(stderr, "tifsrc: %s\n", usage.c_str());
        return kUsageError;
    }

    size_t workers = options.jobs > 0 ? size_t(options.jobs) : std::thread::hardware_concurrency();
    // hardware_concurrency may return 0, and jobs may be empty; the floor of 1 covers both. With
    // -j 8 and three files, three workers run.
    workers = std::max<size_t>(1, std::min(workers, jobs.size()));
    std::atomic<size_t> next{0};
    MemoryBudget budget(options.memoryBudget);
    mapLargeBlocks();
    auto worker = [&] {
        // The atomic increment hands each index to exactly one worker; jobs itself is no longer
        // changed, so it is read without a lock.
        for (size_t i; (i = next++) < jobs.size();) {
            // A file the run cannot hold (memory) is that file's error; the
            // batch goes on.
            try {
                // A temporary, so its sink and budget account are destroyed before fileDone, and
                // before a handler below runs if it throws. A throw also skips run's own error
                // count, which the handlers make up for; escaping the thread, it would end the
                // whole process.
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
    // Starts at 1 because this thread is a worker too: four workers mean three new threads.
    for (size_t j = 1; j < workers; ++j) threads.emplace_back(worker);
    worker();
    for (auto &t : threads) t.join();
    report.finish();
    summarise(options, options.files.size(), totals);
    return totals.filesWithErrors == 0 ? kAllDone : kSomethingFailed;
}

} // namespace cli
