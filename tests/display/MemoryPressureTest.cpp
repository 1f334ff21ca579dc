// Showing pictures when memory runs out: a click whose picture cannot be held
// leaves the picture before it shown, with its size and status text, and says
// so at most once; a resize never shows a box; nothing is left behind.
#include "Faults.h"
#include "Leftovers.h"
#include "Painted.h"
#include "PictureWindow.h"

namespace {

const uint32_t kGreen = Rgb(0, 255, 0);  // red and blue: PictureWindow.h

// A picture of the generator plug-in: one colour, any size, from a file of 20 bytes.
std::string NvgFile(int width, int height, uint32_t colour, int bits = 24) {
    return "NVG1" + Bytes32(static_cast<uint32_t>(width)) + Bytes32(static_cast<uint32_t>(height)) +
           Bytes32(static_cast<uint32_t>(bits)) + Bytes32(colour);
}

// A 24-bit bitmap file of one colour, made without a picture of its size in memory.
std::string OneColourBmp(int width, int height, uint32_t colour) {
    std::string file = BmpFile(Filled(width, 1, colour));
    const size_t header = 54, stride = file.size() - header;
    const std::string row = file.substr(header);
    file.reserve(header + stride * static_cast<size_t>(height));
    for (int y = 1; y < height; ++y) file += row;
    // The header's height and sizes, for all the rows.
    const auto put = [&file](size_t at, uint32_t v) { file.replace(at, 4, Bytes32(v)); };
    put(2, static_cast<uint32_t>(file.size()));
    put(22, static_cast<uint32_t>(height));
    put(34, static_cast<uint32_t>(stride * static_cast<size_t>(height)));
    return file;
}

class MemoryPressureTest : public PictureWindowTest {
protected:
    void SetUp() override {
        PictureWindowTest::SetUp();
        plugins.Add("content");
        plugins.Add("generator");
        WriteFile(pictures / "before.nvt", NvtFile(Filled(640, 480, kRed)));  // shown fitted: 404 x 303
        WriteFile(pictures / "small.nvt", NvtFile(Filled(64, 48, kBlue)));
        WriteFile(pictures / "broken.bmp", "not a bitmap");
    }
    void TearDown() override {
        faults::Disarm();
        PictureWindowTest::TearDown();
    }

    // Shown, so that a click and a resize paint at once, as they do for the user.
    static TFrmNorva* Show(TFrmNorva* w) {
        w->Show();
        forms::Application->ProcessMessages();
        return w;
    }

    // What a first message box of the process makes for every later one is
    // made here, before any counting: a bitmap file that is none says so.
    static void FirstBox() {
        SCOPED_TRACE("the first box");  // the first trace of a thread makes the test library's record of it
        BoxesOfThisThread boxes;
        Click("broken.bmp");
        EXPECT_EQ(boxes.Count(), 1);
        EXPECT_TRUE(Answers(FrmNorva));
    }

    // The picture before, fitted, as it is painted.
    TestPicture ShowBefore() {
        Click("before.nvt");
        ExpectImage(404, 303);
        return Painted(FrmNorva->Image1->Handle());
    }
    static void ExpectBefore(const TestPicture& painted) {
        ExpectImage(404, 303);
        EXPECT_EQ(PictureWidth, 640);
        EXPECT_EQ(PictureHeight, 480);
        EXPECT_EQ(Status(), L"640x480");
        EXPECT_EQ(Painted(FrmNorva->Image1->Handle()).pixels, painted.pixels);
    }
};

struct ClickCase {
    const char* name;
    const char* file;   // 6000 x 4000, green
    faults::Kind kind;  // what is refused
    size_t smallest;    // allocations from this size on count
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class LargePictureClick : public MemoryPressureTest, public testing::WithParamInterface<ClickCase> {};

}  // namespace

// The n-th request of the case's kind is refused, for n = 1, 2, ... until a
// click goes through with none refused.
TEST_P(LargePictureClick, EachRefusalLeavesThePictureBeforeShown) {
    const ClickCase& c = GetParam();
    WriteFile(pictures / "large.nvg", NvgFile(6000, 4000, kGreen));
    WriteFile(pictures / "large.bmp", OneColourBmp(6000, 4000, kGreen));
    WriteFile(pictures / "warm-up.nvg", NvgFile(5000, 4000, kBlue));
    WriteFile(pictures / "warm-up.bmp", OneColourBmp(5000, 4000, kBlue));
    TFrmNorva* w = Show(Open());
    // Once through, so that what the process makes once for all (threads, a
    // large bitmap kept for the next of its size, what a first box needs) is
    // there before the counting starts. Another size first, so that each click
    // below makes a bitmap of its own.
    const std::string file = c.file;
    Click("warm-up" + file.substr(file.find('.')));
    ExpectImage(404, 323);
    Click("small.nvt");
    FirstBox();
    TestPicture before = ShowBefore();
    Press(Where(c.file));
    EXPECT_TRUE(Answers(w));
    Click("small.nvt");
    ShowBefore();
    const Resources level = SettledResources();

    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("request " + std::to_string(n) + " refused");
        before = ShowBefore();
        const ListClick large = Where(c.file);
        BoxesOfThisThread boxes;
        faults::CountAllocationsFrom(c.smallest);
        faults::FailNth(c.kind, n);
        Press(large);
        const long refused = faults::Refused(c.kind);
        faults::Disarm();
        EXPECT_LE(boxes.Count(), 1);
        EXPECT_FALSE(forms::Application->Terminated());
        EXPECT_TRUE(Answers(w));
        EXPECT_EQ(w->ListBox1->ItemIndex(), large.index);
        // All or nothing: the large picture shown whole (nothing refused, or a
        // refusal the program got round, as a bitmap tried once more), or the one before.
        if (refused == 0 || PictureWidth == 6000) {
            EXPECT_EQ(boxes.Count(), 0);
            ExpectImage(404, 269);
            EXPECT_EQ(PictureWidth, 6000);
            EXPECT_EQ(PictureHeight, 4000);
            EXPECT_EQ(Status(), L"6000x4000");
            const TestPicture shown = Painted(w->Image1->Handle());
            EXPECT_EQ(shown.pixels, std::vector<uint32_t>(shown.pixels.size(), kGreen));
            if (refused == 0 || HasFailure()) break;
            continue;
        }
        ExpectBefore(before);
        // The next picture is shown as ever.
        Click("small.nvt");
        ExpectImage(64, 48);
        EXPECT_EQ(Status(), L"64x48");
        EXPECT_EQ(Painted(w->Image1->Handle()).pixels, Filled(64, 48, kBlue).pixels);
        if (HasFailure()) return;  // the first refusal that goes wrong tells
        ASSERT_LT(n, 2000) << "the click never went through";
    }
    EXPECT_GT(n, 1) << "no request of this kind was refused";

