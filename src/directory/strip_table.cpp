#include "directory/strip_table.h"

#include <algorithm>
#include <cstring>

namespace tifsrc {
namespace {

inline constexpr uint32_t kCountsAt = kStripCacheEntries + 1;
// Values of an array read at once into 64 bits.
inline constexpr int32_t kWideChunk = 64;

// Values [first, first + n) of an array, n <= kWideChunk and all listed,
// as 64-bit numbers; false when they cannot be read.
bool readWide(FileReader &file, const ValueArray &a, uint32_t first, int32_t n, uint64_t *out) {
    uint8_t raw[kWideChunk * 8];
    const uint32_t bytes = uint32_t(n) * a.size;
    if (a.isInline())
        std::memcpy(raw, a.inlineBytes + first * a.size, bytes);
    else if (!file.readAt(a.at + first * a.size, raw, int32_t(bytes)))
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t *v = raw + uint32_t(i) * a.size;
        out[i] = a.size == 2 ? file.u16(v) : a.size == 4 ? file.u32(v) : file.u64(v);
    }
    return true;
}

// 8-byte values narrowed to 32 bits (withinReach checked them).
bool readNarrowed(FileReader &file, const ValueArray &a, int32_t first, int32_t n, uint32_t *out) {
    uint64_t wide[kWideChunk];
    for (int32_t done = 0; done < n;) {
        const int32_t part = std::min(kWideChunk, n - done);
        if (!readWide(file, a, uint32_t(first + done), part, wide)) return false;
        for (int32_t i = 0; i < part; ++i) out[done + i] = uint32_t(std::min<uint64_t>(wide[i], UINT32_MAX));
        done += part;
    }
    return true;
}

// Values [first, first + n) of an array into out, widened to 32 bits; those
// past the array's end (tiles it does not list) are 0.
bool readValues(FileReader &file, const ValueArray &a, int32_t first, int32_t n, uint32_t *out) {
    const int32_t listed = uint32_t(first) < a.count ? int32_t(a.count) - first : 0;
    if (n > listed) {
        std::memset(out + listed, 0, size_t(n - listed) * 4);
        n = listed;
    }
    if (n == 0) return true;
    if (a.size == 8) return readNarrowed(file, a, first, n, out);
    const uint32_t bytes = uint32_t(n) * a.size;
    uint8_t *raw = reinterpret_cast<uint8_t *>(out);
    if (a.isInline())
        std::memcpy(raw, a.inlineBytes + uint32_t(first) * a.size, bytes);
    else if (!file.readAt(a.at + uint32_t(first) * a.size, raw, int32_t(bytes)))
        return false;
    // From the last value back, so that no value is overwritten before it is read.
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint8_t *v = raw + uint32_t(i) * a.size;
        out[i] = a.size == 2 ? file.u16(v) : file.u32(v);
    }
    return true;
}

} // namespace

// Every strip of 8-byte arrays within the stream's reach: offsets and
// counts below 4 GiB, and no strip reaching past it.  Values the file does
// not hold are not checked: such strips are empty, as in the classic form.
bool StripTable::withinReach(FileReader &file) {
    if (offsets.size != 8 && counts.size != 8) return true;
    uint64_t o[kWideChunk], c[kWideChunk];
    for (uint32_t first = 0; first < offsets.count; first += kWideChunk) {
        const int32_t n = int32_t(std::min<uint32_t>(kWideChunk, offsets.count - first));
        const int32_t counted =
            first < counts.count ? int32_t(std::min<uint32_t>(uint32_t(n), counts.count - first)) : 0;
        if (!readWide(file, offsets, first, n, o) || (counted > 0 && !readWide(file, counts, first, counted, c)))
            return true;
        for (int32_t i = 0; i < n; ++i) {
            const bool countPast = i < counted && (c[i] > UINT32_MAX || o[i] + c[i] > uint64_t(UINT32_MAX) + 1);
            if (o[i] > UINT32_MAX) pastReach = offsets.tag;
            else if (countPast) pastReach = counts.tag;
            if (pastReach != 0) return false;
        }
    }
    return true;
}

bool StripTable::complete(FileReader &file, SrcServices *services) {
    pastReach = 0;
    if (!withinReach(file)) return false;
    deriveCounts = !counts.present();
    // Tiles keep their places whatever the counts: one the arrays do not
    // list is empty.
    oneOpenEnded = tiles == 0 && !deriveCounts && offsets.count > 1 && counts.count != offsets.count;
    segments = tiles > 0 ? tiles : oneOpenEnded ? 1 : int32_t(offsets.count);
    cache = static_cast<uint32_t *>(services->allocate(services, (2 * kStripCacheEntries + 1) * 4));
    if (lanes < 1 || lanes > kStripCacheLanes) lanes = 1;
    return cache != nullptr && fill(file, 0, 0);
}

int32_t StripTable::laneOf(int32_t index) const {
    if (lanes == 1 || laneSegments < 1) return 0;
    const int32_t ln = index / laneSegments;
    return ln < lanes ? ln : lanes - 1;
}

// Lane ln's offsets stand at ln * (laneEntries() + 1), its counts at
// kCountsAt + ln * laneEntries().
bool StripTable::fill(FileReader &file, int32_t ln, int32_t first) {
    const int32_t entries = laneEntries();
    Lane &l = lane[ln];
    l.size = 0;
    l.first = first;
    int32_t n = segments - first;
    if (n > entries) n = entries;
    // Derived counts need the offset that follows the block's last one.
    const int32_t offsetsWanted = deriveCounts && first + n < segments ? n + 1 : n;
    if (!readValues(file, offsets, first, offsetsWanted, cache + ln * (entries + 1))) return false;
    if (!deriveCounts && !oneOpenEnded && !readValues(file, counts, first, n, cache + kCountsAt + ln * entries))
        return false;
    l.size = n;
    return true;
}

Segment StripTable::get(FileReader &file, int32_t index) {
    if (index < 0 || index >= segments || (tiles > 0 && uint32_t(index) >= offsets.count)) return {};
    const int32_t ln = laneOf(index), entries = laneEntries();
    const Lane &l = lane[ln];
    if (index < l.first || index >= l.first + l.size) {
        const int32_t start = ln * laneSegments;
        if (!fill(file, ln, start + (index - start) / entries * entries)) return {};
    }
    const int32_t i = index - l.first;
    const uint32_t *at = cache + ln * (entries + 1);
    Segment s{at[i], kOpenEnded};
    if (oneOpenEnded) return s;
    if (deriveCounts) {
        // A tile's count runs to the next listed offset.
        if (index + 1 < segments && (tiles == 0 || uint32_t(index) + 1 < offsets.count)) {
            // Offsets out of order give an empty segment, never one of 2^31 bytes or more.
            const uint32_t next = at[i + 1];
            s.byteCount = next >= s.offset && next - s.offset < kOpenEnded ? next - s.offset : 0;
        }
        return s;
    }
    const int32_t count = int32_t(cache[kCountsAt + uint32_t(ln * entries + i)]);
    // A count of 2^31 or more is read as far as the stream delivers; so is a
    // single strip's count of 0.
    if (count > 0 || (count == 0 && segments > 1)) s.byteCount = uint32_t(count);
    return s;
}

void StripTable::release(SrcServices *services) {
    if (cache != nullptr) services->release(services, cache);
    *this = StripTable{};
}

} // namespace tifsrc
