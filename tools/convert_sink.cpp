/*
 * Turns the rows of decoded pages into output files, either one per page or one PDF for a whole
 * input. For each page begin checks the image, opens the Destination and starts a writer, row
 * feeds that writer, and end finishes the file and puts it in place. Rows that arrive bottom-up
 * wait in HeldRows until end replays them. State carries all of this between calls: a page's own
 * writer and destination go at its end, while a whole-document PDF keeps both until
 * finishDocument, which must come last. A write error in that shared PDF is remembered and refuses
 * the pages after it.
 */
#include "convert_sink.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "held_rows.h"
#include "netpbm_writer.h"
#include "output_file.h"
#include "pdf_writer.h"
#include "png_writer.h"

namespace cli {

namespace {

void closeFile(std::FILE *f) {
    if (f != nullptr) std::fclose(f);
}

bool copyToStandardOutput(std::FILE *from, std::string *error) {
    char chunk[65536];
    size_t n;
    // The flush pushes out what the writer left buffered, and the seek brings the reading back to
    // the first byte. C also requires one of them between writing to a stream and reading from it.
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    while ((n = std::fread(chunk, 1, sizeof chunk, from)) > 0)
        if (std::fwrite(chunk, 1, n, stdout) != n) {
            *error = std::strerror(errno);
            return false;
        }
    // Output still buffered may fail to go out; flushing here turns that into an error instead of
    // a reported success.
    if (std::fflush(stdout) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

// One output file on its way: an OutputFile under its final name once
// whole, or for "-" an unnamed spool copied to standard output.
class Destination {
public:
    bool open(const std::string &name, std::string *error) {
        name_ = name;
        if (name == "-") {
            spool_.reset(std::tmpfile());
            if (!spool_) *error = std::strerror(errno);
            return bool(spool_);
        }
        // A bare name such as "a.png" has an empty parent path, so no folder is looked for or
        // made.
        const std::filesystem::path folder = std::filesystem::path(name).parent_path();
        std::error_code ec;
        // create_directories also returns false when there was nothing left to make, for instance
        // because another process just made the folder, so `ec` decides whether it failed.
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec) &&
            ec) {
            *error = "cannot make the folder " + folder.string() + ": " + ec.message();
            return false;
        }
        out_ = OutputFile::create(name, error);
        return bool(out_);
    }
    bool isOpen() const { return out_ || spool_; }
    // Needs a successful open first: without a spool it dereferences out_.
    std::FILE *stream() { return spool_ ? spool_.get() : out_->stream(); }

    // Call it once the writer has finished, since it publishes the bytes as they are. Standard
    // output has no earlier file to protect, so noClobber is not consulted there. On failure
    // *result is left as it was.
    bool place(bool noClobber, ConvertSink::Result *result, std::string *error) {
        if (spool_) {
            if (!copyToStandardOutput(spool_.get(), error)) return false;
            *result = ConvertSink::Result::Written;
            return true;
        }
        OutputFile::Placed placed = OutputFile::Placed::Written;
        if (!out_->commit(noClobber, &placed, error)) return false;
        *result = placed == OutputFile::Placed::Replaced ? ConvertSink::Result::Replaced
                  : placed == OutputFile::Placed::Kept   ? ConvertSink::Result::Kept
                                                         : ConvertSink::Result::Written;
        return true;
    }

    void drop() {
        // At most one of the two is set. Closing the spool also deletes it, as tmpfile promises.
        out_.reset();
        spool_.reset();
    }

private:
    std::string name_;
    std::unique_ptr<OutputFile> out_;
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> spool_{nullptr, closeFile};
};

// The resolution as stored, in pixels per inch; false when the page has
// none or its unit is "none" (then `x` and `y` hold only the aspect).
bool resolutionOf(const refhost::DeliveredPage &page, double *x, double *y, bool *perInch) {
    if (!page.hasFacts) return false;
    const SrcPageFacts &f = page.facts;
    // A zero in either half of a fraction counts as no resolution, which also keeps the divisions
    // below from dividing by zero.
    if (f.xResolution[0] == 0 || f.xResolution[1] == 0 || f.yResolution[0] == 0 || f.yResolution[1] == 0) return false;
    *x = double(f.xResolution[0]) / f.xResolution[1];
    *y = double(f.yResolution[0]) / f.yResolution[1];
    *perInch = f.resolutionUnit == 2 || f.resolutionUnit == 3;
    // Unit 3 counts pixels per centimetre: 100 of them become 254 per inch. Unit 2 is per inch
    // already.
    if (f.resolutionUnit == 3) {
        *x *= 2.54;
        *y *= 2.54;
    }
    return std::isfinite(*x) && std::isfinite(*y);
}

// --square: how many times each row is written.
int32_t rowRepeat(const refhost::DeliveredPage &page, bool square) {
    // The width stays as it is and rows are repeated to make up for a coarser vertical resolution:
    // 204 by 98 gives 2.08, so each row is written twice, while 204 by 196 gives 1.04 and stays at
    // one. Ratios that round to less than 2 or more than 16 leave the rows alone.
    double x = 0, y = 0;
    bool perInch = false;
    if (!square || !resolutionOf(page, &x, &y, &perInch) || y <= 0) return 1;
    const double ratio = std::round(x / y);
    return ratio >= 2 && ratio <= 16 ? int32_t(ratio) : 1;
}

// pHYs: per metre for inches and centimetres, an aspect ratio alone for
// resolution unit "none"; the rows' repeat multiplies the vertical one.
void setResolution(const refhost::DeliveredPage &page, ImageLayout &layout) {
    double x = 0, y = 0;
    bool perInch = false;
    if (!resolutionOf(page, &x, &y, &perInch)) return;
    // With a repeat of 2, 98 rows per inch become 196 in the file, so the printed height is
    // unchanged.
    y *= layout.repeat;
    // 300 per inch becomes 300 * 100 / 2.54, stored as 11811 per metre. An aspect of 1 by 2 takes
    // the other branch and becomes 1000 by 2000.
    if (perInch) {
        x *= 100 / 2.54;
        y *= 100 / 2.54;
        layout.perMetre = true;
    } else {
        const double scale = 1000 / std::min(x, y); // an aspect ratio in whole numbers
        x *= scale;
        y *= scale;
    }
    // 0.5 is the smallest value that rounds to 1, and the upper bound keeps the rounded number
    // within 31 bits. Written as a negated test, it turns away NaN as well.
    if (!(x >= 0.5 && y >= 0.5 && x < 2147483647.0 && y < 2147483647.0)) return;
    layout.hasResolution = true;
    layout.xPixels = uint32_t(std::lround(x));
    layout.yPixels = uint32_t(std::lround(y));
}

// A PDF page's pixels per inch: as stored, the aspect alone at 72 on the
// finer side for unit "none", 72 by 72 without a resolution.
void pdfResolution(const refhost::DeliveredPage &page, PdfPage &p) {
    // On an early return `p` keeps the resolution it was constructed with. For a bare aspect the
    // smaller number becomes 72, so 1 by 2 gives 72 by 144.
    double x = 0, y = 0;
    bool perInch = false;
    if (!resolutionOf(page, &x, &y, &perInch) || !(x > 0 && y > 0)) return;
    if (!perInch) {
        const double scale = 72 / std::min(x, y);
        x *= scale;
        y *= scale;
    }
    p.xDpi = x;
    p.yDpi = y;
}

} // namespace

struct ConvertSink::State {
    // Both are references, so the job and the options must outlive the sink.
    const Job &job;
    const Options &options;
    Destination destination;
    std::unique_ptr<ImageWriter> image;
    std::unique_ptr<PdfWriter> pdf;
    // pageOpen is set once begin has succeeded completely, and end does nothing without it.
    // holding means that this page's rows go to `held` first.
    bool pageOpen = false, holding = false;
    HeldRows held;
    std::string documentError; // a whole-document PDF that can no longer be written

