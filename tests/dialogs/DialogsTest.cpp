// The target-directory dialog and the settings dialog, driven inside their
// modal loops as a user would drive them.
#include <algorithm>
#include <cstdlib>

#include "DialogsFixture.h"
#include "MessageBoxWatcher.h"
#include "rtl/Exceptions.h"

namespace {

// Handed to Script as a function, not as a pointer: the variable is read anew at each tick, so a
// script may be started before the form exists.
forms::TForm* Target() { return FrmNorva2; }
forms::TForm* Setting() { return FrmNorva3; }

// The client area in screen coordinates; the differences of its edges are the client size.
RECT ClientRectOnScreen(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    MapWindowPoints(h, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Follows the Tab key from the first control and returns count windows. Asking for one more than
// there are tab stops shows that the order comes round to its start.
std::vector<HWND> TabOrder(HWND form, HWND first, size_t count) {
    std::vector<HWND> order{first};
    while (order.size() < count) order.push_back(GetNextDlgTabItem(form, order.back(), FALSE));
    return order;
}

}  // namespace

TEST_F(DialogsTest, BothDialogsAsDesignedHiddenAfterAStartWithADirectory) {
    // Started with a directory, the target dialog does not run while it is created, so this
    // returns with both dialogs hidden.
    CreateAll("\"" + data_.Path() + "\"");
    SetCurrentDirectoryA(data_.Path().c_str());
    TFrmNorva2* t = FrmNorva2;
    EXPECT_FALSE(IsWindowVisible(t->Handle()));
    EXPECT_EQ(t->WideCaption(), L"Target dir");
    EXPECT_EQ(ClientRectOnScreen(t->Handle()).right - ClientRectOnScreen(t->Handle()).left, 131);
    EXPECT_EQ(ClientRectOnScreen(t->Handle()).bottom - ClientRectOnScreen(t->Handle()).top, 218);
    EXPECT_EQ(t->Left(), 205);
    EXPECT_EQ(t->Top(), 185);
    EXPECT_EQ(t->Edit1->Text(), "c:\\db");
    EXPECT_EQ(t->Button1->WideCaption(), L"OK");
    // Three tab stops and a fourth entry: after the button comes the edit field again.
    EXPECT_EQ(TabOrder(t->Handle(), t->Edit1->Handle(), 4),
              (std::vector<HWND>{t->Edit1->Handle(), t->DirectoryListBox1->Handle(), t->Button1->Handle(),
                                 t->Edit1->Handle()}));

    TFrmNorva3* s = FrmNorva3;
    EXPECT_FALSE(IsWindowVisible(s->Handle()));
    EXPECT_EQ(s->WideCaption(), L"Setting");
    EXPECT_EQ(s->Label1->WideCaption(), L"Default Dir");
    EXPECT_EQ(s->Label2->WideCaption(), L"Susie plugin dir");
    EXPECT_EQ(s->Label3->WideCaption(), L"拡張子(ｶﾝﾏ区切り)");
    EXPECT_EQ(s->OK->WideCaption(), L"OK");
    EXPECT_EQ(s->Button1->WideCaption(), L"Cancel");
    // Five tab stops, and the sixth entry is the first field again.
    EXPECT_EQ(TabOrder(s->Handle(), s->EdtDefaultDir->Handle(), 6),
              (std::vector<HWND>{s->EdtDefaultDir->Handle(), s->EdtSusiePath->Handle(), s->EdtFileMask->Handle(),
                                 s->OK->Handle(), s->Button1->Handle(), s->EdtDefaultDir->Handle()}));
    // Shown, it stands in the middle of the screen with its designed client size.
    RECT shown{};
    // The script is started before the dialog is opened, because Setting1Click does not return
    // until the dialog has closed. The step measures the dialog while it is shown and then presses
    // Cancel to let the call return.
    Script script(Setting, {[&] {
                      shown = ClientRectOnScreen(s->Handle());
                      Click(s->Button1);
                  }});
    FrmNorva->Setting1Click(nullptr);
    // Without this check a dialog that never came up would go unnoticed here, since the steps
    // would simply not have run.
    EXPECT_TRUE(script.AllRan());
    EXPECT_EQ(shown.right - shown.left, 316);
    EXPECT_EQ(shown.bottom - shown.top, 122);
    RECT outer;
    GetWindowRect(s->Handle(), &outer);
    // Halving whole pixels can drop half a pixel on either side, hence the tolerance of 1.
    EXPECT_LE(std::abs((outer.left + outer.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
    EXPECT_LE(std::abs((outer.top + outer.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1);
}

// ---- The target-directory dialog from the menu -------------------------------------

TEST_F(DialogsTest, OkOpensTheTreeListsDirectoryNotATextTypedWithoutEnter) {
    // Two folders tell the sources apart: "here" is the current directory, from which the tree
    // list starts, and "typed" is both the command-line argument and the text put in the edit
    // field.
    WriteFile(data_ / "here\\a.jpg");
    WriteFile(data_ / "typed\\b.jpg");
    SetCurrentDirectoryA((data_ / "here").c_str());
    CreateAll("\"" + data_.Path() + "\\typed\"");
    std::string firstText;
    Script script(Target, {[&] {
                      firstText = FrmNorva2->Edit1->Text();
                      // Sets the text alone. Without Enter the tree list stays at "here", and OK
                      // goes by the tree list.
                      FrmNorva2->Edit1->SetText(data_ / "typed");
                      Click(FrmNorva2->Button1);
                  }});
    FrmNorva->Targetdir1Click(nullptr);
    EXPECT_TRUE(script.AllRan());
    EXPECT_EQ(firstText, "c:\\db");  // not refilled after a start with a directory
    // The target directory is held with a trailing backslash, and the main window's caption shows
    // it in the same form.
    EXPECT_EQ(TargetDir, data_ / "here\\");
    EXPECT_EQ(FrmNorva->Caption(), data_ / "here\\");
    EXPECT_EQ(Lines(), std::vector<std::string>{"a.jpg"});
    EXPECT_FALSE(IsWindowVisible(FrmNorva2->Handle()));
}

TEST_F(DialogsTest, EnterWithAnyShiftStateMovesTheTreeListAndPressesNothing) {
    MakeDirs(data_ / "start");
    WriteFile(data_ / "pics\\deep\\a.jpg");
    // Nothing held, Shift, Ctrl, and both together; Enter has to do the same in each case.
    for (forms::TShiftState held :
         {0u, unsigned{forms::ssShift}, unsigned{forms::ssCtrl}, unsigned{forms::ssShift | forms::ssCtrl}}) {
        SCOPED_TRACE(held);
        // Set in each pass, because the TearDown at the end of the previous one went back to the
        // directory that was current before the test.
        SetCurrentDirectoryA((data_ / "start").c_str());
        CreateAll("\"" + data_.Path() + "\\start\"");
        std::string afterEnter, treeAfterEnter;
        bool openAfterKeys = false;
        // The work is split into steps because posted keys are handled only once a step has
        // returned to the message loop. Timer messages come after posted ones, so the next step
        // finds the key's effect in place. From "start" the typed path goes up to the data folder,
        // down to pics\deep and up again, which leaves pics.
        Script script(Target, {[&] {
                                   FrmNorva2->Edit1->SetText("..\\pics\\deep\\..");  // relative, not yet absolute
                                   // Set before the key is posted and released in the next step,
                                   // so that the state is still held when the loop handles Enter.
                                   HoldKeys(held);
                                   PostKey(FrmNorva2->Edit1->Handle(), VK_RETURN);
                               },
                               [&] {
                                   HoldKeys(0);
                                   afterEnter = FrmNorva2->Edit1->Text();
                                   treeAfterEnter = FrmNorva2->DirectoryListBox1->Directory();
                                   PostKey(FrmNorva2->Edit1->Handle(), VK_ESCAPE);
                               },
                               [&] {
                                   // A modal result of 0 means that nothing has asked the dialog
                                   // to close.
                                   openAfterKeys =
                                       IsWindowVisible(FrmNorva2->Handle()) && FrmNorva2->ModalResult() == 0;
                                   Click(FrmNorva2->Button1);
                               }});
        FrmNorva->Targetdir1Click(nullptr);
        EXPECT_TRUE(script.AllRan());
        EXPECT_EQ(afterEnter, data_ / "pics");  // the absolute path, as the tree list reports it
        EXPECT_EQ(treeAfterEnter, data_ / "pics");
        EXPECT_TRUE(openAfterKeys);  // neither Enter nor Esc closed the dialog
        EXPECT_EQ(TargetDir, data_ / "pics\\");
        // The entries are paths relative to the target directory, those from subfolders included.
        EXPECT_EQ(Lines(), std::vector<std::string>{"deep\\a.jpg"});
        // Called by hand to delete the three forms before the next pass creates them anew. The
        // test framework calls it once more at the end, which does no harm: the form pointers are
        // null by then.
        TearDown();
    }
}

TEST_F(DialogsTest, EnterOnAPathThatCannotBeEnteredShowsTheErrorAndKeepsTheText) {
    WriteFile(data_ / "a.jpg");
    SetCurrentDirectoryA(data_.Path().c_str());
    CreateAll("\"" + data_.Path() + "\"");
    // Watches from before the dialog opens, since the error box appears inside its modal loop.
    MessageBoxWatcher boxes;
    std::string textAfter, treeAfter;
    const std::string missing = data_ / "missing";
    Script script(Target, {[&] {
                               FrmNorva2->Edit1->SetText(missing);
                               // The key is posted, not sent, so this step ends before the error
                               // box opens. While the box is up the dialog is disabled and Script
                               // holds the next step back.
                               PostKey(FrmNorva2->Edit1->Handle(), VK_RETURN);
                           },
                           [&] {  // after the box, back in the dialog
                               textAfter = FrmNorva2->Edit1->Text();
                               treeAfter = FrmNorva2->DirectoryListBox1->Directory();
                               Click(FrmNorva2->Button1);
                           }});
    FrmNorva->Targetdir1Click(nullptr);
    EXPECT_TRUE(script.AllRan());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, L"dialog_tests");
    EXPECT_EQ(textAfter, missing);
    // The failed Enter did not move the tree list, so OK opens the directory it stood at before,
    // with the backslash added.
    EXPECT_EQ(treeAfter, data_.Path());
    EXPECT_EQ(TargetDir, data_.Path() + "\\");
    EXPECT_EQ(Lines(), std::vector<std::string>{"a.jpg"});
}

// Opens the same dialog twice. The first run moves the tree list and presses OK; the second looks
// at what was kept and leaves by the close box.
TEST_F(DialogsTest, EveryOpeningReadsOkAndKeepsTheLastTextAndDirectory) {
    WriteFile(data_ / "one\\a.jpg");
    WriteFile(data_ / "two\\b.jpg");
    SetCurrentDirectoryA((data_ / "one").c_str());
    CreateAll("\"" + data_.Path() + "\"");
    std::vector<std::wstring> captions;
    std::string secondText;
    Script first(Target, {[&] {
                     captions.push_back(FrmNorva2->Button1->WideCaption());
                     // Relative to the tree list's present directory: from "one" up and over to
                     // "two".
                     FrmNorva2->DirectoryListBox1->SetDirectory("..\\two");
                     Click(FrmNorva2->Button1);
                 }});
    FrmNorva->Targetdir1Click(nullptr);
    EXPECT_TRUE(first.AllRan());
    // The caption is left like this when the dialog closes; the second opening has to put OK back,
    // as the captions gathered below show.
    EXPECT_EQ(FrmNorva2->Button1->WideCaption(), L"検索中");  // what it read during the scan
    EXPECT_EQ(Lines(), std::vector<std::string>{"b.jpg"});

    // The first script still lives and its timer still ticks, but a tick serves the script made
    // last, so both timers now drive this one.
    Script second(Target, {[&] {
                      captions.push_back(FrmNorva2->Button1->WideCaption());
                      secondText = FrmNorva2->Edit1->Text();
                      PostMessageW(FrmNorva2->Handle(), WM_CLOSE, 0, 0);  // the close box
                  }});
    FrmNorva->Targetdir1Click(nullptr);
    EXPECT_TRUE(second.AllRan());
    // One caption from each opening, read while the dialog was shown.
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"OK", L"OK"}));
    EXPECT_EQ(secondText, data_ / "two");
    EXPECT_EQ(FrmNorva2->DirectoryListBox1->Directory(), data_ / "two");
    EXPECT_EQ(TargetDir, data_ / "two\\");  // the close box opened nothing
}

// Needs a drive R: with x.jpg and sub\y.jpg on it; the test does not make one.
TEST_F(DialogsTest, ADriveRootIsOpenedWithItsBackslash) {
    CreateAll("\"" + data_.Path() + "\"");
    Script script(Target, {[&] {
                               FrmNorva2->Edit1->SetText("R:\\");
                               PostKey(FrmNorva2->Edit1->Handle(), VK_RETURN);
                           },
                           [&] { Click(FrmNorva2->Button1); }});
    FrmNorva->Targetdir1Click(nullptr);
    EXPECT_TRUE(script.AllRan());
    EXPECT_EQ(FrmNorva2->Edit1->Text(), "R:\\");
    // The root's own backslash and the one added to a directory when it is opened: two in a row.
    // For other folders the tree list's path has none at its end.
    EXPECT_EQ(TargetDir, "R:\\\\");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"x.jpg", "sub\\y.jpg"}));
}

