// norvadel.exe as it ships, with its plug-in beside it, clicked through the
// sample pictures of every format from outside.
#include <gtest/gtest.h>

#include "Shipped.h"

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

namespace {

// The mask of the default settings with every further format of the plug-in.
const char kEveryFormat[] = "FileMask=jpg,gif,png,bmp,webp,tif,tiff,avif,heic,heif,jxl\r\n";

}  // namespace

TEST(Pictures, TiffAvifHeicAndJpegXlOnceTheMaskListsThem) {
    TempDir pictures;
    CopyTree(FromUnixPath(NORVADEL_SAMPLES), pictures.Path());
    Shipped inst;
    inst.WriteIni(std::string(kEveryFormat) + "Height=390\r\nLeft=157\r\nStretch=1\r\nSusiePath=" + inst.Folder() +
                  "\\\r\nTop=103\r\nWidth=533\r\n");
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    ClickThrough(p, {{L"scan.tif", 210, 297},
                     {L"lantern.avif", 220, 140},
                     {L"koi.heic", 160, 120},
                     {L"moon.jxl", 150, 150},
                     {L"sunset.jpg", 240, 180}});
    EXPECT_TRUE(p.CloseAndWait());
}
