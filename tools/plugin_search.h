// Where the command-line host finds its plug-in.
#pragma once

#include <string>

#include "reference_host.h"

namespace cli {

// With `explicitPath` (--plugin) that library alone.  Otherwise, in turn:
// the library beside this executable, the one in the installed library
// folder relative to it, then the one the environment variable
// TIFSRC_PLUGIN names.  On failure `error` says where it looked and why each
// place failed.
bool findPlugin(const std::string &explicitPath, refhost::PluginApi *api, std::string *error);

} // namespace cli
