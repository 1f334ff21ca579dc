// norvadel.exe as it ships, with its plug-in beside it, clicked through the
// sample pictures of every format from outside.
#include <gtest/gtest.h>

#include "RunningProgram.h"
#include "rtl/AnsiText.h"

#ifndef NORVADEL_SAMPLES
#error "NORVADEL_SAMPLES must name the samples folder"
#endif

namespace {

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

void CopyTree(const std::string& from, const std::string& to) {
    MakeDirs(to);
    ForEachEntry(from, [&](const std::string& name, bool isDirectory) {
        if (isDirectory)
            CopyTree(from + "\\" + name, to + "\\" + name);
        else
            CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE);
    });
}

// Clicks the list line ending in name, as the mouse would.
bool ClickLine(RunningProgram& p, const std::wstring& name) {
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
        return true;
    }
    return false;
}

SIZE PictureControlSize(const RunningProgram& p) {
    HWND panel = FindWindowExW(p.MainWindow(), nullptr, L"TPanel", nullptr);
    HWND image = panel ? FindWindowExW(panel, nullptr, L"TImage", nullptr) : nullptr;
    RECT r{};
    GetClientRect(image, &r);
    return SIZE{r.right, r.bottom};
}

struct Sample {
    const wchar_t* name;
    int width, height;
};

void ClickThrough(RunningProgram& p, std::initializer_list<Sample> samples) {
    for (const Sample& s : samples) {
        SCOPED_TRACE(rtl::ToAnsi(s.name));
        ASSERT_TRUE(ClickLine(p, s.name));
        EXPECT_EQ(p.StatusText(), std::to_wstring(s.width) + L"x" + std::to_wstring(s.height));
        const SIZE shown = PictureControlSize(p);  // every sample fits the panel: natural size
        EXPECT_EQ(shown.cx, s.width);
        EXPECT_EQ(shown.cy, s.height);
    }
}

}  // namespace

TEST(Pictures, AFreshStartShowsEverySampleWithItsSize) {
    TempDir pictures;
    CopyTree(FromUnixPath(NORVADEL_SAMPLES), pictures.Path());
    Shipped inst;  // no settings file: the plug-ins are looked for beside the program
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    ClickThrough(p, {{L"sunset.jpg", 240, 180},
                     {L"house.png", 200, 150},
                     {L"smile.gif", 120, 120},
                     {L"boat.bmp", 96, 72},
                     {L"stripes.gif", 160, 100},
                     {L"花火.jpg", 200, 150},
                     {L"flower.png", 120, 120}});
    EXPECT_TRUE(p.CloseAndWait());
}

TEST(Pictures, WebPOnceTheMaskListsIt) {
    TempDir pictures;
    CopyTree(FromUnixPath(NORVADEL_SAMPLES), pictures.Path());
    Shipped inst;
    inst.WriteIni("FileMask=jpg,gif,png,bmp,webp\r\nHeight=390\r\nLeft=157\r\nStretch=1\r\nSusiePath=" + inst.Folder() +
                  "\\\r\nTop=103\r\nWidth=533\r\n");
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    ClickThrough(p, {{L"leaf.webp", 200, 150}, {L"boat.bmp", 96, 72}, {L"leaf.webp", 200, 150}});
    EXPECT_TRUE(p.CloseAndWait());
}
