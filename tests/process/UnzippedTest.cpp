// The package as a user unzips it: the folder named by NORVADEL_UNZIPPED holds
// the archive's files and nothing else (scripts/package.sh --check makes it);
// without it the case has nothing to try.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Shipped.h"

TEST(Unzipped, AFirstStartShowsTheSamplesAndEveryFormatOnceTheMaskListsIt) {
    const char* folder = std::getenv("NORVADEL_UNZIPPED");
    if (!folder) GTEST_SKIP() << "no unzipped package named (scripts/package.sh --check names one)";
    TempDir pictures;
    CopyTree(FromUnixPath(NORVADEL_SAMPLES), pictures.Path());
    Installation inst(folder);
    ASSERT_FALSE(inst.HasIni()) << "the package holds no settings";
    {
        RunningProgram p(inst, "\"" + pictures.Path() + "\"");
        ASSERT_TRUE(p.WaitForMainWindow());
        ShowEach(p, {{L"sunset.jpg", 240, 180}, {L"house.png", 200, 150}, {L"boat.bmp", 96, 72}});
        EXPECT_TRUE(p.CloseAndWait());
    }
    // The DLLs the plug-in loads for HEIF came in the archive too.
    inst.WriteIni(
        "FileMask=jpg,gif,png,bmp,webp,tif,tiff,avif,heic,heif,jxl\r\nHeight=390\r\nLeft=157\r\nStretch=1\r\n"
        "SusiePath=" +
        inst.Folder() + "\\\r\nTop=103\r\nWidth=533\r\n");
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(p.WaitForMainWindow());
    ShowEach(p, {{L"koi.heic", 160, 120}, {L"moon.jxl", 150, 150}, {L"lantern.avif", 220, 140}});
    EXPECT_TRUE(p.CloseAndWait());
}
