// A picture checked on the screen itself: these run alone, so that no other
// test's window can cover the one read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../plugins/IccFixtures.h"
#include "../plugins/JpegEncoder.h"
#include "Shipped.h"

namespace {

// The colour the screen shows at the middle of the picture control, read off
// the whole screen (another process's window gives no pixels of its own).
COLORREF ShownAtMiddle(const RunningProgram& p) {
    HWND image = p.Descendant(L"TImage");
    RECT r{};
    GetClientRect(image, &r);
    POINT middle{r.right / 2, r.bottom / 2};
    ClientToScreen(image, &middle);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP pixel = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, pixel);
    BitBlt(dc, 0, 0, 1, 1, screen, middle.x, middle.y, SRCCOPY);
    GdiFlush();
    const uint32_t bgr = *static_cast<const uint32_t*>(bits);
    SelectObject(dc, old);
    DeleteObject(pixel);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return RGB(bgr >> 16 & 0xFF, bgr >> 8 & 0xFF, bgr & 0xFF);
}

bool Near(COLORREF c, const uint8_t rgb[3]) {
    return std::abs(GetRValue(c) - rgb[0]) <= 3 && std::abs(GetGValue(c) - rgb[1]) <= 3 &&
           std::abs(GetBValue(c) - rgb[2]) <= 3;
}

}  // namespace

TEST(Screen, ADisplayP3PhotoIsShownInSrgbColours) {
    // A muted orange as a Display P3 camera stores it: on an sRGB screen it is
    // redder and stronger than its numbers.
    const uint8_t stored[3] = {200, 120, 70};
    constexpr long kWidth = 96, kHeight = 64;
    std::string samples;
    for (long i = 0; i < kWidth * kHeight; ++i) samples.append(reinterpret_cast<const char*>(stored), 3);
    const std::string icc = iccfixtures::DisplayP3();
    const std::string jpeg = iccfixtures::WithIcc(
        jpegencoder::Encode(reinterpret_cast<const uint8_t*>(samples.data()), kWidth, kHeight, 3, 95), icc, 65519);
    ASSERT_FALSE(jpeg.empty());

    // What Little CMS makes of it, as the plug-in is to convert it.
    uint8_t expected[3];
    {
        iccfixtures::Handle p3{cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))};
        iccfixtures::Handle srgb{cmsCreate_sRGBProfile()};
        cmsHTRANSFORM t = cmsCreateTransform(p3.h, TYPE_RGB_8, srgb.h, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION);
        ASSERT_TRUE(t);
        cmsDoTransform(t, stored, expected, 1);
        cmsDeleteTransform(t);
    }
    int moved = 0;
    for (int i = 0; i < 3; ++i) moved = std::max(moved, std::abs(expected[i] - stored[i]));
    ASSERT_GT(moved, 8) << "the colour would not show the conversion";

    TempDir pictures;
    WriteFile(pictures.Path() + "\\p3.jpg", jpeg);
    Shipped inst;
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    SetForegroundWindow(p.MainWindow());
    ShowEach(p, {{L"p3.jpg", kWidth, kHeight}});
    // The paint follows the status text; the colour is waited for, not assumed.
    COLORREF c = ShownAtMiddle(p);
    for (const DWORD until = GetTickCount() + 5000; !Near(c, expected) && GetTickCount() < until; Sleep(20))
        c = ShownAtMiddle(p);
    EXPECT_NEAR(GetRValue(c), expected[0], 3);
    EXPECT_NEAR(GetGValue(c), expected[1], 3);
    EXPECT_NEAR(GetBValue(c), expected[2], 3);
    EXPECT_TRUE(p.CloseAndWait());
}
