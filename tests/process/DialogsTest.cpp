// The two dialogs of norvadel.exe, seen and driven from outside.
#include <gtest/gtest.h>

#include <algorithm>

#include "MessageBoxWatcher.h"
#include "RunningProgram.h"
#include "Shown.h"
#include "rtl/AnsiText.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace {

// Ends with a line break, so further keys can be appended directly, as the settings test does with
// Stretch.
const std::string kGeometry = "Height=390\r\nLeft=157\r\nTop=103\r\nWidth=533\r\n";

std::wstring W(const std::string& ansi) { return rtl::ToWide(ansi); }

// The wait also ends when the program exits, so a crash gives null at once and not after the full
// timeout. Null means the window was not shown, and callers check for it before using the handle.
HWND WaitShown(const RunningProgram& p, const wchar_t* cls, DWORD timeoutMs = 30000) {
    HWND h = nullptr;
    WaitUntil([&] { return (h = p.Shown(cls)) != nullptr || !p.Running(); }, timeoutMs);
    return h;
}

// The index-th child of a class, in the order the controls were made (the tab order).
HWND Child(HWND parent, const wchar_t* cls, int index = 0) {
    // Null makes the search start at the first child, and each pass then continues after the last
    // one found: index 1 takes two passes. The index must name an existing child, because a null
    // from a failed pass would start the search over.
    HWND h = nullptr;
    for (int i = 0; i <= index; ++i) h = FindWindowExW(parent, h, cls, nullptr);
    return h;
}

std::wstring TextOf(HWND h) {
    // WM_GETTEXT is sent because GetWindowText does not fetch the text of a control in another
    // process; the system copies the buffer across. At most 1023 characters fit beside the
    // terminator, which n leaves out.
    wchar_t buf[1024] = {};
    const LRESULT n = SendMessageW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
    return std::wstring(buf, static_cast<size_t>(n > 0 ? n : 0));
}

// Sending returns only when the text has been handled, so the temporary wide string lives long
// enough and a key posted afterwards finds the new text.
void SetTextOf(HWND h, const std::string& ansi) {
    SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(ansi).c_str()));
}

// The tree list's lines without their indentation.
std::vector<std::wstring> TreeNames(HWND list) {
    std::vector<std::wstring> names;
    for (const std::wstring& line : ListBoxLines(list)) names.push_back(line.substr(line.find_first_not_of(L' ')));
    return names;
}

std::wstring SelectedName(HWND list) {
    // Without a selection this is LB_ERR, -1, and the result is an empty name. The upper bound is
    // checked too, since the lines are read by separate messages, after the index.
    const LRESULT i = SendMessageW(list, LB_GETCURSEL, 0, 0);
    const auto names = TreeNames(list);
    return i >= 0 && static_cast<size_t>(i) < names.size() ? names[static_cast<size_t>(i)] : L"";
}