    Click("small.nvt");
    ShowBefore();
    EXPECT_EQ(ResourcesBackAt(level), level);
}

INSTANTIATE_TEST_SUITE_P(
    MemoryPressure, LargePictureClick,
    testing::Values(ClickCase{"PluginPictureBitmaps", "large.nvg", faults::Kind::DibSection, 0},
                    ClickCase{"PluginPictureAnyAllocation", "large.nvg", faults::Kind::Allocation, 0},
                    ClickCase{"BitmapFileBitmaps", "large.bmp", faults::Kind::DibSection, 0},
                    ClickCase{"BitmapFileLargeAllocations", "large.bmp", faults::Kind::Allocation, 1 << 20},
                    ClickCase{"BitmapFileAnyAllocation", "large.bmp", faults::Kind::Allocation, 0}),
    [](const testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// While a large picture is fitted, each resize scales it again in its paint;
// refused there, the paint shows what it can, and never a box.
TEST_F(MemoryPressureTest, AResizeThatCannotScaleThePictureShowsNoBox) {
    WriteFile(pictures / "large.nvg", NvgFile(6000, 4000, kGreen));
    TFrmNorva* w = Show(Open());
    Click("large.nvg");
    ExpectImage(404, 269);
    FirstBox();
    Click("large.nvg");
    const SIZE sizes[] = {{121 + 500, 400 + 17}, {525, 344}};  // panels of 500 x 400 and 404 x 327
    // A resize to the other size with the n-th request of kind refused, and the repaints it leaves waiting.
    const auto resize = [&](faults::Kind kind, long n) {
        faults::FailNth(kind, n);
        const SIZE& to = sizes[(n + 1) % 2];
        w->SetClientSize(to.cx, to.cy);
        const bool answered = Answers(w);
        // The paints the resize left waiting run now, while the refusal holds:
        // on a busy machine they would otherwise come after it.
        RedrawWindow(w->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        const long refused = faults::Refused(kind);
        faults::Disarm();
        EXPECT_TRUE(answered);
        return refused;
    };
    // Once before the counting, for what a first resize to each size makes once for all.
    resize(faults::Kind::DibSection, 1);
    w->SetClientSize(525, 344);
    const Resources level = SettledResources();

    for (faults::Kind kind : {faults::Kind::DibSection, faults::Kind::Allocation}) {
        long n = 1;
        for (;; ++n) {
            SCOPED_TRACE(std::string(kind == faults::Kind::DibSection ? "bitmap" : "allocation") + " request " +
                         std::to_string(n) + " refused");
            BoxesOfThisThread boxes;
            const long refused = resize(kind, n);
            EXPECT_EQ(boxes.Count(), 0);
            EXPECT_FALSE(forms::Application->Terminated());
            EXPECT_EQ(PictureWidth, 6000);
            EXPECT_EQ(Status(), L"6000x4000");
            if (HasFailure()) return;
            if (refused == 0) break;
            ASSERT_LT(n, 2000);
        }
        EXPECT_GT(n, 1);
    }
    w->SetClientSize(525, 344);
    ExpectImage(404, 269);
    const TestPicture shown = Painted(w->Image1->Handle());
    EXPECT_EQ(shown.pixels, std::vector<uint32_t>(shown.pixels.size(), kGreen));
    EXPECT_EQ(ResourcesBackAt(level), level);
}

// The pixels of a large picture are let go on a thread of their own, off the
// user's path; with no thread to be had, they go at once all the same.
TEST_F(MemoryPressureTest, ALargePictureLetGoWithoutAThreadForItGoesAtOnce) {
    WriteFile(pictures / "large.nvg", NvgFile(6000, 4000, kGreen));
    WriteFile(pictures / "other.nvg", NvgFile(5000, 4000, kGreen));
    TFrmNorva* w = Show(Open());
    FirstBox();
    const auto clicks = [] {
        faults::FailEvery(faults::Kind::Thread);
        for (const char* name : {"large.nvg", "other.nvg", "large.nvg", "small.nvt"}) Click(name);
        const long refused = faults::Refused(faults::Kind::Thread);
        faults::Disarm();
        return refused;
    };
    // Once before the counting, for what the process makes once for all; the
    // thread is asked for (and refused) there, and not again after.
    EXPECT_GE(clicks(), 1);
    const Resources level = SettledResources();
    for (int round = 0; round < 3; ++round) clicks();
    EXPECT_EQ(Status(), L"64x48");
    EXPECT_EQ(Painted(w->Image1->Handle()).pixels, Filled(64, 48, kBlue).pixels);
    EXPECT_TRUE(Answers(w));
    EXPECT_EQ(ResourcesBackAt(level), level);
}

// Going full screen and stepping there while the n-th request is refused, for
// n = 1, 2, ... until both go through: each ends with the full-screen window
// showing what the main window shows, or not shown at all, at most one box,
// and the main window as it was; nothing is left behind.
TEST_F(MemoryPressureTest, FullScreenWhenRequestsAreRefused) {
    WriteFile(pictures / "large.nvg", NvgFile(6000, 4000, kGreen));
    WriteFile(pictures / "long.nvg", NvgFile(8000, 3000, kGreen));
    TFrmNorva* w = Show(Open());
    FirstBox();
    HWND list = w->ListBox1->Handle();
    const auto shown = [] { return FrmNorva->FullScreen1 && IsWindowVisible(FrmNorva->FullScreen1->Handle()); };
    // Once through before the counting, for what is made once for all: the
    // full-screen window itself, what a box over it needs (a step onto the
    // bitmap file that is none), the pictures it steps through.
    Click("large.nvg");
    SendMessageW(list, WM_KEYDOWN, VK_F11, 1);
    ASSERT_TRUE(shown());
    {
        BoxesOfThisThread boxes;
        SendMessageW(w->FullScreen1->Handle(), WM_KEYDOWN, VK_UP, 1);
        EXPECT_EQ(boxes.Count(), 1);
    }
    for (int i = 0; i < 2; ++i) {
        SendMessageW(w->FullScreen1->Handle(), WM_KEYDOWN, VK_DOWN, 1);
        WaitForShow();
    }
    SendMessageW(w->FullScreen1->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(Status(), L"8000x3000");
    Click("small.nvt");
    Click("large.nvg");
    const Resources level = SettledResources();

    for (faults::Kind kind : {faults::Kind::Allocation, faults::Kind::DibSection}) {
        long n = 1;
        for (;; ++n) {
            SCOPED_TRACE("request " + std::to_string(n) + " of kind " + std::to_string(static_cast<int>(kind)));
            BoxesOfThisThread boxes;
            faults::FailNth(kind, n);
            SendMessageW(list, WM_KEYDOWN, VK_F11, 1);
            if (shown()) SendMessageW(w->FullScreen1->Handle(), WM_KEYDOWN, VK_DOWN, 1);  // onto long.nvg
            WaitForShow();
            const long refused = faults::Refused(kind);
            faults::Disarm();
            EXPECT_LE(boxes.Count(), 1);
            EXPECT_TRUE(Answers(w));
            if (shown()) {
                EXPECT_EQ(w->FullScreen1->Picture().Pixels(), w->Image1->Picture()->Bitmap().Pixels());
                SendMessageW(w->FullScreen1->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
            }
            EXPECT_FALSE(shown());
            // The list on the entry whose picture the main window shows.
            EXPECT_EQ(Lines()[static_cast<size_t>(w->ListBox1->ItemIndex())],
                      PictureWidth == 8000 ? "long.nvg" : "large.nvg");
            EXPECT_EQ(Status(), PictureWidth == 8000 ? L"8000x3000" : L"6000x4000");
            if (refused == 0 || HasFailure()) break;
            Click("large.nvg");
            ASSERT_LT(n, 2000) << "never went through";
        }
        EXPECT_GT(n, 1) << "no request of this kind was refused";
        Click("small.nvt");
        Click("large.nvg");
    }
    EXPECT_EQ(ResourcesBackAt(level), level);
}
