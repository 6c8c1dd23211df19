// Loading the plug-in as a conversion host does: the shared library or DLL by
// path, then its three exported functions by name.  The one loader of the
// command-line host, the digest hosts and anything else that loads the
// library at run time.
#pragma once

#include <string>

#include "reference_host.h"

namespace refhost {

// True when the library loaded and exports all three functions; otherwise
// `error` says what failed (the system's own text).  A path without a
// directory names a file in the current directory on POSIX systems (never
// one found through the library search path); on Windows, LoadLibrary's
// search applies.  The library stays loaded until the process ends.
bool loadPlugin(const std::string &path, PluginApi *api, std::string *error);

} // namespace refhost
