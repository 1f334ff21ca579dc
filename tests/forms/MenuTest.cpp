#include "FormsTest.h"
#include "TempDir.h"
#include "forms/ListBox.h"
#include "forms/Menu.h"

using forms::TMenuItem;

namespace {

std::wstring MenuText(HMENU menu, UINT position) {
    wchar_t text[256];
    const int n = GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
    return std::wstring(text, static_cast<size_t>(n > 0 ? n : 0));
}

UINT MenuType(HMENU menu, UINT position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    GetMenuItemInfoW(menu, position, TRUE, &info);
    return info.fType;
}

bool CheckedInMenu(HMENU menu, UINT position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    GetMenuItemInfoW(menu, position, TRUE, &info);
    return (info.fState & MFS_CHECKED) != 0 && (GetMenuState(menu, position, MF_BYPOSITION) & MF_CHECKED) != 0;
}

// The program's menu: File with its items, one of them checked with a shortcut.
class MenuTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        form = Make();
        menu = new forms::TMainMenu(form);
        file = new TMenuItem(form, L"&File");
        target = new TMenuItem(form, L"&Target dir");
        setting = new TMenuItem(form, L"&Setting");
        stretch = new TMenuItem(form, L"画像を収める");
        separator = new TMenuItem(form, L"-");
        quit = new TMenuItem(form, L"&Quit");
        stretch->SetChecked(true);
        stretch->SetShortCut(forms::scCtrl | 'S');
        for (TMenuItem* item : {target, setting, stretch, separator, quit}) file->Add(item);
        menu->Add(file);
        for (TMenuItem* item : {target, setting, stretch, quit})
            item->OnClick = [this](forms::TObject* sender) { clicked.push_back(static_cast<TMenuItem*>(sender)); };
        form->SetMenu(menu);
    }

    HMENU Bar() const { return GetMenu(form->Handle()); }
    HMENU FileMenu() const { return GetSubMenu(Bar(), 0); }

    // A list with a line on the form, recording in keysOfList the keys that reach it.
    forms::TListBox* KeyRecordingList() {
        auto* list = new forms::TListBox(form, form);
        list->Items().Add("a.jpg");
        list->OnKeyDown = [this](forms::TObject*, WORD& key, forms::TShiftState) { keysOfList.push_back(key); };
        return list;
    }

    TTestForm* form = nullptr;
    forms::TMainMenu* menu = nullptr;
    TMenuItem *file, *target, *setting, *stretch, *separator, *quit;
    std::vector<TMenuItem*> clicked;
    std::vector<WORD> keysOfList;
};

TEST_F(MenuTest, MenuBarHoldsTheItemsInTheOrderAdded) {
    ASSERT_NE(Bar(), nullptr);
    EXPECT_EQ(GetMenuItemCount(Bar()), 1);
    EXPECT_EQ(MenuText(Bar(), 0), L"&File");
    ASSERT_NE(FileMenu(), nullptr);
    ASSERT_EQ(GetMenuItemCount(FileMenu()), 5);
    EXPECT_EQ(MenuText(FileMenu(), 0), L"&Target dir");
    EXPECT_EQ(MenuText(FileMenu(), 1), L"&Setting");
    EXPECT_EQ(MenuText(FileMenu(), 2), L"画像を収める\tCtrl+S");
    EXPECT_EQ(MenuType(FileMenu(), 3) & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));
    EXPECT_EQ(MenuText(FileMenu(), 4), L"&Quit");
    for (UINT i : {0u, 1u, 2u, 4u}) EXPECT_EQ(MenuType(FileMenu(), i) & MFT_SEPARATOR, 0u) << i;
    EXPECT_EQ(GetMenuItemID(FileMenu(), 2), stretch->Command());
    EXPECT_EQ(stretch->ShortCut(), 16467);
    EXPECT_EQ(forms::TMainMenu::ShortCutText(stretch->ShortCut()), L"Ctrl+S");
}