    State(const Job &j, const Options &o, MemoryBudget::Account &budget) : job(j), options(o), held(budget) {}

    // While a page is open, exactly one of the two writers exists: pdf for the PDF format, image
    // for the others.
    bool forward(const uint8_t *bytes, std::string *error) {
        return pdf ? pdf->row(bytes, error) : image->row(bytes, error);
    }

    // The writer of one page's own file; "" or why the page's form does not fit.
    std::string imageWriterFor(const PixelForm &form, const std::string &name) {
        Netpbm netpbm = Netpbm::Ppm;
        // PNG and PNM adapt to whatever form the page has and return at once. The three fixed
        // netpbm kinds go on to the mismatch check, and PDF gets its writer in startPage.
        switch (job.format) {
        case Format::Png: image = std::make_unique<PngWriter>(); return "";
        case Format::Pnm: image = std::make_unique<NetpbmWriter>(netpbmFor(form)); return "";
        case Format::Pbm: netpbm = Netpbm::Pbm; break;
        case Format::Pgm: netpbm = Netpbm::Pgm; break;
        case Format::Ppm: netpbm = Netpbm::Ppm; break;
        case Format::Pdf: return "";
        }
        // Checked before any file is opened, so a page that does not fit leaves nothing behind.
        const std::string mismatch = netpbmMismatch(netpbm, form, name);
        if (!mismatch.empty()) return mismatch;
        image = std::make_unique<NetpbmWriter>(netpbm);
        return "";
    }

