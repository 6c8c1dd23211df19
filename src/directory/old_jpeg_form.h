// Old-style JPEG pages (compression 6): which form the page's stream takes
// (docs/old-jpeg.md), settled from its entries and the first bytes of its
// interchange stream or first strip.
#pragma once

#include <cstdint>

#include "directory/page_description.h"

namespace tifsrc {

// Settles page.oldJpeg.form (SRC_OJPEG_NONE: JPEGInterchangeFormat points
// at no stream and there are no strips).  An interchange stream with a scan becomes the
// page's one segment (its strips or tiles, if any, pointing into it, are not
// read): the returned value says whether the page is still read in tiles.
// Work: at most kInterchangeMarkers marker segments' heads read.
inline constexpr int32_t kInterchangeMarkers = 64;
bool settleOldJpegForm(PageDescription &page, StripTable &strips, FileReader &file, bool tiled);

// A tiled page of one column whose stream runs on through the tiles (the
// header forms): read as strips of the tile's width and length; true when
// it is so (the caller reads it as strips).
bool readAsColumn(PageDescription &page, bool tiled);

// After the page's checks: a stream that runs over every strip makes the
// page one segment to the page decoding (oldJpeg.stripRows keeps the rows
// of each strip).
void settleOldJpegStrips(PageDescription &page, const StripTable &strips, bool tiled);

} // namespace tifsrc
