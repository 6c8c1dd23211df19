#include "memory_budget.h"

#include <cerrno>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace cli {

void mapLargeBlocks() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, int(kBudgetedBlockBytes));
#endif
}

bool parseMemorySize(const std::string &text, uint64_t *bytes) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0) return false;
    int shift = 0;
    switch (*end) {
    case '\0': break;
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    default: return false;
    }
    if (*end != '\0' && end[1] != '\0') return false;
    if (n > (~0ull >> shift)) return false;
    *bytes = uint64_t(n) << shift;
    return true;
}

uint64_t MemoryBudget::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

uint64_t MemoryBudget::peak() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

MemoryBudget::Account::~Account() {
    if (held_ > 0) give(size_t(held_));
}

// A job that holds bytes takes more at once: only jobs that hold nothing
// wait, so no two jobs wait for each other.  Those that wait go in turn,
// so that a large block is not passed over for ever by smaller ones.
bool MemoryBudget::Account::take(size_t bytes) {
    MemoryBudget &b = budget_;
    std::unique_lock<std::mutex> lock(b.mutex_);
    if (held_ == 0) {
        const uint64_t turn = b.nextTurn_++;
        b.freed_.wait(lock, [&] { return turn == b.turn_ && (b.held_ == 0 || b.held_ + bytes <= b.limit_); });
        ++b.turn_;
    }
    held_ += bytes;
    b.held_ += bytes;
    if (b.held_ > b.peak_) b.peak_ = b.held_;
    lock.unlock();
    b.freed_.notify_all(); // the next turn
    return true;
}

bool MemoryBudget::Account::tryTake(size_t bytes) {
    MemoryBudget &b = budget_;
    std::lock_guard<std::mutex> lock(b.mutex_);
    if (b.turn_ != b.nextTurn_ || b.held_ + bytes > b.limit_) return false;
    held_ += bytes;
    b.held_ += bytes;
    if (b.held_ > b.peak_) b.peak_ = b.held_;
    return true;
}

void MemoryBudget::Account::give(size_t bytes) {
    MemoryBudget &b = budget_;
    {
        std::lock_guard<std::mutex> lock(b.mutex_);
        held_ -= bytes;
        b.held_ -= bytes;
    }
    b.freed_.notify_all();
}

} // namespace cli
