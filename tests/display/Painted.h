// What a control paints, read back as pixels.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "TestPictures.h"

// The control's client area as its own paint code draws it (WM_PRINTCLIENT).
inline TestPicture Painted(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    TestPicture out{r.right, r.bottom, std::vector<uint32_t>(static_cast<size_t>(r.right) * r.bottom)};
    if (out.pixels.empty()) return out;
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    // A colour that no test picture uses: any pixel left unpainted shows as it.
    for (size_t i = 0; i < out.pixels.size(); ++i) static_cast<uint32_t*>(bits)[i] = 0xff00ff;
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = static_cast<uint32_t*>(bits)[i] & 0xffffff;
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return out;
}

// The same part of the screen, as the window system shows it.
inline TestPicture OnScreen(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    TestPicture out{r.right, r.bottom, std::vector<uint32_t>(static_cast<size_t>(r.right) * r.bottom)};
    HDC screen = GetDC(control);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), r.right, -r.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    BitBlt(dc, 0, 0, r.right, r.bottom, screen, 0, 0, SRCCOPY);
    GdiFlush();
    for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = static_cast<uint32_t*>(bits)[i] & 0xffffff;
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(control, screen);
    return out;
}

inline uint32_t Background() {
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}
