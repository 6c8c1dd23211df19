// A small reader of TIFF directories for `tifsrc info`: every page's
// entries as the file stores them, whether or not the plug-in reads the
// page (it reports only the pages it selects).  Classic TIFF and BigTIFF;
// the chain is followed until an offset of 0, a directory already read, one
// that cannot be read, or the bounds below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

struct TiffEntry {
    uint16_t tag = 0, type = 0;
    uint64_t count = 0;
    std::vector<double> numbers; // the first kMaxValues values of a numeric entry (rationals divided)
    std::vector<uint64_t> whole; // the same as stored, for integer types (a rational's numerator, denominator pairs)
    std::string text;            // an ASCII entry, up to its first NUL
    bool complete = true;        // every value could be read
};

struct TiffDirectory {
    uint64_t offset = 0;
    std::vector<TiffEntry> entries;
    const TiffEntry *find(uint16_t tag) const;
    // The first value of an integer entry, or `otherwise` when it is missing.
    uint64_t number(uint16_t tag, uint64_t otherwise) const;
    bool has(uint16_t tag) const { return find(tag) != nullptr; }
    std::string text(uint16_t tag) const; // "" when missing
};

struct TiffFile {
    bool tiff = false;         // the header is TIFF's
    bool bigTiff = false;
    char byteOrder = 'I';
    std::vector<TiffDirectory> pages;
    std::string chainEnd;      // "" at an offset of 0, else how the chain ended
};

inline constexpr size_t kMaxValues = 256;
inline constexpr size_t kMaxDirectories = 65536;
// What a hostile file can make the reader hold: entries and values in all
// (about 150 MB at most); past them the chain is not followed further.
inline constexpr size_t kMaxEntries = size_t(1) << 20;
inline constexpr size_t kMaxStoredValues = size_t(1) << 22;

TiffFile readTiffFile(std::FILE *file);

// The name of a tag ("ImageWidth"), "" for one without a name here; the name
// of an entry type ("SHORT").
const char *tagName(uint16_t tag);
const char *typeName(uint16_t type);

} // namespace cli
