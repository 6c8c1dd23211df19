#include "output_names.h"

#include <unistd.h>

#include <atomic>

namespace cli {

std::string fileStem(const std::string &path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string defaultPattern(const std::string &input) {
    const size_t slash = input.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : input.substr(0, slash + 1);
    std::string pattern;
    // The stem is text here: a '%' in the input's name must stay one.
    for (char c : dir + fileStem(input)) {
        pattern += c;
        if (c == '%') pattern += '%';
    }
    return pattern + "-%d.png";
}

std::string outputName(const std::string &pattern, const std::string &input, int page) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char field = pattern[i + 1];
            if (field == 'd') {
                out += std::to_string(page);
                ++i;
                continue;
            }
            if (field == 's') {
                out += fileStem(input);
                ++i;
                continue;
            }
            if (field == '%') { // "%%" is how a literal '%' is written before a 'd' or an 's'
                out += '%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

bool hasPageField(const std::string &pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 'd') return true;
        if (pattern[i + 1] == '%' || pattern[i + 1] == 's') ++i;
    }
    return false;
}

bool hasStemField(const std::string &pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == 's') return true;
        if (pattern[i + 1] == '%' || pattern[i + 1] == 'd') ++i;
    }
    return false;
}

std::string temporaryName(const std::string &finalName) {
    static std::atomic<unsigned> serial{0};
    return finalName + ".part-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

} // namespace cli
