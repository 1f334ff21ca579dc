// The main window as designed, and its settings.
#include "MainWindowFixture.h"
#include "MessageBoxWatcher.h"

#include <commctrl.h>

namespace {

// Gives a child window's rectangle in its parent's client coordinates. GetWindowRect answers in
// screen coordinates, and a null source makes MapWindowPoints convert from the screen; the RECT is
// passed as the two points it consists of.
RECT ChildRect(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void ExpectRect(HWND child, int left, int top, int width, int height) {
    const RECT r = ChildRect(child);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
}

// The font a control reports through WM_GETFONT. A control with no font set answers 0, GetObjectW
// then fills nothing in, and the zeroed structure comes back with an empty face name and height 0.
LOGFONTW FontOf(HWND h) {
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    return lf;
}

// The item's text with its "&" and, after a tab, its shortcut; at most 255 characters.
std::wstring MenuText(HMENU menu, int position) {
    wchar_t buf[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), buf, 256, MF_BYPOSITION);
    return buf;
}

}  // namespace

TEST_F(MainWindowTest, AsDesigned) {
    TFrmNorva* w = Create();
    wchar_t cls[64];
    GetClassNameW(w->Handle(), cls, 64);
    EXPECT_STREQ(cls, L"TFrmNorva");
    EXPECT_EQ(w->WideCaption(), L"tarvosel");
    EXPECT_EQ(w->Tag, 0);
    EXPECT_EQ(w->Left(), 157);
    EXPECT_EQ(w->Top(), 103);
    EXPECT_EQ(w->Width(), 533);
    EXPECT_EQ(w->Height(), 390);

    HMENU bar = GetMenu(w->Handle());
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(MenuText(bar, 0), L"&File");
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_EQ(GetMenuItemCount(file), 5);
    EXPECT_EQ(MenuText(file, 0), L"&Target dir");
    EXPECT_EQ(MenuText(file, 1), L"&Setting");
    EXPECT_EQ(MenuText(file, 2), L"画像を収める\tCtrl+S");
    EXPECT_TRUE(GetMenuState(file, 3, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(MenuText(file, 4), L"&Quit");
    EXPECT_TRUE(GetMenuState(file, 2, MF_BYPOSITION) & MF_CHECKED);  // no settings file: fit on

    // The window's font reaches the controls that have none of their own.
    const LOGFONTW formFont = FontOf(w->StatusBar1->Handle());
    EXPECT_STREQ(formFont.lfFaceName, L"ＭＳ Ｐゴシック");
    // A negative height is the height of the characters in pixels, not of the whole cell.
    EXPECT_EQ(formFont.lfHeight, -12);
    EXPECT_EQ(formFont.lfCharSet, SHIFTJIS_CHARSET);
    const LOGFONTW listFont = FontOf(w->ListBox1->Handle());
    EXPECT_STREQ(listFont.lfFaceName, L"ＭＳ Ｐゴシック");
    EXPECT_EQ(listFont.lfHeight, -13);
    EXPECT_EQ(SendMessageW(w->ListBox1->Handle(), LB_GETITEMHEIGHT, 0, 0), 13);

    // At the design client size the docked controls take the designed places.
    w->SetClientSize(525, 344);
    // The docked controls share out the client area without a gap: 121 + 404 = 525 across, 327 +
    // 17 = 344 down.
    ExpectRect(w->ListBox1->Handle(), 0, 0, 121, 327);
    ExpectRect(w->Panel1->Handle(), 121, 0, 404, 327);
    ExpectRect(w->StatusBar1->Handle(), 0, 327, 525, 17);
    ExpectRect(w->Image1->Handle(), 0, 0, 105, 105);
    int edges[4] = {};
    // SB_GETPARTS returns the number of parts and fills in their right edges; -1 stands for a part
    // that reaches to the window's border.
    ASSERT_EQ(SendMessageW(w->StatusBar1->Handle(), SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 2);
    EXPECT_EQ(edges[0], 100);
    EXPECT_EQ(edges[1], -1);
}

TEST_F(MainWindowTest, DefaultSettingsWithoutAFileAreNotWrittenUntilTheClose) {
    TFrmNorva* w = Create();
    EXPECT_EQ(w->Settings->Lines(), (std::vector<std::string>{"DefaultDir=c:\\", "SusiePath=" + ExeDir(),
                                                              "FileMask=jpg,gif,png,bmp", "Stretch=1"}));
    EXPECT_FALSE(PathExists(IniPath()));
    w->SaveSettings();
    // The file is sorted by key, unlike the list in memory, and the save adds the window's four
    // geometry values.
    EXPECT_EQ(ReadFile(IniPath()),
              "DefaultDir=c:\\\r\nFileMask=jpg,gif,png,bmp\r\nHeight=390\r\nLeft=157\r\n"
              "Stretch=1\r\nSusiePath=" +
                  ExeDir() + "\r\nTop=103\r\nWidth=533\r\n");
}

// A value other than exactly "1" switches the option off, and the save writes it back as a plain
// 0. The last case is a file without the key: off as well, although with no file at all the option
// is on.
TEST_F(MainWindowTest, FitOptionFollowsTheStretchSettingExactly) {
    struct Case {
        const char* line;
        bool on;
    } cases[] = {{"Stretch=1\r\n", true},   {"Stretch=0\r\n", false},   {"Stretch=01\r\n", false},
                 {"Stretch= 1\r\n", false}, {"Stretch=yes\r\n", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteIni(c.line);
        TFrmNorva* w = Create();
        EXPECT_EQ(w->mnStrech->Checked(), c.on);
        w->SaveSettings();
        // The leading line break is safe to look for, since Height and Left sort before Stretch.
        EXPECT_NE(ReadFile(IniPath()).find(c.on ? "\r\nStretch=1\r\n" : "\r\nStretch=0\r\n"), std::string::npos);
        Destroy();
    }
}

TEST_F(MainWindowTest, KeysAreFoundWithoutRegardToCaseAndRewrittenInTheirSpelling) {
    // Width stands here twice in different spelling; the first line, 600, is the one applied.
    WriteFile(IniPath(), "width=600\r\nHEIGHT=400\r\nleft=-30\r\ntop=-40\r\nWidth=999\r\n");
    TFrmNorva* w = Create();
    EXPECT_EQ(w->Width(), 600);
    EXPECT_EQ(w->Height(), 400);
    EXPECT_EQ(w->Left(), -30);
    EXPECT_EQ(w->Top(), -40);
    w->SetBounds(-5, -6, 610, 410);
    w->SaveSettings();
    // The first line of each key is rewritten; the duplicate stays as it was.
    EXPECT_EQ(ReadFile(IniPath()), "Height=410\r\nLeft=-5\r\nStretch=0\r\nTop=-6\r\nWidth=610\r\nWidth=999\r\n");
}

TEST_F(MainWindowTest, ALoadThatFailsHalfWayKeepsWhatWasApplied) {
    WriteFile(IniPath(), "Width=600\r\nHeight=x\r\nLeft=1\r\nTop=2\r\n");
    // Set up before Create, because the box comes up while the window is being created.
    MessageBoxWatcher boxes;
    TFrmNorva* w = Create();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"iniｴﾗｰ");
    EXPECT_EQ(w->Width(), 600);   // applied before the bad height
    EXPECT_EQ(w->Height(), 390);  // the rest keeps the design
    EXPECT_EQ(w->Left(), 157);
    EXPECT_EQ(w->Top(), 103);
}

// The window takes up OLE on its thread for the drag and gives it up when it
// goes: the thread may then take up COM in another mode.
TEST_F(MainWindowTest, TheWindowsOleEndsWithIt) {
    Create();
    // S_FALSE says that OLE was already running on this thread. The call counts all the same, so
    // it is paired with OleUninitialize before the window goes.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE) << "no OLE while the window lives";
    OleUninitialize();
    Destroy();
    // With the thread still in OLE's apartment this would fail with RPC_E_CHANGED_MODE; S_OK shows
    // that nothing was left over.
    const HRESULT after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(after, S_OK) << "OLE outlived the window";
    if (SUCCEEDED(after)) CoUninitialize();
}
