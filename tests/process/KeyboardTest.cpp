// Real keyboard input: these tests run alone, so that no other test's window
// can take the keys or the focus.
#include <gtest/gtest.h>

#include "RunningProgram.h"
#include "Typing.h"

TEST(Keyboard, QuitByTheMenuTheCloseBoxOrTheSystemMenuSavesAlike) {
    enum How { Menu, CloseBox, SystemMenu };
    for (How how : {Menu, CloseBox, SystemMenu}) {
        SCOPED_TRACE(how);
        Installation inst;
        TempDir data;
        RunningProgram p(inst, "\"" + data.Path() + "\"");
        ASSERT_TRUE(p.WaitForMainWindow());
        HWND w = p.MainWindow();
        if (how == Menu) {
            // Alt+F opens "&File", Q chooses "&Quit": typed as a user would.
            for (int attempt = 0; attempt < 3 && p.Running(); ++attempt) {
                SetForegroundWindow(w);
                TypeKeys({{VK_MENU, true}, {'F', true}, {'F', false}, {VK_MENU, false}, {'Q', true}, {'Q', false}});
                if (p.WaitForExit(5000)) break;
                TypeKeys({{VK_ESCAPE, true}, {VK_ESCAPE, false}, {VK_ESCAPE, true}, {VK_ESCAPE, false}});
            }
        } else if (how == CloseBox) {
            PostMessageW(w, WM_CLOSE, 0, 0);
        } else {
            PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);  // what Alt+F4 and the system menu send
        }
        ASSERT_TRUE(p.WaitForExit(20000));
        EXPECT_NE(inst.ReadIni().find("\r\nWidth=533\r\n"), std::string::npos);
    }
}
