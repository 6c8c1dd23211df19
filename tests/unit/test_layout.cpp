// The host records' layout: the 32-bit offsets are checked by the compiler in
// tifsrc.h; here the slot arithmetic is checked on every build.
#include <gtest/gtest.h>

#include "tifsrc/tifsrc.h"

TEST(Layout, SlotsArePointerWords) {
    EXPECT_EQ(offsetof(SrcStream, read), 9 * sizeof(void *));
    EXPECT_EQ(offsetof(SrcServices, releasePalette), 20 * sizeof(void *));
    EXPECT_EQ(offsetof(SrcImageObject, originX), 16u);
    EXPECT_GE(sizeof(SrcImageObject), 80u);
}
