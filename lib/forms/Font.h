// A font description; a control makes its own GDI font from it.
#pragma once
#include <windows.h>

#include <string>

namespace forms {

struct TFont {
    std::wstring Name = L"MS Shell Dlg";
    int Height = -11;  // negative: character height in pixels
    BYTE Charset = DEFAULT_CHARSET;
    COLORREF Color = RGB(0, 0, 0);

    HFONT Create() const {
        return CreateFontW(Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, Charset, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Name.c_str());
    }
};

}  // namespace forms
