// The program as it ships, with the bundled plug-in beside it, and its
// samples shown one after the other from outside.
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

struct Sample {
    const wchar_t* name;
    int width, height;
};

// Selects each sample's line in turn, as a click does, and checks what it
// shows. Not by mouse messages: between the button's down and up the list
// follows the real pointer, which the other tests on the same display move.
inline void ShowEach(RunningProgram& p, std::initializer_list<Sample> samples) {
    for (const Sample& s : samples) {
        SCOPED_TRACE(rtl::ToAnsi(s.name));
        ASSERT_TRUE(p.Select(s.name));
        EXPECT_EQ(p.StatusText(), std::to_wstring(s.width) + L"x" + std::to_wstring(s.height));
        const SIZE shown = p.PictureSize();  // every sample fits the panel: natural size
        EXPECT_EQ(shown.cx, s.width);
        EXPECT_EQ(shown.cy, s.height);
    }
}
