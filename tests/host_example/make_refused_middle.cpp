// Writes a three-page file whose middle page is LogLuv-coded (compression
// 34676, which the plug-in refuses) between two bilevel pages of 8 x 4, the
// last of them stored bottom row first.
//
//   make_refused_middle OUT
#include <cstdio>

#include "tiff_builder.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_refused_middle OUT\n");
        return 2;
    }
    fixture::Tiff tiff('I');
    fixture::PageSpec bilevel;
    bilevel.width = 8;
    bilevel.height = 4;
    bilevel.strips = {{0x81, 0x42, 0x24, 0x18}};
    fixture::addPage(tiff, bilevel);
    fixture::PageSpec logLuv;
    logLuv.width = 8;
    logLuv.height = 4;
    logLuv.bitsPerSample = 16;
    logLuv.samples = 3;
    logLuv.photometric = 32845;
    logLuv.compression = 34676;
    logLuv.strips = {std::vector<uint8_t>(128, 0x40)};
    fixture::addPage(tiff, logLuv);
    bilevel.orientation = 4; // stored bottom row first: its rows come bottom row first
    fixture::addPage(tiff, bilevel);
    const std::vector<uint8_t> bytes = tiff.build();
    std::FILE *f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
