// Fax pages made by real encoders (libtiff's tiffcp, Ghostscript; the
// pictures in fax_pictures.h) compared with libtiff's decoding: every page
// goes through the plug-in under the reference host's accounting with a
// report open, and every delivered row must equal libtiff's row over the
// page's width, with no row the data lacked.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "boundary/source_record.h"
#include "fax_pictures.h"
#include "libtiff_pages.h"
#include "reference_host.h"

namespace faxpages {

// Every page of a file as libtiff decodes it.
inline std::vector<oracle::OraclePage> libtiffPages(const std::string &path) {
    oracle::quietLibtiff();
    std::vector<oracle::OraclePage> pages;
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return pages;
    do {
        pages.push_back(oracle::readPage(tif, TIFFCurrentDirectory(tif)));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

struct Delivery {
    std::vector<refhost::DeliveredPage> pages;
    std::vector<int32_t> rowsLacking; // per page, from the report
    std::string problems;             // the accounting's
};

// Every page through the plug-in linked into the test, on the table-driven
// or the bit-at-a-time path, with a report open.
inline Delivery deliver(const std::vector<uint8_t> &file, bool exact) {
    Delivery out;
    SrcReport report{};
    report.size = sizeof report;
    {
        refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
        doc.docInfo().reportKey = SRC_REPORT_KEY;
        doc.docInfo().reportCheck = ~uint32_t(SRC_REPORT_KEY);
        doc.docInfo().report = &report;
        if (doc.open()) {
            doc.source()->exactBits = exact ? 1 : 0;
            for (int32_t objects = 0; objects < 1000; ++objects) {
                int32_t kind = 0;
                SrcObject *o = doc.nextObject(&kind);
                if (o == nullptr || kind == SRC_OBJECT_END) break;
                if (kind != SRC_OBJECT_PAGE_IMAGE) continue;
                auto *image = reinterpret_cast<SrcImageObject *>(o);
                out.pages.push_back(doc.takeRows(image, image->height + 1));
                out.rowsLacking.push_back(report.rowsLacking);
            }
        }
        doc.close();
        // The host's words as the reference host checks them.
        doc.docInfo().reportKey = 0;
        doc.docInfo().reportCheck = 0;
        doc.docInfo().report = nullptr;
        out.problems = doc.problems();
    }
    return out;
}

// The first row that differs over the width (bits past it are padding), -1
// when none does.
inline int32_t firstDifference(const refhost::DeliveredPage &got, const oracle::OraclePage &want) {
    const uint32_t rowBytes = (want.width + 7) / 8;
    const uint8_t lastMask = uint8_t(0xFF << ((8 - want.width % 8) % 8));
    for (uint32_t y = 0; y < want.height; ++y) {
        const uint8_t *g = got.pixels.data() + size_t(y) * rowBytes;
        const uint8_t *w = want.rows.data() + size_t(y) * rowBytes;
        if (std::memcmp(g, w, rowBytes - 1) != 0 || (g[rowBytes - 1] & lastMask) != (w[rowBytes - 1] & lastMask))
            return int32_t(y);
    }
    return -1;
}

// The file's pages, both paths, against libtiff; returns the bi-level pages compared.
inline size_t expectLibtiffsPixels(const std::string &path, const std::string &what) {
    const std::vector<oracle::OraclePage> want = libtiffPages(path);
    const std::vector<uint8_t> file = refhost::readFileBytes(path);
    EXPECT_FALSE(want.empty()) << what << ": libtiff cannot open " << path;
    EXPECT_FALSE(file.empty()) << what;
    size_t compared = 0;
    for (bool exact : {false, true}) {
        const std::string way = what + (exact ? " (bit at a time)" : " (table-driven)");
        const Delivery got = deliver(file, exact);
        EXPECT_EQ(got.problems, "") << way;
        EXPECT_EQ(got.pages.size(), want.size()) << way;
        for (size_t i = 0; i < want.size() && i < got.pages.size(); ++i) {
            const std::string page = way + ", page " + std::to_string(i + 1);
            EXPECT_TRUE(want[i].decoded) << page << ": " << want[i].why;
            if (!want[i].decoded) continue;
            EXPECT_EQ(uint32_t(got.pages[i].width), want[i].width) << page;
            EXPECT_EQ(uint32_t(got.pages[i].height), want[i].height) << page;
            if (uint32_t(got.pages[i].height) != want[i].height || uint32_t(got.pages[i].width) != want[i].width) continue;
            EXPECT_TRUE(got.pages[i].complete) << page;
            EXPECT_EQ(got.rowsLacking[i], 0) << page << ": rows the data did not supply";
            EXPECT_EQ(firstDifference(got.pages[i], want[i]), -1) << page << ": first row that differs from libtiff's";
            ++compared;
        }
    }
    return compared;
}

} // namespace faxpages