    ImageLayout imageLayout(const refhost::DeliveredPage &page, const PixelForm &form) const {
        ImageLayout l;
        l.width = page.width;
        l.form = form;
        // Must be set before setResolution, which multiplies by it.
        l.repeat = rowRepeat(page, options.square);
        // Multiplied in 64 bits and capped: 200,000,000 rows repeated 16 times would overflow an
        // int32_t.
        l.height = int32_t(std::min<int64_t>(int64_t(page.height) * l.repeat, INT32_MAX));
        l.pngLevel = options.pngLevel;
        setResolution(page, l);
        return l;
    }

    // Rows are not repeated for a PDF, since the page carries a separate resolution for each axis.
    // A negative pngLevel leaves the default level of PdfPage in place.
    PdfPage pdfPage(const refhost::DeliveredPage &page, const PixelForm &form) const {
        PdfPage p;
        p.width = page.width;
        p.height = page.height;
        p.form = form;
        if (options.pngLevel >= 0) p.level = options.pngLevel;
        pdfResolution(page, p);
        return p;
    }

    // The page's file (or the document's, at its first page) opened and its
    // writer begun.
    bool startPage(const std::string &name, const refhost::DeliveredPage &d, const PixelForm &form, std::string *error) {
        // The destination has to be open before its stream can be handed to the writer, hence the
        // order around &&.
        if (job.format != Format::Pdf)
            return destination.open(name, error) && image->begin(destination.stream(), imageLayout(d, form), error);
        // In a whole document this runs for the first page alone; later pages find pdf set and are
        // added to the same file.
        if (!pdf) {
            pdf = std::make_unique<PdfWriter>();
            if (!destination.open(name, error) || !pdf->begin(destination.stream(), error)) return false;
        }
        return pdf->beginPage(pdfPage(d, form), error);
    }

