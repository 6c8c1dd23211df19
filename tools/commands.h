// The commands of the command-line host.
#pragma once

#include <string>
#include <vector>

#include "reference_host.h"

namespace cli {

// Exit statuses.
inline constexpr int kAllDone = 0;
inline constexpr int kSomethingFailed = 1;
inline constexpr int kUsageError = 2;

struct Options {
    std::vector<std::string> files;
    bool json = false;       // info
    std::string pattern;     // convert: "" for the default beside each input
    bool byteAlign = false;  // ask for byte-aligned 1-bit pages
    int jobs = 0;            // convert: files at once; 0 = the number of cores
};

int runInfo(const refhost::PluginApi &api, const Options &options);
int runConvert(const refhost::PluginApi &api, const Options &options);

// Names of the codes the plug-in reports.
const char *imageTypeName(int32_t type);
const char *docClassName(int32_t docClass);
const char *srcKindName(int32_t kind);

} // namespace cli
