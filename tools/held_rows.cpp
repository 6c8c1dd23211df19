/*
 * Stores a page's rows by index and plays them back in index order, from a zeroed memory block or
 * a temporary file. begin drops the previous page and picks the place, put writes each row at its
 * index times the row size, in whatever order rows come, and replay reads from row 0 up. Whether
 * file_ is set tells put and replay which place is in use.
 */
#include "held_rows.h"

#include <cerrno>
#include <cstring>

namespace cli {

namespace {

std::string holdError() { return std::string("cannot hold the page's rows: ") + std::strerror(errno != 0 ? errno : EIO); }

} // namespace

HeldRows::~HeldRows() { release(); }

// The last page's rows go, and their bytes back to the budget.
void HeldRows::release() {
    held_.clear();
    held_.shrink_to_fit();
    file_.reset();
    if (budgeted_ > 0) budget_.give(budgeted_);
    budgeted_ = 0;
}

bool HeldRows::holdsInMemory(size_t pageBytes) {
    // The size test comes first, so a page too big for memory takes nothing from the budget.
    if (pageBytes > kHeldInMemory || !budget_.tryTake(pageBytes)) return false;
    budgeted_ += pageBytes;
    return true;
}

bool HeldRows::begin(size_t rowBytes, int32_t height, std::string *error) {
    release();
    rowBytes_ = rowBytes;
    height_ = height;
    const size_t pageBytes = rowBytes * size_t(height);
    // Dividing back catches a product that wrapped around; the height test before it keeps the
    // division from meeting zero.
    if (height > 0 && pageBytes / size_t(height) == rowBytes && holdsInMemory(pageBytes)) {
        held_.assign(pageBytes, 0);
        return true;
    }
    file_.reset(std::tmpfile());
    if (!file_) *error = holdError();
    return bool(file_);
}

bool HeldRows::put(int32_t index, const uint8_t *bytes, std::string *error) {
    if (index < 0 || index >= height_) {
        *error = "row " + std::to_string(index) + " is outside the page";
        return false;
    }
    const size_t at = size_t(index) * rowBytes_;
    if (!file_) {
        std::memcpy(held_.data() + at, bytes, rowBytes_);
        return true;
    }
    if (fseeko(file_.get(), off_t(at), SEEK_SET) != 0 || std::fwrite(bytes, 1, rowBytes_, file_.get()) != rowBytes_) {
        *error = holdError();
        return false;
    }
    return true;
}

bool HeldRows::replay(const std::function<bool(const uint8_t *, std::string *)> &row, std::string *error) {
    // A C stream needs a flush or a seek between writing and reading; the seek also returns to row
    // 0.
    if (file_ && (std::fflush(file_.get()) != 0 || fseeko(file_.get(), 0, SEEK_SET) != 0)) {
        *error = holdError();
        return false;
    }
    std::vector<uint8_t> buffer(file_ ? rowBytes_ : 0);
    for (int32_t r = 0; r < height_; ++r) {
        if (file_ && std::fread(buffer.data(), 1, rowBytes_, file_.get()) != rowBytes_) {
            *error = "cannot read back the page's rows";
            return false;
        }
        const uint8_t *bytes = file_ ? buffer.data() : held_.data() + size_t(r) * rowBytes_;
        if (!row(bytes, error)) return false;
    }
    return true;
}

} // namespace cli
