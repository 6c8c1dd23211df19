#include "directory/directory_table.h"

#include <cstring>

namespace tifsrc {
namespace {

inline constexpr int32_t kSlotsStep = 64;

// Grows the table by 64 slots.  On failure the old table stays valid and
// `slots` still counts it, so the clean-up releases it whole.
bool grow(DirectoryTable &t, SrcServices *s) {
    const int32_t slots = t.slots + kSlotsStep;
    void *grown = t.offsets == nullptr ? s->allocateZeroed(s, uint32_t(slots), 4)
                                       : s->reallocate(s, t.offsets, uint32_t(slots) * 4);
    if (grown == nullptr) return false;
    t.offsets = static_cast<uint32_t *>(grown);
    std::memset(t.offsets + t.slots, 0, size_t(slots - t.slots) * 4);
    t.slots = slots;
    return true;
}

enum class Step { Next, Ended, Failed };

// The directory at `offset`: counted when its entries are all in the file;
// `next` receives the offset that follows it.  A BigTIFF directory of more
// entries than kMaxBigTiffEntries is no directory, as libtiff takes it.
Step readDirectory(DirectoryTable &t, FileReader &file, uint32_t offset, uint64_t &next) {
    uint8_t bytes[9];
    const int32_t countBytes = int32_t(file.countBytes()), offsetBytes = int32_t(file.offsetBytes());
    if (!file.seek(offset)) return Step::Failed;
    if (file.read(bytes, countBytes) != countBytes) return Step::Ended;
    const uint64_t count = file.entryCount(bytes);
    if (file.bigTiff && count > kMaxBigTiffEntries) return Step::Ended;
    const uint64_t entries = count * file.entryBytes();
    // The last entry byte (when there are entries) and the next offset: no
    // byte at all means the entries are cut off.
    const uint64_t from = uint64_t(offset) + uint64_t(countBytes) + entries - (entries > 0 ? 1 : 0);
    const int32_t want = offsetBytes + (entries > 0 ? 1 : 0);
    if (from > UINT32_MAX || !file.seek(uint32_t(from))) return Step::Ended;
    const int32_t got = file.read(bytes, want);
    if (entries > 0 && got == 0) return Step::Ended;
    t.offsets[t.count++] = offset;
    if (got < want) return Step::Ended;
    next = file.offset(bytes + want - offsetBytes);
    return Step::Next;
}

// The chain came back to a directory already loaded, found `length` slots
// after it: the directories from the first return on go, so the chain ends
// just before its first repeated directory.
void cutLoop(DirectoryTable &t, int32_t length) {
    int32_t first = 0;
    while (first + length < t.count && t.offsets[first] != t.offsets[first + length]) ++first;
    t.count = first + length;
    t.chainEnd = SRC_CHAIN_LOOP;
}

} // namespace

bool DirectoryTable::load(FileReader &file, SrcServices *services, uint64_t first) {
    failure = SRC_REFUSAL_MEMORY;
    if (!grow(*this, services)) return false;
    // Brent's cycle search keeps the cost linear in the chain's length: each
    // offset is compared with one saved directory's, and the saved directory
    // moves ahead whenever `span` slots have followed it.  A loop is found
    // within a few of its rounds; cutLoop then trims the repeats.
    int32_t saved = 0, span = 1;
    for (uint64_t next = first; next != 0;) {
        // A directory past the stream's reach ends the chain as a cut one does.
        if (next > UINT32_MAX) return endCut(UINT32_MAX);
        const uint32_t offset = uint32_t(next);
        if (count > saved && offsets[saved] == offset) {
            cutLoop(*this, count - saved);
            failure = SRC_REFUSAL_NONE;
            return true;
        }
        if (count - saved == span) {
            saved = count;
            span *= 2;
        }
        if (count == slots && slots + kSlotsStep > kMaxDirectories) return endCut(offset);
        if (count == slots && !grow(*this, services)) return false;
        const Step step = readDirectory(*this, file, offset, next);
        if (step == Step::Failed) {
            failure = SRC_REFUSAL_STREAM;
            return false;
        }
        if (step == Step::Ended) return endCut(offset);
    }
    failure = SRC_REFUSAL_NONE;
    return true;
}

bool DirectoryTable::endCut(uint32_t at) {
    failure = SRC_REFUSAL_NONE;
    chainEnd = SRC_CHAIN_CUT;
    chainEndAt = at;
    return true;
}

void DirectoryTable::release(SrcServices *services) {
    if (offsets != nullptr) services->release(services, offsets);
    *this = DirectoryTable{};
}

} // namespace tifsrc
