// The command-line host's one memory budget across its jobs, and the
// reference host's services handing the plug-in's large blocks to it: a
// job waits for room only while it holds nothing, so jobs never wait for
// one another; a job alone runs past the budget; a block the budget refuses
// is one the plug-in does without, cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../../tools/memory_budget.h"
#include "reference_host.h"
#include "tiff_builder.h"
#include "walk.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MemoryBudget, AJobWaitsForRoomOnlyWhileItHoldsNothing) {
    cli::MemoryBudget budget(100);
    cli::MemoryBudget::Account a(budget), b(budget), c(budget);
    ASSERT_TRUE(a.take(60));
    std::atomic<bool> bTook{false};
    std::thread waiting([&] {
        b.take(60);
        bTook = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bTook) << "60 + 60 passes the budget of 100";
    EXPECT_FALSE(c.tryTake(40)) << "while a job waits, what it waits for is not handed out";
    a.take(30); // a holds bytes already: it never waits, even past the budget
    EXPECT_EQ(budget.held(), 90u);
    a.give(90);
    waiting.join();
    EXPECT_TRUE(bTook);
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_FALSE(c.tryTake(41));
    EXPECT_TRUE(c.tryTake(40));
    c.give(40);
    b.give(60);
    c.take(500); // alone: past the budget rather than never
    EXPECT_EQ(budget.peak(), 500u);
}

TEST(MemoryBudget, SizesTakeASuffix) {
    struct Case {
        const char *text;
        bool ok;
        uint64_t bytes;
    } cases[] = {{"256M", true, 256u << 20}, {"1g", true, 1u << 30}, {"512K", true, 512u << 10}, {"1000", true, 1000},
                 {"0", true, 0},           {"", false, 0},          {"-1M", false, 0},         {"12MB", false, 0},
                 {"M", false, 0},          {"99999999999999999999", false, 0}, {"17179869184G", false, 0}};
    for (const Case &c : cases) {
        uint64_t bytes = 7;
        EXPECT_EQ(cli::parseMemorySize(c.text, &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

// A budget that records what the services take and give, refusing beyond `room`.
struct Recorder : refhost::BlockBudget {
    size_t room = SIZE_MAX, held = 0, taken = 0, largest = 0;
    bool take(size_t bytes) override {
        if (bytes > room) return false;
        held += bytes;
        taken += bytes;
        largest = std::max(largest, bytes);
        return true;
    }
    void give(size_t bytes) override { held -= bytes; }
};

// An 8-bit RGB page of 8000 x 128 in tiles of 16 x 64: held as bands of
// 1.5 MB (the 499 further tile columns would take more).
Bytes bandedPage() {
    fixture::PageSpec page;
    page.width = 8000;
    page.height = 128;
    page.bitsPerSample = 8;
    page.samples = 3;
    page.photometric = 2;
    page.tileWidth = 16;
    page.tileLength = 64;
    for (int t = 0; t < 500 * 2; ++t) page.strips.push_back(Bytes(16 * 64 * 3, uint8_t(t)));
    fixture::Tiff tiff('I');
    fixture::addPage(tiff, page);
    return tiff.build();
}

TEST(MemoryBudget, ThePluginsLargeBlocksGoThroughTheServicesBudget) {
    const Bytes file = bandedPage();
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "granted");
        Recorder budget;
        if (refuse) budget.room = size_t(1) << 20;
        {
            refhost::Document doc(refhost::linkedPlugin(), refhost::Stream::fromBytes(file));
            doc.services().setBudget(&budget, size_t(1) << 20);
            refhost::Walk walk(doc, {});
            while (walk.next()) {
            }
            EXPECT_EQ(walk.pages().size(), refuse ? 0u : 1u);
            doc.close();
            EXPECT_EQ(doc.problems(), "");
        }
        EXPECT_EQ(budget.held, 0u);
        if (!refuse) {
            EXPECT_GE(budget.largest, size_t(8000 * 3 * 64));
            EXPECT_LT(budget.largest, size_t(2) << 20);
        }
    }
}

} // namespace
