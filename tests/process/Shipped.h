// The program as it ships, with the bundled plug-in beside it, and clicks on
// its list from outside.
#pragma once

#include <gtest/gtest.h>

#include "RunningProgram.h"
#include "rtl/AnsiText.h"

// The installation with the bundled plug-in, as the build lays it out.
struct Shipped : Installation {
    Shipped() {
        // HEIF's libraries ship beside the plug-in.
        for (const char* name : {"ifnorva.spi", "libheif.dll", "libde265.dll"}) {
            const std::string from = BuildFolder() + "\\out\\" + name;
            if (!CopyFileA(from.c_str(), (Folder() + "\\" + name).c_str(), FALSE)) ADD_FAILURE() << "no " << from;
        }
    }
};

inline void CopyTree(const std::string& from, const std::string& to) {
    MakeDirs(to);
    ForEachEntry(from, [&](const std::string& name, bool isDirectory) {
        if (isDirectory)
            CopyTree(from + "\\" + name, to + "\\" + name);
        else
            CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE);
    });
}

// Clicks the list line ending in name, as the mouse would.
inline bool ClickLine(RunningProgram& p, const std::wstring& name) {
    const std::vector<std::wstring> lines = p.ListLines();
    HWND list = FindWindowExW(p.MainWindow(), nullptr, L"ListBox", nullptr);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() < name.size() || lines[i].compare(lines[i].size() - name.size(), name.size(), name) != 0)
            continue;
        SendMessageW(list, LB_SETTOPINDEX, i, 0);
        RECT r;
        SendMessageW(list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2);
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(list, WM_LBUTTONUP, 0, at);
        return p.WaitUntilShown();
    }
    return false;
}

struct Sample {
    const wchar_t* name;
    int width, height;
};

inline void ClickThrough(RunningProgram& p, std::initializer_list<Sample> samples) {
    for (const Sample& s : samples) {
        SCOPED_TRACE(rtl::ToAnsi(s.name));
        ASSERT_TRUE(ClickLine(p, s.name));
        EXPECT_EQ(p.StatusText(), std::to_wstring(s.width) + L"x" + std::to_wstring(s.height));
        const SIZE shown = p.PictureSize();  // every sample fits the panel: natural size
        EXPECT_EQ(shown.cx, s.width);
        EXPECT_EQ(shown.cy, s.height);
    }
}
