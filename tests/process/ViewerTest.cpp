// The wheel and the full-screen window driven from outside as the system
// drives them: the wheel given to the window with the focus, the pointer over
// the picture; keys posted to the focus. These run alone: the pointer's place
// must be the program's window.
#include <gtest/gtest.h>

#include <memory>

#include "RunningProgram.h"
#include "Shown.h"

namespace {

// A 24-bit bitmap file of one colour.
std::string BitmapFile(int width, int height) {
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t pixels = static_cast<uint32_t>(stride) * height;
    BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + pixels), 0, 0,
                        sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    BITMAPINFOHEADER ih{sizeof ih, width, height, 1, 24, BI_RGB, pixels, 0, 0, 0, 0};
    std::string bytes(reinterpret_cast<const char*>(&fh), sizeof fh);
    bytes.append(reinterpret_cast<const char*>(&ih), sizeof ih);
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x) * 3 + 2] = '\xff';  // red
    for (int y = 0; y < height; ++y) bytes += row;
    return bytes;
}

RECT ScreenRect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

class Viewer : public testing::Test {
protected:
    // The list: a.bmp (1200 x 900), b.bmp (300 x 200), c.bmp (1600 x 1200).
    void Start(const char* stretch) {
        WriteFile(pictures / "a.bmp", BitmapFile(1200, 900));
        WriteFile(pictures / "b.bmp", BitmapFile(300, 200));
        WriteFile(pictures / "c.bmp", BitmapFile(1600, 1200));
        inst.WriteIni(std::string("FileMask=bmp\r\nHeight=390\r\nLeft=157\r\nStretch=") + stretch +
                      "\r\nTop=103\r\nWidth=533\r\n");
        program = std::make_unique<RunningProgram>(inst, "\"" + pictures.Path() + "\"");
        ASSERT_TRUE(program->WaitForMainWindow());
        list = program->Descendant(L"ListBox");
        picture = program->Descendant(L"TImage");
        box = program->Descendant(L"TScrollBox");
        ASSERT_TRUE(list && picture && box);
        // The program's window above all, the list with the focus.
        SetForegroundWindow(program->MainWindow());
        ASSERT_TRUE(WaitUntil([&] { return Focus() == list; }, 10000));
    }
    HWND Focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const DWORD thread = GetWindowThreadProcessId(program->MainWindow(), nullptr);
        return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    }
    int Selected() const { return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0)); }
    bool StatusBecomes(const std::wstring& text) const {
        return WaitUntil([&] { return program->StatusText() == text; }, 10000);
    }
    // A notch of the wheel, the pointer in the middle of the picture's box.
    void Wheel(int notches) const {
        const RECT r = ScreenRect(box);
        PostMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(notches * WHEEL_DELTA))),
                     MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }

    Installation inst;
    TempDir pictures;
    std::unique_ptr<RunningProgram> program;
    HWND list = nullptr, picture = nullptr, box = nullptr;
};

TEST_F(Viewer, ALargePictureAtItsSizeScrollsByTheBarsAndTheWheel) {
    Start("0");
    ASSERT_TRUE(program->Select(L"a.bmp"));
    ASSERT_TRUE(StatusBecomes(L"1200x900"));
    const LONG style = GetWindowLongW(box, GWL_STYLE);
    EXPECT_TRUE(style & WS_HSCROLL);
    EXPECT_TRUE(style & WS_VSCROLL);
    RECT client;
    GetClientRect(box, &client);
    POINT origin{0, 0};
    ClientToScreen(box, &origin);
    EXPECT_EQ(ScreenRect(picture).left, origin.x);  // the top-left corner first
    EXPECT_EQ(ScreenRect(picture).top, origin.y);

    // The ends of the bars show the picture's bottom-right corner in the box's.
    SendMessageW(box, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageW(box, WM_HSCROLL, SB_BOTTOM, 0);
    RECT r = ScreenRect(picture);
    EXPECT_EQ(r.right, origin.x + client.right);
    EXPECT_EQ(r.bottom, origin.y + client.bottom);
    EXPECT_EQ(r.right - r.left, 1200);
    EXPECT_EQ(r.bottom - r.top, 900);

    // The wheel, turned over the picture while the list has the focus, scrolls the picture.
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    Wheel(1);
    const int scrolled = r.top + static_cast<int>(lines) * 16;
    EXPECT_TRUE(WaitUntil([&] { return ScreenRect(picture).top != r.top; }, 10000));
    EXPECT_EQ(ScreenRect(picture).top, scrolled);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(program->StatusText(), L"1200x900");
    EXPECT_TRUE(program->CloseAndWait());
}

TEST_F(Viewer, TheWheelStepsAndTheFullScreenWindowCoversTheScreenAndReturnsOnTheEntryShown) {
    Start("1");
    const RECT main = program->WindowRect();
    ASSERT_TRUE(program->Select(L"a.bmp"));
    ASSERT_TRUE(StatusBecomes(L"1200x900"));
    EXPECT_FALSE(GetWindowLongW(box, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));  // fitted: no bars

    Wheel(-1);  // a notch down: the next entry
    ASSERT_TRUE(StatusBecomes(L"300x200"));
    EXPECT_EQ(Selected(), 1);

    PostMessageW(list, WM_KEYDOWN, VK_F11, 1);
    HWND screen = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (screen = program->Shown(L"TFullScreen")) != nullptr; }, 10000));
    const RECT covered = ScreenRect(screen);
    const RECT whole{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_TRUE(EqualRect(&covered, &whole));
    HWND shown = GetWindow(screen, GW_CHILD);
    ASSERT_NE(shown, nullptr);
    auto expectShown = [&](int width, int height) {
        // The status changes first, the full-screen picture after it.
        WaitUntil([&] { return ScreenRect(shown).right - ScreenRect(shown).left == width; }, 10000);
        const RECT r = ScreenRect(shown);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.bottom - r.top, height);
        EXPECT_EQ(r.left, (whole.right - width) / 2);
        EXPECT_EQ(r.top, (whole.bottom - height) / 2);
    };
    expectShown(300, 200);

    // The arrow key shows the next entry, fitted to the screen: 1600 x 1200 is 4:3.
    PostMessageW(screen, WM_KEYDOWN, VK_RIGHT, 1);
    ASSERT_TRUE(StatusBecomes(L"1600x1200"));
    const int w = whole.right * 3 / 4 <= whole.bottom ? whole.right : whole.bottom * 4 / 3;
    expectShown(w, w * 3 / 4);
    EXPECT_EQ(Selected(), 2);
    PostMessageW(screen, WM_KEYDOWN, VK_HOME, 1);
    ASSERT_TRUE(StatusBecomes(L"1200x900"));
    PostMessageW(screen, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), 0);
    ASSERT_TRUE(StatusBecomes(L"1600x1200"));

    PostMessageW(screen, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(screen); }, 10000));
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(program->StatusText(), L"1600x1200");
    EXPECT_TRUE(IsWindowVisible(program->MainWindow()));
    const RECT after = program->WindowRect();
    EXPECT_TRUE(EqualRect(&after, &main));
    EXPECT_TRUE(program->CloseAndWait());
}

}  // namespace