TEST_F(MenuTest, CheckedShowsAsTheCheckMarkAndToggles) {
    EXPECT_TRUE(CheckedInMenu(FileMenu(), 2));
    EXPECT_FALSE(CheckedInMenu(FileMenu(), 0));
    stretch->SetChecked(!stretch->Checked());
    EXPECT_FALSE(stretch->Checked());
    EXPECT_FALSE(CheckedInMenu(FileMenu(), 2));
    setting->SetChecked(true);
    EXPECT_TRUE(CheckedInMenu(FileMenu(), 1));
    stretch->SetChecked(!stretch->Checked());
    EXPECT_TRUE(CheckedInMenu(FileMenu(), 2));
}

TEST_F(MenuTest, ChoosingAnItemRunsItsOnClick) {
    for (TMenuItem* item : {quit, target, stretch}) {
        EXPECT_EQ(SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(item->Command(), 0), 0), 0);
    }
    EXPECT_EQ(clicked, (std::vector<TMenuItem*>{quit, target, stretch}));
    // The form's own menu only: a command id that no item has does nothing.
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(50000, 0), 0);
    EXPECT_EQ(clicked.size(), 3u);
}

// A key as the system posts it to the window with the focus, the Ctrl key held
// or not in this thread's keyboard state: what the message loop then sees.
void PostKey(HWND focus, WORD vk, bool ctrl) {
    BYTE state[256] = {};
    if (ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
    SetKeyboardState(state);
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(focus, WM_KEYDOWN, vk, scan | 1);
    PostMessageW(focus, WM_KEYUP, vk, scan | 1 | (1 << 30) | (1u << 31));
}

TEST_F(MenuTest, CtrlSInTheMessageLoopRunsTheShortcutItem) {
    // The key goes to whatever has the focus inside the form.
    forms::TListBox* list = KeyRecordingList();

    PostKey(list->Handle(), 'S', true);
    Pump();
    EXPECT_EQ(clicked, std::vector<TMenuItem*>{stretch});
    EXPECT_TRUE(keysOfList.empty());  // the shortcut took the key

    // S alone is no shortcut: it reaches the list.
    PostKey(list->Handle(), 'S', false);
    Pump();
    EXPECT_EQ(clicked.size(), 1u);
    EXPECT_EQ(keysOfList, std::vector<WORD>{'S'});

    // While the form is disabled (another form is modal) its shortcuts do not work.
    EnableWindow(form->Handle(), FALSE);
    PostKey(list->Handle(), 'S', true);
    Pump();
    EnableWindow(form->Handle(), TRUE);
    EXPECT_EQ(clicked.size(), 1u);

    BYTE none[256] = {};
    SetKeyboardState(none);
}

void Key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

// Real keys go to whichever window of the whole desktop is in front, so with
// other tests running beside this one they could land there: only on request
// (NORVADEL_REAL_INPUT=1), alone on the display.
TEST_F(MenuTest, CtrlSTypedOnTheFormRunsTheShortcutItem) {
    if (Env("NORVADEL_REAL_INPUT") != "1") GTEST_SKIP() << "real keyboard input only with NORVADEL_REAL_INPUT=1";
    forms::TListBox* list = KeyRecordingList();
    form->Show();
    list->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == form->Handle(); }));
    ASSERT_EQ(GetFocus(), list->Handle());

    Key(VK_CONTROL, false);
    Key('S', false);
    Key('S', true);
    Key(VK_CONTROL, true);
    ASSERT_TRUE(PumpUntil([&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<TMenuItem*>{stretch});
    EXPECT_EQ(keysOfList, std::vector<WORD>{VK_CONTROL});

    Key('S', false);
    Key('S', true);
    ASSERT_TRUE(PumpUntil([&] { return keysOfList.size() == 2; }));
    EXPECT_EQ(keysOfList.back(), 'S');
    EXPECT_EQ(clicked.size(), 1u);
}

}  // namespace
