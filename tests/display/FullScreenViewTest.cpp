// The main window's picture on the whole monitor: F11 or a double-click on the
// picture, stepping through the list there, and back with the list right.
#include "FullScreen.h"
#include "Painted.h"
#include "PictureWindow.h"

namespace {

// Runs the main window over four files and checks that it and the full-screen window stay in step.
// SetUp writes the files, Open and Click bring up a picture, and F11 or a double-click puts it on
// the whole monitor. Input then goes to Screen(), while the selection, the status and Image1 are
// read from the main window. A picture can arrive later than the input that asks for it, so Key
// ends by waiting for it. The helpers go through the global FrmNorva and need the main window
// open.
const uint32_t kRed = Rgb(255, 0, 0);

class FullScreenViewTest : public PictureWindowTest {
protected:
    void SetUp() override {
        PictureWindowTest::SetUp();
        plugins.Add("content");
        plugins.Add("defective");
        // In the list in this order.
        WriteFile(pictures / "a.nvt", NvtFile(Filled(1600, 1200, kRed)));
        // The pictures that can be shown differ in size, so the status and the place on the
        // monitor tell which one is up, though all are red.
        WriteFile(pictures / "b.nvt", NvtFile(Filled(640, 480, kRed)));
        WriteFile(pictures / "c.nvb", "NVB1" + Bytes32(17));  // accepted, then its pixel block is short
        WriteFile(pictures / "d.nvt", NvtFile(Filled(300, 200, kRed)));
    }
    static forms::TFullScreen* Screen() { return FrmNorva->FullScreen1; }
    // No full-screen window at all counts as not shown, and the test for null keeps its handle
    // from being asked for.
    static bool FullScreenShown() { return Screen() && IsWindowVisible(Screen()->Handle()); }
    static void Key(HWND to, WORD key) {
        SendMessageW(to, WM_KEYDOWN, key, 1);
        WaitForShow();
    }
    static std::string Selected() {
        const int i = FrmNorva->ListBox1->ItemIndex();
        // A negative index means no selection; cast to size_t it would reach far outside the
        // lines.
        return i < 0 ? "(none)" : Lines()[static_cast<size_t>(i)];
    }
    static RECT Monitor() {
        MONITORINFO info{};
        // GetMonitorInfoW fails unless the size is filled in before the call.
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(FrmNorva->Handle(), MONITOR_DEFAULTTONEAREST), &info);
        return info.rcMonitor;
    }
    // The picture's place on the monitor: fitted when larger, else its own size, centred.
    static RECT Centred(int width, int height) {
        const RECT m = Monitor();
        const int mw = m.right - m.left, mh = m.bottom - m.top;
        // Measured from the monitor's corner, as PictureRect is from the window's. On 1920 x 1080
        // a 300 x 200 picture gives 810, 440, 1110, 640. When the space left is odd, both edges
        // round down alike, so the width and height stay exact as long as the picture is no larger
        // than the monitor.
        return RECT{(mw - width) / 2, (mh - height) / 2, (mw + width) / 2, (mh + height) / 2};
    }
    static void ExpectShown(const RECT& r) {
        const RECT shown = Screen()->PictureRect();
        EXPECT_TRUE(EqualRect(&shown, &r))
            << shown.left << "," << shown.top << "," << shown.right << "," << shown.bottom;
    }
};

TEST_F(FullScreenViewTest, F11ShowsThePictureOnTheMonitorTheKeysStepAndEscReturnsOnTheEntryShown) {
    TFrmNorva* w = Open();
    Click("a.nvt");
    Key(w->ListBox1->Handle(), VK_F11);
    ASSERT_TRUE(FullScreenShown());
    RECT window;
    GetWindowRect(Screen()->Handle(), &window);
    const RECT monitor = Monitor();
    EXPECT_TRUE(EqualRect(&window, &monitor));
    const int mw = monitor.right - monitor.left, mh = monitor.bottom - monitor.top;
    // 1600 x 1200 is 4:3, scaled down into the monitor.
    const SIZE fitted = mw * 3 / 4 <= mh ? SIZE{mw, mw * 3 / 4} : SIZE{mh * 4 / 3, mh};
    ExpectShown(Centred(fitted.cx, fitted.cy));
    EXPECT_EQ(Painted(Screen()->Handle()).At(mw / 2, mh / 2), kRed);

    // Selected and status part company on c.nvb: the selection moves onto it, but the status and
    // picture stay those of the entry shown before. Coming down from b.nvt that is 640x480, coming
    // up from d.nvt 300x200. Two notches in one message move two entries, from b.nvt straight to
    // d.nvt.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* selected;
        const wchar_t* status;
        SIZE shown;
    } steps[] = {
        {"right", [] { Key(Screen()->Handle(), VK_RIGHT); }, "b.nvt", L"640x480", {640, 480}},
        {"page down onto a picture that fails",
         [] { Key(Screen()->Handle(), VK_NEXT); },
         "c.nvb",
         L"640x480",
         {640, 480}},
        {"down", [] { Key(Screen()->Handle(), VK_DOWN); }, "d.nvt", L"300x200", {300, 200}},
        {"down at the end", [] { Key(Screen()->Handle(), VK_DOWN); }, "d.nvt", L"300x200", {300, 200}},
        {"home", [] { Key(Screen()->Handle(), VK_HOME); }, "a.nvt", L"1600x1200", fitted},
        {"end", [] { Key(Screen()->Handle(), VK_END); }, "d.nvt", L"300x200", {300, 200}},
        {"up", [] { Key(Screen()->Handle(), VK_UP); }, "c.nvb", L"300x200", {300, 200}},
        {"left", [] { Key(Screen()->Handle(), VK_LEFT); }, "b.nvt", L"640x480", {640, 480}},
        {"page up", [] { Key(Screen()->Handle(), VK_PRIOR); }, "a.nvt", L"1600x1200", fitted},
        {"wheel down",
         [] { SendMessageW(Screen()->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0); },
         "b.nvt",
         L"640x480",
         {640, 480}},
        {"two notches down",
         [] { SendMessageW(Screen()->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), 0); },
         "d.nvt",
         L"300x200",
         {300, 200}},
        {"wheel up onto the picture that fails",
         [] { SendMessageW(Screen()->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0); },
         "c.nvb",
         L"300x200",
         {300, 200}},
    };
    // Each step starts from the entry the last one left, so the steps cannot be reordered or
    // dropped singly.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // The wheel steps send their message directly, without the wait that Key has.
        WaitForShow();
        EXPECT_TRUE(FullScreenShown());
        EXPECT_EQ(Selected(), s.selected);
        EXPECT_EQ(Status(), s.status);
        ExpectShown(Centred(s.shown.cx, s.shown.cy));
        // Both windows must hold the same picture, also after a step onto the file that fails.
        EXPECT_EQ(Screen()->Picture().Pixels(), w->Image1->Picture()->Bitmap().Pixels());
    }
    // Back on the entry whose picture was shown last: the main window shows it.
    Key(Screen()->Handle(), VK_ESCAPE);
    EXPECT_FALSE(FullScreenShown());
    // The last step left c.nvb selected with d.nvt's picture still up, so leaving has to move the
    // selection back by one.
    EXPECT_EQ(Selected(), "d.nvt");
    EXPECT_EQ(Status(), L"300x200");
    ExpectImage(300, 200);
}

