// The full-screen window of the form layer: the picture fitted into the
// monitor it is given, black around it, and its input handed to the program.
#include <gtest/gtest.h>

#include <memory>

#include "Faults.h"
#include "Painted.h"
#include "forms/Application.h"
#include "forms/FullScreen.h"
#include "forms/Resample.h"

namespace {

// Drives a full-screen window on its own, with no main window behind it, and compares the place it
// reports with the pixels it paints. The tests build a TestPicture, turn it into a bitmap with
// BitmapOf and hand it over after SetBounds, because the fit depends on the bounds. PictureRect
// then tells where the picture should lie, and Painted what was drawn there. Each test gets a new
// window from the fixture, but within a test the window keeps its bounds and picture from one step
// to the next.
const uint32_t kBlack = 0, kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255);

// SetSize has to come first, as it makes the room that MutablePixels points to. The copy checks no
// length, so p.pixels must hold exactly width x height values, row after row.
forms::TBitmap BitmapOf(const TestPicture& p) {
    forms::TBitmap b;
    b.SetSize(p.width, p.height);
    std::copy(p.pixels.begin(), p.pixels.end(), b.MutablePixels());
    return b;
}

class FullScreenTest : public testing::Test {
protected:
    std::unique_ptr<forms::TFullScreen> screen = std::make_unique<forms::TFullScreen>(nullptr);
};

TEST_F(FullScreenTest, ThePictureIsFittedIntoTheMonitorAndCentredOnBlack) {
    struct Case {
        // In desktop coordinates, unlike shown: on the second monitor the window starts at x 1280,
        // but its picture at 200.
        RECT monitor;
        int width, height;
        RECT shown;  // in the window
    } cases[] = {
        {{0, 0, 800, 600}, 1600, 900, {0, 75, 800, 525}},        // wider: by the width
        {{0, 0, 800, 600}, 1000, 2000, {250, 0, 550, 600}},      // higher: by the height
        {{1280, 0, 2080, 600}, 400, 300, {200, 150, 600, 450}},  // smaller: its own size, on a second monitor
        {{0, 0, 800, 600}, 800, 600, {0, 0, 800, 600}},          // exactly the monitor
        {{0, 0, 1280, 1024}, 1200, 900, {40, 62, 1240, 962}},    // a 1200 x 900 photo fits as it is
        {{-1024, 0, 0, 768}, 4000, 3000, {0, 0, 1024, 768}},     // left of the first monitor
        {{0, 0, 1280, 1024}, 3, 5000, {640, 0, 640, 1024}},      // 1024 x 3 / 5000 = 0.6: nothing wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on " << c.monitor.right - c.monitor.left
                                        << "x" << c.monitor.bottom - c.monitor.top);
        const int mw = c.monitor.right - c.monitor.left, mh = c.monitor.bottom - c.monitor.top;
        // The same window serves all the cases, so each one also replaces the bounds and picture
        // of the case before.
        screen->SetBounds(c.monitor.left, c.monitor.top, mw, mh);
        // Left half red, right half blue.
        TestPicture p = Filled(c.width, c.height, kRed);
        // With an odd width the middle column is blue too: of 3 columns, 0 is red, 1 and 2 are
        // blue.
        for (int y = 0; y < c.height; ++y)
            for (int x = c.width / 2; x < c.width; ++x) p.pixels[static_cast<size_t>(y) * c.width + x] = kBlue;
        const forms::TBitmap b = BitmapOf(p);
        screen->SetPicture(&b);

        RECT window;
        GetWindowRect(screen->Handle(), &window);
        EXPECT_TRUE(EqualRect(&window, &c.monitor));
        const RECT shown = screen->PictureRect();
        EXPECT_TRUE(EqualRect(&shown, &c.shown))
            << shown.left << "," << shown.top << "," << shown.right << "," << shown.bottom;
        const TestPicture painted = Painted(screen->Handle());
        ASSERT_EQ(painted.width, mw);
        ASSERT_EQ(painted.height, mh);
        const int midY = (c.shown.top + c.shown.bottom) / 2;
        // The pixels just outside each edge must be black, which catches a picture drawn one pixel
        // too large. An edge that lies on the monitor's own has no pixel beyond it and is skipped.
        // For the picture with nothing wide, left and right are both 640, so columns 639 and 640
        // are both expected black.
        if (c.shown.left > 0) EXPECT_EQ(painted.At(c.shown.left - 1, midY), kBlack);
        if (c.shown.right < mw) EXPECT_EQ(painted.At(c.shown.right, midY), kBlack);
        if (c.shown.top > 0) EXPECT_EQ(painted.At(c.shown.left, c.shown.top - 1), kBlack);
        if (c.shown.bottom < mh) EXPECT_EQ(painted.At(c.shown.left, c.shown.bottom), kBlack);
        // Both colours need a column of their own, so a picture of no width is left out here.
        if (c.shown.right - c.shown.left > 1) {
            EXPECT_EQ(painted.At(c.shown.left, midY), kRed);
            EXPECT_EQ(painted.At(c.shown.right - 1, midY), kBlue);
        }
    }
}

