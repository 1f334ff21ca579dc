// norvadel.ini as a user's program folder holds it across runs.
#include <gtest/gtest.h>

#include "MessageBoxWatcher.h"
#include "RunningProgram.h"

TEST(SettingsFile, FirstRunClosedAtDesignGeometryLeavesEightSortedLines) {
    Installation inst;
    TempDir data;
    RunningProgram p(inst, "\"" + data.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    const RECT r = p.WindowRect();
    EXPECT_EQ(r.left, 157);
    EXPECT_EQ(r.top, 103);
    EXPECT_EQ(r.right - r.left, 533);
    EXPECT_EQ(r.bottom - r.top, 390);
    ASSERT_FALSE(inst.HasIni());  // nothing is written before the close
    ASSERT_TRUE(p.CloseAndWait());
    EXPECT_EQ(inst.ReadIni(),
              "DefaultDir=c:\\\r\nFileMask=jpg,gif,png,bmp\r\nHeight=390\r\nLeft=157\r\nStretch=1\r\n"
              "SusiePath=" +
                  inst.Folder() + "\\\r\nTop=103\r\nWidth=533\r\n");
}

TEST(SettingsFile, GeometryIsRestoredAndForeignLinesSurvive) {
    Installation inst;
    TempDir data;
    // Lone CR and lone LF line ends, a blank line, lines that are no settings, a
    // duplicate key (the second stays as it is) and a value holding "=".
    inst.WriteIni(
        "width=600\rHeight=400\nLeft=-20\r\nTop=10\r\n\r\nplain text\r\nWidth=999\r\n"
        "DefaultDir=c:\\a=b\r\nFileMask=jpg\r\nStretch=0\r\n");
    RunningProgram p(inst, "\"" + data.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    const RECT r = p.WindowRect();
    EXPECT_EQ(r.left, -20);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 400);
    ASSERT_TRUE(p.CloseAndWait());
    EXPECT_EQ(inst.ReadIni(),
              "\r\nDefaultDir=c:\\a=b\r\nFileMask=jpg\r\nHeight=400\r\nLeft=-20\r\nplain text\r\nStretch=0\r\n"
              "Top=10\r\nWidth=600\r\nWidth=999\r\n");
}

struct DamagedFile {
    const char* what;
    std::string bytes;
    bool box;           // the "iniｴﾗｰ" box appears
    std::string saved;  // the whole file after the close; empty: not checked
};

void PrintTo(const DamagedFile& c, std::ostream* os) { *os << c.what; }

class DamagedSettingsFile : public testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedSettingsFile, ShowsTheIniErrorWhereDueAndTheProgramGoesOn) {
    const DamagedFile& c = GetParam();
    Installation inst;
    TempDir data;
    inst.WriteIni(c.bytes);
    RunningProgram p(inst, "\"" + data.Path() + "\"");
    MessageBoxWatcher boxes(p.ProcessId());
    ASSERT_TRUE(p.WaitForMainWindow());
    // The box is modal inside the window's construction: once the window is up it has been answered.
    const auto seen = boxes.Boxes();
    if (c.box) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"ｴﾗｰ");
        EXPECT_EQ(seen[0].text, L"iniｴﾗｰ");
    } else {
        EXPECT_TRUE(seen.empty());
    }
    ASSERT_TRUE(p.CloseAndWait());
    if (!c.saved.empty()) {
        EXPECT_EQ(inst.ReadIni(), c.saved);
    }
}

const std::string kTenMegabytes(10 * 1024 * 1024, 'x');

// What was applied before the failure stays; once a file exists, missing keys get no defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsFile,
    testing::Values(DamagedFile{"Empty", "", true, "Height=390\r\nLeft=157\r\nStretch=0\r\nTop=103\r\nWidth=533\r\n"},
                    DamagedFile{"BinaryFromANulByteOn", std::string("\x00\x01\x02Width=1\r\n\xff\xfe", 12), true,
                                "Height=390\r\nLeft=157\r\nStretch=0\r\nTop=103\r\nWidth=533\r\n"},
                    DamagedFile{"CutByANulByte", std::string("Width=600\r\nHeight=400\r\nLeft=1\0\r\nTop=2\r\n", 38),
                                true, "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=103\r\nWidth=600\r\n"},
                    DamagedFile{"BlanksAroundTheSign", "Width = 500\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
                    DamagedFile{"BlankAfterTheDigits", "Width=500 \r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
                    DamagedFile{"NotANumber", "Width=abc\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
                    DamagedFile{"OutOfRange", "Width=4294967296\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
                    DamagedFile{"NoTop", "Width=500\r\nHeight=400\r\nLeft=1\r\n", true,
                                "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=103\r\nWidth=500\r\n"},
                    DamagedFile{"BlankBeforeTheDigits", "Width= 500\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", false,
                                "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=2\r\nWidth=500\r\n"},
                    DamagedFile{
                        "TenMegabyteLine", "Width=500\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n" + kTenMegabytes + "\r\n",
                        false, "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=2\r\nWidth=500\r\n" + kTenMegabytes + "\r\n"}),
    [](const testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.what); });

TEST(SettingsFile, ReadOnlyFolderRefusesTheCloseAndKeepsTheOldFile) {
    const std::string folder = FixturesFolder() + "\\readonly";
    if (PathExists(FixturesFolder() + "\\readonly-unavailable")) {
        GTEST_SKIP() << "this file system cannot lock a folder (chattr +i)";
    }
    Installation inst(folder);
    const std::string before = inst.ReadIni();
    TempDir data;
    RunningProgram p(inst, "\"" + data.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    MessageBoxWatcher boxes(p.ProcessId());
    PostMessageW(p.MainWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_EQ(boxes.Boxes()[0].caption, L"norvadel");
    EXPECT_NE(boxes.Boxes()[0].text.find(L"norvadel.ini"), std::wstring::npos);
    // The close is abandoned: the window stays, and a second try fails the same way.
    EXPECT_FALSE(p.WaitForExit(500));
    EXPECT_TRUE(IsWindowVisible(p.MainWindow()));
    PostMessageW(p.MainWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(boxes.WaitFor(2));
    EXPECT_TRUE(p.Running());
    EXPECT_EQ(inst.ReadIni(), before);
    EXPECT_FALSE(PathExists(inst.IniPath() + ".new"));
}
