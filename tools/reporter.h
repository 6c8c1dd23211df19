// Messages on standard error, one line each and whole when several files
// are read at once, and a progress bar while standard error is a terminal.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace cli {

class Reporter {
public:
    Reporter(size_t files, bool bar);
    void message(const std::string &text); // "tifsrc: " + text
    void fileDone();
    void finish();

private:
    void clear();
    void draw();

    std::mutex mutex_;
    size_t files_, done_ = 0;
    bool bar_;
};

} // namespace cli
