// Browsing large photos, read from another process: the arrow key steps
// through them, each shown fitted with its own size in the status bar, and
// Ctrl+S (real keyboard input: these tests run alone) shows the photo at its
// own size.
#include <windows.h>

#include <gtest/gtest.h>

#include <iterator>

#include "FlatJpeg.h"
#include "RunningProgram.h"
#include "Typing.h"
#include "rtl/AnsiText.h"

namespace {

// The program with the bundled plug-in, fitting pictures.
struct Shipped : Installation {
    Shipped() {
        const std::string spi = BuildFolder() + "\\out\\ifnorva.spi";
        if (!CopyFileA(spi.c_str(), (Folder() + "\\ifnorva.spi").c_str(), FALSE)) ADD_FAILURE() << "no " << spi;
        WriteIni("FileMask=jpg\r\nHeight=390\r\nLeft=157\r\nStretch=1\r\nSusiePath=" + Folder() +
                 "\\\r\nTop=103\r\nWidth=533\r\n");
    }
};

// Whether done() comes true within the time a slow machine needs.
template <typename F>
bool Eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

// A picture of w x h fitted into the panel as the window fits it.
SIZE Fitted(HWND main, long w, long h) {
    RECT panel{};
    GetClientRect(FindWindowExW(main, nullptr, L"TPanel", nullptr), &panel);
    if (w <= panel.right && h <= panel.bottom) return SIZE{w, h};
    const long fh = panel.right * h / w;
    return fh > panel.bottom ? SIZE{panel.bottom * w / h, panel.bottom} : SIZE{panel.right, fh};
}

}  // namespace

TEST(Browse, TheArrowKeyStepsThroughLargePhotosAndTheFitOffShowsOneWhole) {
    const SIZE sizes[] = {{6000, 4000}, {4000, 6000}, {8000, 1200}, {5000, 5000}, {3000, 2000}};
    TempDir photos;
    for (size_t i = 0; i < std::size(sizes); ++i)
        WriteFile(photos / ("photo" + std::to_string(i) + ".jpg"), flatjpeg::Baseline(sizes[i].cx, sizes[i].cy));
    Shipped inst;
    RunningProgram p(inst, "\"" + photos.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    HWND list = FindWindowExW(p.MainWindow(), nullptr, L"ListBox", nullptr);
    ASSERT_TRUE(p.Select(L"photo0.jpg"));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::wstring status = std::to_wstring(sizes[i].cx) + L"x" + std::to_wstring(sizes[i].cy);
        SCOPED_TRACE(rtl::ToAnsi(status));
        if (i > 0) {
            PostMessageW(list, WM_KEYDOWN, VK_DOWN, 0x00500001);
            PostMessageW(list, WM_KEYUP, VK_DOWN, static_cast<LPARAM>(0xC0500001u));
        }
        EXPECT_TRUE(Eventually([&] { return p.StatusText() == status; })) << rtl::ToAnsi(p.StatusText());
        const SIZE fitted = Fitted(p.MainWindow(), sizes[i].cx, sizes[i].cy), shown = p.PictureSize();
        EXPECT_EQ(shown.cx, fitted.cx);
        EXPECT_EQ(shown.cy, fitted.cy);
    }
    // Ctrl+S, typed: the fit option off, the last photo at its own size.
    SetForegroundWindow(p.MainWindow());
    TypeKeys({{VK_CONTROL, true}, {'S', true}, {'S', false}, {VK_CONTROL, false}});
    EXPECT_TRUE(Eventually([&] { return p.PictureSize().cx == 3000; }));
    EXPECT_EQ(p.PictureSize().cy, 2000);
    EXPECT_EQ(p.StatusText(), L"3000x2000");
    EXPECT_TRUE(p.CloseAndWait());
}
