#include "directory/selected_page.h"

#include "directory/directory_table.h"

namespace tifsrc {
namespace {

// Separate planes' strips (or tiles) are cached plane by plane; false when
// the table's cache cannot be made or its first block read.
bool completeStrips(const PageDescription &d, StripTable &strips, FileReader &file, SrcServices *services) {
    strips.lanes = d.planes;
    strips.laneSegments = segmentsPerPlane(d);
    strips.tiles = d.tiled ? d.planes * segmentsPerPlane(d) : 0;
    return strips.complete(file, services);
}

} // namespace

bool SelectedPage::describe(int32_t pageIndex, uint32_t directoryAt, FileReader &file, SrcServices *services,
                            uint8_t *scratch) {
    index = pageIndex;
    description = PageDescription{};
    PageDescription &d = description;
    uint8_t count[8];
    d.dirError = kPageRefused; // until the description says otherwise
    if (!file.readAt(directoryAt, count, int32_t(file.countBytes()))) return false;
    // The chain's load bounded the count (at most 65535, or 4096 in BigTIFF).
    const uint64_t given = file.entryCount(count);
    if (given > 0xFFFF) return false;
    const uint32_t entryCount = uint32_t(given);
    const uint32_t bytes = entryCount * file.entryBytes();
    uint8_t *entries = static_cast<uint8_t *>(services->allocate(services, bytes));
    if (entries == nullptr) {
        d.refusal = SRC_REFUSAL_MEMORY;
        return false;
    }
    const bool read = bytes == 0 || file.readAt(directoryAt + file.countBytes(), entries, int32_t(bytes));
    ColourMapRef map;
    const bool described = read && describePage(d, strips, map, entries, int32_t(entryCount), file, scratch);
    services->release(services, entries);
    if (!described) return false;
    d.dirError = kPageRefused;
    if (!buildPalette(d, map, file, services, scratch, &palette)) return false;
    if (!completeStrips(d, strips, file, services)) {
        // A BigTIFF strip past the stream's reach names its array's entry.
        d.refusal = strips.pastReach != 0     ? SRC_REFUSAL_OFFSET
                    : strips.cache == nullptr ? SRC_REFUSAL_MEMORY
                                              : SRC_REFUSAL_STRIPS;
        if (strips.pastReach != 0) d.dirError = int32_t(strips.pastReach);
        return false;
    }
    d.dirError = 0;
    // A page read as one strip takes all its rows from it.
    if (strips.segments == 1) d.rowsPerStrip = d.height;
    return true;
}

void SelectedPage::release(SrcServices *services) {
    strips.release(services);
    if (palette != nullptr) services->releasePalette(services, palette);
    palette = nullptr;
}

} // namespace tifsrc
