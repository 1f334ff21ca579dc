// The entries beside the one shown are decoded ahead, on the one thread of
// the plug-in calls, at the size they will be shown at: a click on one shows
// it without a decode, and shows what the file holds now.
#include "Faults.h"
#include "Leftovers.h"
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

namespace {

// A click on an entry not read ahead while its plug-in is held up: the list
// a.nvt, b.nvt, c-hold.nvt, d.nvt, e.nvt, a shown and b read ahead.
class PendingShowTest : public ReadAheadTest {
protected:
    rtl::TKernelHandle hold{CreateEventA(nullptr, TRUE, FALSE, "norvadel-test-hold")};
    std::string plugin;

    void SetUp() override {
        ReadAheadTest::SetUp();
        plugin = plugins.Add("scaler");
        ASSERT_TRUE(hold);
    }
    TFrmNorva* OpenWithAShown(const std::string& held) {
        WriteFile(pictures / "c-hold.nvt", held);
        TFrmNorva* w = OpenOn({{640, 480}, {1000, 500}});
        WriteFile(pictures / "d.nvt", NvtFile(Halves(1200, 900)));
        WriteFile(pictures / "e.nvt", NvtFile(Halves(500, 1000)));
        w->OpenDir(pictures.Path());
        Click("a.nvt");
        EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled a.nvt", "GetPictureScaled b.nvt"}));
        return w;
    }
    // A click on c-hold, its decode begun (and held up) when it returns.
    static void PressHeld() {
        PressOnly(Where("c-hold.nvt"));
        ASSERT_TRUE(FrmNorva->ShowPending());
        FrmNorva->ReadAhead().WaitUntilShowStarts();
    }
    // The calls of c-hold alone (its neighbours are read ahead meanwhile).
    static std::vector<std::string> CallsOfHeld() {
        std::vector<std::string> calls = Calls();
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.find("c-hold") == std::string::npos; }),
                    calls.end());
        return calls;
    }
    // a as it was shown: the picture, its size and status, its entry.
    static void ExpectAStillShown() {
        ExpectShown(L"640x480", 404, 303);
        EXPECT_EQ(PictureWidth, 640);
        EXPECT_EQ(PictureHeight, 480);
        EXPECT_EQ(FrmNorva->ShownIndex, 0);
    }
};

struct HeldCase {
    const char* name;
    std::string file;       // c-hold.nvt
    const wchar_t* status;  // once released
    SIZE shown;
    int shownIndex;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class PendingShowOutcome : public PendingShowTest, public testing::WithParamInterface<HeldCase> {};

}  // namespace

