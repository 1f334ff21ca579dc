// Pictures shown fitted are decoded at about the size they are shown at, by
// plug-ins that can: every figure the window shows (the picture control's
// bounds, the recorded size, the status text, the pixels) stays as the whole
// picture gives it, and a picture shown larger than it was decoded is decoded
// again.
#include "FlatJpeg.h"
#include "Painted.h"
#include "PictureWindow.h"

namespace {

class ScaledDisplayTest : public PictureWindowTest {
protected:
    static std::vector<std::string> Calls() { return DecodeCalls(false); }
    static std::wstring Panel(int index) {
        wchar_t text[64] = {};
        SendMessageW(FrmNorva->StatusBar1->Handle(), SB_GETTEXTW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(text));
        return text;
    }
    static SIZE Decoded() {
        const forms::TBitmap& b = FrmNorva->Image1->Picture()->Bitmap();
        return SIZE{b.Width(), b.Height()};
    }
    static void ExpectDecoded(int width, int height) {
        EXPECT_EQ(Decoded().cx, width);
        EXPECT_EQ(Decoded().cy, height);
    }
    // The halves picture as painted: red up to the middle column, blue from it.
    static void ExpectHalves(int width, int height) {
        const TestPicture shown = Painted(FrmNorva->Image1->Handle());
        ASSERT_EQ(shown.width, width);
        ASSERT_EQ(shown.height, height);
        for (int y : {0, height / 2, height - 1}) {
            EXPECT_EQ(shown.At(0, y), kRed);
            EXPECT_EQ(shown.At(width / 2 - 2, y), kRed);
            EXPECT_EQ(shown.At(width / 2 + 1, y), kBlue);
            EXPECT_EQ(shown.At(width - 1, y), kBlue);
        }
    }
    // The halves picture of this size, read by the plug-in that reduces,
    // clicked in the window with the fit option as given.
    TFrmNorva* ShowHalves(int width, int height, const std::string& stretch = "1") {
        plugins.Add("scaler");
        WriteFile(pictures / "a.nvt", NvtFile(Halves(width, height)));
        TFrmNorva* w = Open(stretch);
        Click("a.nvt");
        return w;
    }
    static void CtrlS() {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
        SetKeyboardState(keys);
        PostMessageW(FrmNorva->ListBox1->Handle(), WM_KEYDOWN, 'S', 1);
        PostMessageW(FrmNorva->ListBox1->Handle(), WM_KEYUP, 'S', static_cast<LPARAM>(0xC0000001u));
        forms::Application->ProcessMessages();
        keys[VK_CONTROL] = keys[VK_LCONTROL] = 0;
        SetKeyboardState(keys);
    }
};

}  // namespace

TEST_F(ScaledDisplayTest, AFittedPictureIsAskedForReducedAndShowsAsTheWholePicture) {
    struct Case {
        int width, height;   // the picture
        int shownW, shownH;  // the picture control after the click
        const char* call;    // what the host asked the plug-in for
    } cases[] = {
        {640, 480, 404, 303, "GetPictureScaled"},  {200, 400, 163, 327, "GetPictureScaled"},  // only too high
        {1000, 327, 404, 132, "GetPictureScaled"},                                            // as high and wider
        {404, 327, 404, 327, "GetPicture"},                                                   // exactly the panel
        {400, 300, 400, 300, "GetPicture"},                                                   // fits
    };
    plugins.Add("scaler");
    TFrmNorva* w = Open();
    for (const Case& c : cases) {
        // Alone in its folder: nothing beside it is read ahead.
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(name);
        TempDir folder;
        WriteFile(folder / (name + ".nvt"), NvtFile(Halves(c.width, c.height)));
        w->OpenDir(folder.Path());
        Click(name + ".nvt");
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
        ExpectImage(c.shownW, c.shownH);
        ExpectDecoded(c.shownW, c.shownH);  // this plug-in reduces to the fitted size
        EXPECT_EQ(PictureWidth, c.width);
        EXPECT_EQ(PictureHeight, c.height);
        EXPECT_EQ(Status(), rtl::ToWide(name));
        EXPECT_EQ(Panel(1), L"");
        ExpectHalves(c.shownW, c.shownH);
    }
}

