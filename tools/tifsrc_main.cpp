// tifsrc: a command-line host for the tifsrc plug-in.  It loads the plug-in
// library at run time and drives it as a conversion host does.
#include <cstdio>
#include <exception>
#include <new>

#include "commands.h"
#include "options.h"
#include "output_file.h"
#include "plugin_search.h"

#ifndef TIFSRC_VERSION_STRING
#define TIFSRC_VERSION_STRING "0.0.0"
#endif

namespace {

int run(int argc, char **argv) {
    cli::installSignalCleanup();
    cli::Options options;
    std::string error;
    switch (cli::parseArguments(argc, argv, &options, &error)) {
    case cli::Parsed::Help: std::fputs(cli::helpText(options.command), stdout); return cli::kAllDone;
    case cli::Parsed::Version: std::printf("tifsrc %s\n", TIFSRC_VERSION_STRING); return cli::kAllDone;
    case cli::Parsed::Usage:
        std::fprintf(stderr, "tifsrc: %s\n(tifsrc --help for usage)\n", error.c_str());
        return cli::kUsageError;
    case cli::Parsed::Run: break;
    }
    refhost::PluginApi api;
    if (!cli::findPlugin(options.plugin, &api, &error)) {
        std::fprintf(stderr, "tifsrc: %s\n", error.c_str());
        return cli::kSomethingFailed;
    }
    return options.command == "convert" ? cli::runConvert(api, options) : cli::runInfo(api, options);
}

} // namespace

int main(int argc, char **argv) {
    // A failure no page could absorb (memory for the run's own bookkeeping)
    // ends the run with a message, never with an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "tifsrc: out of memory\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tifsrc: %s\n", e.what());
    }
    return cli::kSomethingFailed;
}
