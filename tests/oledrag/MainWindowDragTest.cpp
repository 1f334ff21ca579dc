// The main window's side of dragging the selected file out: counting mouse
// moves with a button held over the list and the picture, the caption, and the
// block that the drop target gets. The moves arrive as window messages; with
// no button really held, each drag ends at once in a drop on a target of this
// process under the cursor.
#include <algorithm>
#include <memory>

#include "../app/MainWindowFixture.h"
#include "DragSupport.h"

namespace {

// Tests drive the real window procedure: Open makes the window on a folder, Moves sends
// WM_MOUSEMOVE to one of its controls, and each drag that results runs to its drop before the send
// returns. What arrived is then read from the local target's Drops and Blocks, and from the
// window's caption. The move count and the dragged name are kept outside the window object, so
// tests set or clear them themselves.
class MainWindowDragTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // OLE drag and drop needs a thread on which OleInitialize has succeeded, so this precedes
        // the making of the target.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        WriteFile(data_ / "pics\\a.jpg");
        WriteFile(data_ / "pics\\sub\\b.png");
        target_ = std::make_unique<LocalDropTarget>(DROPEFFECT_COPY);
    }
    void TearDown() override {
        // The target goes first and the base class's teardown follows while OLE is still up;
        // OleUninitialize must stay last.
        target_.reset();
        MainWindowTest::TearDown();
        OleUninitialize();
    }
    TFrmNorva* Open(const std::string& dir) {
        TFrmNorva* w = Create("\"" + dir + "\"");
        // Without this, moves counted before this point would bring the first drag too early.
        MouseMoveCount = 0;
        return w;
    }
    // Moves as the list or the picture gets them, each with these buttons and keys.
    void Moves(forms::TControl* over, WPARAM keys, int count = 1) {
        for (int i = 0; i < count; ++i) {
            // Any of the moves may start a drag, and the drop lands on whatever is under the
            // cursor, so the target is put there before each one.
            target_->PointAt();
            SendMessageW(over->Handle(), WM_MOUSEMOVE, keys, MAKELPARAM(5 + i % 3, 5));
        }
    }
    int Drags() const { return target_->Drops; }

    TempDir data_;
    std::unique_ptr<LocalDropTarget> target_;
};

}  // namespace

TEST_F(MainWindowDragTest, TheEighthMoveInARowWithAButtonHeldDragsTheSelectedFile) {
    const std::string pics = data_ / "pics";
    TFrmNorva* w = Open(pics);
    forms::TControl* list = w->ListBox1;
    forms::TControl* picture = w->Image1;
    struct Step {
        const char* what;
        forms::TControl* over;
        WPARAM keys;
        int count;
        // A running total since the case began, not the drags of this step: "still held" stays at
        // 1 through 30 more moves.
        int dragsAfter;
    };
    // The cases share one window. In the mixed one, 2 + 2 + 2 moves make 6, and the second of the
    // last two is the eighth, although control and button changed on the way.
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"left: a move without a button starts the count again",
         {{"7 held", list, MK_LBUTTON, 7, 0},
          {"1 free", list, 0, 1, 0},
          {"7 held", list, MK_LBUTTON, 7, 0},
          {"the 8th", list, MK_LBUTTON, 1, 1}}},
        {"the right button alike", {{"8 held", list, MK_RBUTTON, 8, 1}}},
        {"keys do not matter", {{"8 held", list, MK_LBUTTON | MK_SHIFT | MK_CONTROL, 8, 1}}},
        {"the middle button counts as none",
         {{"7 held", list, MK_LBUTTON, 7, 0},
          {"middle", list, MK_MBUTTON, 1, 0},
          {"7 held", list, MK_LBUTTON, 7, 0},
          {"middle only, long", list, MK_MBUTTON, 20, 0}}},
        {"list and picture count together",
         {{"2 on the list", list, MK_LBUTTON, 2, 0},
          {"2 on the picture", picture, MK_LBUTTON, 2, 0},
          {"2 on the list", list, MK_RBUTTON, 2, 0},
          {"the 8th on the picture", picture, MK_LBUTTON, 2, 1}}},
        {"one press, one drag",
         {{"8 held", picture, MK_LBUTTON, 8, 1},
          {"still held", list, MK_LBUTTON, 30, 1},
          {"released", list, 0, 1, 1},
          {"pressed again", picture, MK_LBUTTON, 8, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->ListBox1->SetItemIndex(1);  // sub\b.png
        // Ends the press the previous case left behind. It has to follow the selection above,
        // since without a selected item a free move does not restart the count.
        Moves(list, 0);
        target_->Drops = 0;
        target_->Blocks.clear();
        // A marker text, so that a case without a drag can show that the caption was left alone.
        w->SetCaption("before");
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.what);
            Moves(s.over, s.keys, s.count);
            ASSERT_EQ(Drags(), s.dragsAfter);
        }
        ASSERT_EQ(target_->Blocks.size(), static_cast<size_t>(Drags()));
        for (const std::string& block : target_->Blocks)
            EXPECT_EQ(block, WideBlock({rtl::ToWide(pics + "\\sub\\b.png")}));
        EXPECT_EQ(w->Caption(), Drags() ? pics + "\\sub\\b.png" : "before") << "the caption shows the dragged file";
    }
}

