// Loads the plug-in as a conversion host does: the shared library or DLL by
// path, then its three exported functions by name.
#pragma once

#include <string>

#include "reference_host.h"

namespace digest {

// True when the library loaded and exports all three functions; otherwise
// `error` says what failed.  The library stays loaded until the process ends.
bool loadPlugin(const std::string &path, refhost::PluginApi *api, std::string *error);

} // namespace digest
