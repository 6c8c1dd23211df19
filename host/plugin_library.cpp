/*
 * Loads the plug-in at run time and looks up its three functions by name. The platform differences
 * stay in openLibrary and findSymbol, one pair for Windows and one for dlopen systems; bind and
 * loadPlugin build on them alike. The first step that fails writes its reason to `error` and ends
 * the load.
 */
#include "plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace refhost {
namespace {

#if defined(_WIN32)
using Handle = HMODULE;

Handle openLibrary(const std::string &path, std::string *error) {
    Handle library = LoadLibraryA(path.c_str());
    if (!library) *error = "LoadLibrary(" + path + ") failed, error " + std::to_string(GetLastError());
    return library;
}

void *findSymbol(Handle library, const char *name) { return reinterpret_cast<void *>(GetProcAddress(library, name)); }
#else
using Handle = void *;

Handle openLibrary(const std::string &path, std::string *error) {
    // "plugin.so" becomes "./plugin.so", while "lib/plugin.so" stays as it is: dlopen searches for
    // names without a slash.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    Handle library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Fetched once and kept, because dlerror clears its message when called.
        const char *why = dlerror();
        *error = why ? why : "dlopen(" + path + ") failed";
    }
    return library;
}

void *findSymbol(Handle library, const char *name) { return dlsym(library, name); }
#endif

template <typename Fn> bool bind(Handle library, const char *name, Fn *fn, std::string *error) {
    void *symbol = findSymbol(library, name);
    if (!symbol) {
        *error = std::string("the plug-in does not export ") + name;
        return false;
    }
    *fn = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

bool loadPlugin(const std::string &path, PluginApi *api, std::string *error) {
    Handle library = openLibrary(path, error);
    if (!library) return false;
    // Filled apart, so that the caller's `api` changes only when all three names were found.
    PluginApi found;
    if (!bind(library, "startSrcTIF", &found.start, error) || !bind(library, "getTIFobject", &found.getObject, error) ||
        !bind(library, "shutDownTIFsrc", &found.shutDown, error))
        return false;
    *api = found;
    return true;
}

} // namespace refhost
