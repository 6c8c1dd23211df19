// Writes the old-style JPEG pages (compression 6) of the benchmark from a
// rendered scan (a binary PPM): a YCbCr 2x2 page the size of a letter page
// scanned at 400 dpi in each form a scanner or an imaging program wrote,
// by the tests' old-style writer (tests/support/old_jpeg_writer.h).
//
//   tifsrc_bench_old_jpeg_pages OUTPUT_DIR SCAN.ppm
#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "old_jpeg_writer.h"

namespace {

// The next number of a PPM header, past white space and comments.
bool ppmNumber(std::istream &in, int &value) {
    while (in && (std::isspace(in.peek()) || in.peek() == '#'))
        if (in.get() == '#') in.ignore(1 << 20, '\n');
    return bool(in >> value);
}

// A binary PPM's pixels; false when it is not one.
bool readPpm(const std::string &path, int &width, int &height, std::vector<uint8_t> &pixels) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    int maximum = 0;
    in.read(magic, 2);
    if (!in || magic[0] != 'P' || magic[1] != '6') return false;
    if (!ppmNumber(in, width) || !ppmNumber(in, height) || !ppmNumber(in, maximum)) return false;
    in.get();
    if (maximum != 255 || width <= 0 || height <= 0) return false;
    pixels.resize(size_t(width) * size_t(height) * 3);
    in.read(reinterpret_cast<char *>(pixels.data()), std::streamsize(pixels.size()));
    return bool(in);
}

// What a colour scanner adds to a rendered page: the paper's tint, a
// little less contrast and the sensor's noise.
void asScanned(std::vector<uint8_t> &pixels) {
    const int tint[3] = {244, 240, 228};
    uint32_t random = 12345;
    for (size_t i = 0; i < pixels.size(); ++i) {
        random = random * 1664525u + 1013904223u;
        const int noise = int(random >> 29); // 0 to 7
        pixels[i] = uint8_t(8 + pixels[i] * (tint[i % 3] - 8) / 255 + noise - 3);
    }
}

struct PageForm {
    const char *name;
    ojpeg::Form form;
    int rowsPerStrip; // 0: the page in one strip
};

// One stream behind 513 (the scanners' form), the scan in strips after a
// header behind 513, every strip a stream of its own (which libtiff
// refuses), and the tables in the entries.
const PageForm kForms[] = {
    {"scan-ycbcr22-ojpeg-interchange", ojpeg::Form::InterchangeStrip, 0},
    {"scan-ycbcr22-ojpeg-header-strips", ojpeg::Form::HeaderStrips, 64},
    {"scan-ycbcr22-ojpeg-strip-streams", ojpeg::Form::StripStreams, 64},
    {"scan-ycbcr22-ojpeg-tables", ojpeg::Form::Tables, 64},
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SCAN.ppm\n", argv[0]);
        return 2;
    }
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!readPpm(argv[2], width, height, pixels)) {
        std::fprintf(stderr, "%s: %s is not a binary PPM\n", argv[0], argv[2]);
        return 1;
    }
    asScanned(pixels);
    for (const PageForm &f : kForms) {
        ojpeg::Options o;
        o.form = f.form;
        o.width = width;
        o.height = height;
        o.rowsPerStrip = f.rowsPerStrip ? f.rowsPerStrip : height;
        o.quality = 80;
        o.pixels = &pixels;
        const ojpeg::Fixture page = ojpeg::make(o);
        const std::string path = std::string(argv[1]) + "/" + f.name + ".tif";
        if (page.file.empty() || !ojpeg::writeFile(page, path)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
