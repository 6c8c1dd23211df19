/*
 * Chooses the netpbm format that suits a page and writes the page to a stream the caller opened.
 * begin keeps the stream and layout, writes the header and sizes one row buffer; row converts into
 * that buffer and writes it out; finish flushes. begin has to succeed first, since the others use
 * what it stored. The stream is never closed here.
 */
#include "netpbm_writer.h"

#include <cerrno>
#include <cstring>

namespace cli {

Netpbm netpbmFor(const PixelForm &form) {
    if (form.kind == PixelKind::Bilevel) return Netpbm::Pbm;
    return form.grey() ? Netpbm::Pgm : Netpbm::Ppm;
}

bool netpbmHolds(Netpbm format, const PixelForm &form) {
    switch (format) {
    case Netpbm::Pbm: return form.kind == PixelKind::Bilevel;
    case Netpbm::Pgm: return form.grey();
    case Netpbm::Ppm: return true;
    }
    return false;
}

const char *netpbmExtension(Netpbm format) {
    return format == Netpbm::Pbm ? "pbm" : format == Netpbm::Pgm ? "pgm" : "ppm";
}

namespace {

std::string withExtension(const std::string &name, const char *extension) {
    const size_t slash = name.rfind('/'), dot = name.rfind('.');
    // A dot counts as an extension only after the last slash: "x.pbm" gives the stem "x", while
    // "scans.v2/page" is kept whole.
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(0, dot) : name;
    return stem + "." + extension;
}

const char *kindText(const PixelForm &f) {
    switch (f.kind) {
    case PixelKind::Bilevel: return "bilevel";
    case PixelKind::Grey:
    case PixelKind::GreyMap: return "grey";
    case PixelKind::Palette: return "palette (colour)";
    case PixelKind::Rgb: return "RGB";
    }
    return "";
}

} // namespace

std::string netpbmMismatch(Netpbm format, const PixelForm &form, const std::string &name) {
    if (netpbmHolds(format, form)) return "";
    return std::string("the page is ") + kindText(form) + ", which a " + netpbmExtension(format) +
           " file cannot hold: did you mean -o " + withExtension(name, netpbmExtension(netpbmFor(form))) +
           " (or --format pnm)?";
}

bool NetpbmWriter::put(const uint8_t *bytes, size_t n, std::string *error) {
    if (std::fwrite(bytes, 1, n, out_) == n) return true;
    *error = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool NetpbmWriter::begin(std::FILE *out, const ImageLayout &layout, std::string *error) {
    out_ = out;
    layout_ = layout;
    // Checked before the first byte is written, so a refused page leaves the stream untouched.
    if (!netpbmHolds(format_, layout.form)) {
        *error = std::string("a ") + netpbmExtension(format_) + " file cannot hold this page";
        return false;
    }
    const char *magic = format_ == Netpbm::Pbm ? "P4" : format_ == Netpbm::Pgm ? "P5" : "P6";
    // PBM has no maxval line; a grey page of 640 by 480 starts "P5", "640 480", "255".
    const std::string header = std::string(magic) + "\n" + std::to_string(layout.width) + " " +
                               std::to_string(layout.height) + "\n" + (format_ == Netpbm::Pbm ? "" : "255\n");
    const size_t width = size_t(layout.width);
    // Holds one output row: packed bits for PBM, one byte a pixel for PGM, three for PPM, so a
    // width of 100 takes 100 or 300 bytes.
    converted_.assign(format_ == Netpbm::Pbm ? layout.form.rowBytes() : format_ == Netpbm::Pgm ? width : 3 * width, 0);
    return put(reinterpret_cast<const uint8_t *>(header.data()), header.size(), error);
}

bool NetpbmWriter::row(const uint8_t *bytes, std::string *error) {
    const PixelForm &f = layout_.form;
    if (format_ == Netpbm::Pbm) f.toBlackOne(bytes, converted_.data());
    else if (format_ == Netpbm::Pgm) f.toGrey8(bytes, converted_.data());
    else f.toRgb(bytes, converted_.data());
    // The row is converted once and the same bytes are written repeat times; the first failed
    // write stops it.
    for (int32_t i = 0; i < layout_.repeat; ++i)
        if (!put(converted_.data(), converted_.size(), error)) return false;
    return true;
}

bool NetpbmWriter::finish(std::string *error) {
    // Buffered bytes may reach the disk only now, so a full disk can first show up here.
    if (std::fflush(out_) == 0) return true;
    *error = std::strerror(errno);
    return false;
}

} // namespace cli
