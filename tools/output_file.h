// A file written under no name of its own until it is complete: an unnamed
// temporary file in the destination's folder (O_TMPFILE) linked into place,
// or, where the system offers none, a short temporary name in that folder
// that SIGINT and SIGTERM remove.  A final name never shows a partial file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace cli {

// SIGINT and SIGTERM remove the temporary names in use, then end the
// process as the signal would; SIGPIPE (the reader of the output closed its
// pipe) removes them too, says so in one line and ends the run with exit
// status 1; SIGXFSZ is ignored, so that a write past the file-size limit
// fails as an error of that page.
void installSignalCleanup();

class OutputFile {
public:
    enum class Placed { Written, Replaced, Kept };

    // A new file that becomes `finalName` once committed; null with `error`
    // saying why it cannot be made.
    static std::unique_ptr<OutputFile> create(const std::string &finalName, std::string *error);
    ~OutputFile(); // discards the file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    std::FILE *stream() { return file_; }
    // Flushes and puts the file under its final name.  With noClobber an
    // existing file of that name is kept (Placed::Kept) and this one
    // discarded; otherwise it is replaced in one step.
    bool commit(bool noClobber, Placed *placed, std::string *error);

private:
    OutputFile() = default;
    bool linkUnnamed(const std::string &to, std::string *error);
    bool placeUnnamed(bool noClobber, Placed *placed, std::string *error);
    bool placeUnder(const std::string &temporary, bool noClobber, Placed *placed, std::string *error);
    void discard();

    std::string finalName_, dir_, temporary_; // temporary_: "" for an unnamed file
    std::FILE *file_ = nullptr;
    int slot_ = -1; // the cleanup slot of temporary_
    bool done_ = false;
};

} // namespace cli