TEST_F(FullScreenTest, ALargerPictureIsScaledByAreaAsThePictureControlDoes) {
    screen->SetBounds(0, 0, 640, 480);
    const TestPicture p = Pattern(1000, 900);
    const forms::TBitmap b = BitmapOf(p);
    screen->SetPicture(&b);
    const RECT shown = screen->PictureRect();
    // The height decides: by the width the picture would be 640 x 900 / 1000 = 576 high, more than
    // the 480 there are. The fraction of 533.3 is dropped.
    ASSERT_EQ(shown.right - shown.left, 533);  // 480 x 1000 / 900
    ASSERT_EQ(shown.bottom - shown.top, 480);
    std::vector<uint32_t> expected(533u * 480u);
    forms::ResampleArea(p.pixels.data(), 1000, 900, expected.data(), 533, 480);
    const TestPicture painted = Painted(screen->Handle());
    // Steps of 7 and 5 still compare 69 x 107 = 7383 pixels spread over the whole picture.
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 533; x += 5) {
            // The top byte carries no colour, so it is masked off on both sides.
            ASSERT_EQ(painted.At(shown.left + x, y) & 0xffffff, expected[static_cast<size_t>(y) * 533 + x] & 0xffffff)
                << x << "," << y;
        }
}

TEST_F(FullScreenTest, WithoutRoomForTheScaledCopyThePictureBeforeStays) {
    screen->SetBounds(0, 0, 400, 300);
    const forms::TBitmap before = BitmapOf(Filled(200, 100, kRed));
    screen->SetPicture(&before);
    // Twice too large for the window, so it needs a scaled copy, which the 200 x 100 picture does
    // not. Both bitmaps are filled before the fault is set, so that only SetPicture meets it.
    const forms::TBitmap large = BitmapOf(Filled(2000, 1000, kBlue));
    {
        faults::Disarming disarm;
        faults::FailEvery(faults::Kind::DibSection);
        EXPECT_ANY_THROW(screen->SetPicture(&large));
    }
    EXPECT_EQ(screen->Picture().Pixels(), before.Pixels());
    const RECT shown = screen->PictureRect();
    // (400 - 200) / 2 = 100 and (300 - 100) / 2 = 100. The large picture would have been at 0, 50,
    // 400, 250, so this also shows that the place was not changed halfway.
    const RECT expected{100, 100, 300, 200};
    EXPECT_TRUE(EqualRect(&shown, &expected));
    EXPECT_EQ(Painted(screen->Handle()).At(150, 150), kRed);
    screen->SetPicture(nullptr);  // nothing: all black
    EXPECT_EQ(Painted(screen->Handle()).At(150, 150), kBlack);
}

TEST_F(FullScreenTest, KeysTheWheelAndDoubleClicksAreTheProgramsAndTheFocusStaysOnTheWindow) {
    std::vector<WORD> keys;
    std::vector<int> notches;
    int doubleClicks = 0;
    screen->OnKeyDown = [&](forms::TObject*, WORD& key, forms::TShiftState) { keys.push_back(key); };
    screen->OnMouseWheel = [&](forms::TObject*, forms::TShiftState, int n) { notches.push_back(n); };
    screen->OnDblClick = [&](forms::TObject*) { ++doubleClicks; };
    screen->SetBounds(0, 0, 400, 300);
    const forms::TBitmap b = BitmapOf(Filled(200, 100, kRed));
    screen->SetPicture(&b);
    screen->Show();
    EXPECT_EQ(GetFocus(), screen->Handle());
    EXPECT_FALSE(GetWindowLongW(screen->Handle(), GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME));
    for (WORD k : {VK_RIGHT, VK_NEXT, VK_HOME, VK_ESCAPE}) SendMessageW(screen->Handle(), WM_KEYDOWN, k, 1);
    EXPECT_EQ(keys, (std::vector<WORD>{VK_RIGHT, VK_NEXT, VK_HOME, VK_ESCAPE}));
    // The point asked about below is in screen coordinates. With the window at 0, 0 it is the
    // middle of the picture, which covers 100, 100 to 300, 200.
    const HWND picture = GetWindow(screen->Handle(), GW_CHILD);
    ASSERT_NE(picture, nullptr);
    // Over the picture too: it lets the mouse through to the window.
    EXPECT_EQ(SendMessageW(picture, WM_NCHITTEST, 0, MAKELPARAM(200, 150)), HTTRANSPARENT);
    // Parts of a notch add up until they make a whole one: -120 gives -1, the first 60 gives no
    // call, the second completes 120 and gives 1, and 240 gives 2 in a single call. Four messages
    // therefore make three calls. The cast through short keeps the sign in the high word.
    for (int delta : {-WHEEL_DELTA, WHEEL_DELTA / 2, WHEEL_DELTA / 2, 2 * WHEEL_DELTA})
        SendMessageW(screen->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
                     MAKELPARAM(200, 150));
    EXPECT_EQ(notches, (std::vector<int>{-1, 1, 2}));
    SendMessageW(screen->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 150));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(GetFocus(), screen->Handle());
}

}  // namespace
