/*
 * Turns a file name or standard input into a stream over a regular file. inspectInput records what
 * a name refers to, spoolStandardInput copies standard input to a temporary file, and openInput
 * makes the stream from either. For "-" the spooling must come before openInput, which takes its
 * descriptor from the spool. Reasons for failure are left as text in Input::error or *error.
 */
#include "inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

std::string notRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return S_ISREG(mode) ? "" : "is not a regular file";
}

std::string errnoText(const char *what, int error) { return std::string(what) + ": " + std::strerror(error); }

// shared_ptr calls its deleter even for a null pointer, as after a failed tmpfile, and fclose must
// not be given null.
void closeFile(std::FILE *f) {
    if (f != nullptr) std::fclose(f);
}

} // namespace

Input inspectInput(const std::string &name) {
    Input in;
    in.name = name;
    if (name == "-") {
        in.standardInput = true;
        return in;
    }
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        in.error = errnoText("cannot open", errno);
        return in;
    }
    in.error = notRegular(st.st_mode);
    in.device = uint64_t(st.st_dev);
    in.inode = uint64_t(st.st_ino);
    return in;
}

bool spoolStandardInput(Input &input) {
    std::shared_ptr<std::FILE> spool(std::tmpfile(), closeFile);
    if (!spool) {
        input.error = errnoText("cannot hold standard input", errno);
        return false;
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            input.error = errnoText("cannot read standard input", errno);
            return false;
        }
        if (std::fwrite(chunk, 1, size_t(n), spool.get()) != size_t(n)) {
            input.error = errnoText("cannot hold standard input", errno);
            return false;
        }
    }
    // openInput works on the descriptor, which does not see bytes still waiting in this FILE's
    // buffer.
    if (std::fflush(spool.get()) != 0) {
        input.error = errnoText("cannot hold standard input", errno);
        return false;
    }
    input.spool = spool;
    return true;
}

std::unique_ptr<refhost::Stream> openInput(const Input &input, std::string *error) {
    int fd = -1;
    if (input.standardInput) {
        // A duplicate lets the stream close its own descriptor while the spool stays open.
        fd = input.spool ? dup(fileno(input.spool.get())) : -1;
    } else {
        // Not blocking, so that a file replaced by a FIFO meanwhile cannot hold the open.
        fd = open(input.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        *error = errnoText("cannot open", errno);
        return nullptr;
    }
    // Checks the file actually opened, since the name may refer to another one by now.
    struct stat st {};
    const int statError = fstat(fd, &st) != 0 ? errno : 0;
    if (statError != 0 || !S_ISREG(st.st_mode)) {
        *error = statError != 0 ? errnoText("cannot open", statError) : notRegular(st.st_mode);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        *error = errnoText("cannot open", errno);
        close(fd);
        return nullptr;
    }
    std::unique_ptr<refhost::Stream> stream = refhost::Stream::fromOpenFile(file);
    if (!stream) *error = "cannot learn the file's size";
    return stream;
}

// Two names of one file, such as hard links, give the same pair.
bool fileIdentity(const std::string &path, uint64_t *device, uint64_t *inode) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    *device = uint64_t(st.st_dev);
    *inode = uint64_t(st.st_ino);
    return true;
}

} // namespace cli
