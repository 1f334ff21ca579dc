// norvadel.exe as it ships, with its plug-in beside it, clicked through the
// sample pictures of every format from outside.
#include <gtest/gtest.h>

#include <algorithm>

#include "Shipped.h"

// The samples are copied to a temporary folder, and the folder is passed in quotes so that a path
// with spaces stays one argument.
TEST(Pictures, AFreshStartShowsEverySampleWithItsSize) {
    TempDir pictures;
    CopyTree(FromUnixPath(NORVADEL_SAMPLES), pictures.Path());
    Shipped inst;  // no settings file: the plug-ins are looked for beside the program
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    ShowEach(p, {{L"sunset.jpg", 240, 180},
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
    // The settings are written before RunningProgram starts the process, so that it finds them at
    // its start. The mask adds webp to the other formats.
    inst.WriteIni("FileMask=jpg,gif,png,bmp,webp\r\nHeight=390\r\nLeft=157\r\nStretch=1\r\nSusiePath=" + inst.Folder() +
                  "\\\r\nTop=103\r\nWidth=533\r\n");
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    // The WebP picture comes up twice with a bitmap of another size between, so a picture left
    // over from the click before would not match.
    ShowEach(p, {{L"leaf.webp", 200, 150}, {L"boat.bmp", 96, 72}, {L"leaf.webp", 200, 150}});
    EXPECT_TRUE(p.CloseAndWait());
}

namespace {

// The mask of the default settings with every further format of the plug-in.
const char kEveryFormat[] = "FileMask=jpg,gif,png,bmp,webp,tif,tiff,avif,heic,heif,jxl\r\n";

}  // namespace

TEST(Pictures, TiffAvifHeicAndJpegXlOnceTheMaskListsThem) {
    TempDir pictures;
    CopyTree(FromUnixPath(NORVADEL_SAMPLES), pictures.Path());
    Shipped inst;
    // The conversion to std::string is needed because two character arrays cannot be added.
    // kEveryFormat ends with its own line break, so the next key starts a new line.
    inst.WriteIni(std::string(kEveryFormat) + "Height=390\r\nLeft=157\r\nStretch=1\r\nSusiePath=" + inst.Folder() +
                  "\\\r\nTop=103\r\nWidth=533\r\n");
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    ShowEach(p, {{L"scan.tif", 210, 297},
                 {L"lantern.avif", 220, 140},
                 {L"koi.heic", 160, 120},
                 {L"moon.jxl", 150, 150},
                 {L"sunset.jpg", 240, 180}});
    EXPECT_TRUE(p.CloseAndWait());
}

namespace {

// Copies a sample to a file named by any text, at any depth, making its folders.
void CopySampleTo(const std::string& sample, const std::wstring& to) {
    // The prefix lets the wide file functions go past MAX_PATH. It needs an absolute path with
    // backslashes only.
    const std::wstring full = L"\\\\?\\" + to;
    // In \\?\C:\a\b.jpg the root's backslash is at index 6, so the search starts after it and
    // stops at 8, making \\?\C:\a. Parents are made before their children. A folder that exists
    // already makes the call fail harmlessly, and a missing one shows up as a failed copy below.
    for (size_t at = full.find(L'\\', 7); at != std::wstring::npos; at = full.find(L'\\', at + 1))
        CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
    const std::wstring from = rtl::ToWide(FromUnixPath(NORVADEL_SAMPLES) + "\\" + sample);
    ASSERT_TRUE(CopyFileW(from.c_str(), full.c_str(), FALSE)) << sample;
}

}  // namespace

TEST(Pictures, NamesTheCodePageCannotSpellAndPathsPastMaxPathAreListedAndShown) {
    TempDir pictures;
    // Two folder names of 130 characters with their backslashes make 262, past MAX_PATH (260) even
    // before the temporary folder is counted, while each name stays below the 255 that a file
    // system allows.
    const std::wstring deep = std::wstring(130, L'd') + L"\\" + std::wstring(130, L'e') + L"\\";
    // The fields are the sample to copy, its path below the folder, which is also the expected
    // line of the list, and what ShowEach is given. For the deep files that is only the tail of
    // the line.
    const struct {
        const char* sample;
        std::wstring line;
        Sample shown;
    } files[] = {
        {"sunset.jpg", L"\u5199\u771F\u301C.jpg", {L"\u5199\u771F\u301C.jpg", 240, 180}},
        {"house.png", L"\U0001F600.png", {L"\U0001F600.png", 200, 150}},
        {"smile.gif", L"\uD55C\uAE00.gif", {L"\uD55C\uAE00.gif", 120, 120}},
        {"sunset.jpg", L"caf\u00E9.jpg", {L"caf\u00E9.jpg", 240, 180}},
        {"boat.bmp", L"\U00020BB7.bmp", {L"\U00020BB7.bmp", 96, 72}},
        {"more\\flower.png",
         L"\u0444\u043E\u0442\u043E\\\uD55C.png",
         {L"\u0444\u043E\u0442\u043E\\\uD55C.png", 120, 120}},
        {"house.png", L"plain.png", {L"plain.png", 200, 150}},
        {"smile.gif", deep + L"\U0001F600.gif", {L"e\\\U0001F600.gif", 120, 120}},
        {"boat.bmp", deep + L"deep.bmp", {L"deep.bmp", 96, 72}},
    };
    std::vector<std::wstring> expected;
    for (const auto& f : files) {
        ASSERT_NO_FATAL_FAILURE(CopySampleTo(f.sample, rtl::ToWide(pictures.Path()) + L"\\" + f.line));
        expected.push_back(f.line);
    }
    Shipped inst;
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    std::vector<std::wstring> lines = p.ListLines();
    // Both sides are sorted because the list's order is not under test; a missing, extra or
    // misspelt line still makes them differ.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << "every name as written";
    for (const auto& f : files) ShowEach(p, {f.shown});
    EXPECT_TRUE(p.CloseAndWait());
}
