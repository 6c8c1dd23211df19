// tifsrc: a command-line host for the tifsrc plug-in.  It loads the plug-in
// library at run time and drives it as a conversion host does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "commands.h"
#include "plugin_library.h"

namespace {

std::string defaultPluginPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        const std::string exe(self, size_t(n));
        dir = exe.substr(0, exe.rfind('/'));
    }
    return dir + "/libtifsrc.so";
}

const char kHelp[] =
    "usage: tifsrc info [--json] [--byte-align] FILE...\n"
    "       tifsrc convert [-o PATTERN] [--byte-align] [-j N] FILE...\n"
    "\n"
    "Reads TIFF and fax-TIFF files through the tifsrc plug-in.\n"
    "\n"
    "  info      page count, document class, source kind, page 1 in pixels and\n"
    "            inches, and every page's width, height, bits per pixel, image\n"
    "            type, row order and palette size\n"
    "  convert   writes every page as a PNG: 1, 4 and 8 bits per pixel as palette\n"
    "            PNGs of that depth with the page's palette, RGB as 8-bit RGB\n"
    "\n"
    "options:\n"
    "  --json          info: one JSON object per file, one a line\n"
    "  -o PATTERN      convert: output names; %d is the page number, %s the input's\n"
    "                  name without its extension, %% a literal '%'; any other text\n"
    "                  is taken as it stands.  PATTERN needs %d, and %s when several\n"
    "                  files are given.  Default: <input>-%d.png beside each input\n"
    "  --byte-align    ask for 1-bit pages rounded up to whole bytes and 8 rows\n"
    "  -j N            convert: N files at once (default: the number of cores)\n"
    "  --plugin PATH   the plug-in library (default: libtifsrc.so beside tifsrc)\n"
    "  -h, --help      this text\n"
    "\n"
    "A page whose rows cannot all be decoded is reported and not written; the\n"
    "other pages and files go on.  No partial PNG is left under a final name.\n"
    "Exit status: 0 everything was done, 1 some file or page failed, 2 usage error.\n";

int usage(const char *why) {
    std::fprintf(stderr, "tifsrc: %s\n(tifsrc --help for usage)\n", why);
    return cli::kUsageError;
}

bool parseJobs(const char *text, int *jobs) {
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 1024) return false;
    *jobs = int(n);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage("no command given");
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kHelp, stdout);
        return cli::kAllDone;
    }
    if (command != "info" && command != "convert") return usage(("unknown command " + command).c_str());
    const bool convert = command == "convert";

    cli::Options options;
    std::string plugin;
    bool onlyFiles = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                usage((std::string(name) + " needs a value").c_str());
                return nullptr;
            }
            return argv[++i];
        };
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return cli::kAllDone;
        } else if (arg == "--byte-align") {
            options.byteAlign = true;
        } else if (arg == "--plugin") {
            const char *v = value("--plugin");
            if (!v) return cli::kUsageError;
            plugin = v;
        } else if (arg == "--json" && !convert) {
            options.json = true;
        } else if ((arg == "-o" || arg == "--output") && convert) {
            const char *v = value("-o");
            if (!v) return cli::kUsageError;
            if (*v == '\0') return usage("the output pattern is empty");
            options.pattern = v;
        } else if ((arg == "-j" || arg == "--jobs") && convert) {
            const char *v = value("-j");
            if (!v) return cli::kUsageError;
            if (!parseJobs(v, &options.jobs)) return usage("-j needs a number from 1 to 1024");
        } else if (convert && arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            if (!parseJobs(arg.c_str() + 2, &options.jobs)) return usage("-j needs a number from 1 to 1024");
        } else {
            return usage(("unknown option " + arg + " for " + command).c_str());
        }
    }
    if (options.files.empty()) return usage("no file given");

    if (plugin.empty()) plugin = defaultPluginPath();
    refhost::PluginApi api;
    std::string error;
    if (!refhost::loadPlugin(plugin, &api, &error)) {
        std::fprintf(stderr, "tifsrc: %s\n", error.c_str());
        return cli::kSomethingFailed;
    }
    return convert ? cli::runConvert(api, options) : cli::runInfo(api, options);
}
