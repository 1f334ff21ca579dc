/*
 * Checks how a command line is split into arguments, first on bare texts and then through the
 * process-wide override that SetCommandLine sets. Each case that sets the override clears it again
 * at its end, because later cases in the same process read the real command line through the same
 * calls.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <vector>

#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"

namespace {

// The text holds arguments alone, with no program name in front: "a b" yields two entries,
// numbered from 1.
std::vector<std::string> ArgsOf(const std::string& commandLine) {
    std::vector<std::string> args;
    const int n = rtl::ParamCountOf(commandLine);
    for (int i = 1; i <= n; ++i) args.push_back(rtl::ParamStrOf(commandLine, i));
    // Past the last argument there is nothing.
    EXPECT_EQ(rtl::ParamStrOf(commandLine, n + 1), "");
    return args;
}

using Args = std::vector<std::string>;

}  // namespace

TEST(CommandLine, SplitsAtBlanksAndJoinsQuotedStretches) {
    // A quote only switches quoting on or off, even in mid-word: in a"b c"d e the blank after b is
    // kept and the one after d splits, giving "ab cd" and "e". A backslash before a quote does not
    // escape it.
    const struct {
        const char* text;
        Args args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {" \t\r\n ", {}},
        {"a", {"a"}},
        {"a b", {"a", "b"}},
        {"  a  \t\r\n b  ", {"a", "b"}},
        {"a\x01"
         "b\x1F"
         "c",
         {"a", "b", "c"}},
        {"\"c:\\my pics\" second", {"c:\\my pics", "second"}},
        {"\"c:\\my pics\\\" x", {"c:\\my pics\\", "x"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"a\tb\"", {"a\tb"}},
        {"\"open end", {"open end"}},
        {"c:\\pics\\a.jpg d:\\b", {"c:\\pics\\a.jpg", "d:\\b"}},
        // Shift_JIS text passes unchanged, trail bytes 0x5C included.
        {"c:\\\x95\x5C\\\x83\x5C.jpg", {"c:\\\x95\x5C\\\x83\x5C.jpg"}},
        {"\"d:\\\x95\x5C \x83\x5C\" \x82\xA0", {"d:\\\x95\x5C \x83\x5C", "\x82\xA0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ArgsOf(c.text), c.args);
    }
}

TEST(CommandLine, OverrideIsReadAfterTheProgramName) {
    rtl::SetCommandLine("\"c:\\Program Files\\norvadel\\norvadel.exe\" \"d:\\my pics\\\x95\x5C\" -x");
    EXPECT_EQ(rtl::ParamCount(), 2);
    EXPECT_EQ(rtl::ParamStr(1), "d:\\my pics\\\x95\x5C");
    EXPECT_EQ(rtl::ParamStr(2), "-x");
    EXPECT_EQ(rtl::ParamStr(3), "");

    rtl::SetCommandLine("norvadel.exe");
    EXPECT_EQ(rtl::ParamCount(), 0);
    EXPECT_EQ(rtl::ParamStr(1), "");
    rtl::SetCommandLine("");
}

TEST(CommandLine, ReadsTheProcessOwnArgumentsWithoutOverride) {
    rtl::SetCommandLine("");
    // The system's own parser agrees on arguments without quotes inside them.
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    ASSERT_NE(argv, nullptr);
    // The system's count includes the program name, ParamCount does not.
    ASSERT_EQ(rtl::ParamCount(), n - 1);
    for (int i = 1; i < n; ++i) EXPECT_EQ(rtl::ParamStr(i), rtl::ToAnsi(argv[i]));
    LocalFree(argv);
}

TEST(CommandLine, ParamStrZeroIsTheExecutable) {
    rtl::SetCommandLine("\"c:\\elsewhere\\other.exe\" a");
    const std::string exe = rtl::ParamStr(0);
    // Index 0 was read while the override named other.exe, so the checks below prove that it is
    // ignored there.
    rtl::SetCommandLine("");
    EXPECT_EQ(rtl::AnsiCompareText(rtl::ExtractFileName(exe), "rtl_tests.exe"), 0) << exe;
    EXPECT_EQ(exe.find(':'), 1u) << exe;  // a full path with its drive
    EXPECT_TRUE(rtl::FileExists(exe)) << exe;
}
