// The selected page: what its directory says, where its data stands and its
// colour table until its image takes it.  Made by one page selection,
// released by the next one (or the shutdown).
#pragma once

#include <cstdint>

#include "directory/file_reader.h"
#include "directory/page_description.h"
#include "directory/strip_table.h"

namespace tifsrc {

struct SelectedPage {
    int32_t index = -1; // 0-based
    PageDescription description;
    StripTable strips;
    SrcPalette *palette = nullptr;

    // Describes page `index`, whose directory stands at `directoryAt`: reads
    // its entries into a block of their own for as long as the description
    // takes, builds its palette and completes its strip table (the lanes of
    // separate planes, the tiles, the rows of a page read as one strip).
    // `scratch` (kScratchBytes) takes the values staged from the file.  False
    // when the file does not give the entries whole or the page is refused;
    // description.refusal and dirError say why, and what was made is left
    // for release().
    bool describe(int32_t index, uint32_t directoryAt, FileReader &file, SrcServices *services, uint8_t *scratch);
    void release(SrcServices *services);
};

} // namespace tifsrc
