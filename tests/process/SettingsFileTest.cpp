// norvadel.ini as a user's program folder holds it across runs.
#include <gtest/gtest.h>

#include "MessageBoxWatcher.h"
#include "RunningProgram.h"
#include "rtl/Handles.h"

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
    DamagedFile(const char* what, std::string bytes, bool box, std::string saved, long long length = 0,
                std::string fill = {})
        : what(what),
          bytes(std::move(bytes)),
          box(box),
          saved(std::move(saved)),
          length(length),
          fill(std::move(fill)) {}
    const char* what;
    std::string bytes;
    bool box;           // the "iniｴﾗｰ" box appears
    std::string saved;  // the whole file after the close; empty: not checked
    // When set, the bytes are followed by more up to this length: by fill
    // repeated, or when fill is empty by a hole (zero bytes that take no disk).
    long long length;
    std::string fill;
};

void PrintTo(const DamagedFile& c, std::ostream* os) { *os << c.what; }

// c's file, written in large pieces.
void WriteLongFile(const std::string& path, const DamagedFile& c) {
    const rtl::TFileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(static_cast<bool>(file)) << path;
    const auto write = [&file](const std::string& bytes) {
        DWORD written = 0;
        return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size();
    };
    ASSERT_TRUE(write(c.bytes));
    if (c.fill.empty()) {
        LARGE_INTEGER end;
        end.QuadPart = c.length;
        ASSERT_TRUE(SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.Get()));
        return;
    }
    std::string piece;
    while (piece.size() < (4u << 20)) piece += c.fill;
    long long left = c.length - static_cast<long long>(c.bytes.size());
    for (; left >= static_cast<long long>(piece.size()); left -= static_cast<long long>(piece.size()))
        ASSERT_TRUE(write(piece));
    ASSERT_TRUE(write(piece.substr(0, static_cast<size_t>(left))));
}

class DamagedSettingsFile : public testing::TestWithParam<DamagedFile> {};

TEST_P(DamagedSettingsFile, ShowsTheIniErrorWhereDueAndTheProgramGoesOn) {
    const DamagedFile& c = GetParam();
    Installation inst;
    TempDir data;
    if (c.length == 0) {
        inst.WriteIni(c.bytes);
    } else {
        ULARGE_INTEGER free{};
        ASSERT_TRUE(GetDiskFreeSpaceExA(inst.Folder().c_str(), &free, nullptr, nullptr));
        const long long needed = c.fill.empty() ? 0 : c.length;
        if (free.QuadPart < static_cast<unsigned long long>(needed) + (1ull << 30)) {
            GTEST_SKIP() << "a " << (needed >> 20) << " MB file would leave less than 1 GB free on the disk";
        }
        WriteLongFile(inst.IniPath(), c);
        if (HasFatalFailure()) return;
    }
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
const std::string kGeometry = "Width=600\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n";
const std::string kDesignGeometry = "Height=390\r\nLeft=157\r\nStretch=0\r\nTop=103\r\nWidth=533\r\n";

// What was applied before the failure stays; once a file exists, missing keys get no defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSettingsFile,
    testing::Values(
        DamagedFile{"Empty", "", true, "Height=390\r\nLeft=157\r\nStretch=0\r\nTop=103\r\nWidth=533\r\n"},
        DamagedFile{"BinaryFromANulByteOn", std::string("\x00\x01\x02Width=1\r\n\xff\xfe", 12), true,
                    "Height=390\r\nLeft=157\r\nStretch=0\r\nTop=103\r\nWidth=533\r\n"},
        DamagedFile{"CutByANulByte", std::string("Width=600\r\nHeight=400\r\nLeft=1\0\r\nTop=2\r\n", 38), true,
                    "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=103\r\nWidth=600\r\n"},
        DamagedFile{"BlanksAroundTheSign", "Width = 500\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
        DamagedFile{"BlankAfterTheDigits", "Width=500 \r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
        DamagedFile{"NotANumber", "Width=abc\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
        DamagedFile{"OutOfRange", "Width=4294967296\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", true, ""},
        DamagedFile{"NoTop", "Width=500\r\nHeight=400\r\nLeft=1\r\n", true,
                    "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=103\r\nWidth=500\r\n"},
        DamagedFile{"BlankBeforeTheDigits", "Width= 500\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n", false,
                    "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=2\r\nWidth=500\r\n"},
        DamagedFile{"TenMegabyteLine", "Width=500\r\nHeight=400\r\nLeft=1\r\nTop=2\r\n" + kTenMegabytes + "\r\n", false,
                    "Height=400\r\nLeft=1\r\nStretch=0\r\nTop=2\r\nWidth=500\r\n" + kTenMegabytes + "\r\n"},
        // Files far longer than settings take are not read at all: none of their lines stay.
        DamagedFile{"JustOverSixteenMebibytes", kGeometry, true, kDesignGeometry, (16ll << 20) + 1, "x"},
        DamagedFile{"OnePointTwoGigabytes", kGeometry, true, kDesignGeometry, 1200ll << 20},
        DamagedFile{"ThreeHundredMegabytesOfShortLines", kGeometry, true, kDesignGeometry, 300ll << 20, "1\n"}),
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
