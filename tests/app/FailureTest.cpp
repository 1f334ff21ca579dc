// The main window when memory runs out while it opens a folder or saves its
// settings at the close: one clear message, the program goes on as it was,
// the next try does what the first would have, and nothing is left behind.
#include "../dialogs/DialogsFixture.h"
#include "Faults.h"
#include "Leftovers.h"
#include "rtl/Exceptions.h"

namespace {

// The forms as the program makes them (the target dialog's tree list moves the
// current directory; it is put back at the end).
class FailureTest : public DialogsTest {
protected:
    void TearDown() override {
        faults::Disarm();
        DialogsTest::TearDown();
    }

    // What the first exception and the first message box of the process make
    // for every later one (the run-time's unwinding, the box's resources) is
    // made before any counting.
    static void FirstBox() {
        SCOPED_TRACE("the first box");  // the first trace of a thread makes the test library's record of it
        BoxesOfThisThread boxes;
        try {
            throw rtl::Exception("A first box");
        } catch (...) {
            forms::Application->HandleException();
        }
        EXPECT_EQ(boxes.Count(), 1);
    }

    // The n-th allocation from now on refused, for n = 1, 2, ... until act goes
    // through with none refused. A refusal either fails act, with exactly the
    // standard box for it (then failed checks and tries again), or is one that
    // the code copes with, without a box (then wentThrough checks).
    template <class Act, class Failed, class WentThrough>
    static void EachRefusal(Act act, Failed failed, WentThrough wentThrough) {
        long n = 1, failures = 0;
        for (;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
            BoxesOfThisThread boxes;
            faults::FailNth(faults::Kind::Allocation, n);
            act();
            const long refused = faults::Refused(faults::Kind::Allocation);
            faults::Disarm();
            EXPECT_TRUE(Answers(FrmNorva));
            if (boxes.Count() == 0) {
                wentThrough();
            } else {
                ++failures;
                EXPECT_EQ(boxes.Count(), 1);
                EXPECT_EQ(boxes.Text(), L"Out of memory.");
                failed();
            }
            if (refused == 0) break;
            if (HasFailure()) return;  // the first refusal that goes wrong tells
            ASSERT_LT(n, 20000) << "it never went through";
        }
        EXPECT_GT(failures, 0) << "no refusal made it fail";
    }
};

}  // namespace

TEST_F(FailureTest, OpeningAFolderWithoutMemoryForItSaysSoAndTheNextOpenListsItWhole) {
    const std::string first = data_ / "first", tree = data_ / "tree";
    WriteFile(first + "\\first.jpg");
    // Names longer than a string keeps in itself, so that each one is allocated.
    for (const char* f : {"a picture with a long name.jpg", "another picture, long.jpg", "notes of no picture.txt",
                          "sub folder one\\a picture in a sub folder.jpg", "sub folder one\\deeper down\\last.jpg",
                          "sub folder two\\a second sub folder's.jpg"})
        WriteFile(tree + "\\" + f);
    WriteIni("FileMask=jpg\r\n");
    TFrmNorva* w = Create("\"" + first + "\"");  // with a directory: the dialog waits to be asked
    forms::Application->CreateForm(FrmNorva2);
    FrmNorva2->DirectoryListBox1->SetDirectory(tree);
    const auto ok = [] { Click(FrmNorva2->Button1); };
    const std::vector<std::string> whole = {
        "a picture with a long name.jpg", "another picture, long.jpg", "sub folder one\\a picture in a sub folder.jpg",
        "sub folder one\\deeper down\\last.jpg", "sub folder two\\a second sub folder's.jpg"};
    ok();
    ASSERT_EQ(Lines(), whole);
    w->Show();
    FirstBox();
    w->OpenDir(first);  // each try opens the tree from another folder

    const auto listsTheTree = [&] {
        EXPECT_EQ(Lines(), whole);
        EXPECT_EQ(TargetDir, tree + "\\");
        EXPECT_TRUE(IsWindowVisible(w->ListBox1->Handle()));
        w->OpenDir(first);
    };
    const auto everyRefusal = [&] {
        EachRefusal(
            ok,
            [&] {
                EXPECT_FALSE(forms::Application->Terminated());
                ok();
                listsTheTree();
            },
            listsTheTree);
    };
    // The level is taken after a first round: the walk's threads may grow in
    // number on a busy machine, and the system keeps what its first uses made.
    // A leak grows with every round.
    everyRefusal();
    const Resources level = SettledResources();
    if (HasFailure()) return;
    everyRefusal();
    EXPECT_EQ(ResourcesBackAt(level), level);
}

TEST_F(FailureTest, ASaveWithoutMemoryForItKeepsTheWindowOpenAndTheFileAsItWas) {
    const std::string old = "Width=533\r\nHeight=390\r\nLeft=157\r\nTop=103\r\nFileMask=jpg\r\nStretch=1\r\n";
    WriteFile(IniPath(), old);
    TFrmNorva* w = Create();
    w->SetBounds(10, 20, 600, 400);
    // A reference to OLE of this test's own, so that the close that goes
    // through changes nothing that the counts see.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    FirstBox();
    const Resources level = SettledResources();

    // A close that goes through leaves the window as it is here, with the
    // program told to end (for good: that is seen once); the old file is put
    // back, and the next close saves again.
    const std::string saved = "FileMask=jpg\r\nHeight=400\r\nLeft=10\r\nStretch=1\r\nTop=20\r\nWidth=600\r\n";
    bool closed = false;
    const auto savedAndClosed = [&] {
        EXPECT_TRUE(forms::Application->Terminated());
        EXPECT_EQ(ReadFile(IniPath()), saved);
        closed = true;
        WriteFile(IniPath(), old);
    };
    EachRefusal([&] { SendMessageW(w->Handle(), WM_CLOSE, 0, 0); },
                [&] {
                    EXPECT_EQ(forms::Application->Terminated(), closed);
                    EXPECT_EQ(ReadFile(IniPath()), old);
                    EXPECT_FALSE(PathExists(IniPath() + ".new"));
                    SendMessageW(w->Handle(), WM_CLOSE, 0, 0);
                    savedAndClosed();
                },
                savedAndClosed);
    EXPECT_EQ(ResourcesBackAt(level), level);
    OleUninitialize();
}
