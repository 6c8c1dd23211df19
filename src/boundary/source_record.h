// The source record: everything of one open source.  The head is the host's
// view (include/tifsrc/tifsrc.h); the body is a few parts, each with one
// owner and one reset.
#pragma once

#include <cstdint>

#include "page/page_decoding.h"
#include "directory/directory_table.h"
#include "directory/selected_page.h"
#include "strip/strip_window.h"
#include "tifsrc/tifsrc.h"

namespace tifsrc {

// Where the object stream stands.
enum class Phase : uint8_t {
    NoPage,    // no page is usable: the open is under way, or the last page selection failed
    Described, // a page is selected and its first strip primed: its image comes next
    ImageOut,  // the selected page's image is handed out: its rows are taken
    Ended,     // the end of the document is handed out
};

} // namespace tifsrc

// The record behind the host's opaque TIFSrc.
struct TIFSrc {
    TIFSrcHead head;
    tifsrc::Phase phase;
    tifsrc::FileReader file;
    tifsrc::DirectoryTable directories;
    tifsrc::SelectedPage page;
    tifsrc::StripWindow window;
    tifsrc::PageDecoding decoding;
    const SrcImageObject *image; // the page image handed out last: compared, never read
    SrcReport *report;           // the host's, when it asked for one; else null
    int32_t exactBits;           // test builds: 1 decodes CCITT pages on the bit-at-a-time paths (never set otherwise)
};

namespace tifsrc {
using ::TIFSrc;
} // namespace tifsrc
