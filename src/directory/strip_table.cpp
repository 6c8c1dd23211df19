// The page's strip table: byte counts derived when the file gives none,
// repaired when they do not match the offsets, and contiguous strips merged
// into one so that the window reads them as one run of bytes.
#include "directory/page_description.h"

namespace tifsrc {

int32_t completeStripTable(TIFSrc *src) {
    const int32_t strips = src->stripCount;
    const uint32_t *offsets = src->stripOffsets;

    if (!src->stripByteCounts) {
        // Each strip runs to the next one's offset, the last as far as the
        // stream goes.  Offsets out of order give an empty strip rather than
        // a count of 2^31 or more.
        SrcServices *s = src->head.services;
        auto *counts = static_cast<int32_t *>(s->allocate(s, uint32_t(strips) * 4));
        if (!counts)
            return 0;
        for (int32_t i = 0; i + 1 < strips; ++i) {
            const uint32_t length = offsets[i + 1] - offsets[i];
            counts[i] = offsets[i + 1] >= offsets[i] && length < uint32_t(kOpenEndedStrip) ? int32_t(length) : 0;
        }
        counts[strips - 1] = kOpenEndedStrip;
        src->stripByteCounts = counts;
        src->stripByteCountCount = strips;
        return 1; // derived strips are never merged
    }

    int32_t *counts = src->stripByteCounts;
    if (strips == 1) {
        if (counts[0] <= 0) {
            counts[0] = kOpenEndedStrip;
            src->stripByteCountCount = 1;
        }
        return 1;
    }
    if (strips != src->stripByteCountCount) {
        // Counts that do not match the offsets: one strip from the first
        // offset as far as the stream goes.
        src->stripCount = 1;
        src->stripByteCountCount = 1;
        counts[0] = kOpenEndedStrip;
        return 1;
    }
    if (src->compression == 4)
        return 1; // the Group 4 decoder restarts at every strip

    // Merge only when every strip begins where the one before it ends and
    // the merged count stays a sound byte count.
    int64_t total = 0;
    for (int32_t i = 0; i < strips; ++i) {
        if (counts[i] < 0)
            return 1;
        if (i + 1 < strips && offsets[i] + uint32_t(counts[i]) != offsets[i + 1])
            return 1;
        total += counts[i];
    }
    if (total > kOpenEndedStrip)
        return 1;
    counts[0] = int32_t(total);
    src->stripCount = 1;
    src->stripByteCountCount = 1;
    return 1;
}

} // namespace tifsrc
