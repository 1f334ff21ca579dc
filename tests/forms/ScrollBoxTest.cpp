// The scrolling container: its bars follow what its child covers, and the bars,
// the wheel and the program move the child within the ranges.
#include "FormsTest.h"
#include "forms/Panel.h"
#include "forms/ScrollBox.h"

namespace {

// The box's outer size. While no bar shows it is also the client size; a bar takes its thickness
// away from it.
constexpr int kBoxWidth = 200, kBoxHeight = 150;

// The state of one bar. max is the last position of the range and counts itself, so a child 300
// wide gives 299; page is the visible length. The furthest pos is max - page + 1, with a page of
// 200 that is 100.
struct Bar {
    bool shown;
    int max, page, pos;
    // The numbers of a hidden bar do not count, since the system may still hold old ones for it.
    // Bar{false} therefore equals any hidden bar.
    bool operator==(const Bar& o) const {
        return shown == o.shown && (!shown || (max == o.max && page == o.page && pos == o.pos));
    }
};
// GoogleTest prints a Bar with this when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Bar& b) {
    if (!b.shown) return os << "(none)";
    return os << "(max " << b.max << ", page " << b.page << ", pos " << b.pos << ")";
}

class ScrollBoxTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        form = Make();
        form->SetClientSize(400, 300);
        box = new forms::TScrollBox(form, form);
        box->SetBounds(0, 0, kBoxWidth, kBoxHeight);
        child = new forms::TPanel(form, box);
        // Only turns that the box does not use for scrolling arrive here, so an empty steps means
        // that the box scrolled by itself.
        box->OnMouseWheel = [this](forms::TObject* sender, forms::TShiftState, int notches) {
            EXPECT_EQ(sender, box);
            steps.push_back(notches);
        };
    }

    // The bar as the system shows it to the user.
    Bar Read(int which) const {
        // SCROLLINFO does not say whether the bar is visible; the window style does, because the
        // system sets and removes these bits as it shows and hides a bar.
        const LONG style = GetWindowLongW(box->Handle(), GWL_STYLE);
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(box->Handle(), which, &si);
        return {(style & (which == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0, si.nMax, static_cast<int>(si.nPage),
                si.nPos};
    }
    // The wheel, as the system hands it to the window under the pointer: the child.
    void Wheel(UINT msg, int delta, WPARAM keys = 0) const {
        // The turn is a signed 16-bit number in the high word, so -120 goes out as 0xFF88, and
        // keys such as MK_SHIFT fill the low word. The child gets the message first, and the box
        // can act only if it is passed up to it.
        SendMessageW(child->Handle(), msg, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))),
                     MAKELPARAM(10, 10));
    }
    POINT ChildAt() const { return POINT{child->Left(), child->Top()}; }
    // Pixels per notch, taken from the user's own setting so that the expected positions hold on
    // any machine; 3 stands if the setting cannot be read. With 3 lines of 16 pixels a notch is
    // 48.
    static int WheelStep() {
        UINT lines = 3;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        return static_cast<int>(lines) * forms::TScrollBox::kLine;
    }

    TTestForm* form = nullptr;
    forms::TScrollBox* box = nullptr;
    forms::TPanel* child = nullptr;
    std::vector<int> steps;
};

TEST_F(ScrollBoxTest, BarsShowOnlyWhereTheChildPassesTheBox) {
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    // A bar takes room from the other direction, so one can bring on the other. With bars 17
    // thick, a child of 199x400 needs the vertical bar, which leaves 183 of the width; 199 no
    // longer fits, so the horizontal bar shows too and shortens the vertical page to 133. A child
    // 183 wide fits exactly and gets the vertical bar alone.
    struct Case {
        int width, height;
        Bar horz, vert;
    } cases[] = {
        {100, 100, {false}, {false}},
        {kBoxWidth, kBoxHeight, {false}, {false}},  // exactly the box: no bar
        {300, 100, {true, 299, kBoxWidth, 0}, {false}},
        {100, 400, {false}, {true, 399, kBoxHeight, 0}},
        {300, 400, {true, 299, kBoxWidth - cx, 0}, {true, 399, kBoxHeight - cy, 0}},
        // Only higher than the box; the vertical bar leaves too little width.
        {kBoxWidth - 1, 400, {true, kBoxWidth - 2, kBoxWidth - cx, 0}, {true, 399, kBoxHeight - cy, 0}},
        {kBoxWidth - cx, 400, {false}, {true, 399, kBoxHeight, 0}},
        {kBoxWidth + 1, kBoxHeight - cy, {true, kBoxWidth, kBoxWidth, 0}, {false}},
    };
    // One box goes through all the sizes, so a bar shown for one case must also disappear again
    // for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        child->SetBounds(0, 0, c.width, c.height);
        EXPECT_EQ(Read(SB_HORZ), c.horz);
        EXPECT_EQ(Read(SB_VERT), c.vert);
        EXPECT_EQ(box->ClientWidth(), kBoxWidth - (c.vert.shown ? cx : 0));
        EXPECT_EQ(box->ClientHeight(), kBoxHeight - (c.horz.shown ? cy : 0));
        EXPECT_EQ(ChildAt().x, 0);
        EXPECT_EQ(ChildAt().y, 0);
    }
}

