// The document's directory chain: where each page's directory stands.  Only
// the offsets are kept (4 bytes a page, and a file can hold at most one
// directory per byte), so the open's memory is bounded by the file, whatever
// entry counts the directories claim; a page's entries are read when it is
// selected.
#pragma once

#include <cstdint>

#include "directory/file_reader.h"

namespace tifsrc {

// Entries a BigTIFF directory may hold (its count has 8 bytes); libtiff
// takes a larger count for no directory at all.
inline constexpr uint64_t kMaxBigTiffEntries = 4096;
// Directories the chain may hold: far beyond any real document, and it keeps
// the table's size within a uint32 allocation.
inline constexpr int32_t kMaxDirectories = 1 << 22;

struct DirectoryTable {
    uint32_t *offsets = nullptr; // `slots` entries, the first `count` loaded
    int32_t count = 0;
    int32_t slots = 0;
    int32_t chainEnd = SRC_CHAIN_COMPLETE; // how the chain ended
    uint32_t chainEndAt = 0;               // SRC_CHAIN_CUT: the directory that could not be read
                                           // (2^32 - 1: one past the stream's reach)
    int32_t failure = SRC_REFUSAL_NONE;    // why load() failed: SRC_REFUSAL_MEMORY or SRC_REFUSAL_STREAM

    // Follows the chain from `first` (0: no directory).  A directory whose
    // entries the file cuts off, or that stands past 4 GiB - 1, ends the
    // chain before it; a return to a directory already loaded ends it
    // there.  False when the table cannot grow or the stream refuses a seek:
    // the open fails.
    bool load(FileReader &file, SrcServices *services, uint64_t first);
    void release(SrcServices *services);

private:
    bool endCut(uint32_t at); // the chain ends at a directory the file does not hold whole
};

} // namespace tifsrc
