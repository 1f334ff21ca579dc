/*
 * Checks the list box control from two sides at once: the byte strings that its Items() give back
 * and the UTF-16 lines that the real window returns to LB_ messages. A test starts from a new form
 * with one list, changes the list through the control or through window messages, and compares
 * both sides, so a change that reaches only one of them fails. The click and mouse fixtures derive
 * from the same base and repeat their test for each parent or button state. Mouse input is sent
 * straight to the window, so the real pointer plays no part.
 */
#include "FormsTest.h"
#include "forms/ListBox.h"
#include "forms/Panel.h"
#include "rtl/Exceptions.h"

using forms::TAlign;

namespace {

// What the list box window itself holds, line by line.
std::vector<std::wstring> Shown(HWND list) {
    std::vector<std::wstring> lines;
    const int n = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes as well; that one lands
        // on the string's own closing null, so the string needs no extra room.
        std::wstring line(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
        const LRESULT got = SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
        // LB_ERR is negative and would turn into a huge size, so a line that cannot be read counts
        // as empty.
        line.resize(got == LB_ERR ? 0 : static_cast<size_t>(got));
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Lines(const forms::TListBoxItems& items) {
    std::vector<std::string> lines;
    for (int i = 0; i < items.Count(); ++i) lines.push_back(items.Strings(i));
    return lines;
}

class ListBoxTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // The second argument of a control is its parent, here the form for both; the panel case
        // of the click test passes the panel there instead.
        form = Make();
        form->SetClientSize(300, 200);
        list = new forms::TListBox(form, form);
        list->SetBounds(0, 0, 200, 180);
    }
    TTestForm* form = nullptr;
    forms::TListBox* list = nullptr;
};

// Shift_JIS lines, two of them with "\" as a trail byte.
const std::string kTable = "zoo\\\x95\x5C.jpg";            // zoo\表.jpg
// In ソ the byte 0x5C is the second half of a character, although alone it is the ASCII backslash.
// Code that looked for path separators byte by byte would cut the name there.
const std::string kSoft = "\x83\x5C\x83\x74\x83\x67.png";  // ソフト.png

TEST_F(ListBoxTest, ItemsKeepTheAnsiLinesAndTheControlShowsThemAsUtf16) {
    auto& items = list->Items();
    EXPECT_EQ(items.Add("a.jpg"), 0);
    EXPECT_EQ(items.Add(kTable), 1);
    items.Insert(0, kSoft);
    // Three lines are held here, so Count() is 3, one past the last index. Insert takes that place
    // and appends.
    items.Insert(items.Count(), "last.bmp");
    EXPECT_EQ(Lines(items), (std::vector<std::string>{kSoft, "a.jpg", kTable, "last.bmp"}));
    EXPECT_EQ(Shown(list->Handle()), (std::vector<std::wstring>{L"ソフト.png", L"a.jpg", L"zoo\\表.jpg", L"last.bmp"}));

    items.Delete(1);
    // Three lines are left after the first Delete, so this is index 2, last.bmp.
    items.Delete(items.Count() - 1);
    EXPECT_EQ(Lines(items), (std::vector<std::string>{kSoft, kTable}));
    EXPECT_EQ(Shown(list->Handle()), (std::vector<std::wstring>{L"ソフト.png", L"zoo\\表.jpg"}));

    // Assign replaces the lines held so far, and the empty string must stay a line of its own: the
    // count is 3, not 2.
    items.Assign({"1.jpg", "", kTable});
    EXPECT_EQ(Lines(items), (std::vector<std::string>{"1.jpg", "", kTable}));
    EXPECT_EQ(Shown(list->Handle()), (std::vector<std::wstring>{L"1.jpg", L"", L"zoo\\表.jpg"}));

    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_TRUE(Shown(list->Handle()).empty());
}

TEST_F(ListBoxTest, IndexOutsideTheLinesThrowsAndChangesNothing) {
    auto& items = list->Items();
    items.Assign({"a", "b"});
    // With two lines Delete takes 0 to 1, while Insert also takes 2, the place after the last.
    // That is why the first index too high is 2 here and 3 for Insert.
    EXPECT_THROW(items.Delete(2), rtl::EListError);
    EXPECT_THROW(items.Delete(-1), rtl::EListError);
    EXPECT_THROW(items.Insert(3, "c"), rtl::EListError);
    EXPECT_THROW(items.Insert(-1, "c"), rtl::EListError);
    EXPECT_THROW(items.Strings(2), std::exception);
    EXPECT_EQ(Lines(items), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Shown(list->Handle()), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST_F(ListBoxTest, ItemIndexIsMinusOneWithoutSelection) {
    EXPECT_EQ(list->ItemIndex(), -1);
    list->Items().Assign({"a", "b", "c"});
    EXPECT_EQ(list->ItemIndex(), -1);
    list->SetItemIndex(2);
    EXPECT_EQ(list->ItemIndex(), 2);
    // The window's own selection is asked too, so an index kept only in the control would not
    // pass.
    EXPECT_EQ(SendMessageW(list->Handle(), LB_GETCURSEL, 0, 0), 2);
    list->SetItemIndex(-1);
    EXPECT_EQ(list->ItemIndex(), -1);
    list->SetItemIndex(1);
    // The selected line goes with the others, so the index must fall back from 1 to -1.
    list->Items().Clear();
    EXPECT_EQ(list->ItemIndex(), -1);
}

// The click reaches OnClick whether the list sits on the form or on a panel.
class ListBoxClickTest : public ListBoxTest, public testing::WithParamInterface<bool> {};

TEST_P(ListBoxClickTest, ClickOnALineSelectsItAndFiresOnClick) {
    if (GetParam()) {
        auto* panel = new forms::TPanel(form, form);
        panel->SetAlign(TAlign::alClient);
        // The list from SetUp has the form as its parent, so it is replaced by one on the panel.
        // The same member is set again, and the rest of the test runs unchanged for both parents.
        delete list;
        list = new forms::TListBox(form, panel);
        list->SetBounds(0, 0, 200, 180);
    }
    list->Items().Assign({"a.jpg", kTable, "c.jpg", "d.jpg"});
    std::vector<int> clicks;
    list->OnClick = [&](forms::TObject* sender) {
        EXPECT_EQ(sender, list);
        // Reading ItemIndex() inside the handler shows that the new selection is already in place
        // when OnClick runs.
        clicks.push_back(list->ItemIndex());
    };
    form->Show();

    // A press and release of the left button over the third line.
    RECT item;
    SendMessageW(list->Handle(), LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    // Half the line's height hits the line whatever the font; the rectangle is in client
    // coordinates, as the mouse messages expect.
    const LPARAM at = MAKELPARAM(item.left + 5, (item.top + item.bottom) / 2);
    SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list->Handle(), WM_LBUTTONUP, 0, at);
    Pump();
    EXPECT_EQ(list->ItemIndex(), 2);
    EXPECT_EQ(clicks, std::vector<int>{2});

    // A selection by program does not notify; the notification itself does.
    SendMessageW(list->Handle(), LB_SETCURSEL, 1, 0);
    EXPECT_EQ(clicks, std::vector<int>{2});
    // Windows sends a control's notification to its parent, form or panel, with the control id in
    // the low word, the code in the high word and the control's handle in lParam. The handler then
    // reads the index 1 set just above, so clicks becomes 2, 1.
    SendMessageW(GetParent(list->Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list->Handle()), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list->Handle()));
    EXPECT_EQ(clicks, (std::vector<int>{2, 1}));
}

INSTANTIATE_TEST_SUITE_P(Parents, ListBoxClickTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnPanel" : "OnForm"; });

// keys is what Windows puts into wParam of a mouse message, and shift is the set the handler must
// get for it.
struct MouseCase {
    const char* name;
    WPARAM keys;
    forms::TShiftState shift;
};

// GoogleTest finds this by argument type and prints the case by name; without it a failure would
// show the structure's raw bytes.
void PrintTo(const MouseCase& c, std::ostream* os) { *os << c.name; }

class ListBoxMouseTest : public ListBoxTest, public testing::WithParamInterface<MouseCase> {};

TEST_P(ListBoxMouseTest, MouseMoveTellsTheButtonsAndThePlace) {
    std::vector<std::tuple<forms::TShiftState, int, int>> moves;
    list->OnMouseMove = [&](forms::TObject* sender, forms::TShiftState shift, int x, int y) {
        EXPECT_EQ(sender, list);
        moves.emplace_back(shift, x, y);
    };
    SendMessageW(list->Handle(), WM_MOUSEMOVE, GetParam().keys, MAKELPARAM(17, 23));
    // Beyond the left and top edges while the button is held, the place is negative.
    SendMessageW(list->Handle(), WM_MOUSEMOVE, GetParam().keys, MAKELPARAM(-4, -9));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(std::get<0>(moves[0]), GetParam().shift);
    EXPECT_EQ(std::get<1>(moves[0]), 17);
    EXPECT_EQ(std::get<2>(moves[0]), 23);
    // Each coordinate travels as 16 bits: -4 is sent as 0xFFFC and would come out as 65532 if it
    // were not widened as a signed number.
    EXPECT_EQ(std::get<1>(moves[1]), -4);
    EXPECT_EQ(std::get<2>(moves[1]), -9);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ListBoxMouseTest,
                         testing::Values(MouseCase{"None", 0, 0}, MouseCase{"Left", MK_LBUTTON, forms::ssLeft},
                                         MouseCase{"Right", MK_RBUTTON, forms::ssRight},
                                         MouseCase{"Middle", MK_MBUTTON, forms::ssMiddle},
                                         MouseCase{"ShiftCtrlLeft", MK_LBUTTON | MK_SHIFT | MK_CONTROL,
                                                   forms::ssLeft | forms::ssShift | forms::ssCtrl}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListBoxTest, AssignOfAHundredThousandLines) {
    // This line must be gone after the second Assign, or the count would be 100001.
    list->Items().Assign({"old"});
    form->Hide();
    std::vector<std::string> lines;
    for (int i = 0; i < 100000; ++i) lines.push_back("c:\\pics\\\x95\x5C\\" + std::to_string(i) + ".jpg");
    // Its speed is the open-folder benchmark's ("fill the list box").
    list->Items().Assign(lines);

    EXPECT_EQ(list->Items().Count(), 100000);
    EXPECT_EQ(SendMessageW(list->Handle(), LB_GETCOUNT, 0, 0), 100000);
    EXPECT_EQ(list->Items().Strings(99999), lines[99999]);
    for (int i : {0, 54321, 99999}) {
        // LB_GETTEXT is given no buffer size, so the buffer must hold the longest line:
        // c:\pics\表\99999.jpg has 19 characters and the terminator.
        wchar_t text[64];
        SendMessageW(list->Handle(), LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::wstring(text), L"c:\\pics\\表\\" + std::to_wstring(i) + L".jpg");
    }
    // Drawing is on again (switching it off hides the window meanwhile).
    form->Show();
    // IsWindowVisible needs the list's own visible style as well as a visible form, so a list left
    // hidden by the fill would fail here.
    EXPECT_TRUE(IsWindowVisible(list->Handle()));
}

}  // namespace
