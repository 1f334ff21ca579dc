/*
 * Tests single forms against the real windows behind them: bounds, client size, caption, closing,
 * showing, modal running and the dispatch of messages. A test makes its forms with the fixture's
 * Make, drives them by their methods or by messages to their handles, and compares what the form
 * says with what Windows says. The first form made in a test becomes the main form, so a test that
 * closes an ordinary form makes another one before it. Where the end of the application is the
 * point, the statements run in a child process.
 */
#include <string>

#include "FormsTest.h"
#include "MessageBoxWatcher.h"
#include "forms/Menu.h"
#include "rtl/Exceptions.h"

using forms::Application;
using forms::TCloseAction;

namespace {

using FormTest = FormsTest;

TEST_F(FormTest, NewFormIsHiddenWithNothingSet) {
    TTestForm* form = Make();
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->Tag, 0);
    EXPECT_EQ(form->ModalResult(), forms::mrNone);
    EXPECT_EQ(GetParent(form->Handle()), nullptr);
}

TEST_F(FormTest, BoundsAreTheOuterRectangleOnTheScreen) {
    TTestForm* form = Make();
    form->SetBounds(157, 103, 533, 390);
    RECT r;
    GetWindowRect(form->Handle(), &r);
    // Windows gives the right and bottom edges, not the size: here 690 and 493, which less 157 and
    // 103 make 533 and 390.
    EXPECT_EQ(Box({r.left, r.top, r.right - r.left, r.bottom - r.top}), Box({157, 103, 533, 390}));
    EXPECT_EQ(Box({form->Left(), form->Top(), form->Width(), form->Height()}), Box({157, 103, 533, 390}));
    // The frame and title are part of it.
    EXPECT_LT(form->ClientWidth(), 533);
    EXPECT_LT(form->ClientHeight(), 390);

    // Each setter may change only its own value. One that disturbed a value set before it would
    // show in the rectangle read after all four.
    form->SetLeft(10);
    form->SetTop(20);
    form->SetWidth(300);
    form->SetHeight(200);
    GetWindowRect(form->Handle(), &r);
    EXPECT_EQ(Box({r.left, r.top, r.right - r.left, r.bottom - r.top}), Box({10, 20, 300, 200}));
}

struct ClientSizeCase {
    const char* name;
    forms::TBorderStyle border;
    bool withMenu;
};

void PrintTo(const ClientSizeCase& c, std::ostream* os) { *os << c.name; }

class ClientSizeTest : public FormTest, public testing::WithParamInterface<ClientSizeCase> {};

TEST_P(ClientSizeTest, SetClientSizeGivesExactlyThatClientArea) {
    // The border picks the class, and the class hands the style to TForm. Both branches give a
    // TTestForm pointer, so the rest of the test is the same for dialogs.
    TTestForm* form = GetParam().border == forms::TBorderStyle::bsDialog ? Make<TTestDialog>() : Make();
    if (GetParam().withMenu) {
        auto* menu = new forms::TMainMenu(form);
        auto* file = new forms::TMenuItem(form, L"&File");
        file->Add(new forms::TMenuItem(form, L"&Quit"));
        menu->Add(file);
        form->SetMenu(menu);
    }
    // The outer rectangle starts smaller than the client area asked for, so the window really has
    // to grow.
    form->SetBounds(50, 60, 200, 100);
    // The frame, the title and, if there is one, the menu bar lie outside the client area. The
    // outer size must exceed 525 by 344 by just as much as they take, which differs from case to
    // case.
    form->SetClientSize(525, 344);
    RECT c;
    GetClientRect(form->Handle(), &c);
    // The left and top of a client rectangle are 0, so right and bottom are its width and height.
    EXPECT_EQ(c.right, 525);
    EXPECT_EQ(c.bottom, 344);
    EXPECT_EQ(form->ClientWidth(), 525);
    EXPECT_EQ(form->ClientHeight(), 344);
    // The place stays.
    EXPECT_EQ(form->Left(), 50);
    EXPECT_EQ(form->Top(), 60);
}

