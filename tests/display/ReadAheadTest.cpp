// The entries beside the one shown are decoded ahead, on the one thread of
// the plug-in calls, at the size they will be shown at: a click on one shows
// it without a decode, and shows what the file holds now.
#include "Faults.h"
#include "Painted.h"
#include "PictureWindow.h"

namespace {

class ReadAheadTest : public PictureWindowTest {
protected:
    void SetUp() override {
        PictureWindowTest::SetUp();
        plugins.Add("scaler");
    }
    // The pixel calls with the file's name ("stopped" added for a decode
    // the host stopped).
    static std::vector<std::string> Calls() { return DecodeCalls(true); }
    // Pictures of these sizes, named a.nvt, b.nvt, ...: the window on them.
    TFrmNorva* OpenOn(const std::vector<SIZE>& sizes) {
        for (size_t i = 0; i < sizes.size(); ++i)
            WriteFile(pictures / (std::string(1, static_cast<char>('a' + i)) + ".nvt"),
                      NvtFile(Halves(sizes[i].cx, sizes[i].cy)));
        return Open();
    }
    static void ExpectShown(const std::wstring& status, int width, int height) {
        EXPECT_EQ(Status(), status);
        ExpectImage(width, height);
        const TestPicture shown = Painted(FrmNorva->Image1->Handle());
        ASSERT_EQ(shown.width, width);
        EXPECT_EQ(shown.At(1, height / 2), kRed);
        EXPECT_EQ(shown.At(width - 2, height / 2), kBlue);
    }
};

}  // namespace

TEST_F(ReadAheadTest, TheNeighboursAreReadAheadAndShowWithoutADecode) {
    TFrmNorva* w = OpenOn({{640, 480}, {800, 600}, {1000, 750}, {1200, 900}});
    Click("b.nvt");
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"GetPictureScaled b.nvt", "GetPictureScaled c.nvt", "GetPictureScaled a.nvt"}));
    EXPECT_EQ(w->ReadAhead().Count(), 2u);
    Click("c.nvt");
    // c was there; its neighbours now: d, and b again (the click's own picture is not held).
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled d.nvt", "GetPictureScaled b.nvt"}));
    ExpectShown(L"1000x750", 404, 303);
    EXPECT_EQ(PictureWidth, 1000);
    Click("a.nvt");  // still held beside the others
    EXPECT_EQ(Calls(), (std::vector<std::string>{}));
    ExpectShown(L"640x480", 404, 303);
}

TEST_F(ReadAheadTest, WhatIsHeldStaysWithinItsBounds) {
    // Small pictures beside large ones: what is held never takes more than the
    // shown picture's whole bitmap, nor more than three pictures.
    TFrmNorva* w = OpenOn(
        {{4000, 3000}, {500, 400}, {4000, 3000}, {3000, 4000}, {900, 700}, {2000, 1500}, {640, 480}, {5000, 1000}});
    for (const std::string& line : Lines()) {
        SCOPED_TRACE(line);
        Click(line);
        w->ReadAhead().WaitUntilIdle();
        EXPECT_LE(w->ReadAhead().Count(), TReadAhead::kMostPictures);
        EXPECT_LE(w->ReadAhead().Bytes(), static_cast<size_t>(PictureWidth) * PictureHeight * 4);
    }
    // b's whole bitmap (800 KB) holds one of its neighbours reduced (480 KB), not both.
    Click("b.nvt");
    Calls();
    EXPECT_EQ(w->ReadAhead().Count(), 1u);
}

TEST_F(ReadAheadTest, AFileChangedSinceItWasReadAheadIsReadAgain) {
    TFrmNorva* w = OpenOn({{640, 480}, {800, 600}});
    Click("a.nvt");
    ASSERT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled a.nvt", "GetPictureScaled b.nvt"}));
    WriteFile(pictures / "b.nvt", NvtFile(Halves(1000, 500)));
    Click("b.nvt");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled b.nvt", "GetPictureScaled a.nvt"}));
    ExpectShown(L"1000x500", 404, 202);
    EXPECT_EQ(w->ReadAhead().Count(), 1u);
}

TEST_F(ReadAheadTest, AnotherFolderOrTheFitOptionDropsWhatIsHeld) {
    TFrmNorva* w = OpenOn({{640, 480}, {800, 600}});
    Click("a.nvt");
    Calls();
    ASSERT_EQ(w->ReadAhead().Count(), 1u);
    w->OpenDir(pictures.Path());
    EXPECT_EQ(w->ReadAhead().Count(), 0u);
    Click("a.nvt");
    Calls();
    ASSERT_EQ(w->ReadAhead().Count(), 1u);
    w->mnStrech->Click();  // off: the whole picture, and nothing read ahead
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPicture a.nvt"}));
    EXPECT_EQ(w->ReadAhead().Count(), 0u);
    Click("b.nvt");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPicture b.nvt"}));
    ExpectShown(L"800x600", 800, 600);
}

TEST_F(ReadAheadTest, AFailedReadAheadChangesNothingAndItsClickFailsAsAnyOther) {
    // Its header says 800 x 600, its pixels are cut short.
    WriteFile(pictures / "b.nvt", NvtFile(Halves(800, 600)).substr(0, 1000));
    TFrmNorva* w = OpenOn({{640, 480}});
    Click("a.nvt");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled a.nvt"}));
    EXPECT_EQ(w->ReadAhead().Count(), 0u);
    ExpectShown(L"640x480", 404, 303);
    Click("b.nvt");
    Calls();
    ExpectShown(L"640x480", 404, 303);
    EXPECT_EQ(PictureWidth, 640);
    EXPECT_EQ(PictureHeight, 480);
}

// A click on an entry that is not read ahead stops the read-ahead in progress
// through the plug-in's progress callback, and is decoded first.
TEST_F(ReadAheadTest, AClickStopsTheReadAheadInProgress) {
    const rtl::TKernelHandle hold(CreateEventA(nullptr, TRUE, FALSE, "norvadel-test-hold"));
    ASSERT_TRUE(hold);
    WriteFile(pictures / "a.nvt", NvtFile(Halves(640, 480)));
    WriteFile(pictures / "b-hold.nvt", NvtFile(Halves(800, 600)));
    WriteFile(pictures / "c.nvt", NvtFile(Halves(1000, 750)));
    Open();
    Click("a.nvt");  // b-hold is read ahead, and held up
    Click("c.nvt");
    ExpectShown(L"1000x750", 404, 303);
    SetEvent(hold.Get());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled a.nvt", "GetPictureScaled b-hold.nvt stopped",
                                                 "GetPictureScaled c.nvt", "GetPictureScaled b-hold.nvt"}));
}

// Without a thread for them, the plug-in calls are made where the click is:
// pictures show as ever, and nothing is read ahead.
TEST_F(ReadAheadTest, WithoutAThreadForThePluginCallsPicturesShowAndNothingIsReadAhead) {
    faults::FailEvery(faults::Kind::Thread);
    TFrmNorva* w = OpenOn({{640, 480}, {800, 600}});
    faults::Disarm();
    Click("a.nvt");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled a.nvt"}));
    EXPECT_EQ(w->ReadAhead().Count(), 0u);
    ExpectShown(L"640x480", 404, 303);
    Click("b.nvt");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled b.nvt"}));
    ExpectShown(L"800x600", 404, 303);
}
