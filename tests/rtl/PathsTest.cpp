#include <gtest/gtest.h>

#include "rtl/SysUtils.h"

TEST(Paths, ExtractFileDirKeepsTheRootBackslash) {
    EXPECT_EQ(rtl::ExtractFileDir("d:\\a.jpg"), "d:\\");
    EXPECT_EQ(rtl::ExtractFileDir("c:\\pics\\a.jpg"), "c:\\pics");
}
