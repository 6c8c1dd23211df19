/*
 * Builds a library path from the running executable's own location, and opens a library and looks
 * up its three entry points with dlopen and dlsym.
 */
#include "plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace cli {

std::string defaultPluginPath() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = ".";
    if (n > 0) {
        // readlink writes no terminating zero, so the string is built from the returned length.
        const std::string exe(self, size_t(n));
        const size_t slash = exe.rfind('/');
        if (slash != std::string::npos) dir = exe.substr(0, slash);
    }
    return dir + "/libtifsrc.so";
}

bool loadPlugin(const std::string &path, refhost::PluginApi *api, std::string *error) {
    // A bare name would send dlopen through the library search path.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails this call
    // and not a later one in mid-run.
    void *library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        *error = "cannot load the plug-in " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    // Filled locally first: the caller's api changes only when all three functions were found.
    refhost::PluginApi found;
    found.start = reinterpret_cast<SrcStartFn>(dlsym(library, "startSrcTIF"));
    found.getObject = reinterpret_cast<SrcGetObjectFn>(dlsym(library, "getTIFobject"));
    found.shutDown = reinterpret_cast<SrcShutDownFn>(dlsym(library, "shutDownTIFsrc"));
    if (!found.start || !found.getObject || !found.shutDown) {
        *error = "the plug-in " + path + " does not export startSrcTIF, getTIFobject and shutDownTIFsrc";
        return false;
    }
    *api = found;
    return true;
}

} // namespace cli
