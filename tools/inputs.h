// The files the command-line host reads: looked at before they are opened,
// so that a FIFO, a device or a directory is refused without blocking, and
// known by device and inode, so that the same file named twice is read once
// and is never written over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "reference_host.h"

namespace cli {

struct Input {
    std::string name;           // as given; "-" is standard input
    bool standardInput = false;
    std::string error;          // why it cannot be read, "" when it can
    uint64_t device = 0, inode = 0; // a file's identity (0, 0 for standard input)
    std::shared_ptr<std::FILE> spool; // standard input's bytes, once read
};

// Looks at `name` without opening it: "cannot open: No such file or
// directory", "is a directory", "is a FIFO, not a regular file", ...
Input inspectInput(const std::string &name);
// Reads all of standard input into an unnamed temporary file (the plug-in
// seeks, a pipe does not); false with input.error set when that fails.
bool spoolStandardInput(Input &input);
// A new stream over the input, or null with `error` saying why.
std::unique_ptr<refhost::Stream> openInput(const Input &input, std::string *error);
// The identity of an existing file (symbolic links followed); false when
// there is none.
bool fileIdentity(const std::string &path, uint64_t *device, uint64_t *inode);

} // namespace cli
