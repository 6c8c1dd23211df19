/*
 * Builds a PDF front to back on a stream the caller owns: begin() writes the header, every page
 * then runs through beginPage(), row() for each of its rows and endPage(), and finish() adds the
 * catalog, page tree, cross-reference table and trailer. Rows are compressed into a temporary
 * spool, by the Group 4 encoder for bilevel pages and by zlib for the others, because the image
 * dictionary ahead of the data must state its length. endPage() copies the spool into the output
 * or drops it. State::offsets, filled by object(), both hands out object numbers and supplies the
 * cross-reference table.
 */
#include "pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ccitt_encoder.h"

namespace cli {

namespace {

// Deleter of the spool: closing a stream from tmpfile() also removes its file.
void closeFile(std::FILE *f) {
    if (f != nullptr) std::fclose(f);
}

// A size in points to four decimals, a little below the exact value: a
// reader that renders the page at the image's own resolution rounds the
// page's pixels up, and must make no column or row more than the image has.
std::string number(double v) {
    char text[32];
    // The 1e-6 comes off before the floor, so an exact size drops one step too: 612 becomes
    // 611.9999. max() keeps 0 from turning into -0.0001.
    std::snprintf(text, sizeof text, "%.4f", std::max(0.0, std::floor(v * 10000 - 1e-6) / 10000));
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The zeros are stripped no further than the decimal point, so those of the whole part
    // survive: "0.0000" ends as "0" and "610.0000" would end as "610".
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string hexOf(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// beginPage() decides by this which compressor to set up; row() and endPage() then go by whether
// g4 is set.
bool isFlate(const PixelForm &f) { return f.kind != PixelKind::Bilevel; }
// The PNG Sub predictor pays on whole-byte samples only.
bool predicted(const PixelForm &f) { return f.bits >= 8; }
// The 1 also comes back for packed depths, but the callers use the result only where predicted()
// holds, at 8 and 24 bits.
int bytesPerPixel(const PixelForm &f) { return f.bits == 24 ? 3 : 1; }

// The image dictionary's entries but /Length.
std::string imageEntries(const PdfPage &p) {
    const PixelForm &f = p.form;
    std::string d = "/Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
                    std::to_string(p.height);
    switch (f.kind) {
    case PixelKind::Bilevel:
        // With /BlackIs1 false the decoder delivers black as 0, which is black in DeviceGray. An
        // inverted page needs no entry of its own, since toRuns() has already settled which bit is
        // black.
        return d + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
               std::to_string(p.width) + " /Rows " + std::to_string(p.height) + " /BlackIs1 false >>";
    case PixelKind::Grey: d += " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(f.bits); break;
    case PixelKind::Rgb: d += " /ColorSpace /DeviceRGB /BitsPerComponent 8"; break;
    case PixelKind::GreyMap:
    case PixelKind::Palette:
        // Indexed takes the highest index, not the number of colours: 15 at 4 bits, 255 at 8.
        // PixelForm::of() has sized the palette to exactly that many colours, so the hex string
        // fits.
        d += " /ColorSpace [/Indexed /DeviceRGB " + std::to_string((1 << f.bits) - 1) + " <" + hexOf(f.palette) +
             ">] /BitsPerComponent " + std::to_string(f.bits);
        break;
    }
    d += " /Filter /FlateDecode";
    // Predictor 15 tells the reader that each row starts with a tag byte naming its PNG filter. It
    // must be declared under the same condition by which row() writes those tags.
    if (predicted(f))
        d += " /DecodeParms << /Predictor 15 /Colors " + std::to_string(bytesPerPixel(f)) +
             " /BitsPerComponent 8 /Columns " + std::to_string(p.width) + " >>";
    return d;
}

// The PNG filter `filter` (1 Sub, 2 Up, 4 Paeth) of a row of n bytes, `step`
// bytes a pixel, below `above`: its tag byte and n bytes into out; returns
// the sum of the differences taken as signed, by which libpng chooses.
uint64_t filterRow(int filter, const uint8_t *row, const uint8_t *above, size_t n, size_t step, uint8_t *out) {
    out[0] = uint8_t(filter);
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // a is the same sample one pixel to the left, b the one above, c the one above left. Left
        // of the first pixel both a and c count as 0, as the PNG rules ask.
        const int a = i >= step ? row[i - step] : 0, b = above[i], c = i >= step ? above[i - step] : 0;
        int predicted = filter == 1 ? a : b;
        if (filter == 4) {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // The order of the tie-breaks (left, above, above left) is part of the PNG format, and
            // the reader repeats it. With a = 100, b = 110, c = 100, p is 110, the distances are
            // 10, 0 and 10, and b is taken.
            predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        // The difference wraps modulo 256 and the reader's addition wraps back: 3 - 250 is stored
        // as 9, and 250 + 9 gives 3 again.
        const uint8_t d = uint8_t(row[i] - predicted);
        out[1 + i] = d;
        // A byte of 128 or more stands for a small negative difference, so 250 adds 6 to the sum.
        sum += d < 128 ? d : 256 - d;
    }
    return sum;
}

} // namespace

struct PdfWriter::State {
    std::FILE *out = nullptr;
    std::unique_ptr<std::FILE, void (*)(std::FILE *)> spool{nullptr, closeFile};
    // Slot 0 is the head of the free list in the table. 1 and 2 are reserved from the start so
    // that pages can name "2 0 R" as their parent before the tree is written; page objects
    // therefore begin at 3.
    std::vector<long long> offsets{0, 0, 0}; // by object number; 1 catalog, 2 the page tree
    std::vector<int> kids;                   // page objects
    PdfPage page;
    // True while z holds zlib's memory, so that ~State() and beginPage() can release a stream that
    // endPage() did not close.
    bool deflating = false;
    z_stream z{};
    std::unique_ptr<refhost::ccitt::G4Encoder> g4;
    // Only the size of rowIn is read: it is the byte count row() passes on for unfiltered rows.
    // coded is zlib's output buffer, or the Group 4 bytes of the latest row.
    std::vector<uint8_t> rowIn, coded, runs, flipped;
    std::vector<uint8_t> previous; // the row above, for the predictor
    std::vector<uint8_t> candidates[5]; // a row under each filter, by its tag
    // Bytes written to the spool for this page, which become the image stream's /Length.
    long long spooled = 0;
    std::string failure;

    ~State() {
        if (deflating) deflateEnd(&z);
    }

    bool fail(std::string *error, const std::string &text) {
        *error = text;
        return false;
    }
    // EIO stands in when the failed call left errno at 0, so that the text still names an error.
    bool fileError(std::string *error) { return fail(error, std::strerror(errno != 0 ? errno : EIO)); }

    bool spoolBytes(const uint8_t *bytes, size_t n, std::string *error) {
        // Common for Flate pages: zlib holds rows back and often has no output for a call.
        if (n == 0) return true;
        if (std::fwrite(bytes, 1, n, spool.get()) != n) return fileError(error);
        spooled += (long long)n;
        return true;
    }

    bool deflateSome(const uint8_t *bytes, size_t n, int flush, std::string *error) {
        z.next_in = const_cast<uint8_t *>(bytes);
        z.avail_in = uInt(n);
        // A full output buffer may mean that zlib has more to deliver, so the loop goes on until
        // some room is left; by then the input is used up as well.
        do {
            z.next_out = coded.data();
            z.avail_out = uInt(coded.size());
            const int r = deflate(&z, flush);
            // Z_BUF_ERROR is let through on purpose: it comes when the last turn filled the buffer
            // exactly and nothing remains to be done, and it does no harm to the stream.
            if (r == Z_STREAM_ERROR) return fail(error, "zlib could not compress the page");
            if (!spoolBytes(coded.data(), coded.size() - z.avail_out, error)) return false;
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
        return true;
    }

    bool put(const std::string &text, std::string *error) {
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return fileError(error);
        return true;
    }

    // Object `n` begins here.
    bool object(size_t n, std::string *error) {
        if (offsets.size() <= n) offsets.resize(n + 1, 0);
        // The cross-reference table counts bytes from the start of the file, so these positions
        // hold only if `out` stood at byte 0 when begin() ran.
        const off_t at = ftello(out);
        if (at < 0) return fileError(error);
        offsets[n] = (long long)at;
        return put(std::to_string(n) + " 0 obj\n", error);
    }

    bool copySpool(std::string *error) {
        // A stream that was written must be flushed or repositioned before it is read; the seek
        // also brings the copy back to the page's first byte.
        if (std::fflush(spool.get()) != 0 || std::fseek(spool.get(), 0, SEEK_SET) != 0) return fileError(error);
        std::vector<uint8_t> chunk(size_t(1) << 16);
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), spool.get())) > 0)
            if (std::fwrite(chunk.data(), 1, n, out) != n) return fileError(error);
        // fread() returns 0 both at the end and on an error; without this test a damaged spool
        // would pass as a short image.
        if (std::ferror(spool.get())) return fail(error, "cannot read back the page's image");
        return true;
    }