// ---- The target-directory dialog at start-up ---------------------------------------

TEST_F(DialogsTest, WithoutAnArgumentTheDialogRunsAtStartUpFromTheDefaultDirectory) {
    WriteFile(data_ / "pics\\a.jpg");
    WriteFile(data_ / "pics\\sub\\b.png");
    // The default directory goes into sub and back out, so the dialog has to show it resolved, as
    // pics. The mask lists two kinds, and a file of each is there to be found.
    WriteIni("DefaultDir=" + data_.Path() + "\\pics\\sub\\..\r\nFileMask=jpg,png\r\n");
    // Only the main window is created here. The script must be in place before the second form is,
    // because creating that form runs the dialog.
    Create();
    ASSERT_EQ(FrmNorva->Tag, 0);
    std::string shownText;
    bool mainHidden = false;
    Script script(Target, {[&] {
                      // Runs while CreateForm has not yet returned, so FrmNorva2 has to be set
                      // before the form starts its dialog.
                      shownText = FrmNorva2->Edit1->Text();
                      mainHidden = !IsWindowVisible(FrmNorva->Handle());
                      Click(FrmNorva2->Button1);
                  }});
    forms::Application->CreateForm(FrmNorva2);  // returns once the dialog has closed
    EXPECT_TRUE(script.AllRan());
    EXPECT_EQ(shownText, data_ / "pics");
    EXPECT_TRUE(mainHidden);
    EXPECT_EQ(FrmNorva->Caption(), data_ / "pics\\");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a.jpg", "sub\\b.png"}));
    EXPECT_FALSE(IsWindowVisible(FrmNorva2->Handle()));
}

