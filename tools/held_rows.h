// The rows of a page that comes bottom row first, held until its top row
// came so that every writer gets rows top row first: in memory up to
// kHeldInMemory bytes while the run's memory budget has room for them,
// beyond that in an unnamed temporary file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory_budget.h"

namespace cli {

inline constexpr size_t kHeldInMemory = size_t(16) << 20;

class HeldRows {
public:
    explicit HeldRows(MemoryBudget::Account &budget) : budget_(budget) {}
    ~HeldRows();
    HeldRows(const HeldRows &) = delete;
    HeldRows &operator=(const HeldRows &) = delete;
    bool begin(size_t rowBytes, int32_t height, std::string *error);
    bool put(int32_t index, const uint8_t *bytes, std::string *error);
    // Every row, top row first.
    bool replay(const std::function<bool(const uint8_t *, std::string *)> &row, std::string *error);

    // The rows go, and their bytes back to the budget.
    void release();

private:
    // Whether the page's rows may be held in memory; takes them from the budget.
    bool holdsInMemory(size_t pageBytes);

    MemoryBudget::Account &budget_;
    size_t budgeted_ = 0; // bytes of held_ taken from the budget
    size_t rowBytes_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t> held_;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file_{nullptr, std::fclose};
};

} // namespace cli
