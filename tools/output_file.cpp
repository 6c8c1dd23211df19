#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// The temporary names in use, for the signal handler.  A slot holds a name
// from malloc; the handler only reads the pointers and unlinks.
constexpr int kSlots = 2048;
std::atomic<char *> gNames[kSlots];

int remember(const std::string &path) {
    char *copy = strdup(path.c_str());
    for (int i = 0; copy != nullptr && i < kSlots; ++i) {
        char *expected = nullptr;
        if (gNames[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;
}

void forget(int slot) {
    if (slot < 0) return;
    std::free(gNames[slot].exchange(nullptr));
}

extern "C" void removeTemporaries(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (char *name = gNames[i].load()) unlink(name);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A write to a pipe its reader closed: the temporary names removed, one
// line said (to standard error, which may be that pipe: then nothing
// shows) and the run stopped as failed.
extern "C" void stopAtBrokenPipe(int) {
    for (int i = 0; i < kSlots; ++i)
        if (char *name = gNames[i].load()) unlink(name);
    static const char kText[] = "tifsrc: the output was closed by its reader (broken pipe): stopped\n";
    const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)written;
    _exit(1);
}

std::string errnoText(int error) { return std::strerror(error); }

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What a new file's permissions are, as open(2) would make them; learnt
// once, before any thread starts (umask can only be read by setting it).
mode_t creationMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

bool pathExists(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

void installSignalCleanup() {
    creationMode();
    std::signal(SIGINT, removeTemporaries);
    std::signal(SIGTERM, removeTemporaries);
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, stopAtBrokenPipe);
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string &finalName, std::string *error) {
    std::unique_ptr<OutputFile> out(new OutputFile);
    out->finalName_ = finalName;
    out->dir_ = folderOf(finalName);
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(out->dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, creationMode());
#endif
    if (fd < 0) {
        // No unnamed files here: a short name beside the final one.
        std::string name = out->dir_ + "/.tifsrc-XXXXXX";
        fd = mkstemp(name.data());
        if (fd < 0) {
            *error = errnoText(errno);
            return nullptr;
        }
        out->slot_ = remember(name);
        out->temporary_ = name;
        fchmod(fd, creationMode());
    }
    out->file_ = fdopen(fd, "wb");
    if (out->file_ == nullptr) {
        *error = errnoText(errno);
        close(fd);
        return nullptr;
    }
    return out;
}

OutputFile::~OutputFile() {
    if (!done_) discard();
}

void OutputFile::discard() {
    done_ = true;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    forget(slot_);
    slot_ = -1;
}

bool OutputFile::linkUnnamed(const std::string &to, std::string *error) {
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(file_));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    int why = errno;
#ifdef AT_EMPTY_PATH
    if (why != EEXIST && linkat(fileno(file_), "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (why != EEXIST) why = errno;
#endif
    errno = why;
    *error = errnoText(why);
    return false;
}

bool OutputFile::placeUnder(const std::string &temporary, bool noClobber, Placed *placed, std::string *error) {
    if (noClobber) {
        // link() never replaces: an existing file is kept.
        if (link(temporary.c_str(), finalName_.c_str()) == 0) {
            *placed = Placed::Written;
            return true;
        }
        if (errno == EEXIST) {
            *placed = Placed::Kept;
            return true;
        }
        *error = errnoText(errno);
        return false;
    }
    const bool existed = pathExists(finalName_);
    if (rename(temporary.c_str(), finalName_.c_str()) != 0) {
        *error = errnoText(errno);
        return false;
    }
    *placed = existed ? Placed::Replaced : Placed::Written;
    return true;
}

bool OutputFile::placeUnnamed(bool noClobber, Placed *placed, std::string *error) {
    if (noClobber) {
        *placed = Placed::Written;
        if (linkUnnamed(finalName_, error)) return true;
        if (errno != EEXIST) return false;
        error->clear();
        *placed = Placed::Kept;
        return true;
    }
    // A link never replaces a file: linked under a short name first, then
    // renamed over the final one in one step.
    const std::string name = dir_ + "/.tifsrc-" + std::to_string(getpid()) + "-" + std::to_string(fileno(file_));
    const int slot = remember(name);
    unlink(name.c_str());
    const bool ok = linkUnnamed(name, error) && placeUnder(name, false, placed, error);
    if (!ok) unlink(name.c_str());
    forget(slot);
    return ok;
}

bool OutputFile::commit(bool noClobber, Placed *placed, std::string *error) {
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    if (!ok) *error = errnoText(errno);
    if (ok) ok = temporary_.empty() ? placeUnnamed(noClobber, placed, error) : placeUnder(temporary_, noClobber, placed, error);
    if (std::fclose(file_) != 0 && ok) {
        *error = errnoText(errno);
        ok = false;
    }
    file_ = nullptr;
    // Renamed, the name is gone already; linked (no clobber) or failed, it goes now.
    if (!temporary_.empty()) unlink(temporary_.c_str());
    forget(slot_);
    slot_ = -1;
    done_ = true;
    return ok;
}

} // namespace cli
