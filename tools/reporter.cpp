/*
 * Keeps a progress bar on the last terminal line by erasing it before each message and redrawing
 * it after. clear and draw take no lock themselves: the public methods call them with the mutex
 * held.
 */
#include "reporter.h"

#include <cstdio>

namespace cli {

Reporter::Reporter(size_t files, bool bar) : files_(files), bar_(bar) { draw(); }

void Reporter::message(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    std::fprintf(stderr, "tifsrc: %s\n", text.c_str());
    draw();
}

void Reporter::fileDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    clear();
    draw();
}

void Reporter::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    bar_ = false;
}

void Reporter::clear() {
    if (bar_) std::fprintf(stderr, "\r\033[K");
}

void Reporter::draw() {
    if (!bar_) return;
    constexpr size_t width = 30;
    // 3 of 8 files fill 3 * 30 / 8 = 11 places; with no files the bar is full.
    const size_t filled = files_ ? done_ * width / files_ : width;
    std::string bar(filled, '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "[%s] %zu/%zu files", bar.c_str(), done_, files_);
    std::fflush(stderr);
}

} // namespace cli
