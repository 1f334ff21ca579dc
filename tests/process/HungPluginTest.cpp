// norvadel.exe with a plug-in whose decode never returns (tests/spi/plugins,
// kind "hang", reading NVH1 files): the window answers, shows other entries,
// and the close ends the program with the call still hung, its settings saved.
#include <gtest/gtest.h>

#include <cstdio>

#include "RunningProgram.h"
#include "TestPictures.h"
#include "rtl/Handles.h"

namespace {

// The hanging plug-in's event of the program's process (see HangUntilLetGo).
rtl::TKernelHandle HangEvent(const char* what, DWORD process, BOOL manualReset) {
    char name[64];
    std::snprintf(name, sizeof name, "norvadel-test-%s-%lu", what, process);
    return rtl::TKernelHandle(CreateEventA(nullptr, manualReset, FALSE, name));
}

// Selects the list's line i and tells the window, as a click does; true once
// the window has handled it (not the picture's decode).
bool PressLine(const RunningProgram& p, int i) {
    HWND list = p.Descendant(L"ListBox");
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0, SMTO_NORMAL, 30000, &r) != 0 &&
           SendMessageTimeoutW(p.MainWindow(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(list), SMTO_NORMAL, 30000, &r) != 0;
}

bool Answers(const RunningProgram& p) {
    DWORD_PTR r = 0;
    return p.Running() && SendMessageTimeoutW(p.MainWindow(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 30000, &r) != 0;
}

}  // namespace

TEST(HungPlugin, TheWindowAnswersShowsOtherEntriesAndClosesWithTheCallHung) {
    Installation inst;
    if (!CopyFileA(BuiltTestFile("hang.spi").c_str(), (inst.Folder() + "\\hang.spi").c_str(), FALSE))
        FAIL() << "no hang.spi";
    // Written out of order: the close saves them sorted.
    inst.WriteIni("Width=533\r\nHeight=390\r\nLeft=157\r\nTop=103\r\nFileMask=nvt,bmp\r\nStretch=1\r\nSusiePath=" +
                  inst.Folder() + "\\\r\n");
    TempDir pictures;
    WriteFile(pictures / "a-hangs.nvt", "NVH1" + NvtFile(Filled(800, 600, Rgb(0, 255, 0))).substr(4));
    WriteFile(pictures / "b.bmp", BmpFile(Filled(300, 200, Rgb(0, 0, 255))));
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    const rtl::TKernelHandle hung = HangEvent("hung", p.ProcessId(), FALSE);
    const rtl::TKernelHandle go = HangEvent("go", p.ProcessId(), TRUE);  // never set: the call stays hung
    ASSERT_TRUE(hung && go);
    ASSERT_EQ(p.ListLines(), (std::vector<std::wstring>{L"a-hangs.nvt", L"b.bmp"}));

    ASSERT_TRUE(PressLine(p, 0));
    ASSERT_EQ(WaitForSingleObject(hung.Get(), 30000), WAIT_OBJECT_0) << "the hanging plug-in was never asked";
    EXPECT_TRUE(Answers(p));
    EXPECT_EQ(p.StatusText(), L"");  // nothing is shown yet, nor said to be

    ASSERT_TRUE(PressLine(p, 1)) << "the window waits for the hung call";
    ASSERT_TRUE(p.WaitUntilShown());
    EXPECT_EQ(p.StatusText(), L"300x200");
    EXPECT_TRUE(Answers(p));

    ASSERT_TRUE(p.CloseAndWait(20000)) << "the program did not end with the plug-in's call hung";
    EXPECT_EQ(inst.ReadIni(), "FileMask=nvt,bmp\r\nHeight=390\r\nLeft=157\r\nStretch=1\r\nSusiePath=" + inst.Folder() +
                                  "\\\r\nTop=103\r\nWidth=533\r\n");
}
