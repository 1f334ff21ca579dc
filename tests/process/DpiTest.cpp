// norvadel.exe on a display of 144 DPI (a 150% screen): its prefix has
// LogPixels 144 (tests/process/CMakeLists.txt). The design is scaled by 1.5,
// a picture reaches the screen pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>

#include "RunningProgram.h"

namespace {

// A 24-bit bottom-up BMP of a one-pixel checkerboard: any stretching of it blurs
// or drops lines, which a pixel-by-pixel comparison sees.
COLORREF Checker(int x, int y) { return ((x + y) & 1) ? RGB(250, 40, 20) : RGB(10, 60, 230); }

std::string CheckerBmp(int width, int height) {
    const int stride = (width * 3 + 3) & ~3;
    std::string bytes(54 + stride * height, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put(2, static_cast<uint32_t>(bytes.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF c = Checker(x, y);
            const size_t at = 54 + static_cast<size_t>(height - 1 - y) * stride + x * 3;
            bytes[at] = static_cast<char>(GetBValue(c));
            bytes[at + 1] = static_cast<char>(GetGValue(c));
            bytes[at + 2] = static_cast<char>(GetRValue(c));
        }
    return bytes;
}

// The screen's pixels of a window's client area.
std::vector<COLORREF> ScreenPixels(HWND window, int width, int height) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return pixels;
}

}  // namespace

TEST(Dpi144, TheDesignIsScaledAndAPictureShowsPixelForPixel) {
    Installation inst;  // a first start: the window at its design place and size
    TempDir pics;
    WriteFile(pics / "checker.bmp", CheckerBmp(300, 200));
    RunningProgram p(inst, "\"" + pics.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());

    // 157, 103, 533 x 390 as designed, times 1.5 (halves rounded up).
    const RECT r = p.WindowRect();
    EXPECT_EQ(r.left, 236);
    EXPECT_EQ(r.top, 155);
    EXPECT_EQ(r.right - r.left, 800);
    EXPECT_EQ(r.bottom - r.top, 585);
    // The list's lines, 13 pixels as designed, and the status bar.
    HWND list = p.Descendant(L"ListBox");
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 20);
    RECT listRect{};
    GetWindowRect(list, &listRect);
    EXPECT_EQ(listRect.right - listRect.left, 182);  // 121 as designed
    RECT status{};
    GetWindowRect(p.Descendant(L"msctls_statusbar32"), &status);
    EXPECT_EQ(status.bottom - status.top, 26);  // 17 as designed

    SetForegroundWindow(p.MainWindow());
    ASSERT_TRUE(p.Select(L"checker.bmp"));
    EXPECT_EQ(p.StatusText(), L"300x200");
    const SIZE shown = p.PictureSize();
    ASSERT_EQ(shown.cx, 300);
    ASSERT_EQ(shown.cy, 200);
    // The paint follows the status text: the pixels are waited for, not assumed.
    const auto wrongPixels = [&p] {
        const std::vector<COLORREF> pixels = ScreenPixels(p.Descendant(L"TImage"), 300, 200);
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) wrong += pixels[y * 300 + x] != Checker(x, y);
        return wrong;
    };
    int wrong = wrongPixels();
    for (const DWORD until = GetTickCount() + 5000; wrong != 0 && GetTickCount() < until; Sleep(20))
        wrong = wrongPixels();
    EXPECT_EQ(wrong, 0) << "of 60000 pixels";
    EXPECT_TRUE(p.CloseAndWait());
}
