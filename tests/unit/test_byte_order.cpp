// Numbers in either byte order and the single value of a directory entry.
#include <gtest/gtest.h>

#include <cstdint>

#include "directory/byte_order.h"

using tifsrc::getTIFlong;
using tifsrc::getTIFshort;
using tifsrc::getTIFvalue;

namespace {

// One four-byte field read both ways: the expected short comes from the first two bytes alone, the
// expected long from all four.
struct NumberCase {
    const char *what;
    uint8_t bytes[4];
    char order;
    // For bytes 01 02 this is 1 + 2 * 256 = 513 under 'I' and 1 * 256 + 2 = 258 under 'M'.
    uint32_t shortValue;
    uint32_t longValue;
};

// Only 'I' reads little-endian; every other order mark reads big-endian.
constexpr NumberCase kNumbers[] = {
    {"little-endian", {0x01, 0x02, 0x03, 0x04}, 'I', 513, 0x04030201u},
    {"big-endian", {0x01, 0x02, 0x03, 0x04}, 'M', 258, 0x01020304u},
    {"unknown order reads big-endian", {0x01, 0x02, 0x03, 0x04}, 'Q', 258, 0x01020304u},
    {"zero order reads big-endian", {0x01, 0x02, 0x03, 0x04}, '\0', 258, 0x01020304u},
    {"all bits set, little", {0xFF, 0xFF, 0xFF, 0xFF}, 'I', 65535, 0xFFFFFFFFu},
    {"all bits set, big", {0xFF, 0xFF, 0xFF, 0xFF}, 'M', 65535, 0xFFFFFFFFu},
    {"high bit only, little", {0x00, 0x80, 0x00, 0x80}, 'I', 0x8000, 0x80008000u},
};

TEST(ByteOrder, ShortAndLongInEitherOrder) {
    for (const NumberCase &c : kNumbers) {
        // EXPECT failures do not stop the loop, so the trace tells which row each one belongs to.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(getTIFshort(c.bytes, c.order), c.shortValue);
        EXPECT_EQ(getTIFlong(c.bytes, c.order), c.longValue);
    }
    // A LONG of all ones kept in a signed field is -1.
    const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(int32_t(getTIFlong(ones, 'I')), -1);
}

struct ValueCase {
    const char *what;
    uint32_t type;
    uint8_t field[4];
    char order;
    // 1 for the types the table expects to be decoded (1, 3 and 4), 0 for the others.
    int32_t result;
    uint32_t value; // what the output holds afterwards (it starts at 0xDEADBEEF)
};

// No decoded row expects this number, so an output that was never written cannot pass for a
// decoded one.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

// The little-endian SHORT row ends in FF FF to catch a read of all four bytes, which would give
// 0xFFFF0001 instead of 1.
constexpr ValueCase kValues[] = {
    {"BYTE is the first byte, the rest ignored", 1, {0x07, 0xAA, 0xBB, 0xCC}, 'M', 1, 7},
    {"SHORT left-justified, big-endian", 3, {0x00, 0x01, 0x00, 0x00}, 'M', 1, 1},
    {"SHORT left-justified, little-endian", 3, {0x01, 0x00, 0xFF, 0xFF}, 'I', 1, 1},
    {"LONG, little-endian", 4, {0x01, 0x02, 0x03, 0x04}, 'I', 1, 0x04030201u},
    {"LONG, big-endian", 4, {0x01, 0x02, 0x03, 0x04}, 'M', 1, 0x01020304u},
    {"ASCII is not decoded", 2, {0x01, 0x02, 0x03, 0x04}, 'I', 0, kUntouched},
    {"RATIONAL is not decoded", 5, {0x01, 0x02, 0x03, 0x04}, 'I', 0, kUntouched},
    {"SBYTE is not decoded", 6, {0x01, 0x02, 0x03, 0x04}, 'I', 0, kUntouched},
    {"type 0 is not decoded", 0, {0x01, 0x02, 0x03, 0x04}, 'I', 0, kUntouched},
    {"type 65535 is not decoded", 65535, {0x01, 0x02, 0x03, 0x04}, 'M', 0, kUntouched},
};

TEST(ByteOrder, ValueFieldByType) {
    for (const ValueCase &c : kValues) {
        SCOPED_TRACE(c.what);
        // Set afresh for each row, or a value decoded earlier would hide a missing write.
        uint32_t value = kUntouched;
        EXPECT_EQ(getTIFvalue(c.field, c.type, c.order, &value), c.result);
        // Checked after a 0 result too: a refused type must leave the caller's variable as it was.
        EXPECT_EQ(value, c.value);
    }
}

} // namespace
