// The command line: a command and options in any order (general options
// before or after the command), values as "-o X", "-o=X", "-oX",
// "--output X" or "--output=X", "--" before names that begin with '-', and
// "-" for standard input.
#pragma once

#include <string>

#include "commands.h"

namespace cli {

enum class Parsed { Run, Help, Version, Usage };

// Parses argv; with Parsed::Usage `error` says what is wrong.
Parsed parseArguments(int argc, char **argv, Options *options, std::string *error);
// The general help, or the command's own for "info", "verify", "convert".
const char *helpText(const std::string &command);

} // namespace cli