TEST_F(ScaledDisplayTest, APluginWithoutTheExportIsAskedForTheWholePicture) {
    plugins.Add("recorder");
    WriteFile(pictures / "a.nvt", NvtFile(Halves(640, 480)));
    Open();
    Click("a.nvt");
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetPicture"});
    ExpectImage(404, 303);
    ExpectDecoded(640, 480);
    ExpectHalves(404, 303);
}

TEST_F(ScaledDisplayTest, WithTheFitOptionOffTheWholePictureIsAskedFor) {
    ShowHalves(640, 480, "0");
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetPicture"});
    ExpectImage(640, 480);
    ExpectDecoded(640, 480);
}

// Ctrl+S or the menu turns the fit off: the whole picture is decoded then,
// without another click; fitted again, it is scaled from the whole.
TEST_F(ScaledDisplayTest, TurningTheFitOffDecodesTheWholePicture) {
    TFrmNorva* w = ShowHalves(640, 480);
    for (bool byMenu : {true, false}) {
        SCOPED_TRACE(byMenu ? "menu" : "Ctrl+S");
        if (!byMenu) Click("a.nvt");
        ASSERT_EQ(Calls(), std::vector<std::string>{"GetPictureScaled"});
        if (byMenu)
            w->mnStrech->Click();
        else
            CtrlS();
        EXPECT_FALSE(w->mnStrech->Checked());
        EXPECT_EQ(Calls(), std::vector<std::string>{"GetPicture"});
        ExpectImage(640, 480);
        ExpectDecoded(640, 480);
        const TestPicture natural = Painted(w->Image1->Handle());
        EXPECT_EQ(natural.At(319, 300), kRed);
        EXPECT_EQ(natural.At(320, 300), kBlue);
        EXPECT_EQ(Status(), L"640x480");
        w->mnStrech->Click();
        EXPECT_TRUE(Calls().empty()) << "the whole picture is scaled down where it is";
        ExpectImage(404, 303);
        ExpectHalves(404, 303);
    }
}

TEST_F(ScaledDisplayTest, APanelGrownPastTheDecodedSizeDecodesAgain) {
    TFrmNorva* w = ShowHalves(2000, 1500);
    ASSERT_EQ(Calls(), std::vector<std::string>{"GetPictureScaled"});
    ExpectDecoded(404, 303);
    w->SetClientSize(121 + 300, 200 + 17);  // smaller: scaled from what there is
    EXPECT_TRUE(Calls().empty());
    ExpectImage(266, 200);
    ExpectHalves(266, 200);
    w->SetClientSize(121 + 800, 700 + 17);  // larger: 800 x 600
    EXPECT_EQ(Calls(), std::vector<std::string>{"GetPictureScaled"});
    ExpectImage(800, 600);
    ExpectDecoded(800, 600);
    ExpectHalves(800, 600);
    EXPECT_EQ(PictureWidth, 2000);
    EXPECT_EQ(Status(), L"2000x1500");
}

