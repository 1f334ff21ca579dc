// A picture larger than the panel at its natural size: scroll bars over it,
// and the wheel either scrolls it or steps through the list.
#include "Painted.h"
#include "PictureWindow.h"

namespace {

const uint32_t kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255);

struct Range {
    bool shown;
    int max, page, pos;
};

class ScrollingTest : public PictureWindowTest {
protected:
    void SetUp() override {
        PictureWindowTest::SetUp();
        plugins.Add("content");
    }
    void AddPicture(int width, int height, uint32_t colour = kRed) {
        WriteFile(pictures / (Name(width, height) + ".nvt"), NvtFile(Filled(width, height, colour)));
    }
    static std::string Name(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

    // A bar of the picture's box as the user sees it.
    static Range Bar(int which) {
        HWND box = FrmNorva->ScrollBox1->Handle();
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(box, which, &si);
        const bool shown = GetWindowLongW(box, GWL_STYLE) & (which == SB_HORZ ? WS_HSCROLL : WS_VSCROLL);
        return {shown, si.nMax, static_cast<int>(si.nPage), si.nPos};
    }
    static void ExpectBar(int which, const Range& r) {
        const Range got = Bar(which);
        EXPECT_EQ(got.shown, r.shown);
        if (!r.shown || !got.shown) return;
        EXPECT_EQ(got.max, r.max);
        EXPECT_EQ(got.page, r.page);
        EXPECT_EQ(got.pos, r.pos);
    }
    static POINT ImageAt() { return POINT{FrmNorva->Image1->Left(), FrmNorva->Image1->Top()}; }
    // A notch of the wheel over the picture (above zero: away from the user).
    static void Wheel(int notches, WPARAM keys = 0) {
        SendMessageW(FrmNorva->Image1->Handle(), WM_MOUSEWHEEL,
                     MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(notches * WHEEL_DELTA))),
                     MAKELPARAM(300, 300));
        WaitForShow();  // a step to another entry
    }
};

TEST_F(ScrollingTest, APictureLargerThanThePanelAtItsSizeHasBarsThatCoverIt) {
    // The panel is 404 x 327.
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    struct Case {
        int width, height;
        Range horz, vert;
    } cases[] = {
        {1200, 900, {true, 1199, 404 - cx, 0}, {true, 899, 327 - cy, 0}},
        {900, 200, {true, 899, 404, 0}, {false}},
        {300, 700, {false}, {true, 699, 327, 0}},
        {400, 700, {true, 399, 404 - cx, 0}, {true, 699, 327 - cy, 0}},  // the vertical bar covers its edge
        {404, 327, {false}, {false}},
    };
    for (const Case& c : cases) AddPicture(c.width, c.height);
    TFrmNorva* w = Open("0");
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.width, c.height));
        Click(Name(c.width, c.height) + ".nvt");
        ExpectImage(c.width, c.height);
        EXPECT_EQ(Status(), rtl::ToWide(Name(c.width, c.height)));
        ExpectBar(SB_HORZ, c.horz);
        ExpectBar(SB_VERT, c.vert);
        // What the fit sees is the panel, bars or none.
        EXPECT_EQ(w->Panel1->Width(), 404);
        EXPECT_EQ(w->Panel1->Height(), 327);
    }
    // Fitted, the largest has no bars, and the picture is in the panel's whole client area.
    Click("1200x900.nvt");
    w->mnStrech->Click();
    ExpectImage(404, 303);
    ExpectBar(SB_HORZ, {false});
    ExpectBar(SB_VERT, {false});
    EXPECT_EQ(w->ScrollBox1->ClientWidth(), 404);
    EXPECT_EQ(w->ScrollBox1->ClientHeight(), 327);
}

