// Where a page's data stands: its strips (or tiles), every plane's, each an
// offset and a byte count.  The arrays are read from the file block by block
// into a small cache as the page's rows reach them, so a page of any number
// of strips costs the same memory.
#pragma once

#include <cstdint>

#include "directory/file_reader.h"

namespace tifsrc {

// A byte count that means "as far as the stream delivers".
inline constexpr uint32_t kOpenEnded = 0x7FFFFFFF;
// Entries of each array the cache holds.
inline constexpr int32_t kStripCacheEntries = 256;
// Separate planes are read side by side: the cache keeps a block of each
// plane's strips, of kStripCacheEntries / lanes entries or a little fewer.
inline constexpr int32_t kStripCacheLanes = 4;

struct Segment {
    uint32_t offset = 0;
    uint32_t byteCount = 0; // kOpenEnded: as far as the stream delivers
};

// One array of SHORT, LONG or (BigTIFF) LONG8 values, as a directory entry gives it.
struct ValueArray {
    uint32_t count = 0;
    uint32_t size = 0;        // bytes a value: 2, 4 or 8; 0 when the entry is missing
    uint32_t at = 0;          // file offset of the values when they do not fit the entry
    uint32_t fieldBytes = 4;  // the entry's value field: 4 bytes, 8 in BigTIFF
    uint32_t tag = 0;         // the entry's
    uint8_t inlineBytes[8]{}; // the values themselves when they fit the field

    bool present() const { return size != 0; }
    bool isInline() const { return uint64_t(count) * size <= fieldBytes; }
};

struct StripTable {
    ValueArray offsets, counts;
    int32_t segments = 0;          // segments the table gives
    bool deriveCounts = false;     // no byte counts: each runs to the next offset, the last open-ended
    bool oneOpenEnded = false;     // counts that do not match the offsets: one segment as far as the stream goes
    int32_t tiles = 0;             // a tiled page: the tiles its planes need, listed or not (set before complete)
    uint32_t *cache = nullptr;     // kStripCacheEntries + 1 offsets, then kStripCacheEntries counts
    int32_t lanes = 1;             // blocks cached apart: one per plane read
    int32_t laneSegments = 0;      // segments of each plane (lanes > 1)
    uint32_t pastReach = 0;        // complete() failed on a strip past 4 GiB - 1: the array's tag
    struct Lane {
        int32_t first = 0, size = 0; // the segments whose values the lane holds
    } lane[kStripCacheLanes];

    // Settles the rules from the two arrays and makes the cache with its
    // first block; false when the cache cannot be made, the first block
    // cannot be read, or (8-byte arrays) a strip lies past the stream's
    // reach (pastReach names the array).  The last check reads every value
    // once: work linear in the arrays, memory a block of the stack.
    bool complete(FileReader &file, SrcServices *services);
    // Segment `index`; a segment the file does not give (past the table, or
    // a block that cannot be read) is empty.
    Segment get(FileReader &file, int32_t index);
    void release(SrcServices *services);

private:
    int32_t laneOf(int32_t index) const;
    int32_t laneEntries() const { return (kStripCacheEntries + 1) / lanes - 1; }
    bool fill(FileReader &file, int32_t ln, int32_t first);
    bool withinReach(FileReader &file);
};

} // namespace tifsrc
