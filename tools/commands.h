// The commands of the command-line host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document_run.h"
#include "reference_host.h"

namespace cli {

// Exit statuses.
inline constexpr int kAllDone = 0;
inline constexpr int kSomethingFailed = 1;
inline constexpr int kUsageError = 2;

// Pages of more pixels than this are not decoded unless --max-pixels says more.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 28;

struct Options {
    std::string command;          // info, convert, verify
    std::vector<std::string> files;
    // General.
    std::string plugin;           // --plugin
    bool byteAlign = false;       // --byte-align
    bool quiet = false, verbose = false;
    PageRanges pages;             // --pages; empty: every page
    uint64_t maxPixels = kDefaultMaxPixels; // --max-pixels; 0: no limit
    // info
    bool json = false;
    bool check = false;           // --check (verify always checks)
    bool tags = false;            // --tags: every directory entry of each page
    // convert
    std::string pattern;          // -o: "" for the default beside each input, "-" for standard output
    int jobs = 0;                 // -j: files at once; 0 = the number of cores
    bool noClobber = false;       // -n
    bool strict = false;          // --strict
    std::string format;           // --format: png, pdf, pbm, pgm, ppm, pnm; "" from -o's extension, else png
    int pngLevel = -1;            // --png-level 0-9; -1: the writer's default
    bool square = false;          // --square: rows repeated to square pixels (PNG, netpbm)
    uint64_t memoryBudget = uint64_t(256) << 20; // --memory: bytes every job's held pages and large blocks share
};

int runInfo(const refhost::PluginApi &api, const Options &options);
int runConvert(const refhost::PluginApi &api, const Options &options);

} // namespace cli