TEST_F(ScrollingTest, ScrollingMovesThePictureAndANewPictureStartsAtItsTopLeftCorner) {
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    // Red with a blue bottom-right corner.
    TestPicture big = Filled(1200, 900, kRed);
    for (int y = 800; y < 900; ++y)
        for (int x = 1100; x < 1200; ++x) big.pixels[static_cast<size_t>(y) * 1200 + x] = kBlue;
    WriteFile(pictures / "big.nvt", NvtFile(big));
    AddPicture(800, 600);
    TFrmNorva* w = Open("0");
    Click("big.nvt");
    HWND box = w->ScrollBox1->Handle();
    SendMessageW(box, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageW(box, WM_HSCROLL, SB_BOTTOM, 0);
    const int endX = 1200 - (404 - cx), endY = 900 - (327 - cy);
    ExpectBar(SB_HORZ, {true, 1199, 404 - cx, endX});
    ExpectBar(SB_VERT, {true, 899, 327 - cy, endY});
    EXPECT_EQ(ImageAt().x, -endX);
    EXPECT_EQ(ImageAt().y, -endY);
    // The box's bottom-right pixel shows the picture's.
    const TestPicture painted = Painted(w->Image1->Handle());
    EXPECT_EQ(painted.At(endX + 404 - cx - 1, endY + 327 - cy - 1), kBlue);
    EXPECT_EQ(painted.At(endX - 1, endY - 1), kRed);

    // The wheel scrolls up; with Shift, to the left.
    Wheel(1);
    EXPECT_LT(w->ScrollBox1->VertPosition(), endY);
    EXPECT_EQ(ImageAt().y, -w->ScrollBox1->VertPosition());
    Wheel(1, MK_SHIFT);
    EXPECT_LT(w->ScrollBox1->HorzPosition(), endX);
    EXPECT_EQ(ImageAt().x, -w->ScrollBox1->HorzPosition());
    EXPECT_EQ(Status(), L"1200x900");  // the wheel stayed with the picture

    Click("800x600.nvt");
    ExpectBar(SB_HORZ, {true, 799, 404 - cx, 0});
    ExpectBar(SB_VERT, {true, 599, 327 - cy, 0});
    EXPECT_EQ(ImageAt().x, 0);
    EXPECT_EQ(ImageAt().y, 0);
}

TEST_F(ScrollingTest, TheWheelOverAPictureThatFitsStepsThroughTheList) {
    AddPicture(640, 480);
    AddPicture(100, 50);
    AddPicture(2000, 100);
    AddPicture(300, 200);
    // The list: 100x50, 2000x100, 300x200, 640x480.
    struct Case {
        const char* fit;
        const char* start;
        int notches;
        const char* selected;  // after the wheel
        const wchar_t* status;
    } cases[] = {
        {"1", "100x50.nvt", -1, "2000x100.nvt", L"2000x100"},    // a notch down: the next
        {"1", "2000x100.nvt", -2, "640x480.nvt", L"640x480"},    // two at once: two on
        {"1", "640x480.nvt", -1, "640x480.nvt", L"640x480"},     // the last stays
        {"1", "300x200.nvt", 1, "2000x100.nvt", L"2000x100"},    // up: the previous
        {"1", "100x50.nvt", 3, "100x50.nvt", L"100x50"},         // the first stays
        {"0", "300x200.nvt", -1, "640x480.nvt", L"640x480"},     // fits the panel at its size
        {"0", "2000x100.nvt", -1, "2000x100.nvt", L"2000x100"},  // too wide: the wheel scrolls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fit) + " " + c.start + " " + std::to_string(c.notches));
        TFrmNorva* w = Open(c.fit);
        Click(c.start);
        Wheel(c.notches);
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(w->ListBox1->ItemIndex(), 0);
        EXPECT_EQ(lines[static_cast<size_t>(w->ListBox1->ItemIndex())], c.selected);
        EXPECT_EQ(Status(), c.status);
        // Shown as the list shows a click on it.
        EXPECT_EQ(rtl::ToWide(rtl::IntToStr(PictureWidth) + "x" + rtl::IntToStr(PictureHeight)), c.status);
        Destroy();
    }
}

TEST_F(ScrollingTest, NoWheelStartsADrag) {
    AddPicture(100, 50);
    AddPicture(200, 50);
    AddPicture(2000, 1000);
    for (const char* fit : {"1", "0"}) {
        SCOPED_TRACE(fit);
        TFrmNorva* w = Open(fit);
        Click("2000x1000.nvt");
        const std::wstring caption = w->WideCaption();
        // Turned with both buttons held, many times: never counted as a move.
        for (int i = 0; i < 12; ++i) Wheel(i % 2 ? 1 : -1, MK_LBUTTON | MK_RBUTTON);
        EXPECT_EQ(MouseMoveCount, 0);
        EXPECT_EQ(w->WideCaption(), caption);
        Destroy();
    }
}

}  // namespace