// Posted, so the test is not held up while the program handles the click. Callers must wait for
// the effect.
void Press(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PostKey(HWND target, WORD vk) {
    PostMessageW(target, WM_KEYDOWN, vk, 1);
    // A key release carries the previous-state and transition bits, the top two, beside the repeat
    // count of 1.
    PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

// Provokes the same failure in this process to get the system's text in whatever language it
// speaks. The directory must be one that cannot be entered. The error is read before any other
// call can replace it, and the current directory is put back because the whole process shares it.
std::string SystemMessageFor(const std::string& directory) {
    const std::string cwd = rtl::GetCurrentDir();
    SetCurrentDirectoryA(directory.c_str());
    const std::string text = rtl::SysErrorMessage(GetLastError());
    SetCurrentDirectoryA(cwd.c_str());
    return text;
}

}  // namespace

TEST(TargetDialog, WithoutAnArgumentItComesFirstAtTheDefaultDirectoryAndOkFillsTheMainWindow) {
    Installation inst;
    TempDir data;
    const std::string pics = data / "pics";
    WriteFile(pics + "\\a.jpg");
    WriteFile(pics + "\\sub\\b.png");
    // "pics\sub\.." is a detour to pics, so the checks below can tell a resolved path from one
    // copied out of the settings.
    inst.WriteIni("DefaultDir=" + pics + "\\sub\\..\r\nFileMask=jpg,png\r\n" + kGeometry);
    RunningProgram p(inst, "");
    HWND dialog = WaitShown(p, L"TFrmNorva2");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(TextOf(dialog), L"Target dir");
    EXPECT_FALSE(p.Shown(L"TFrmNorva"));  // the main window waits for the choice
    HWND tree = Child(dialog, L"ListBox");
    EXPECT_EQ(TextOf(Child(dialog, L"Edit")), W(pics));  // the absolute path
    EXPECT_EQ(SelectedName(tree), L"pics");
    const auto names = TreeNames(tree);
    EXPECT_NE(std::find(names.begin(), names.end(), L"sub"), names.end());
    EXPECT_EQ(TextOf(Child(dialog, L"Button")), L"OK");

    Press(Child(dialog, L"Button"));
    ASSERT_TRUE(p.WaitForMainWindow());
    // False for a hidden window and for a destroyed one, so either way of closing passes.
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(p.Caption(), W(pics + "\\"));
    EXPECT_EQ(p.ListLines(), (std::vector<std::wstring>{L"a.jpg", L"sub\\b.png"}));
    EXPECT_TRUE(p.CloseAndWait());
}

TEST(TargetDialog, ClosedByItsCloseBoxTheMainWindowComesUpEmpty) {
    Installation inst;
    TempDir data;
    // This file matches the mask, so the empty list below shows that the default directory was not
    // taken.
    WriteFile(data / "a.jpg");
    inst.WriteIni("DefaultDir=" + data.Path() + "\r\nFileMask=jpg\r\n" + kGeometry);
    RunningProgram p(inst, "");
    HWND dialog = WaitShown(p, L"TFrmNorva2");
    ASSERT_TRUE(dialog);
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(p.WaitForMainWindow());
    EXPECT_EQ(p.Caption(), L"tarvosel");
    EXPECT_EQ(p.ListLines(), std::vector<std::wstring>{});
    EXPECT_TRUE(p.CloseAndWait());
}

TEST(TargetDialog, ADefaultDirectoryThatCannotBeEnteredIsReportedAndTheProgramGoesOn) {
    Installation inst;
    TempDir data;
    WriteFile(data / "a.jpg");
    const std::string gone = data / "gone";
    inst.WriteIni("DefaultDir=" + gone + "\r\nFileMask=jpg\r\n" + kGeometry);
    RunningProgram p(inst, "", data.Path());
    MessageBoxWatcher boxes(p.ProcessId());
    ASSERT_TRUE(boxes.WaitFor(1, 30000));
    EXPECT_EQ(boxes.Boxes()[0].caption, L"norvadel");
    EXPECT_EQ(boxes.Boxes()[0].text, W(SystemMessageFor(gone) + "."));

    // The dialog then starts at the current directory, with the text as it was.
    HWND dialog = WaitShown(p, L"TFrmNorva2");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(TextOf(Child(dialog, L"Edit")), W(gone));
    EXPECT_EQ(SelectedName(Child(dialog, L"ListBox")), W(rtl::ExtractFileName(data.Path())));
    Press(Child(dialog, L"Button"));
    ASSERT_TRUE(p.WaitForMainWindow());
    // The field still names the missing directory, yet OK gives the one the tree started at,
    // without a second message box.
    EXPECT_EQ(p.Caption(), W(data.Path() + "\\"));
    EXPECT_EQ(p.ListLines(), std::vector<std::wstring>{L"a.jpg"});
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(p.CloseAndWait());
}

TEST(TargetDialog, TheFieldHasTheFocusEnterMovesTheTreeListAndEscDoesNothing) {
    Installation inst;
    TempDir data;
    // Only "other" holds a picture and "start" stays empty, so the list at the end shows which
    // directory was taken.
    WriteFile(data / "other\\c.jpg");
    MakeDirs(data / "start");
    inst.WriteIni("DefaultDir=" + data.Path() + "\\start\r\nFileMask=jpg\r\n" + kGeometry);
    RunningProgram p(inst, "");
    HWND dialog = WaitShown(p, L"TFrmNorva2");
    ASSERT_TRUE(dialog);
    HWND edit = Child(dialog, L"Edit");
    HWND tree = Child(dialog, L"ListBox");
    // Active, the dialog has the keyboard focus in its field (windows of tests
    // running beside this one may take the activation: then ask again).
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    // GetFocus sees only the calling thread's own windows; the focus of the dialog's thread has to
    // be asked for this way.
    auto focus = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    };
    bool focused = false;
    for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
        SetForegroundWindow(dialog);
        focused = WaitUntil([&] { return focus() == edit; }, 1000);
    }
    EXPECT_TRUE(focused);

    // Keys through the program's own message loop, as typed keys come.
    SetTextOf(edit, "..\\other");
    PostKey(edit, VK_RETURN);
    // The relative text is resolved against the directory shown: start\..\other becomes other. The
    // field changing to the absolute path is the sign that Enter was handled.
    EXPECT_TRUE(WaitUntil([&] { return TextOf(edit) == W(data / "other"); }, 5000));
    EXPECT_EQ(SelectedName(tree), L"other");
    PostKey(edit, VK_ESCAPE);
    // Nothing happening cannot be waited for, so Esc gets a fixed time to show an effect.
    Sleep(300);
    EXPECT_TRUE(IsWindowVisible(dialog));  // neither key closed it
    EXPECT_FALSE(p.Shown(L"TFrmNorva"));

    Press(Child(dialog, L"Button"));
    ASSERT_TRUE(p.WaitForMainWindow());
    EXPECT_EQ(p.ListLines(), std::vector<std::wstring>{L"c.jpg"});
    EXPECT_TRUE(p.CloseAndWait());
}

