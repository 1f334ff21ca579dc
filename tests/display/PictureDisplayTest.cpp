// Clicking a file in the main window: the picture shown, fitted into the panel
// while the option is on, and its size in the status bar.
#include "MessageBoxWatcher.h"
#include "Painted.h"
#include "PictureWindow.h"

namespace {

class PictureDisplayTest : public PictureWindowTest {
protected:
    void SetUp() override {
        PictureWindowTest::SetUp();
        plugins.Add("content");    // reads .nvt files
        plugins.Add("defective");  // reads .nvb files, some of which it cannot decode
    }
};

}  // namespace

TEST_F(PictureDisplayTest, FitsLargerPicturesIntoThePanelKeepingTheirProportions) {
    struct Case {
        int width, height;   // the picture
        int shownW, shownH;  // the picture control after the click
    } cases[] = {
        {640, 480, 404, 303},   // 404 x 480 / 640 = 303
        {200, 400, 163, 327},   // only too high: 327 x 200 / 400 = 163.5
        {400, 300, 400, 300},   // fits: not enlarged
        {404, 327, 404, 327},   // exactly the panel
        {404, 500, 264, 327},   // as wide as the panel and higher: by the height
        {1000, 327, 404, 132},  // as high and wider: by the width
        {1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        WriteFile(pictures / (name + ".nvt"), NvtFile(Filled(c.width, c.height, kRed)));
        WriteFile(pictures / (name + ".bmp"), BmpFile(Filled(c.width, c.height, kBlue)));
    }
    Open();
    for (const Case& c : cases) {
        for (const char* ext : {".nvt", ".bmp"}) {
            const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
            SCOPED_TRACE(name + ext);
            Click(name + ext);
            ExpectImage(c.shownW, c.shownH);
            EXPECT_EQ(PictureWidth, c.width);
            EXPECT_EQ(PictureHeight, c.height);
            EXPECT_EQ(Status(), rtl::ToWide(name));
            // The whole control shows the picture's one colour.
            const TestPicture shown = Painted(FrmNorva->Image1->Handle());
            EXPECT_EQ(shown.pixels, std::vector<uint32_t>(shown.pixels.size(), ext[1] == 'n' ? kRed : kBlue));
        }
    }
}

TEST_F(PictureDisplayTest, TheFittedPictureIsTheWholePictureScaledAndSharesTheHostsPixels) {
    WriteFile(pictures / "halves.nvt", NvtFile(Halves(640, 480)));
    TFrmNorva* w = Open();
    Click("halves.nvt");
    const TestPicture shown = Painted(w->Image1->Handle());
    ASSERT_EQ(shown.width, 404);
    ASSERT_EQ(shown.height, 303);
    for (int y : {0, 150, 302}) {
        EXPECT_EQ(shown.At(0, y), kRed);
        EXPECT_EQ(shown.At(200, y), kRed);
        EXPECT_EQ(shown.At(203, y), kBlue);
        EXPECT_EQ(shown.At(403, y), kBlue);
    }
    // One set of pixels for the host and the picture control.
    ASSERT_NE(w->Spi.Bitmap, nullptr);
    EXPECT_EQ(w->Image1->Picture()->Bitmap().Pixels(), w->Spi.Bitmap->Pixels());
}

TEST_F(PictureDisplayTest, ResizingTheWindowFitsAgainFromTheNaturalSize) {
    WriteFile(pictures / "a.nvt", NvtFile(Halves(640, 480)));
    TFrmNorva* w = Open();
    Click("a.nvt");
    ExpectImage(404, 303);
    w->SetClientSize(121 + 700, 600 + 17);  // a panel of 700 x 600: room for the picture
    ExpectImage(640, 480);
    w->SetClientSize(121 + 320, 400 + 17);  // 320 wide: 320 x 480 / 640 = 240
    ExpectImage(320, 240);
    w->SetClientSize(121 + 640, 300 + 17);  // 300 high: 300 x 640 / 480 = 400
    ExpectImage(400, 300);
    EXPECT_EQ(PictureWidth, 640);
    EXPECT_EQ(Status(), L"640x480");
}

TEST_F(PictureDisplayTest, TheFitOptionByMenuAndByCtrlS) {
    WriteFile(pictures / "a.nvt", NvtFile(Halves(640, 480)));
    TFrmNorva* w = Open();
    Click("a.nvt");
    w->mnStrech->Click();
    EXPECT_FALSE(w->mnStrech->Checked());
    ExpectImage(640, 480);  // natural size, cut off at the panel's edges
    const TestPicture natural = Painted(w->Image1->Handle());
    EXPECT_EQ(natural.At(319, 300), kRed);
    EXPECT_EQ(natural.At(320, 300), kBlue);
    w->mnStrech->Click();
    EXPECT_TRUE(w->mnStrech->Checked());
    ExpectImage(404, 303);

    // Ctrl+S, typed into the list.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
    SetKeyboardState(keys);
    PostMessageW(w->ListBox1->Handle(), WM_KEYDOWN, 'S', 1);
    PostMessageW(w->ListBox1->Handle(), WM_KEYUP, 'S', static_cast<LPARAM>(0xC0000001u));
    forms::Application->ProcessMessages();
    keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_FALSE(w->mnStrech->Checked());
    ExpectImage(640, 480);
    EXPECT_EQ(Status(), L"640x480");
}

TEST_F(PictureDisplayTest, WithTheOptionOffPicturesKeepTheirSize) {
    WriteFile(pictures / "a.nvt", NvtFile(Halves(640, 480)));
    Open("0");
    Click("a.nvt");
    ExpectImage(640, 480);
    EXPECT_EQ(Status(), L"640x480");
}

TEST_F(PictureDisplayTest, AFileThatShowsNothingChangesNothing) {
    WriteFile(pictures / "a.nvt", NvtFile(Halves(640, 480)));
    WriteFile(pictures / "notes.txt", "no plug-in reads this");
    WriteFile(pictures / "broken.nvb", "NVB1" + Bytes32(17));  // accepted, then its pixel block is short
    TFrmNorva* w = Open();

    // Before any picture: the design size, and no text.
    for (const char* name : {"notes.txt", "broken.nvb"}) {
        SCOPED_TRACE(name);
        Click(name);
        ExpectImage(105, 105);
        EXPECT_EQ(Status(), L"");
        EXPECT_EQ(PictureWidth, 0);
    }

    Click("a.nvt");
    const TestPicture before = Painted(w->Image1->Handle());
    for (const char* name : {"notes.txt", "broken.nvb"}) {
        SCOPED_TRACE(name);
        Click(name);
        ExpectImage(404, 303);
        EXPECT_EQ(Status(), L"640x480");
        EXPECT_EQ(Painted(w->Image1->Handle()).pixels, before.pixels);
    }
    // The natural size is still known: with room, the picture is shown whole again.
    w->SetClientSize(121 + 700, 600 + 17);
    ExpectImage(640, 480);
}

TEST_F(PictureDisplayTest, BitmapFilesAreReadByTheFormLayerInAnyCase) {
    plugins.Add("recorder");  // would read the .BMP below, were it asked
    WriteFile(pictures / "UPPER.BMP", NvtFile(Halves(8, 4)));
    WriteFile(pictures / "real.Bmp", BmpFile(Halves(8, 4)));
    TFrmNorva* w = Open();
    MessageBoxWatcher boxes;
    Click("real.Bmp");
    EXPECT_EQ(Status(), L"8x4");
    const TestPicture shown = Painted(w->Image1->Handle());
    EXPECT_EQ(shown.pixels, Halves(8, 4).pixels);

    // Plug-in bytes under a bitmap name: the bitmap reader fails, the standard box
    // says so, and no plug-in is tried instead.
    Click("UPPER.BMP");
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_EQ(boxes.Boxes()[0].text, L"Bitmap image is not valid.");
    EXPECT_EQ(Status(), L"8x4");
    EXPECT_EQ(Painted(w->Image1->Handle()).pixels, shown.pixels);
    for (TSpi_plugin* p = w->Spi.Plugins; p; p = p->Next) {
        if (auto calls = Export<const char*(WINAPI*)()>(p->Module, "RecordedCalls")) {
            EXPECT_STREQ(calls(), "");
        }
    }
}

TEST_F(PictureDisplayTest, AClickWithoutASelectionChangesNothing) {
    WriteFile(pictures / "a.nvt", NvtFile(Halves(640, 480)));
    TFrmNorva* w = Open();
    ASSERT_EQ(w->ListBox1->ItemIndex(), -1);
    w->ListBox1Click(w->ListBox1);
    ExpectImage(105, 105);
    EXPECT_EQ(Status(), L"");
}

TEST_F(PictureDisplayTest, FitArithmeticBeyond32BitsAndWithOneSizeZero) {
    TFrmNorva* w = Open();
    struct Case {
        int width, height;  // recorded
        int shownW, shownH;
    } cases[] = {
        {3000000, 6000000, 163, 327},  // 404 x 6000000 passes 2^31
        {6000000, 3000000, 404, 202}, {2000000000, 2000000000, 327, 327},
        {0, 1000, 0, 1000},  // no proportion to keep: the natural size
        {1000, 0, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PictureWidth = c.width;
        PictureHeight = c.height;
        w->FitPicture();
        ExpectImage(c.shownW, c.shownH);
    }
}
