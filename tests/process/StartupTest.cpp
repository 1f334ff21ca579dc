// Starting norvadel.exe with a command-line argument: what the window lists and shows.
#include <gtest/gtest.h>

#include "RunningProgram.h"
#include "rtl/AnsiText.h"

namespace {

// The tree of the directory-listing example: six pictures, a text file, nested folders.
void MakeExampleTree(const std::string& pics) {
    for (const char* f : {"b.jpg", "A.png", "notes.txt", "zoom.jpg", "art\\e.BMP", "zoo\\c.gif", "zoo\\deep\\d.jpg"})
        WriteFile(pics + "\\" + f);
}

const std::vector<std::wstring> kExampleLines = {L"A.png",      L"b.jpg",    L"art\\e.BMP",
                                                 L"zoo\\c.gif", L"zoom.jpg", L"zoo\\deep\\d.jpg"};

std::wstring W(const std::string& ansi) { return rtl::ToWide(ansi); }

}  // namespace

TEST(Startup, ListsTheExampleTreeLineForLineWithTheDirectoryAsCaption) {
    Installation inst;
    TempDir data;
    const std::string pics = data / "pics";
    MakeExampleTree(pics);

    RunningProgram p(inst, "\"" + pics + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    EXPECT_EQ(p.Caption(), W(pics + "\\"));
    EXPECT_EQ(p.ListLines(), kExampleLines);
    EXPECT_EQ(p.StatusText(), L"");
    EXPECT_TRUE(p.CloseAndWait());
}

TEST(Startup, ArgumentForms) {
    Installation inst;
    TempDir data;
    const std::string pics = data / "my pics";
    MakeExampleTree(pics);
    struct Case {
        const char* what;
        std::string arguments;
        std::string cwd;
        std::wstring caption;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"a file: its directory", "\"" + pics + "\\zoo\\c.gif\"", {}, W(pics + "\\zoo\\"), {L"c.gif", L"deep\\d.jpg"}},
        {"a bare file name: the current directory", "b.jpg", pics, W(pics + "\\"), kExampleLines},
        {"a quoted path with blanks; a second argument is ignored",
         "\"" + pics + "\" \"" + data.Path() + "\"",
         {},
         W(pics + "\\"),
         kExampleLines},
        {"a directory that does not exist", "\"" + data.Path() + "\\missing\"", {}, W(data.Path() + "\\missing\\"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningProgram p(inst, c.arguments, c.cwd);
        ASSERT_TRUE(p.WaitForMainWindow());
        EXPECT_EQ(p.Caption(), c.caption);
        EXPECT_EQ(p.ListLines(), c.lines);
        EXPECT_TRUE(p.CloseAndWait());
    }
}

TEST(Startup, JapaneseNamesWhoseSecondByteIsABackslash) {
    Installation inst;
    TempDir data;
    // 表 is 0x95 0x5C and ソ is 0x83 0x5C in Shift_JIS: the second byte is the code of "\".
    const std::string dir = data / "\x95\x5C";
    WriteFile(dir + "\\\x83\x5C.jpg");
    WriteFile(dir + "\\\x83\x5C\\\x95\x5C.png");
    WriteFile(dir + "\\\x83\x5C.txt");

    RunningProgram p(inst, "\"" + dir + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    EXPECT_EQ(p.Caption(), W(data.Path()) + L"\\表\\");
    EXPECT_EQ(p.ListLines(), (std::vector<std::wstring>{L"ソ.jpg", L"ソ\\表.png"}));
    EXPECT_TRUE(p.CloseAndWait());
}

TEST(Startup, DirectoryLinksThatLeadBackUpEndTheWalk) {
    // loop/a/up -> loop and loop/a/b/back -> loop/a lead into directories the walk is
    // inside; loop/a/side -> loop/other leads sideways and is walked like any directory.
    Installation inst;
    const std::string loop = FixturesFolder() + "\\loop";
    RunningProgram p(inst, "\"" + loop + "\"");
    ASSERT_TRUE(p.WaitForMainWindow(60000));
    EXPECT_EQ(p.ListLines(),
              (std::vector<std::wstring>{L"a\\x.jpg", L"a\\b\\c.jpg", L"a\\side\\y.jpg", L"other\\y.jpg"}));
    EXPECT_TRUE(p.CloseAndWait());
}
