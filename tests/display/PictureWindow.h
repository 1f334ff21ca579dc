// The main window in this process on a folder of test pictures, read by the
// test plug-ins of the kinds a test adds, and the clicks and readings of the
// picture display.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "TestPictures.h"

inline const uint32_t kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255);

// Left half red, right half blue.
inline TestPicture Halves(int width, int height) {
    TestPicture p = Filled(width, height, kRed);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x) p.pixels[static_cast<size_t>(y) * width + x] = kBlue;
    return p;
}

class PictureWindowTest : public MainWindowTest {
protected:
    PluginFolder plugins;
    TempDir pictures;

    void SetUp() override {
        MainWindowTest::SetUp();
        PictureWidth = PictureHeight = 0;
    }

    // The main window on the pictures folder, at its design size: the panel is 404 x 327.
    TFrmNorva* Open(const std::string& stretch = "1") {
        WriteIni("SusiePath=" + plugins.Path() + "\r\nFileMask=nvt,nvb,nvg,bmp,txt\r\nStretch=" + stretch + "\r\n");
        TFrmNorva* w = Create("\"" + pictures.Path() + "\"");
        w->SetClientSize(525, 344);
        EXPECT_EQ(w->Panel1->Width(), 404);
        EXPECT_EQ(w->Panel1->Height(), 327);
        return w;
    }

    // Where the mouse clicks a line of the list (scrolled into view), worked
    // out apart from the click itself: that allocates nothing of the test's own.
    struct ListClick {
        int index;
        LPARAM point;
    };
    static ListClick Where(const std::string& line) {
        const std::vector<std::string> lines = Lines();
        const auto at = std::find(lines.begin(), lines.end(), line);
        EXPECT_NE(at, lines.end()) << line;
        return WhereIs(static_cast<int>(at - lines.begin()));
    }
    // The same for a line given as the list shows it, any text.
    static ListClick Where(const std::wstring& line) {
        const std::vector<std::wstring> lines = ListBoxLines(FrmNorva->ListBox1->Handle());
        const auto at = std::find(lines.begin(), lines.end(), line);
        EXPECT_NE(at, lines.end()) << rtl::ToAnsi(line);
        return WhereIs(static_cast<int>(at - lines.begin()));
    }
    static ListClick WhereIs(int i) {
        HWND list = FrmNorva->ListBox1->Handle();
        SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(i), 0);
        RECT r;
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return {i, MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2)};
    }
    // The click alone: a picture not read ahead is then still being decoded.
    static void PressOnly(const ListClick& c) {
        HWND list = FrmNorva->ListBox1->Handle();
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, c.point);
        SendMessageW(list, WM_LBUTTONUP, 0, c.point);
    }
    // The click and the show of what it asked for.
    static void Press(const ListClick& c) {
        PressOnly(c);
        WaitForShow();
    }
    // Handles the decode thread's delivery when the picture a click asked it
    // for is decoded (shown then, or failed); the paints and other messages
    // wait, as they wait while a click is handled.
    static void WaitForShow() {
        for (int quiet = 0; FrmNorva->ShowPending();) {
            MSG m;
            if (PeekMessageW(&m, FrmNorva->Handle(), WM_PICTUREREADY, WM_PICTUREREADY, PM_REMOVE)) {
                DispatchMessageW(&m);
                continue;
            }
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_POSTMESSAGE) == WAIT_TIMEOUT && ++quiet == 60) {
                ADD_FAILURE() << "the picture asked for was never delivered";
                return;
            }
        }
    }
    // A click on the list line, as the mouse gives it.
    template <class Text>
    static void Click(const Text& line) {
        const ListClick c = Where(line);
        Press(c);
        ASSERT_EQ(FrmNorva->ListBox1->ItemIndex(), c.index);
    }

    // The pixel calls (GetPicture, GetPictureScaled) that a recording
    // plug-in made since the last look, once nothing is left to read ahead;
    // with the file's name, and "stopped" for a decode the host stopped.
    static std::vector<std::string> DecodeCalls(bool withFiles) {
        FrmNorva->ReadAhead().WaitUntilIdle();
        HMODULE m = FrmNorva->Spi.Current->Module;
        std::istringstream lines(Export<const char*(WINAPI*)()>(m, "RecordedCalls")());
        Export<void(WINAPI*)()>(m, "ForgetCalls")();
        std::vector<std::string> calls;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string name, path, after;
            words >> name >> path >> after;
            if (name != "GetPicture" && name != "GetPictureScaled") continue;
            if (withFiles)
                name += " " + path.substr(path.find_last_of('\\') + 1) + (after == "stopped" ? " stopped" : "");
            calls.push_back(name);
        }
        return calls;
    }

    static std::wstring Status() {
        wchar_t text[64] = {};
        SendMessageW(FrmNorva->StatusBar1->Handle(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
        return text;
    }
    static SIZE ImageSize() { return SIZE{FrmNorva->Image1->Width(), FrmNorva->Image1->Height()}; }
    static void ExpectImage(int width, int height) {
        EXPECT_EQ(FrmNorva->Image1->Width(), width);
        EXPECT_EQ(FrmNorva->Image1->Height(), height);
    }
};
