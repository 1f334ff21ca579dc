/*
 * Pins down which texts StrToInt and TryStrToInt take as 32-bit numbers, how each reports a
 * refusal, and that IntToStr output reads back.
 */
#include <gtest/gtest.h>

#include <climits>

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

TEST(Numbers, StrToIntAcceptsDecimalAndHexWithinThirtyTwoBits) {
    // Leading blanks are skipped and the sign stands before the hex prefix: "-$10" is minus 16.
    // Leading zeros do not mean octal.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},
        {"7", 7},
        {"007", 7},
        {"+7", 7},
        {"-12", -12},
        {" 500", 500},
        {"   -3", -3},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"+2147483647", INT_MAX},
        {"$1F", 31},
        {"$1f", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-$10", -16},
        {" 0x10", 16},
        {"$7FFFFFFF", INT_MAX},
        // Hexadecimal is a 32-bit pattern.
        {"$FFFFFFFF", -1},
        {"$80000000", INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rtl::StrToInt(c.text), c.value);
        // No case has this value, so a call that returns true without storing a result is caught.
        int v = 12345;
        EXPECT_TRUE(rtl::TryStrToInt(c.text, v));
        EXPECT_EQ(v, c.value);
    }
}

TEST(Numbers, StrToIntRejectsEverythingElse) {
    // Decimal stops at the signed range, so 2147483648 fails although $80000000 passes; $100000000
    // needs a 33rd bit. 4294967296 would wrap to 0 if overflow went unnoticed.
    const char* cases[] = {
        "",           " ",           "1 ",          "5\t",        "12a",         "a",
        "1.5",        "1e3",         "1,000",       "-",          "+",           "--1",
        "+-1",        "- 1",         "$",           "0x",         "$G",          "0x1G",
        "$-1",        "2147483648",  "-2147483649", "4294967296", "-4294967296", "99999999999999999999",
        "$100000000", "0x1FFFFFFFF",
        "\x82\x50",  // full-width digit one
    };
    for (const char* text : cases) {
        // The quotes make blanks at the ends visible in a failure message.
        SCOPED_TRACE(std::string("\"") + text + "\"");
        EXPECT_THROW(rtl::StrToInt(text), rtl::EConvertError);
        int v = 0;
        EXPECT_FALSE(rtl::TryStrToInt(text, v));
    }
}

TEST(Numbers, ConvertErrorNamesTheText) {
    try {
        rtl::StrToInt("12px");
        FAIL() << "no exception";
    } catch (const rtl::EConvertError& e) {
        EXPECT_NE(e.Message().find("12px"), std::string::npos) << e.Message();
    }
}

TEST(Numbers, IntToStrRoundTrips) {
    EXPECT_EQ(rtl::IntToStr(0), "0");
    EXPECT_EQ(rtl::IntToStr(-1), "-1");
    EXPECT_EQ(rtl::IntToStr(-500), "-500");
    EXPECT_EQ(rtl::IntToStr(INT_MIN), "-2147483648");
    EXPECT_EQ(rtl::IntToStr(INT_MAX), "2147483647");
    // This value needs 64 bits, so it is left out of the round trip below, which StrToInt limits
    // to 32.
    EXPECT_EQ(rtl::IntToStr(LLONG_MIN), "-9223372036854775808");
    for (int n : {INT_MIN, INT_MIN + 1, -1000, -1, 0, 1, 999, INT_MAX}) EXPECT_EQ(rtl::StrToInt(rtl::IntToStr(n)), n);
}