TEST_F(FullScreenViewTest, F11TheCloseAndADoubleClickLeaveItToo) {
    struct Case {
        const char* what;
        std::function<void()> leave;
    } cases[] = {
        {"F11", [] { Key(Screen()->Handle(), VK_F11); }},
        {"close", [] { SendMessageW(Screen()->Handle(), WM_CLOSE, 0, 0); }},
        {"double-click", [] { SendMessageW(Screen()->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5)); }},
    };
    TFrmNorva* w = Open();
    Click("a.nvt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Key(w->ListBox1->Handle(), VK_F11);
        ASSERT_TRUE(FullScreenShown());
        // Steps on to b.nvt, so that leaving must bring back the entry reached there and not the
        // one it was entered with.
        Key(Screen()->Handle(), VK_RIGHT);
        c.leave();
        EXPECT_FALSE(FullScreenShown());
        EXPECT_TRUE(Screen()->Picture().Empty());  // hidden, it keeps no picture's pixels
        EXPECT_EQ(Selected(), "b.nvt");
        EXPECT_EQ(Status(), L"640x480");
        // The next round has to start from a.nvt again; from b.nvt the right key would step onto
        // c.nvb, which has no picture to show.
        Click("a.nvt");
    }
}

TEST_F(FullScreenViewTest, ADoubleClickOnThePictureGoesFullScreenAndBackWithoutADrag) {
    TFrmNorva* w = Open();
    Click("b.nvt");
    const std::wstring caption = w->WideCaption();
    HWND picture = w->Image1->Handle();
    const LPARAM at = MAKELPARAM(20, 20);
    // The first press moves a little with the button held, as a hand does.
    SendMessageW(picture, WM_LBUTTONDOWN, MK_LBUTTON, at);
    // Moves from x 20 to 24 only, and the button is released before the double-click arrives.
    for (int i = 0; i < 5; ++i) SendMessageW(picture, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20 + i, 20));
    SendMessageW(picture, WM_LBUTTONUP, 0, at);
    SendMessageW(picture, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ASSERT_TRUE(FullScreenShown());
    EXPECT_EQ(MouseMoveCount, 0);
    HWND screen = Screen()->Handle();
    // The button is still down from the double-click that opened the window, so these moves and
    // the release after them land on the new window. Neither may close it or count towards a drag.
    for (int i = 0; i < 10; ++i) SendMessageW(screen, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20 + i, 20));
    SendMessageW(screen, WM_LBUTTONUP, 0, at);
    // Windows sends a double-click as down, up, double-click, up. The window hides on the third of
    // these, so the last release goes to the picture beneath it, further down.
    SendMessageW(screen, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(screen, WM_LBUTTONUP, 0, at);
    SendMessageW(screen, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    EXPECT_FALSE(FullScreenShown());
    // The second press goes on over the picture: counted from nothing.
    for (int i = 0; i < 5; ++i) SendMessageW(picture, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20 + i, 20));
    SendMessageW(picture, WM_LBUTTONUP, 0, at);
    // Exactly the five moves just sent. Had the first five been kept it would be 10, and with the
    // ten over the full-screen window 15 or 20.
    EXPECT_EQ(MouseMoveCount, 5);
    EXPECT_EQ(w->WideCaption(), caption);  // a drag's start names its file in the caption
    EXPECT_EQ(Selected(), "b.nvt");
}

}  // namespace