// The bundled plug-in: a JPEG comes at half its size for the design panel; a
// photo of 300 megapixels, too large to hold whole, is shown fitted, and with
// the fit off the status bar says why it is not shown at its own size.
TEST_F(ScaledDisplayTest, TheBundledPluginShowsAJpegTooLargeToHoldFitted) {
    const std::string bundled = BuildFolder() + "\\out\\ifnorva.spi";
    ASSERT_TRUE(CopyFileA(bundled.c_str(), (plugins / "ifnorva.spi").c_str(), FALSE));
    WriteFile(pictures / "photo.jpg", flatjpeg::Baseline(3000, 2000));
    WriteFile(pictures / "huge.jpg", flatjpeg::Baseline(20000, 15000));
    WriteIni("SusiePath=" + plugins.Path() + "\r\nFileMask=jpg\r\nStretch=1\r\n");
    TFrmNorva* w = Create("\"" + pictures.Path() + "\"");
    w->SetClientSize(525, 344);

    Click("photo.jpg");
    ExpectImage(404, 269);
    ExpectDecoded(1500, 1000);
    EXPECT_EQ(Status(), L"3000x2000");
    CtrlS();
    ExpectImage(3000, 2000);
    ExpectDecoded(3000, 2000);
    CtrlS();

    Click("huge.jpg");
    ExpectImage(404, 303);
    ExpectDecoded(5000, 3750);
    EXPECT_EQ(PictureWidth, 20000);
    EXPECT_EQ(PictureHeight, 15000);
    EXPECT_EQ(Status(), L"20000x15000");
    EXPECT_EQ(Panel(1), L"");
    const TestPicture fitted = Painted(w->Image1->Handle());
    EXPECT_EQ(fitted.At(200, 150), Rgb(128, 128, 128));
    CtrlS();
    EXPECT_FALSE(w->mnStrech->Checked());
    ExpectImage(404, 303);  // the picture stays as it was shown
    ExpectDecoded(5000, 3750);
    EXPECT_EQ(Status(), L"20000x15000");
    EXPECT_EQ(Panel(1), L"大きすぎて表示できません");
    EXPECT_EQ(Painted(w->Image1->Handle()).pixels, fitted.pixels);
    CtrlS();
    ExpectImage(404, 303);
    EXPECT_EQ(Panel(1), L"");
}

namespace {

// Writes bytes to a file named by any text, at any depth, making its folders.
void WriteWideFile(const std::wstring& path, const std::string& bytes) {
    const std::wstring full = L"\\\\?\\" + path;
    for (size_t at = full.find(L'\\', 7); at != std::wstring::npos; at = full.find(L'\\', at + 1))
        CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
    HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

// Files whose names the code page cannot spell, and one past MAX_PATH: the
// bundled plug-in reads them from memory, a plug-in that takes only files by
// their short names, and the form layer reads the bitmap files itself.
TEST_F(ScaledDisplayTest, PicturesWhoseNamesTheCodePageCannotSpellAreShown) {
    const std::string bundled = BuildFolder() + "\\out\\ifnorva.spi";
    ASSERT_TRUE(CopyFileA(bundled.c_str(), (plugins / "ifnorva.spi").c_str(), FALSE));
    plugins.Add("content");
    const std::wstring deep = std::wstring(100, L'd') + L"\\" + std::wstring(100, L'e') + L"\\";
    struct Case {
        std::wstring line;
        std::string bytes;
        const wchar_t* status;
    } cases[] = {
        {L"\u5199\u771F\u301C.jpg", flatjpeg::Baseline(300, 200), L"300x200"},
        {L"\U0001F600.jpg", flatjpeg::Baseline(64, 48), L"64x48"},
        {L"caf\u00E9.nvt", NvtFile(Halves(40, 30)), L"40x30"},
        {L"\uD55C\uAE00.nvt", NvtFile(Halves(20, 10)), L"20x10"},
        {L"\U00020BB7.bmp", BmpFile(Halves(8, 6)), L"8x6"},
        {L"\u0444\u043E\u0442\u043E\\a.jpg", flatjpeg::Baseline(32, 16), L"32x16"},
        {deep + L"\u301C.jpg", flatjpeg::Baseline(16, 16), L"16x16"},
        {deep + L"long.bmp", BmpFile(Halves(4, 2)), L"4x2"},
        {L"plain.jpg", flatjpeg::Baseline(8, 8), L"8x8"},
    };
    for (const Case& c : cases) WriteWideFile(rtl::ToWide(pictures.Path()) + L"\\" + c.line, c.bytes);
    WriteIni("SusiePath=" + plugins.Path() + "\r\nFileMask=jpg,nvt,bmp\r\nStretch=1\r\n");
    Create("\"" + pictures.Path() + "\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::ToAnsi(c.line));
        Click(c.line);
        EXPECT_EQ(Status(), c.status);
    }
}
