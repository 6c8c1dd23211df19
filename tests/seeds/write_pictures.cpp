// Writes the generated pictures of tests/support/sample_pictures.h (those the fault
// sweeps walk) into a directory, one file each: the fuzzer's seed corpus and
// the Windows comparison take them.
//   tifsrc_seed_pictures DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/sample_pictures.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tifsrc_seed_pictures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int written = 0;
    for (const samples::Sample &s : samples::generated()) {
        const std::string path = dir + "/generated-" + s.name + ".tif";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(s.bytes.data()), std::streamsize(s.bytes.size()));
        if (!out.good()) {
            std::fprintf(stderr, "tifsrc_seed_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "tifsrc_seed_pictures: no pictures generated\n");
        return 1;
    }
    std::printf("%d pictures in %s\n", written, dir.c_str());
    return 0;
}