INSTANTIATE_TEST_SUITE_P(Borders, ClientSizeTest,
                         testing::Values(ClientSizeCase{"Sizeable", forms::TBorderStyle::bsSizeable, false},
                                         ClientSizeCase{"SizeableWithMenu", forms::TBorderStyle::bsSizeable, true},
                                         ClientSizeCase{"Dialog", forms::TBorderStyle::bsDialog, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The narrow texts are converted by the ANSI code page, so the bytes here have their meaning only
// where that is Shift_JIS.
TEST_F(FormTest, CaptionShowsShiftJisTextAsUtf16) {
    TTestForm* form = Make();
    // A Shift_JIS path whose trail byte is "\": "c:\pics\表".
    form->SetCaption(std::string("c:\\pics\\\x95\x5C"));
    // 0x95 0x5C must become one character. Taken byte by byte, the 0x5C would turn into another
    // backslash at the end of the path.
    EXPECT_EQ(WindowText(form->Handle()), L"c:\\pics\\表");
    EXPECT_EQ(form->Caption(), "c:\\pics\\\x95\x5C");
    // And a wide caption read back as ANSI text.
    form->SetCaption(std::wstring(L"画像を収める"));
    // Six characters of two bytes each, 12 bytes in all.
    EXPECT_EQ(form->Caption(), "\x89\xe6\x91\x9c\x82\xf0\x8e\xfb\x82\xdf\x82\xe9");
}

// Wide texts do not depend on the ANSI code page (this one also runs under 1252).
TEST_F(FormTest, CaptionShowsWideJapaneseText) {
    TTestForm* form = Make();
    form->SetCaption(std::wstring(L"画像を収める"));
    EXPECT_EQ(WindowText(form->Handle()), L"画像を収める");
    EXPECT_EQ(form->WideCaption(), L"画像を収める");
}

// Closing a form that is not the main form, by Close() or by the close box.
struct CloseCase {
    const char* name;
    // True sends WM_CLOSE, as the close box does; false calls Close().
    bool byMessage;
    // What the handler answers, in place of the action offered to it.
    TCloseAction action;
    // A minimized window still counts as visible for Windows, so caMinimize expects both this and
    // iconicAfter to be true.
    bool visibleAfter;
    bool iconicAfter;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public FormTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, OtherFormRunsOnCloseAndDoesWhatItAsks) {
    // Made first, so that this one is the main form and closing the other does not end the
    // application.
    TTestForm* main = Make();
    TTestForm* form = Make();
    main->Show();
    form->Show();
    int closes = 0;
    TCloseAction offered = TCloseAction::caNone;
    // The action goes both ways: it arrives holding what the form would do by itself and leaves
    // holding the handler's choice. The offer is therefore saved before it is overwritten.
    form->OnClose = [&](forms::TObject* sender, TCloseAction& action) {
        EXPECT_EQ(sender, form);
        ++closes;
        offered = action;
        action = GetParam().action;
    };
    if (GetParam().byMessage)
        SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    else
        form->Close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(offered, TCloseAction::caHide);
    EXPECT_EQ(IsWindowVisible(form->Handle()) != 0, GetParam().visibleAfter);
    EXPECT_EQ(IsIconic(form->Handle()) != 0, GetParam().iconicAfter);
    // Whatever the action, the window itself survives; closing hides or minimizes it but does not
    // destroy it.
    EXPECT_TRUE(IsWindow(form->Handle()));
    EXPECT_TRUE(IsWindowVisible(main->Handle()));
    EXPECT_FALSE(Application->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Actions, CloseTest,
                         testing::Values(CloseCase{"HideByClose", false, TCloseAction::caHide, false, false},
                                         CloseCase{"HideByCloseBox", true, TCloseAction::caHide, false, false},
                                         CloseCase{"NoneByClose", false, TCloseAction::caNone, true, false},
                                         CloseCase{"NoneByCloseBox", true, TCloseAction::caNone, true, false},
                                         CloseCase{"MinimizeByCloseBox", true, TCloseAction::caMinimize, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, ExceptionFromOnCloseAbandonsTheClose) {
    TTestForm* main = Make();
    TTestForm* other = Make();
    // Covers the main form, whose close would end the application, as well as an ordinary one. In
    // both the exception must come before anything is hidden or ended.
    for (TTestForm* form : {main, other}) {
        form->Show();
        form->OnClose = [](forms::TObject*, TCloseAction&) { throw rtl::Exception("Cannot save the settings"); };
        // Called directly, Close() lets the exception through to its caller.
        EXPECT_THROW(form->Close(), rtl::Exception);
        EXPECT_TRUE(IsWindowVisible(form->Handle()));
    }
    EXPECT_FALSE(Application->Terminated());

    // By the close box the exception ends in the error box.
    MessageBoxWatcher watcher;
    // The handlers set in the loop are still in place, so each message raises one box, two in all.
    SendMessageW(other->Handle(), WM_CLOSE, 0, 0);
    SendMessageW(main->Handle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(watcher.WaitFor(2));
    for (const auto& box : watcher.Boxes()) EXPECT_EQ(box.text, L"Cannot save the settings.");
    EXPECT_TRUE(IsWindowVisible(main->Handle()));
    EXPECT_TRUE(IsWindowVisible(other->Handle()));
    EXPECT_FALSE(Application->Terminated());
    // A quit message already in the queue would end the next message loop. The filter looks for
    // WM_QUIT alone, and PM_NOREMOVE leaves it where it is.
    MSG quit;
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

// Ending the program cannot be undone: these run in a process of their own.
TEST_F(FormTest, ClosingTheMainFormEndsTheApplication) {
    // Each way of closing gets a child process of its own, since the first would leave the
    // application terminated for the second. The exit code adds up the checks that failed: 5, for
    // example, means that OnClose did not run exactly once (1) and that the application was not
    // terminated (4).
    for (bool byMessage : {false, true}) {
        EXPECT_EXIT(
            {
                TTestForm* main = Make();
                TTestForm* other = Make();
                main->Show();
                other->Show();
                int closes = 0;
                TCloseAction offered = TCloseAction::caNone;
                main->OnClose = [&](forms::TObject*, TCloseAction& a) {
                    // The handler leaves the action alone, so the form carries out its default.
                    // For the main form that is caFree, where other forms are offered caHide.
                    ++closes;
                    offered = a;
                };
                if (byMessage)
                    SendMessageW(main->Handle(), WM_CLOSE, 0, 0);
                else
                    main->Close();
                MSG quit;
                const bool quitPosted = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
                int fault = 0;
                if (closes != 1) fault |= 1;
                if (offered != TCloseAction::caFree) fault |= 2;
                if (!Application->Terminated()) fault |= 4;
                if (!quitPosted) fault |= 8;
                _exit(fault);
            },
            testing::ExitedWithCode(0), "")
            << (byMessage ? "by the close box" : "by Close()");
    }
}

TEST_F(FormTest, OnShowRunsEachTimeTheFormIsShown) {
    TTestForm* form = Make();
    int shows = 0;
    form->OnShow = [&](forms::TObject* sender) {
        EXPECT_EQ(sender, form);
        ++shows;
    };
    form->Show();
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    // Hiding must not run OnShow, so the count stays at 1 until the form is shown again.
    form->Hide();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    // SetVisible(true) has to take the same path as Show(), including the event.
    form->SetVisible(true);
    EXPECT_EQ(shows, 2);
}

// Messages from WM_USER on are free for a window class's own use, so Windows sends nothing of its
// own under this number to the dialog.
const UINT WM_DIALOG_OK = WM_USER + 1;

// A dialog that a message ends with OK, as its button would.
class TDialogForm : public TTestDialog {
public:
    using TTestDialog::TTestDialog;
    // Setting the modal result is what makes ShowModal return. The message is finished here; all
    // others must go on to the base class, or the dialog would lose its normal handling, WM_CLOSE
    // included.
    void Dispatch(forms::TMessage& m) override {
        if (m.Msg == WM_DIALOG_OK) {
            SetModalResult(forms::mrOk);
            return;
        }
        TTestDialog::Dispatch(m);
    }
};

struct ModalCase {
    const char* name;
    // Posted to the dialog once it is shown; result is what ShowModal must then return.
    UINT endingMessage;
    int result;
};

void PrintTo(const ModalCase& c, std::ostream* os) { *os << c.name; }

class ShowModalTest : public FormTest, public testing::WithParamInterface<ModalCase> {};

TEST_P(ShowModalTest, DisablesTheOtherWindowsUntilTheResultIsSet) {
    TTestForm* main = Make();
    TTestForm* other = Make();
    // Disabled before the dialog runs, to prove that the end of ShowModal enables again only the
    // windows that it disabled itself.
    TTestForm* disabledBefore = Make();
    TDialogForm* dialog = Make<TDialogForm>();
    main->Show();
    other->Show();
    EnableWindow(disabledBefore->Handle(), FALSE);

    // A snapshot from within the modal run. It has to be taken there, because the states are
    // restored by the time ShowModal returns.
    struct Seen {
        bool mainEnabled, otherEnabled, dialogEnabled, dialogVisible, modal;
    };
    std::vector<Seen> seen;
    // Runs inside ShowModal. The message posted here waits for the modal loop and ends it; without
    // it ShowModal would go on waiting.
    dialog->OnShow = [&](forms::TObject*) {
        seen.push_back({IsWindowEnabled(main->Handle()) != 0, IsWindowEnabled(other->Handle()) != 0,
                        IsWindowEnabled(dialog->Handle()) != 0, IsWindowVisible(dialog->Handle()) != 0,
                        dialog->IsModal()});
        PostMessageW(dialog->Handle(), GetParam().endingMessage, 0, 0);
    };
    // The second round uses the same dialog again. A result left over from the first must not end
    // it early, and the snapshot count shows that OnShow ran once in each round.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(dialog->ShowModal(), GetParam().result);
        ASSERT_EQ(seen.size(), static_cast<size_t>(round + 1));
        EXPECT_FALSE(seen.back().mainEnabled);
        EXPECT_FALSE(seen.back().otherEnabled);
        EXPECT_TRUE(seen.back().dialogEnabled);
        EXPECT_TRUE(seen.back().modal);
        // Afterwards: the others enabled again, the one disabled before still disabled, the dialog gone.
        EXPECT_TRUE(IsWindowEnabled(main->Handle()));
        EXPECT_TRUE(IsWindowEnabled(other->Handle()));
        EXPECT_FALSE(IsWindowEnabled(disabledBefore->Handle()));
        EXPECT_FALSE(IsWindowVisible(dialog->Handle()));
        EXPECT_FALSE(dialog->IsModal());
    }
    EXPECT_FALSE(Application->Terminated());
}

INSTANTIATE_TEST_SUITE_P(Endings, ShowModalTest,
                         testing::Values(ModalCase{"CloseBoxGivesCancel", WM_CLOSE, forms::mrCancel},
                                         ModalCase{"ButtonGivesOk", WM_DIALOG_OK, forms::mrOk}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, CloseOfAModalFormRunsOnCloseAndGivesCancel) {
    // Takes the place of the main form, so that closing the dialog does not end the application.
    Make()->Show();
    TDialogForm* dialog = Make<TDialogForm>();
    int closes = 0;
    dialog->OnClose = [&](forms::TObject*, TCloseAction&) { ++closes; };
    // Closes the dialog while ShowModal is still showing it. The result set that early must not be
    // lost, or the modal loop would wait for an end that has already come.
    dialog->OnShow = [&](forms::TObject*) { dialog->Close(); };
    EXPECT_EQ(dialog->ShowModal(), forms::mrCancel);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(Application->Terminated());
}

const UINT WM_CUSTOM = WM_USER + 100;

// Records one message of its own and answers it without the base class. The Result set here comes
// back to the sender as the return value of SendMessageW.
class TListeningForm : public TTestForm {
public:
    using TTestForm::TTestForm;
    std::vector<std::pair<WPARAM, LPARAM>> custom;
    void Dispatch(forms::TMessage& m) override {
        if (m.Msg == WM_CUSTOM) {
            custom.emplace_back(m.WParam, m.LParam);
            m.Result = 1234;
            return;
        }
        TTestForm::Dispatch(m);
    }
};

TEST_F(FormTest, DerivedDispatchSeesItsMessageAndPassesTheOthersOn) {
    Make();  // the main form: closing the one below must not end the program
    auto* form = Make<TListeningForm>();
    EXPECT_EQ(SendMessageW(form->Handle(), WM_CUSTOM, 5, 6), 1234);
    ASSERT_EQ(form->custom.size(), 1u);
    EXPECT_EQ(form->custom[0], std::make_pair(WPARAM{5}, LPARAM{6}));

    // The others still reach the form's own handling.
    SendMessageW(form->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"画像を収める"));
    EXPECT_EQ(form->WideCaption(), L"画像を収める");
    int shows = 0, closes = 0;
    form->OnShow = [&](forms::TObject*) { ++shows; };
    form->OnClose = [&](forms::TObject*, TCloseAction&) { ++closes; };
    // The window is shown by Windows and not by Show(), yet OnShow must run, so the event has to
    // hang on the message that Windows sends.
    ShowWindow(form->Handle(), SW_SHOW);
    SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(closes, 1);
    // Still the one entry from before: the caption, show and close messages were not taken for the
    // form's own.
    EXPECT_EQ(form->custom.size(), 1u);
}

}  // namespace
