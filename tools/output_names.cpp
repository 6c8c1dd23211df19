/*
 * Expands output name patterns. fieldAt reads one '%' field, and both outputName and hasField walk
 * a pattern with it, so they agree on what counts as a field. defaultPattern builds a pattern in
 * the same syntax from an input's name.
 */
#include "output_names.h"

namespace cli {

namespace {

// A field at pattern[i] (a '%'): its kind ('d', 's' or '%'), length, and for
// a page field its width and padding.  Kind 0 when the '%' is plain text.
struct Field {
    char kind = 0;
    size_t length = 1;
    int width = 0;
    bool zeros = false;
};

Field fieldAt(const std::string &p, size_t i) {
    Field f;
    size_t j = i + 1;
    if (j < p.size() && (p[j] == 's' || p[j] == '%')) {
        f.kind = p[j];
        f.length = 2;
        return f;
    }
    if (j < p.size() && p[j] == '0') {
        f.zeros = true;
        ++j;
    }
    while (j < p.size() && p[j] >= '0' && p[j] <= '9' && f.width <= 20) f.width = f.width * 10 + (p[j++] - '0');
    // %03d gives width 3, zeros and length 4. %0d and widths above 20 stay plain text; the digit
    // loop stops once the width passes 20, so it cannot overflow.
    if (j < p.size() && p[j] == 'd' && f.width <= 20 && (f.width > 0 || !f.zeros)) {
        f.kind = 'd';
        f.length = j + 1 - i;
    }
    return f;
}

std::string padded(int page, const Field &f) {
    std::string digits = std::to_string(page);
    // Page 7 under %03d becomes 007; a longer number is never cut.
    if (int(digits.size()) < f.width) digits.insert(0, size_t(f.width) - digits.size(), f.zeros ? '0' : ' ');
    return digits;
}

bool hasField(const std::string &pattern, char kind) {
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        const Field f = fieldAt(pattern, i);
        if (f.kind == kind) return true;
        // Skips the rest of the field, the loop adding the last step. Otherwise the second '%' of
        // %%d would be taken for a page field.
        if (f.kind != 0) i += f.length - 1;
    }
    return false;
}

} // namespace

std::string fileStem(const std::string &path) {
    if (path == "-") return "stdin";
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // The dot > 0 test keeps a name such as .tif whole instead of empty.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string defaultPattern(const std::string &input, const std::string &extension, int pageDigits, bool wholeDocument) {
    const size_t slash = input == "-" ? std::string::npos : input.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : input.substr(0, slash + 1);
    std::string pattern;
    // The stem is text here: a '%' in the input's name must stay one.
    for (char c : dir + fileStem(input)) {
        pattern += c;
        if (c == '%') pattern += '%';
    }
    if (wholeDocument) return pattern + "." + extension;
    // With three digits in.tif gives in-%03d.png, with one in-%d.png.
    return pattern + (pageDigits > 1 ? "-%0" + std::to_string(pageDigits) + "d." : "-%d.") + extension;
}

std::string outputName(const std::string &pattern, const std::string &input, int page) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Ordinary characters get an empty Field, whose kind 0 copies them unchanged, as it does a
        // '%' that starts no field.
        const Field f = pattern[i] == '%' ? fieldAt(pattern, i) : Field{};
        if (f.kind == 'd') out += padded(page, f);
        else if (f.kind == 's') out += fileStem(input);
        else if (f.kind == '%') out += '%';
        else out += pattern[i];
        if (f.kind != 0) i += f.length - 1;
    }
    return out;
}

bool hasPageField(const std::string &pattern) { return hasField(pattern, 'd'); }
bool hasStemField(const std::string &pattern) { return hasField(pattern, 's'); }

} // namespace cli