TEST_F(ScrollBoxTest, ScrollingMovesTheChildWithinTheRanges) {
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    const int pageW = kBoxWidth - cx, pageH = kBoxHeight - cy;
    // The furthest positions, where the child's far edge meets the end of the visible part. With
    // bars 17 thick endX is 600 - 183 = 417 and endY is 500 - 133 = 367.
    const int endX = 600 - pageW, endY = 500 - pageH;
    const int step = WheelStep();
    child->SetBounds(0, 0, 600, 500);
    // The steps run in this order on one box, and each starts where the one before ended, so a
    // step added or moved changes the positions expected after it. Half a notch moves nothing but
    // is kept until the other half completes it. ScrollTo limits each direction by itself: 10000
    // becomes endX and -5 becomes 0.
    struct Case {
        const char* what;
        std::function<void()> act;
        int x, y;  // the positions after it
    } cases[] = {
        {"vertical arrow", [&] { SendMessageW(box->Handle(), WM_VSCROLL, SB_LINEDOWN, 0); }, 0, 16},
        {"vertical page", [&] { SendMessageW(box->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0); }, 0, 16 + pageH},
        {"horizontal end", [&] { SendMessageW(box->Handle(), WM_HSCROLL, SB_BOTTOM, 0); }, endX, 16 + pageH},
        {"horizontal arrow back", [&] { SendMessageW(box->Handle(), WM_HSCROLL, SB_LINEUP, 0); }, endX - 16,
         16 + pageH},
        {"wheel up past the top", [&] { Wheel(WM_MOUSEWHEEL, 10 * WHEEL_DELTA); }, endX - 16, 0},
        {"wheel down a notch", [&] { Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA); }, endX - 16, step},
        {"half a notch", [&] { Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA / 2); }, endX - 16, step},
        {"the other half", [&] { Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA / 2); }, endX - 16, 2 * step},
        {"shift+wheel up goes left", [&] { Wheel(WM_MOUSEWHEEL, WHEEL_DELTA, MK_SHIFT); }, endX - 16 - step, 2 * step},
        {"tilt right", [&] { Wheel(WM_MOUSEHWHEEL, WHEEL_DELTA); }, endX - 16, 2 * step},
        {"by the program, past the ends", [&] { box->ScrollTo(10000, -5); }, endX, 0},
        {"vertical end", [&] { SendMessageW(box->Handle(), WM_VSCROLL, SB_BOTTOM, 0); }, endX, endY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(box->HorzPosition(), c.x);
        EXPECT_EQ(box->VertPosition(), c.y);
        EXPECT_EQ(Read(SB_HORZ).pos, c.x);
        EXPECT_EQ(Read(SB_VERT).pos, c.y);
        // Scrolling right or down moves the child the other way, so its place is the position with
        // the sign turned.
        EXPECT_EQ(ChildAt().x, -c.x);
        EXPECT_EQ(ChildAt().y, -c.y);
    }
    EXPECT_TRUE(steps.empty());  // every turn scrolled
}

TEST_F(ScrollBoxTest, AChildMadeSmallerBringsThePositionsBack) {
    child->SetBounds(0, 0, 600, 500);
    box->ScrollTo(300, 300);
    ASSERT_EQ(ChildAt().x, -300);
    // The child's new size at its scrolled place, as a picture control resizes itself.
    child->SetBounds(child->Left(), child->Top(), kBoxWidth + 50, 100);
    EXPECT_EQ(Read(SB_VERT), Bar({false}));
    // A child 250 wide in a box of 200 can scroll by 50 at most, so 300 comes back to 50. The
    // height of 100 fits, so the vertical bar goes and the page is the full 200 again.
    EXPECT_EQ(Read(SB_HORZ), Bar({true, kBoxWidth + 49, kBoxWidth, 50}));
    EXPECT_EQ(ChildAt().x, -50);
    EXPECT_EQ(ChildAt().y, 0);
    child->SetBounds(child->Left(), child->Top(), 10, 10);
    EXPECT_EQ(Read(SB_HORZ), Bar({false}));
    EXPECT_EQ(ChildAt().x, 0);
    // The box made larger than the child needs no bars either.
    child->SetBounds(0, 0, 300, 300);
    // The child is scrolled in both directions and then only the box changes. At 350x300 it is
    // just as high as the child, so both bars must go and the child must return to the corner by
    // the box's own doing.
    box->ScrollTo(100, 100);
    box->SetBounds(0, 0, 350, 300);
    EXPECT_EQ(Read(SB_HORZ), Bar({false}));
    EXPECT_EQ(Read(SB_VERT), Bar({false}));
    EXPECT_EQ(ChildAt().x, 0);
    EXPECT_EQ(ChildAt().y, 0);
}

TEST_F(ScrollBoxTest, WithNothingToScrollTheVerticalWheelIsTheProgramsInWholeNotches) {
    child->SetBounds(0, 0, 100, 100);
    Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA);
    // Two notches in one message make one call with 2, not two calls.
    Wheel(WM_MOUSEWHEEL, 2 * WHEEL_DELTA);
    // A third of a notch is 40. Two of them make 80 and report nothing; the third below completes
    // 120 and gives the last -1.
    Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA / 3);
    Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA / 3);
    EXPECT_EQ(steps, (std::vector<int>{-1, 2}));
    Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA / 3);
    Wheel(WM_MOUSEHWHEEL, WHEEL_DELTA);  // tilting has no meaning here
    EXPECT_EQ(steps, (std::vector<int>{-1, 2, -1}));
    // Once there is something to scroll, the wheel scrolls it.
    child->SetBounds(0, 0, 100, 400);
    Wheel(WM_MOUSEWHEEL, -WHEEL_DELTA);
    // The handler is no longer called: the same turn now moves the child by one wheel step.
    EXPECT_EQ(steps.size(), 3u);
    EXPECT_EQ(box->VertPosition(), WheelStep());
}

}  // namespace
