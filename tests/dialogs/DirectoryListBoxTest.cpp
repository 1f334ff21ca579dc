// The directory tree list of the form layer, on a form of its own as the
// target dialog holds it: what it shows, how it moves, and what it refuses.
#include <algorithm>

#include "../forms/FormsTest.h"
#include "MessageBoxWatcher.h"
#include "TempDir.h"
#include "forms/DirectoryListBox.h"
#include "rtl/AnsiText.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace {

std::wstring Entry(int level, const std::wstring& name) {
    return std::wstring(static_cast<size_t>(level) * 2, L' ') + name;
}

// The names of an absolute path from its root down: "C:\", "a", "b".
std::vector<std::wstring> PathNames(const std::string& path) {
    std::vector<std::wstring> names{rtl::ToWide(path.substr(0, 3))};
    std::string part;
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            if (!part.empty()) names.push_back(rtl::ToWide(part));
            part.clear();
        } else {
            part += path[i];
        }
    }
    return names;
}

}  // namespace

class DirectoryListBoxTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        savedCwd_ = rtl::GetCurrentDir();
        TTestDialog* form = Make<TTestDialog>();
        form->SetClientSize(131, 218);
        list = new forms::TDirectoryListBox(form, form);
        list->SetBounds(0, 21, 129, 170);
        list->SetItemHeight(16);
        list->OnChange = [this](forms::TObject*) { ++changes; };
    }
    void TearDown() override {
        SetCurrentDirectoryA(savedCwd_.c_str());  // before the folders go
        FormsTest::TearDown();
    }
    static std::string CurrentDir() { return rtl::GetCurrentDir(); }
    std::vector<std::wstring> Lines() const { return ListBoxLines(list->Handle()); }
    int IndexOf(const std::wstring& line) const {
        const auto lines = Lines();
        const auto it = std::find(lines.begin(), lines.end(), line);
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    }
    // A double-click on a line, as the mouse makes it.
    void DoubleClick(int index) {
        SendMessageW(list->Handle(), LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
        RECT r;
        SendMessageW(list->Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2);
        for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
            SendMessageW(list->Handle(), msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
    }

    TempDir data_;  // removed after TearDown has moved the current directory out of it
    forms::TDirectoryListBox* list = nullptr;
    int changes = 0;

private:
    std::string savedCwd_;
};

TEST_F(DirectoryListBoxTest, ShowsTheAncestorsTheDirectoryAndItsSubdirectoriesIndented) {
    const std::string dir = data_ / "top\\mid";
    for (const char* d : {"b", "A", "c\\deeper"}) MakeDirs(dir + "\\" + d);
    WriteFile(dir + "\\f.jpg");
    list->SetDirectory(dir);

    // The ancestors from the root, one level deeper each, the shown one selected,
    // then its subdirectories (not its files, not theirs) in the order of names.
    std::vector<std::wstring> expected;
    const auto names = PathNames(dir);
    for (size_t i = 0; i < names.size(); ++i) expected.push_back(Entry(static_cast<int>(i), names[i]));
    const int level = static_cast<int>(names.size());
    for (const wchar_t* sub : {L"A", L"b", L"c"}) expected.push_back(Entry(level, sub));
    const auto lines = Lines();
    const int root = IndexOf(names[0]);
    ASSERT_GE(root, 0);
    ASSERT_GE(lines.size(), static_cast<size_t>(root) + expected.size());
    EXPECT_EQ(std::vector<std::wstring>(lines.begin() + root, lines.begin() + root + static_cast<int>(expected.size())),
              expected);
    EXPECT_EQ(list->ItemIndex(), root + level - 1);
    EXPECT_EQ(list->Directory(), dir);
    // Every other drive stands at the root level; the test drive among them.
    EXPECT_GE(IndexOf(L"R:\\"), 0);
}

TEST_F(DirectoryListBoxTest, SettingTheDirectory) {
    const std::string start = data_ / "start";
    MakeDirs(start + "\\sub");
    MakeDirs(data_ / "other");
    WriteFile(data_ / "file.txt");
    struct Case {
        const char* what;
        std::string text;
        std::string shown;  // the directory shown afterwards
        int changes;
    } cases[] = {
        {"an empty text does nothing", "", start, 0},
        {"the same directory in other letter case does nothing", rtl::UpperCase(start), start, 0},
        {"a relative name is taken against the directory shown", "sub", start + "\\sub", 1},
        {"relative steps up", "..\\other", data_ / "other", 1},
        {"from the root of the drive shown", start.substr(2) + "\\sub", start + "\\sub", 1},
        {"with a trailing backslash it moves and reports the absolute path", start + "\\", start, 1},
        {"a drive root keeps its backslash", "R:", "R:\\", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list->SetDirectory(start);
        changes = 0;
        list->SetDirectory(c.text);
        EXPECT_EQ(list->Directory(), c.shown);
        EXPECT_EQ(CurrentDir(), c.shown);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(list->ItemIndex(), list->CurrentIndex());
        EXPECT_EQ(Lines()[static_cast<size_t>(list->CurrentIndex())].find_first_not_of(L' ') == 0,
                  c.shown.size() == 3);  // only a root line is not indented
    }
}

TEST_F(DirectoryListBoxTest, ADirectoryThatCannotBeEnteredRaisesAndTheListStays) {
    const std::string start = data_ / "start";
    MakeDirs(start + "\\sub");
    WriteFile(data_ / "file.txt");
    for (const std::string& bad : {data_ / "missing", data_ / "file.txt", std::string("sub\\missing")}) {
        SCOPED_TRACE(bad);
        list->SetDirectory(start);
        const auto before = Lines();
        changes = 0;
        EXPECT_THROW(list->SetDirectory(bad), rtl::EInOutError);
        EXPECT_EQ(list->Directory(), start);
        EXPECT_EQ(CurrentDir(), start);
        EXPECT_EQ(Lines(), before);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(DirectoryListBoxTest, ADoubleClickOrEnterMovesASingleClickOnlySelects) {
    const std::string start = data_ / "start";
    MakeDirs(start + "\\sub\\inner");
    list->SetDirectory(start);
    changes = 0;

    // A single click selects.
    const int sub = IndexOf(Entry(static_cast<int>(PathNames(start).size()), L"sub"));
    ASSERT_GE(sub, 0);
    RECT r;
    SendMessageW(list->Handle(), LB_SETTOPINDEX, static_cast<WPARAM>(sub), 0);
    SendMessageW(list->Handle(), LB_GETITEMRECT, static_cast<WPARAM>(sub), reinterpret_cast<LPARAM>(&r));
    SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 4, r.top + 4));
    SendMessageW(list->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(r.left + 4, r.top + 4));
    EXPECT_EQ(list->ItemIndex(), sub);
    EXPECT_EQ(list->Directory(), start);
    EXPECT_EQ(changes, 0);

    // Enter on it moves there.
    SendMessageW(list->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(list->Directory(), start + "\\sub");
    EXPECT_EQ(changes, 1);

    // A double-click on an ancestor moves up, on another drive's root to that drive.
    DoubleClick(IndexOf(Entry(static_cast<int>(PathNames(start).size()) - 1, L"start")));
    EXPECT_EQ(list->Directory(), start);
    DoubleClick(IndexOf(L"R:\\"));
    EXPECT_EQ(list->Directory(), "R:\\");
    EXPECT_EQ(CurrentDir(), "R:\\");
    EXPECT_EQ(changes, 3);
    const auto lines = Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Entry(1, L"sub")), 1);  // R:\sub below its root
}

TEST_F(DirectoryListBoxTest, JapaneseNamesWhoseSecondByteIsABackslash) {
    // 表 is 0x95 0x5C and ソ is 0x83 0x5C: a trail byte equal to "\" must not split a name.
    const std::string dir = data_ / "\x95\x5C";
    MakeDirs(dir + "\\\x83\x5C\\\x95\x5C");
    list->SetDirectory(dir);
    const int level = static_cast<int>(PathNames(data_.Path()).size());
    const int shown = IndexOf(Entry(level, L"表"));
    ASSERT_GE(shown, 0);
    EXPECT_EQ(Lines().at(static_cast<size_t>(shown) + 1), Entry(level + 1, L"ソ"));
    SendMessageW(list->Handle(), LB_SETCURSEL, static_cast<WPARAM>(shown) + 1, 0);
    SendMessageW(list->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(list->Directory(), dir + "\\\x83\x5C");
    EXPECT_EQ(Lines().at(static_cast<size_t>(shown) + 2), Entry(level + 2, L"表"));
}

TEST_F(DirectoryListBoxTest, AFailedMoveByTheUserShowsTheErrorBox) {
    const std::string start = data_ / "start";
    MakeDirs(start + "\\gone");
    list->SetDirectory(start);
    const int gone = IndexOf(Entry(static_cast<int>(PathNames(start).size()), L"gone"));
    ASSERT_GE(gone, 0);
    RemoveDirectoryA((start + "\\gone").c_str());  // removed behind the list's back
    SetCurrentDirectoryA((start + "\\gone").c_str());
    const std::wstring message = rtl::ToWide(rtl::SysErrorMessage(GetLastError())) + L".";
    MessageBoxWatcher boxes;
    SendMessageW(list->Handle(), LB_SETCURSEL, static_cast<WPARAM>(gone), 0);
    SendMessageW(list->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, message);
    EXPECT_EQ(list->Directory(), start);
}
