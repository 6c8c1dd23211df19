/*
 * Tries a list of candidate paths until one loads as the plug-in. findPlugin sets the order, and
 * tryLoad tests one path and adds its reason for failing to a shared text. That text becomes the
 * error only if no candidate loads, so a success leaves the caller's error untouched.
 */
#include "plugin_search.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin_library.h"

// The library's file names, ':' between them (its SONAME first), and the library folder
// relative to the executable's, as the build and the install lay them out.
#ifndef TIFSRC_PLUGIN_NAMES
#define TIFSRC_PLUGIN_NAMES "libtifsrc.so"
#endif
#ifndef TIFSRC_RELATIVE_LIBDIR
#define TIFSRC_RELATIVE_LIBDIR "../lib"
#endif

namespace cli {

namespace {

std::string executableFolder() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    const std::string exe(self, size_t(n));
    const size_t slash = exe.rfind('/');
    // An executable in the root folder has its only slash at 0, where substr would give an empty
    // folder.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : exe.substr(0, slash);
}

// Splits the list at ':' and drops empty and repeated names, so no path is tried or reported
// twice: "a.so:b.so::a.so" gives a.so and b.so.
std::vector<std::string> libraryNames() {
    std::vector<std::string> names;
    std::string all = TIFSRC_PLUGIN_NAMES;
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find(':', at), all.size());
        const std::string name = all.substr(at, end - at);
        bool known = name.empty();
        for (const std::string &n : names) known = known || n == name;
        if (!known) names.push_back(name);
        at = end + 1;
    }
    return names;
}

// Tries one library; false with the reason appended to `looked`.
bool tryLoad(const std::string &path, refhost::PluginApi *api, std::string *looked) {
    std::string why;
    // A missing file is reported with the plain errno text; the loader's own message is kept for a
    // file that exists but does not load.
    if (access(path.c_str(), F_OK) != 0) why = std::strerror(errno);
    else if (refhost::loadPlugin(path, api, &why)) return true;
    *looked += (looked->empty() ? "" : "; ") + path + " (" + why + ")";
    return false;
}

} // namespace

bool findPlugin(const std::string &explicitPath, refhost::PluginApi *api, std::string *error) {
    std::string looked;
    if (!explicitPath.empty()) {
        if (tryLoad(explicitPath, api, &looked)) return true;
        *error = "cannot load the plug-in " + looked;
        return false;
    }
    const std::string folder = executableFolder();
    for (const std::string &dir : {folder, folder + "/" + TIFSRC_RELATIVE_LIBDIR})
        for (const std::string &name : libraryNames())
            if (tryLoad(dir + "/" + name, api, &looked)) return true;
    const char *fromEnvironment = std::getenv("TIFSRC_PLUGIN");
    // An empty variable counts as unset.
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        if (tryLoad(fromEnvironment, api, &looked)) return true;
    } else {
        looked += "; TIFSRC_PLUGIN is not set";
    }
    *error = "cannot find the plug-in: looked for " + looked + "; name it with --plugin PATH";
    return false;
}

} // namespace cli
