// One memory budget for every job of a run: the bottom-up pages the output
// holds and the plug-in's large blocks (through the services each job hands
// it) take their bytes from it.  A held page that does not fit goes to a
// temporary file instead; a plug-in block that does not fit waits until the
// other jobs give back enough, or until none of them holds anything (the
// job then runs alone, past the budget if it must).  So memory no longer
// grows with the number of jobs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "reference_host.h"

namespace cli {

// The default budget, and blocks of the plug-in counted against it: those
// of this many bytes or more (its windows, codec states and rows of
// ordinary pages stay below it).
inline constexpr uint64_t kDefaultMemoryBudget = uint64_t(256) << 20;
inline constexpr size_t kBudgetedBlockBytes = size_t(1) << 20;

// Blocks of kBudgetedBlockBytes or more are mapped on their own and given
// back to the system when freed (glibc would otherwise raise that bound as
// blocks are freed and keep them in each thread's heap): the bytes a job
// gives back to the budget then leave the process.
void mapLargeBlocks();

// "256M", "1G", "512k", "1000000": bytes; false when the text is none of these.
bool parseMemorySize(const std::string &text, uint64_t *bytes);

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : limit_(bytes) {}
    uint64_t limit() const { return limit_; }
    uint64_t held() const;
    uint64_t peak() const; // the most bytes held at once

    // One job's share: what it holds, so that a job already holding bytes
    // never waits for others that may be waiting for it.
    class Account : public refhost::BlockBudget {
    public:
        explicit Account(MemoryBudget &budget) : budget_(budget) {}
        ~Account() override;
        Account(const Account &) = delete;
        Account &operator=(const Account &) = delete;
        // Waits for room unless this job already holds bytes: jobs that
        // wait are served in turn, each once the bytes fit or no job holds
        // any; always true.
        bool take(size_t bytes) override;
        // Takes the bytes only when they fit now and no job waits, never
        // waiting (so that the held bytes drain for a job that does).
        bool tryTake(size_t bytes);
        void give(size_t bytes) override;

    private:
        MemoryBudget &budget_;
        uint64_t held_ = 0;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    const uint64_t limit_;
    uint64_t held_ = 0, peak_ = 0;
    uint64_t nextTurn_ = 0, turn_ = 0; // the waiting jobs' turns: the next given, the one served
};

} // namespace cli