TEST_F(MainWindowDragTest, WithoutASelectionMovesChangeNothing) {
    const std::string pics = data_ / "pics";
    TFrmNorva* w = Open(pics);
    w->ListBox1->SetItemIndex(0);
    Moves(w->ListBox1, MK_LBUTTON, 7);
    // From here to the next selection the count must neither rise nor restart: it stays at 7, so
    // the single move at the end is the eighth.
    w->ListBox1->SetItemIndex(-1);
    Moves(w->ListBox1, MK_LBUTTON, 20);
    Moves(w->Image1, 0);  // would start the count again, with a selection
    Moves(w->Image1, MK_RBUTTON, 20);
    EXPECT_EQ(Drags(), 0);
    EXPECT_EQ(w->Caption(), pics + "\\");
    w->ListBox1->SetItemIndex(0);
    Moves(w->ListBox1, MK_LBUTTON, 1);
    EXPECT_EQ(Drags(), 1) << "the count of 7 was kept";
    EXPECT_EQ(w->Caption(), pics + "\\a.jpg");
}

TEST_F(MainWindowDragTest, APathOfMoreThan255BytesIsDroppedWhole) {
    // 70 x 表 and 50 x ソ, both with "\" as their second byte; 画像.jpg.
    std::string deep = data_ / "pics";
    std::wstring deepW = rtl::ToWide(deep);
    // Only the first round adds a separator. A search for "\" byte by byte would cut these
    // characters in half.
    for (int i = 0; i < 70; ++i) deep += i ? "\x95\x5C" : "\\\x95\x5C";
    for (int i = 0; i < 50; ++i) deep += i ? "\x83\x5C" : "\\\x83\x5C";
    deepW += L"\\" + std::wstring(70, L'表') + L"\\" + std::wstring(50, L'ソ');
    const std::string file = deep + "\\\x89\xE6\x91\x9C.jpg";
    const std::wstring fileW = deepW + L"\\画像.jpg";
    WriteFile(file);
    // The part below pics is 141 + 101 + 9 = 251 bytes, so the temporary folder's own path takes
    // it past 255.
    ASSERT_GT(file.size(), 255u);

    TFrmNorva* w = Open(data_ / "pics");
    int index = -1;
    // The list holds paths relative to TargetDir; the item is found by its full path, so the test
    // does not depend on the sort order.
    for (int i = 0; i < w->ListBox1->Items().Count(); ++i)
        if (TargetDir + w->ListBox1->Items().Strings(i) == file) index = i;
    ASSERT_GE(index, 0) << "the deep file is listed";
    w->ListBox1->SetItemIndex(index);
    Moves(w->ListBox1, MK_LBUTTON, 8);
    ASSERT_EQ(target_->Blocks.size(), 1u);
    EXPECT_EQ(target_->Blocks[0], WideBlock({fileW}));
    EXPECT_EQ(w->WideCaption(), fileW);
    EXPECT_EQ(DragFileName, file);
}

TEST_F(MainWindowDragTest, EveryDataRequestGetsTheDraggedFile) {
    TFrmNorva* w = Open(data_ / "pics");
    // No drag runs here: the name is set by hand and the message sent directly, so the answer
    // depends on this variable alone.
    DragFileName = "C:\\\x89\xE6\\x.jpg";
    for (WPARAM format : {WPARAM(CF_HDROP), WPARAM(CF_TEXT), WPARAM(0xC123)}) {
        SCOPED_TRACE(format);
        HGLOBAL block = nullptr;
        SendMessageW(w->Handle(), WM_DROPDATA, format, reinterpret_cast<LPARAM>(&block));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(BlockBytes(block), WideBlock({L"C:\\画\\x.jpg"}));
        // The handler hands over a block through the pointer in lParam, and the receiver frees it.
        GlobalFree(block);
    }
}

TEST_F(MainWindowDragTest, NamesTheCodePageCannotSpellAreDroppedWithTheirTrueText) {
    const std::wstring pics = rtl::ToWide(data_ / "pics");
    // Two folders of 120 characters each put the last file 248 characters beyond pics.
    const std::wstring deep = L"\\" + std::wstring(120, L'd') + L"\\" + std::wstring(120, L'\u0444');
    const std::wstring lines[] = {L"\u5199\u771F\u301C.jpg", L"\U0001F600.png", L"caf\u00E9.jpg",
                                  L"\u0444\u043E\u0442\u043E\\\U00020BB7.jpg", deep.substr(1) + L"\\\uD55C.png"};
    for (const std::wstring& line : lines) {
        const std::wstring path = L"\\\\?\\" + pics + L"\\" + line;
        // Starts just past the prefix (4), pics and its separator (1), so only folders below pics
        // are made, outermost first; a plain file name makes none.
        for (size_t at = path.find(L'\\', pics.size() + 5); at != std::wstring::npos; at = path.find(L'\\', at + 1))
            CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    TFrmNorva* w = Open(data_ / "pics");
    // Read as UTF-16 from the control itself, because these names would not survive the code page.
    const std::vector<std::wstring> shown = ListBoxLines(w->ListBox1->Handle());
    for (const std::wstring& line : lines) {
        SCOPED_TRACE(rtl::ToAnsi(line));
        const auto at = std::find(shown.begin(), shown.end(), line);
        ASSERT_NE(at, shown.end()) << "listed as written";
        target_->Blocks.clear();
        Moves(w->ListBox1, 0);  // a move without a button starts the count again
        // The position among the lines read is also the item's index in the list box.
        w->ListBox1->SetItemIndex(static_cast<int>(at - shown.begin()));
        Moves(w->ListBox1, MK_LBUTTON, 8);
        ASSERT_EQ(target_->Blocks.size(), 1u);
        EXPECT_EQ(target_->Blocks[0], WideBlock({pics + L"\\" + line}));
        EXPECT_EQ(w->WideCaption(), pics + L"\\" + line);
    }
}