// The click returns while the plug-in is held: the window goes on showing a
// and answers; once released, what the decode gives is shown, or nothing
// changes when it fails.
TEST_P(PendingShowOutcome, TheClickReturnsAtOnceAndThePictureBeforeStaysUntilTheDecodeIsDelivered) {
    const HeldCase& c = GetParam();
    TFrmNorva* w = OpenWithAShown(c.file);
    PressHeld();
    EXPECT_EQ(w->ListBox1->ItemIndex(), 2);
    ExpectAStillShown();
    EXPECT_TRUE(Answers(w));
    forms::Application->ProcessMessages();  // the paints and whatever else waits: still held
    EXPECT_TRUE(w->ShowPending());
    ExpectAStillShown();

    SetEvent(hold.Get());
    WaitForShow();
    EXPECT_FALSE(w->ShowPending());
    if (c.shownIndex == 0) {
        ExpectAStillShown();
    } else {
        ExpectShown(c.status, c.shown.cx, c.shown.cy);
        EXPECT_EQ(PictureWidth, 800);
        EXPECT_EQ(w->ShownIndex, 2);
    }
    EXPECT_EQ(w->ListBox1->ItemIndex(), 2);
    // Shown, its neighbours are read ahead (b is held already); failed (the
    // plug-in records only what it decodes), nothing is.
    EXPECT_EQ(Calls(), c.shownIndex
                           ? (std::vector<std::string>{"GetPictureScaled c-hold.nvt", "GetPictureScaled d.nvt"})
                           : (std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(
    ReadAhead, PendingShowOutcome,
    testing::Values(HeldCase{"Decoded", NvtFile(Halves(800, 600)), L"800x600", {404, 303}, 2},
                    // Its header says 800 x 600, its pixels are cut short.
                    HeldCase{"Failed", NvtFile(Halves(800, 600)).substr(0, 1000), L"640x480", {404, 303}, 0}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A newer click stops the decode pending through the plug-in's progress
// callback (the plug-in is never released) and only its own picture shows.
TEST_F(PendingShowTest, ANewerClickStopsThePendingDecodeAndOnlyItsPictureShows) {
    TFrmNorva* w = OpenWithAShown(NvtFile(Halves(800, 600)));
    PressHeld();
    PressOnly(Where("e.nvt"));
    WaitForShow();
    ExpectShown(L"500x1000", 163, 327);
    EXPECT_EQ(PictureWidth, 500);
    EXPECT_EQ(w->ShownIndex, 4);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled c-hold.nvt stopped", "GetPictureScaled e.nvt",
                                                 "GetPictureScaled d.nvt"}));
    // Nothing of c comes after.
    forms::Application->ProcessMessages();
    ExpectShown(L"500x1000", 163, 327);
}

// A click again on the entry pending lets its decode go on: it is shown once,
// never begun again.
TEST_F(PendingShowTest, AClickAgainOnThePendingEntryLetsItsDecodeGoOn) {
    TFrmNorva* w = OpenWithAShown(NvtFile(Halves(800, 600)));
    PressHeld();
    PressOnly(Where("c-hold.nvt"));
    EXPECT_TRUE(w->ShowPending());
    ExpectAStillShown();
    SetEvent(hold.Get());
    WaitForShow();
    ExpectShown(L"800x600", 404, 303);
    EXPECT_EQ(w->ShownIndex, 2);
    EXPECT_EQ(CallsOfHeld(), (std::vector<std::string>{"GetPictureScaled c-hold.nvt"}));
}

// What acts on the picture shown acts on the one pending, once it is there:
// the fit option switched off shows it whole.
TEST_F(PendingShowTest, TheFitOptionWhileAPictureIsPendingActsOnIt) {
    TFrmNorva* w = OpenWithAShown(NvtFile(Halves(800, 600)));
    PressHeld();
    SetEvent(hold.Get());
    w->mnStrech->Click();
    EXPECT_FALSE(w->ShowPending());
    ExpectShown(L"800x600", 800, 600);
    EXPECT_EQ(w->ShownIndex, 2);
    EXPECT_EQ(CallsOfHeld(), (std::vector<std::string>{"GetPictureScaled c-hold.nvt", "GetPicture c-hold.nvt"}));
}

// Another folder drops the picture pending, its decode stopped: nothing of it
// shows later, and the next click shows as ever.
TEST_F(PendingShowTest, AnotherFolderDropsThePendingPicture) {
    TFrmNorva* w = OpenWithAShown(NvtFile(Halves(800, 600)));
    PressHeld();
    w->OpenDir(pictures.Path());
    EXPECT_FALSE(w->ShowPending());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GetPictureScaled c-hold.nvt stopped"}));
    // Released, nothing is delivered: the picture, its size and status stay.
    SetEvent(hold.Get());
    w->ReadAhead().WaitUntilIdle();
    forms::Application->ProcessMessages();
    EXPECT_EQ(Status(), L"640x480");
    EXPECT_EQ(PictureWidth, 640);
    Click("d.nvt");
    ExpectShown(L"1200x900", 404, 303);
}

// Closed with a picture pending, the window stops its decode and goes; the
// plug-in is never released, and nothing is delivered to the window gone.
TEST_F(PendingShowTest, TheWindowClosedWithAPicturePendingStopsItsDecode) {
    OpenWithAShown(NvtFile(Halves(800, 600)));
    const rtl::TModule kept(LoadLibraryA(plugin.c_str()));  // its record outlives the window
    ASSERT_TRUE(kept);
    PressHeld();
    Destroy();
    forms::Application->ProcessMessages();
    const std::string calls = Export<const char*(WINAPI*)()>(kept.Get(), "RecordedCalls")();
    EXPECT_NE(calls.find("c-hold.nvt stopped"), std::string::npos) << calls;
}

// A bitmap file beside the one shown is read ahead as any other, scaled: its
// click shows it at once with its own size, and without the fit option it is
// read again whole. One that is no bitmap still says so at its click, once,
// and changes nothing shown.
TEST_F(ReadAheadTest, BitmapFilesBesideTheOneShownAreReadAheadAsAnyOther) {
    WriteFile(pictures / "b.bmp", BmpFile(Halves(800, 600)));
    WriteFile(pictures / "c.bmp", "not a bitmap");
    TFrmNorva* w = OpenOn({{1000, 750}});
    Click("a.nvt");
    Calls();
    EXPECT_EQ(w->ReadAhead().Count(), 1u);
    Click("b.bmp");
    ExpectShown(L"800x600", 404, 303);
    EXPECT_EQ(PictureWidth, 800);
    EXPECT_EQ(PictureHeight, 600);
    w->mnStrech->Click();  // off: the whole picture
    ExpectShown(L"800x600", 800, 600);
    BoxesOfThisThread boxes;
    Click("c.bmp");
    EXPECT_EQ(boxes.Count(), 1);
    ExpectShown(L"800x600", 800, 600);
}