TEST_F(DialogsTest, AtStartUpTheCloseBoxOrAnEmptyDefaultOpenNothing) {
    WriteFile(data_ / "a.jpg");
    SetCurrentDirectoryA(data_.Path().c_str());
    // Each case gives a settings file, the way the dialog is left, and the caption and lines the
    // main window should then have. The first has a directory to open but is closed without OK;
    // the second has no DefaultDir and is confirmed.
    struct Case {
        const char* what;
        std::string ini;
        bool ok;
        std::string caption;
        std::vector<std::string> lines;
    } cases[] = {
        {"closed by its close box", "DefaultDir=" + data_.Path() + "\r\n", false, "tarvosel", {}},
        {"no default directory: at the current one", "FileMask=jpg\r\n", true, data_.Path() + "\\", {"a.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed again in each pass, since TearDown changes the current directory back.
        SetCurrentDirectoryA(data_.Path().c_str());
        WriteIni(c.ini);
        Create();
        std::string tree;
        Script script(Target, {[&] {
                          tree = FrmNorva2->DirectoryListBox1->Directory();
                          if (c.ok)
                              Click(FrmNorva2->Button1);
                          else
                              PostMessageW(FrmNorva2->Handle(), WM_CLOSE, 0, 0);
                      }});
        forms::Application->CreateForm(FrmNorva2);
        EXPECT_TRUE(script.AllRan());
        // The same folder by two routes: from DefaultDir in the first case, from the current
        // directory in the second.
        EXPECT_EQ(tree, data_.Path());
        // In the first case this is still the designed caption, which shows that no directory was
        // opened.
        EXPECT_EQ(FrmNorva->Caption(), c.caption);
        EXPECT_EQ(Lines(), c.lines);
        // Deletes the forms and the settings file, so that the next case starts as the first did.
        TearDown();
    }
}

TEST_F(DialogsTest, ADefaultDirectoryThatCannotBeEnteredIsReportedAndTheDialogGoesOn) {
    WriteFile(data_ / "a.jpg");
    SetCurrentDirectoryA(data_.Path().c_str());
    const std::string gone = data_ / "gone";
    WriteIni("DefaultDir=" + gone + "\r\nFileMask=jpg\r\n");
    // Fails on purpose: the error it leaves gives the system's own text for a missing directory,
    // in whatever language the system speaks. The box is expected to show that text with a full
    // stop after it.
    SetCurrentDirectoryA(gone.c_str());
    const std::wstring message = rtl::ToWide(rtl::SysErrorMessage(GetLastError())) + L".";
    SetCurrentDirectoryA(data_.Path().c_str());
    Create();
    // Must be in place before the second form is created, for the box comes up during that call.
    MessageBoxWatcher boxes;
    std::string text, tree;
    Script script(Target, {[&] {
                      text = FrmNorva2->Edit1->Text();
                      tree = FrmNorva2->DirectoryListBox1->Directory();
                      Click(FrmNorva2->Button1);
                  }});
    EXPECT_NO_THROW(forms::Application->CreateForm(FrmNorva2));
    EXPECT_TRUE(script.AllRan());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, message);
    EXPECT_EQ(text, gone);  // kept, as after a failed Enter
    // With the default directory out of reach, the tree list stays at the current directory, and
    // that is what OK opens.
    EXPECT_EQ(tree, data_.Path());
    EXPECT_EQ(TargetDir, data_.Path() + "\\");
    EXPECT_EQ(Lines(), std::vector<std::string>{"a.jpg"});
}

// ---- The settings dialog -------------------------------------------------------------

TEST_F(DialogsTest, SettingsAreStoredOnOkOnlyAndAnEmptiedFieldRemovesItsKey) {
    WriteIni("DefaultDir=c:\\old\r\nFileMask=jpg\r\nStretch=1\r\n");  // no SusiePath
    CreateAll("\"" + data_.Path() + "\"");
    TFrmNorva3* s = FrmNorva3;
    struct Shown {
        std::string dir, spi, mask;
    };
    std::vector<Shown> shown;
    // What the three fields hold as the dialog opens. Each run calls it before typing, so it shows
    // what was filled in from the settings and not what the run before left in the fields.
    auto read = [&] { shown.push_back({s->EdtDefaultDir->Text(), s->EdtSusiePath->Text(), s->EdtFileMask->Text()}); };
    // Changes all three fields in different ways: one is emptied, one without a stored key gets a
    // value, and one gets a new value with a blank in it.
    auto type = [&] {
        s->EdtDefaultDir->SetText("");
        s->EdtSusiePath->SetText("d:\\spi\\");
        s->EdtFileMask->SetText("jpg, png");
    };
    // Typed, then cancelled; typed, then the close box; typed with Enter and Esc, then OK.
    Script cancel(Setting, {[&] {
                      read();
                      type();
                      Click(s->Button1);
                  }});
    FrmNorva->Setting1Click(nullptr);
    EXPECT_TRUE(cancel.AllRan());
    // Earlier scripts stay alive in this test too; the newest is the one that is driven.
    Script closeBox(Setting, {[&] {
                        read();
                        type();
                        PostMessageW(s->Handle(), WM_CLOSE, 0, 0);
                    }});
    FrmNorva->Setting1Click(nullptr);
    EXPECT_TRUE(closeBox.AllRan());
    EXPECT_EQ(FrmNorva->Settings->Values("DefaultDir"), "c:\\old");
    // A key that is not there reads as an empty string, so this also holds if nothing was ever
    // stored under it.
    EXPECT_EQ(FrmNorva->Settings->Values("SusiePath"), "");
    EXPECT_EQ(FrmNorva->Settings->Values("FileMask"), "jpg");

    bool openAfterKeys = false;
    Script ok(Setting, {[&] {
                            read();
                            type();
                            // Both keys are posted and take effect after this step; the next one
                            // sees whether either of them closed the dialog.
                            PostKey(s->EdtFileMask->Handle(), VK_RETURN);
                            PostKey(s->EdtFileMask->Handle(), VK_ESCAPE);
                        },
                        [&] {
                            openAfterKeys = s->ModalResult() == 0;
                            Click(s->OK);
                        }});
    FrmNorva->Setting1Click(nullptr);
    EXPECT_TRUE(ok.AllRan());
    EXPECT_TRUE(openAfterKeys);
    // A fourth opening, to read back what OK has stored; it is then cancelled and changes nothing.
    Script again(Setting, {[&] {
                     read();
                     Click(s->Button1);
                 }});
    FrmNorva->Setting1Click(nullptr);
    EXPECT_TRUE(again.AllRan());

    const Shown stored{"c:\\old", "", "jpg"};
    // Stops the test here if a run was missed, before the entries are read by index.
    ASSERT_EQ(shown.size(), 4u);
    // The first three openings show the stored values: neither Cancel nor the close box kept what
    // had been typed.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[static_cast<size_t>(i)].dir, stored.dir);
        EXPECT_EQ(shown[static_cast<size_t>(i)].spi, stored.spi);
        EXPECT_EQ(shown[static_cast<size_t>(i)].mask, stored.mask);
    }
    EXPECT_EQ(shown[3].dir, "");
    EXPECT_EQ(shown[3].spi, "d:\\spi\\");
    EXPECT_EQ(shown[3].mask, "jpg, png");  // stored as typed, blanks kept

    FrmNorva->SaveSettings();
    const std::string file = ReadFile(IniPath());
    // The emptied field removed its whole line; no "DefaultDir=" without a value remains.
    EXPECT_EQ(file.find("DefaultDir"), std::string::npos);
    EXPECT_NE(file.find("\r\nSusiePath=d:\\spi\\\r\n"), std::string::npos);
    // rfind from position 0 asks whether the file begins with this text. DefaultDir would sort
    // before FileMask, so its absence shows here as well.
    EXPECT_EQ(file.rfind("FileMask=jpg, png\r\n", 0), 0u);  // sorted: the first line
}