TEST(SettingsDialog, ChangesReachTheFileAtCloseAndOnlyAfterOk) {
    Installation inst;
    TempDir data;
    const std::string ini =
        "DefaultDir=c:\\old\r\nFileMask=jpg\r\n" + kGeometry + "Stretch=1\r\nSusiePath=c:\\spi\\\r\n";
    inst.WriteIni(ini);
    RunningProgram p(inst, "\"" + data.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());

    // "&File" by its key, then "&Setting" by its letter, through the program's
    // message loop. Windows of tests running beside this one may take the
    // activation, which closes a menu: then the menu is asked for again, once
    // nothing of the last try is pending.
    HWND main = p.MainWindow();
    auto open = [&]() -> HWND {
        for (int attempt = 0; attempt < 5; ++attempt) {
            SetForegroundWindow(main);
            WaitUntil([&] { return GetForegroundWindow() == main; }, 1000);
            PostMessageW(main, WM_SYSCOMMAND, SC_KEYMENU, 'f');
            if (WaitShown(p, L"#32768", 3000)) {  // the menu's drop-down
                PostMessageW(main, WM_CHAR, 's', 1);
                if (HWND d = WaitShown(p, L"TFrmNorva3", 5000)) return d;
            }
            // One Esc closes the drop-down, the second leaves the menu bar.
            PostKey(main, VK_ESCAPE);
            PostKey(main, VK_ESCAPE);
            WaitUntil([&] { return !p.Shown(L"#32768"); }, 3000);
            Sleep(500);
            // A dialog that came up late is used here; otherwise the next try would ask for the
            // menu while it is open.
            if (HWND d = p.Shown(L"TFrmNorva3")) return d;
        }
        return nullptr;
    };
    auto fields = [](HWND d) {
        return std::vector<std::wstring>{TextOf(Child(d, L"Edit", 0)), TextOf(Child(d, L"Edit", 1)),
                                         TextOf(Child(d, L"Edit", 2))};
    };
    auto type = [](HWND d) {
        SetTextOf(Child(d, L"Edit", 0), "");
        SetTextOf(Child(d, L"Edit", 1), "d:\\spi");
        SetTextOf(Child(d, L"Edit", 2), "jpg, png");
    };
    // In the order of the fields, which is not that of the file: DefaultDir, SusiePath, FileMask.
    const std::vector<std::wstring> stored{L"c:\\old", L"c:\\spi\\", L"jpg"};

    HWND dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(TextOf(dialog), L"Setting");
    EXPECT_EQ(fields(dialog), stored);
    type(dialog);
    Press(Child(dialog, L"Button", 1));  // Cancel
    // The dialog must be gone before the next open(), which would otherwise take the old one for
    // the new.
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(dialog); }, 5000));

    dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(fields(dialog), stored);  // the cancelled texts are gone
    type(dialog);
    Press(Child(dialog, L"Button", 0));  // OK
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(dialog); }, 5000));
    EXPECT_EQ(inst.ReadIni(), ini);  // nothing is written before the close

    ASSERT_TRUE(p.CloseAndWait());
    const std::string saved = inst.ReadIni();
    // An emptied field removes its key altogether, so no "DefaultDir=" line remains.
    EXPECT_EQ(saved.find("DefaultDir"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start: FileMask is now the
    // first line.
    EXPECT_EQ(saved.rfind("FileMask=jpg, png\r\n", 0), 0u);
    // The line breaks on both sides pin the whole line: the path is stored as typed, with no
    // backslash added.
    EXPECT_NE(saved.find("\r\nSusiePath=d:\\spi\r\n"), std::string::npos);
}