    bool placePage(std::string *error) {
        // Three consecutive numbers a page: 3, 4 and 5 for the first one placed, 6, 7 and 8 for
        // the second. object() extends the offsets as each is written.
        const size_t image = offsets.size(), contents = image + 1, pageObject = image + 2;
        // Pixels to points, 72 to the inch: 1700 pixels at 200 dpi are 612 points. Both
        // resolutions must be above 0.
        const double w = page.width * 72.0 / page.xDpi, h = page.height * 72.0 / page.yDpi;
        if (!object(image, error) ||
            !put("<< " + imageEntries(page) + " /Length " + std::to_string(spooled) + " >>\nstream\n", error) ||
            !copySpool(error) || !put("\nendstream\nendobj\n", error))
            return false;
        // PDF paints an image into a unit square, which this matrix scales to the whole page.
        const std::string draw = "q " + number(w) + " 0 0 " + number(h) + " 0 0 cm /Im0 Do Q\n";
        if (!object(contents, error) ||
            !put("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "endstream\nendobj\n", error))
            return false;
        if (!object(pageObject, error) ||
            !put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(w) + " " + number(h) +
                     "] /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
                     std::to_string(contents) + " 0 R >>\nendobj\n",
                 error))
            return false;
        // Done last, so a page that failed while being written does not enter the page tree or the
        // count of pages().
        kids.push_back(int(pageObject));
        return true;
    }
};

PdfWriter::PdfWriter() : state_(new State) {}
PdfWriter::~PdfWriter() = default;

int PdfWriter::pages() const { return int(state_->kids.size()); }

bool PdfWriter::begin(std::FILE *out, std::string *error) {
    state_->out = out;
    // The second line is a PDF comment made of bytes above 127, the customary sign that the file
    // is binary.
    return state_->put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", error);
}

bool PdfWriter::beginPage(const PdfPage &page, std::string *error) {
    State &s = *state_;
    s.page = page;
    s.spooled = 0;
    s.spool.reset(std::tmpfile());
    if (!s.spool) return s.fileError(error);
    const PixelForm &f = page.form;
    s.coded.assign(size_t(1) << 16, 0);
    if (!isFlate(f)) {
        s.g4 = std::make_unique<refhost::ccitt::G4Encoder>(size_t(page.width));
        s.runs.assign(size_t(page.width), 0);
        s.coded.clear();
        return true;
    }
    if (s.deflating) deflateEnd(&s.z);
    s.z = z_stream{};
    // 15 window bits give the zlib-wrapped stream that FlateDecode expects; 9 is zlib's largest
    // memory level.
    s.deflating = deflateInit2(&s.z, page.level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!s.deflating) return s.fail(error, "zlib could not start");
    const size_t rowBytes = f.bits == 24 ? 3 * size_t(page.width) : f.rowBytes();
    s.rowIn.assign(rowBytes + (predicted(f) ? 1 : 0), 0);
    // The row above the first one counts as zeros, so this must be cleared for each page and not
    // carry over the last row of the page before.
    s.previous.assign(rowBytes, 0);
    s.flipped.assign(rowBytes, 0);
    for (auto &c : s.candidates) c.assign(predicted(f) ? rowBytes + 1 : 0, 0);
    return true;
}

bool PdfWriter::row(const uint8_t *bytes, std::string *error) {
    State &s = *state_;
    const PixelForm &f = s.page.form;
    if (s.g4) {
        // What takeWhole() does not hand over here is fetched by take() in endPage(), after
        // finish().
        f.toRuns(bytes, s.runs.data());
        s.g4->row(s.runs);
        s.coded.clear();
        s.g4->takeWhole(s.coded);
        return s.spoolBytes(s.coded.data(), s.coded.size(), error);
    }
    // The dictionary calls a ramp plain DeviceGray, so min-is-white values must be flipped in the
    // data. GreyMap and Palette pages keep their values, since their Indexed palette gives the
    // colours.
    if (f.kind == PixelKind::Grey && f.inverted) {
        f.toBlackZero(bytes, s.flipped.data());
        bytes = s.flipped.data();
    }
    if (!predicted(f)) return s.deflateSome(bytes, s.rowIn.size(), Z_NO_FLUSH, error);
    // PNG predictor rows: a tag byte, then the row filtered by Sub, Up or
    // Paeth, whichever leaves the smallest sum of differences (libpng's
    // choice, which Flate compresses best on photographs and scans).
    const size_t n = s.previous.size(), step = size_t(bytesPerPixel(f));
    uint8_t *best = nullptr;
    uint64_t bestSum = UINT64_MAX;
    for (int filter : {1, 2, 4}) {
        uint8_t *out = s.candidates[size_t(filter)].data();
        const uint64_t sum = filterRow(filter, bytes, s.previous.data(), n, step, out);
        // The strict comparison leaves a tie with the earlier filter, Sub before Up before Paeth.
        if (sum < bestSum) bestSum = sum, best = out;
    }
    // Filters refer to the unfiltered row above, so the row itself is kept, after any flipping.
    // This must follow the loop, in which all three filters still read the old row.
    std::memcpy(s.previous.data(), bytes, n);
    return s.deflateSome(best, n + 1, Z_NO_FLUSH, error);
}

bool PdfWriter::endPage(bool keep, std::string *error) {
    State &s = *state_;
    bool ok = true;
    // The compressor is closed even for a page that will be left out, so that the next beginPage()
    // starts afresh.
    if (s.g4) {
        s.g4->finish();
        const std::vector<uint8_t> tail = s.g4->take();
        ok = s.spoolBytes(tail.data(), tail.size(), error);
        s.g4.reset();
    } else {
        ok = s.deflateSome(nullptr, 0, Z_FINISH, error);
        deflateEnd(&s.z);
        s.deflating = false;
    }
    // Without `keep` nothing reaches the output and no object number is used up.
    if (ok && keep) ok = s.placePage(error);
    s.spool.reset();
    return ok;
}

bool PdfWriter::finish(std::string *error) {
    State &s = *state_;
    if (s.kids.empty()) return s.fail(error, "no page could be written");
    std::string kids;
    for (int k : s.kids) {
        if (!kids.empty()) kids += ' ';
        kids += std::to_string(k);
        kids += " 0 R";
    }
    // The catalog and the tree come last in the file, as the list of pages is complete only now;
    // their numbers were reserved for this.
    if (!s.object(1, error) || !s.put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n", error) || !s.object(2, error) ||
        !s.put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(s.kids.size()) + " >>\nendobj\n", error))
        return false;
    const off_t xref = ftello(s.out);
    if (xref < 0) return s.fileError(error);
    std::string table = "xref\n0 " + std::to_string(s.offsets.size()) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t i = 1; i < s.offsets.size(); ++i) {
        // The format demands entries of exactly 20 bytes, since readers compute their positions:
        // 10 digits, a space, 5 digits, a space, the letter, a space and the newline.
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", s.offsets[i]);
        table += entry;
    }
    // /Size is the highest object number plus one, which is the length of offsets because slot 0
    // is counted.
    table += "trailer\n<< /Size " + std::to_string(s.offsets.size()) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string((long long)xref) + "\n%%EOF\n";
    if (!s.put(table, error)) return false;
    // Buffered bytes may fail to reach the disk only here, so success is not reported before the
    // flush.
    if (std::fflush(s.out) != 0) return s.fileError(error);
    return true;
}

} // namespace cli
