/*
 * Tests the application object: creating forms through it, which form counts as the main one, the
 * program's path and title, the error box for exceptions, and the run loop. Forms usually come
 * from the fixture's Make, which calls CreateForm and keeps the form for removal in TearDown; a
 * test calls CreateForm itself where the construction throws or where it deletes the form on its
 * own. Error boxes are read through a MessageBoxWatcher that is set up before the step that raises
 * the box. The test of Run works in a child process, because the fixture demands an application
 * that has not terminated.
 */
#include <stdexcept>

#include "FormsTest.h"
#include "MessageBoxWatcher.h"
#include "forms/Menu.h"
#include "rtl/Exceptions.h"

using forms::Application;

namespace {

// A form that, like the program's own, reaches itself through its global
// pointer while it is being built.
class TSelfForm;
// Declared ahead of the class because the constructor reads it. CreateForm has to put the new
// object's address here before that constructor runs.
TSelfForm* SelfForm = nullptr;

class TSelfForm : public TTestForm {
public:
    explicit TSelfForm(forms::TComponent* owner) : TTestForm(owner) {
        sawItself = SelfForm == this;
        mainFormDuringConstruction = Application->MainForm();
        SelfForm->Tag = 7;  // must not crash: the object is there
    }
    bool sawItself = false;
    // Starts as an address that no form has, so a null found later can only come from the
    // constructor's own assignment.
    forms::TForm* mainFormDuringConstruction = reinterpret_cast<forms::TForm*>(1);
};

class TFailingForm;
TFailingForm* FailingForm = nullptr;

class TFailingForm : public forms::TForm {
public:
    // The TForm base is complete when the body throws, so unwinding destroys it again. The class
    // name given here is the one the test searches for.
    explicit TFailingForm(forms::TComponent* owner) : TForm(owner, L"TFailingForm") {
        throw rtl::Exception("Cannot read the settings");
    }
};

using ApplicationTest = FormsTest;

TEST_F(ApplicationTest, CreateFormStoresTheFormBeforeItsConstructorRunsAndMakesTheFirstOneMain) {
    // The global itself is passed, by reference. With plain Make() a local pointer would be
    // filled, and the constructor would write its Tag through a null SelfForm.
    TSelfForm* form = Make(SelfForm);
    EXPECT_TRUE(form->sawItself);
    EXPECT_EQ(form->Tag, 7);
    // Not the main form while it is being built, only once it is.
    EXPECT_EQ(form->mainFormDuringConstruction, nullptr);
    EXPECT_EQ(Application->MainForm(), form);

    TTestForm* second = Make();
    EXPECT_EQ(Application->MainForm(), form);
    EXPECT_NE(Application->MainForm(), second);
}

TEST_F(ApplicationTest, ConstructorThatThrowsLeavesNullAndNoWindowAndTheExceptionPassesOn) {
    // A junk value that is not null, and is not dereferenced here: the null expected below must
    // then have been written by CreateForm, not left over from the initializer.
    FailingForm = reinterpret_cast<TFailingForm*>(0x1234);
    try {
        Application->CreateForm(FailingForm);
        FAIL() << "the constructor's exception did not pass on";
    } catch (const rtl::Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot read the settings");
    }
    EXPECT_EQ(FailingForm, nullptr);
    // Searches the top-level windows by class name; the null title matches any title.
    EXPECT_EQ(FindWindowW(L"TFailingForm", nullptr), nullptr);
    // The failed form never became the main form: the next one does.
    EXPECT_EQ(Application->MainForm(), nullptr);
    TTestForm* next = Make();
    EXPECT_EQ(Application->MainForm(), next);
}

TEST_F(ApplicationTest, DeletedMainFormIsNoLongerMain) {
    // Not made with Make: the fixture would keep the form in a unique_ptr and delete it a second
    // time in TearDown.
    TTestForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_EQ(Application->MainForm(), form);
    delete form;
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(ApplicationTest, ExeNameIsTheFullPathAndTitleItsNameWithoutExtension) {
    const std::string exe = Application->ExeName();
    ASSERT_GT(exe.size(), 3u);
    // Characters 1 and 2 follow the drive letter, as in "c:\", which tells a full path from a bare
    // file name.
    EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
    const DWORD attributes = GetFileAttributesA(exe.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << exe;
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // 16 is the length of "\forms_tests.exe": the backslash, 11 characters of name and 4 of
    // extension. Lower case makes the comparison independent of how the file name is written on
    // the disk.
    std::string name = exe.substr(exe.size() - 16);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, "\\forms_tests.exe");
    EXPECT_EQ(Application->Title(), L"forms_tests");
}

struct ExceptionTextCase {
    const char* name;
    const char* message;
    const wchar_t* shown;
};

// Lets a failing case be reported by its name instead of as raw bytes.
void PrintTo(const ExceptionTextCase& c, std::ostream* os) { *os << c.name; }

class ShowExceptionTest : public ApplicationTest, public testing::WithParamInterface<ExceptionTextCase> {};

TEST_P(ShowExceptionTest, ShowsTheMessageAsASentenceUnderTheTitle) {
    MessageBoxWatcher watcher;
    Application->ShowException(rtl::Exception(GetParam().message));
    ASSERT_TRUE(watcher.WaitFor(1));
    const auto boxes = watcher.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"forms_tests");
    EXPECT_EQ(boxes[0].text, GetParam().shown);
}

// A period is added unless the text already ends in one, so "Cannot read (code 2)" gets it after
// the bracket, while "Already a sentence." stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShowExceptionTest,
    testing::Values(ExceptionTextCase{"Plain", "Cannot open c:\\a.jpg", L"Cannot open c:\\a.jpg."},
                    ExceptionTextCase{"EndsInPeriod", "Already a sentence.", L"Already a sentence."},
                    ExceptionTextCase{"EndsInBracket", "Cannot read (code 2)", L"Cannot read (code 2)."},
                    // Shift_JIS, the last byte 0x5C a trail byte: one character, a period after it.
                    ExceptionTextCase{"EndsInTrailByte", "\x95\x5C", L"表."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, ExceptionOfAMenuHandlerIsShownInTheBoxAndStopsThere) {
    TTestForm* form = Make();
    auto* menu = new forms::TMainMenu(form);
    auto* file = new forms::TMenuItem(form, L"&File");
    auto* open = new forms::TMenuItem(form, L"&Open");
    auto* other = new forms::TMenuItem(form, L"&Other");
    file->Add(open);
    file->Add(other);
    menu->Add(file);
    form->SetMenu(menu);
    // Throws inside the handling of a window message, where the exception must be caught before it
    // would leave the window procedure.
    open->OnClick = [](forms::TObject*) { throw rtl::EInOutError("Cannot open the folder", 5); };
    int otherClicks = 0;
    other->OnClick = [&](forms::TObject*) { ++otherClicks; };
    form->Show();

    MessageBoxWatcher watcher;
    // The low word carries the item's command number and the high word 0 marks a menu choice.
    // SendMessageW returns only when the handler is done, so the result 0 shows that the exception
    // did not reach the caller.
    const LRESULT r = SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(open->Command(), 0), 0);
    EXPECT_EQ(r, 0);
    ASSERT_TRUE(watcher.WaitFor(1));
    EXPECT_EQ(watcher.Boxes()[0].caption, L"forms_tests");
    EXPECT_EQ(watcher.Boxes()[0].text, L"Cannot open the folder.");
    // The form goes on working.
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(other->Command(), 0), 0);
    EXPECT_EQ(otherClicks, 1);
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(ApplicationTest, ExceptionOfAnyTypeIsShown) {
    TTestForm* form = Make();
    // An int has no message to show, so the box falls back to a fixed text.
    form->OnShow = [](forms::TObject*) { throw 42; };
    MessageBoxWatcher watcher;
    form->Show();
    ASSERT_TRUE(watcher.WaitFor(1));
    EXPECT_EQ(watcher.Boxes()[0].text, L"Unknown exception.");
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

// The whole life of a program: Run shows the main form, the close box ends
// the loop, and Run returns.
TEST_F(ApplicationTest, RunShowsTheMainFormAndReturnsWhenItIsClosed) {
    // The statement runs in a child process. Its exit code is 0 only if OnShow ran, Run returned
    // and the application counts as terminated.
    EXPECT_EXIT(
        {
            TTestForm* form = Make();
            Make();  // not the main form: closing the main one still ends the program
            bool shown = false;
            form->OnShow = [&](forms::TObject*) {
                // The close is posted, not sent, so it waits in the queue until Run's message loop
                // fetches it.
                shown = true;
                PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
            };
            Application->Run();
            _exit(shown && Application->Terminated() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