TEST_F(DialogsTest, ANewFileMaskTakesEffectAtTheNextOpening) {
    WriteFile(data_ / "a.jpg");
    WriteFile(data_ / "b.png");
    WriteIni("FileMask=jpg\r\n");
    CreateAll("\"" + data_.Path() + "\"");
    ASSERT_EQ(Lines(), std::vector<std::string>{"a.jpg"});
    Script script(Setting, {[&] {
                      FrmNorva3->EdtFileMask->SetText("png");
                      Click(FrmNorva3->OK);
                  }});
    FrmNorva->Setting1Click(nullptr);
    EXPECT_TRUE(script.AllRan());
    // Storing the mask does not scan again: the list stays as it was until a directory is opened.
    EXPECT_EQ(Lines(), std::vector<std::string>{"a.jpg"});
    // Opens the same folder once more, given without a trailing backslash; now the new mask
    // decides.
    FrmNorva->OpenDir(data_.Path());
    EXPECT_EQ(Lines(), std::vector<std::string>{"b.png"});
}

TEST_F(DialogsTest, AFolderTheCodePageCannotSpellIsListedEnteredAndOpened) {
    const std::wstring data = rtl::ToWide(data_.Path());
    // The last character lies outside the 16-bit range and takes two wchar_t units, so the name
    // also tries out surrogate pairs.
    const std::wstring folder = data + L"\\\u0444\u043E\u0442\u043E\U0001F600";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Created through the wide call, because the narrow one could not carry these names. The
    // handle is closed at once, so that nothing holds the file when the folder is removed.
    HANDLE h = CreateFileW((folder + L"\\caf\u00E9.jpg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    CreateAll("\"" + data_.Path() + "\"");
    std::vector<std::wstring> treeAtData;
    std::wstring editInside, currentLine;
    // Three steps, as each Enter has to be handled before its result can be read: go to the data
    // folder, enter the odd folder from there, then read the tree list and press OK.
    Script script(Target, {[&] {
                               FrmNorva2->Edit1->SetText(data);
                               PostKey(FrmNorva2->Edit1->Handle(), VK_RETURN);
                           },
                           [&] {
                               treeAtData = ListBoxLines(FrmNorva2->DirectoryListBox1->Handle());
                               FrmNorva2->Edit1->SetText(folder);
                               PostKey(FrmNorva2->Edit1->Handle(), VK_RETURN);
                           },
                           [&] {
                               forms::TDirectoryListBox* tree = FrmNorva2->DirectoryListBox1;
                               // The index is signed; with no current line, -1 would become a huge
                               // value and at() would throw instead of reading outside the vector.
                               currentLine = ListBoxLines(tree->Handle()).at(static_cast<size_t>(tree->CurrentIndex()));
                               editInside = FrmNorva2->Edit1->WideText();
                               Click(FrmNorva2->Button1);
                           }});
    FrmNorva->Targetdir1Click(nullptr);
    EXPECT_TRUE(script.AllRan());
    // The last part of the path: the + 1 steps over the backslash.
    const std::wstring name = folder.substr(data.size() + 1);
    // Lines of the tree list are indented, so the name is looked for with a blank in front of it.
    EXPECT_NE(std::find_if(treeAtData.begin(), treeAtData.end(),
                           [&](const std::wstring& l) { return l.find(L" " + name) != std::wstring::npos; }),
              treeAtData.end())
        << "the folder is in the tree list";
    EXPECT_EQ(currentLine.substr(currentLine.find_first_not_of(L' ')), name) << "entered: its line is the current one";
    EXPECT_EQ(editInside, folder);
    EXPECT_EQ(FrmNorva->WideCaption(), folder + L"\\");
    // Compared as wide text read from the control, since Lines() would pass the name through the
    // ANSI code page.
    EXPECT_EQ(ListBoxLines(FrmNorva->ListBox1->Handle()), std::vector<std::wstring>{L"caf\u00E9.jpg"});
}

TEST_F(DialogsTest, ASettingTheCodePageCannotSpellIsRefusedAndTheOldValueKept) {
    WriteIni("DefaultDir=c:\\old\r\nFileMask=jpg\r\nStretch=1\r\n");
    CreateAll("\"" + data_.Path() + "\"");
    TFrmNorva3* s = FrmNorva3;
    MessageBoxWatcher boxes;
    std::string dirAfterRefusal, maskAfterRefusal;
    bool openAfterRefusal = false;
    Script script(Setting, {[&] {
                                // Passed as a wide string, for the text could not be given in the
                                // code page. The mask typed next to it is an ordinary one, to show
                                // that the refusal touches only the field at fault.
                                s->EdtDefaultDir->SetText(std::wstring(L"c:\\\uD55C\uAE00"));
                                s->EdtFileMask->SetText("png");
                                Click(s->OK);
                            },
                            [&] {
                                // The first OK was refused, so the dialog must still be open, with
                                // the old directory back in its field and the typed mask left
                                // alone.
                                openAfterRefusal = s->ModalResult() == 0;
                                dirAfterRefusal = s->EdtDefaultDir->Text();
                                maskAfterRefusal = s->EdtFileMask->Text();
                                // Both fields can be stored now, so this OK closes the dialog.
                                Click(s->OK);
                            }});
    FrmNorva->Setting1Click(nullptr);
    EXPECT_TRUE(script.AllRan());
    // One box for two presses of OK: the second was accepted without a message.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"設定ファイルに保存できない文字が含まれています。元の値に戻しました。");
    EXPECT_EQ(boxes.Boxes()[0].caption, L"ｴﾗｰ");
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(dirAfterRefusal, "c:\\old");
    EXPECT_EQ(maskAfterRefusal, "png");
    EXPECT_EQ(FrmNorva->Settings->Values("DefaultDir"), "c:\\old");
    // The new mask was stored by the second OK, while the directory kept its old value.
    EXPECT_EQ(FrmNorva->Settings->Values("FileMask"), "png");
}