    void reset() {
        image.reset();
        // The shared PDF has to survive from page to page.
        if (!job.wholeDocument) pdf.reset();
        pageOpen = holding = false;
    }
};

ConvertSink::ConvertSink(const Job &job, const Options &options, MemoryBudget::Account &budget)
    : state_(new State(job, options, budget)) {}
// Defined here because destroying the unique_ptr needs the complete State.
ConvertSink::~ConvertSink() = default;

int ConvertSink::documentPages() const { return state_->pdf ? state_->pdf->pages() : 0; }

bool ConvertSink::begin(const PageOutcome &page, std::string *why) {
    State &s = *state_;
    // Cleared first, so that a refused page does not show the result of the one before.
    result_ = Result::None;
    auto it = s.job.names.find(page.page);
    if (it == s.job.names.end()) return *why = "no output name was planned for it", false;
    name_ = it->second;
    const refhost::DeliveredPage &d = page.image;
    *why = imageRefusal(d.width, d.height, d.bitsPerPixel);
    if (!why->empty()) return false;
    if (!s.documentError.empty()) return *why = "cannot write " + name_ + ": " + s.documentError, false;
    const PixelForm form = PixelForm::of(d.bitsPerPixel, d.width, d.palette, d.imageType == SRC_IMAGE_PALETTE);
    std::string error;
    if (s.job.format != Format::Pdf) {
        *why = s.imageWriterFor(form, name_);
        if (!why->empty()) return s.reset(), false;
    }
    const size_t rowBytes = d.bitsPerPixel == 24 ? 3 * size_t(d.width) : form.rowBytes();
    // The writers take rows without an index, from the top down, so a bottom-up page has to be
    // collected first.
    s.holding = d.topDown == 0;
    if (s.startPage(name_, d, form, &error) && (!s.holding || s.held.begin(rowBytes, d.height, &error)))
        return s.pageOpen = true;
    *why = "cannot write " + name_ + ": " + error;
    // The shared file stays open until finishDocument drops it. Failing to hold the rows ends the
    // document too, because the page has already been begun in the PDF.
    if (s.job.wholeDocument) s.documentError = error;
    else s.destination.drop();
    s.reset();
    return false;
}

bool ConvertSink::row(int32_t index, const uint8_t *bytes, std::string *why) {
    State &s = *state_;
    std::string error;
    // The index matters just for held rows; otherwise the rows must come in order. After a failure
    // the caller still has to call end, which cleans up.
    if (s.holding ? s.held.put(index, bytes, &error) : s.forward(bytes, &error)) return true;
    *why = "cannot write " + name_ + ": " + error;
    if (s.job.wholeDocument) s.documentError = error;
    return false;
}

void ConvertSink::end(PageOutcome &page) {
    State &s = *state_;
    if (!s.pageOpen) return void(result_ = Result::None);
    std::string error;
    // The rows of a failed page are not replayed, as its output is thrown away anyway.
    bool ok = page.failed() || !s.holding ||
              s.held.replay([&](const uint8_t *row, std::string *e) { return s.forward(row, e); }, &error);
    s.held.release();
    // A damaged page is still kept unless strict is set.
    const bool keep = ok && !page.failed() && !(page.damaged() && s.options.strict);
    // endPage stands before `&& ok` so that it runs even after a failed replay and the PDF writer
    // is told not to keep the page.
    if (s.job.format == Format::Pdf) ok = s.pdf->endPage(keep, &error) && ok;
    // The file is finished first and placed second, so an incomplete one does not get the final
    // name.
    if (ok && keep && !s.job.wholeDocument) ok = (s.pdf ? s.pdf->finish(&error) : s.image->finish(&error));
    if (ok && keep && !s.job.wholeDocument) ok = s.destination.place(s.options.noClobber, &result_, &error);
    if (!ok) {
        page.failure.message = "cannot write " + name_ + ": " + error;
        if (s.job.wholeDocument) s.documentError = error;
    } else if (!keep && !page.failed()) {
        result_ = Result::Withheld;
    } else if (keep && s.job.wholeDocument) {
        result_ = Result::Added;
    }
    const bool whole = s.job.wholeDocument;
    s.reset();
    if (!whole) s.destination.drop();
}

ConvertSink::Result ConvertSink::finishDocument(std::string *error) {
    State &s = *state_;
    result_ = Result::None;
    // No PDF exists when no page got as far as startPage; `error` is then left untouched.
    if (!s.job.wholeDocument || !s.pdf) return Result::None;
    name_ = s.job.documentName;
    bool ok = s.documentError.empty();
    if (!ok) *error = s.documentError;
    else if (s.pdf->pages() == 0) ok = false, *error = "no page could be written: no PDF written";
    else ok = s.pdf->finish(error) && s.destination.place(s.options.noClobber, &result_, error);
    // The PdfWriter itself stays, so documentPages can still be asked afterwards.
    s.destination.drop();
    if (!ok) result_ = Result::None;
    return result_;
}

} // namespace cli
