// Finding and loading the plug-in library at run time.
#pragma once

#include <string>

#include "reference_host.h"

namespace cli {

// libtifsrc.so in the directory of this executable.
std::string defaultPluginPath();

// Loads the library and resolves the three exported functions; on failure
// `error` says what went wrong.  The library stays loaded until exit.
bool loadPlugin(const std::string &path, refhost::PluginApi *api, std::string *error);

} // namespace cli
