// The picture control: its size from the picture, and what it paints.
#include <gtest/gtest.h>

#include <memory>

#include "Faults.h"
#include "MessageBoxWatcher.h"
#include "Painted.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/Image.h"
#include "rtl/Handles.h"

namespace {

class HostForm : public forms::TForm {
public:
    HostForm() : TForm(nullptr, L"NvImageTestForm") { SetBounds(40, 40, 500, 400); }
};

class ImageTest : public testing::Test {
protected:
    std::unique_ptr<HostForm> form = std::make_unique<HostForm>();
    forms::TImage* image = new forms::TImage(form.get(), form.get());

    void Show(const TestPicture& p) {
        forms::TBitmap b;
        b.SetSize(p.width, p.height);
        std::copy(p.pixels.begin(), p.pixels.end(), b.MutablePixels());
        image->Picture()->SetGraphic(&b);
    }
};

TestPicture Checkerboard(int width, int height) {
    TestPicture p = Filled(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x + y) % 2) p.pixels[static_cast<size_t>(y) * width + x] = Rgb(255, 255, 255);
    return p;
}

// The GDI objects in use. Wine does not count them (GetGuiResources answers
// 0); there, the fewer brushes a burst can get, the more objects are in use.
long GdiObjectsInUse() {
    if (const DWORD n = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) return static_cast<long>(n);
    std::vector<HBRUSH> burst;
    for (HBRUSH b; burst.size() < 200000 && (b = CreateSolidBrush(RGB(1, 2, 3))) != nullptr;) burst.push_back(b);
    for (HBRUSH b : burst) DeleteObject(b);
    return -static_cast<long>(burst.size());
}

// A surface for WM_PRINTCLIENT, made before a test arms its faults: printing
// into it asks for no memory of the test's own.
class PrintSurface {
public:
    PrintSurface(int width, int height) : width_(width), height_(height) {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap_.Reset(CreateDIBSection(dc_.Get(), &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0));
        selected_ = std::make_unique<rtl::TSelectedObject>(dc_.Get(), bitmap_.Get());
    }

    void Print(HWND control) {
        std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, 0xff00ffu);  // shows what stays unpainted
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_.Get()), PRF_CLIENT);
        GdiFlush();
    }

    TestPicture Printed() const {
        TestPicture p{width_, height_, std::vector<uint32_t>(bits_, bits_ + static_cast<size_t>(width_) * height_)};
        for (uint32_t& v : p.pixels) v &= 0xffffff;
        return p;
    }

private:
    int width_, height_;
    uint32_t* bits_ = nullptr;
    rtl::TMemoryDC dc_{CreateCompatibleDC(nullptr)};
    rtl::TGdiObject<HBITMAP> bitmap_;
    std::unique_ptr<rtl::TSelectedObject> selected_;
};

}  // namespace

TEST_F(ImageTest, AutoSizeTakesTheSizeOfEachNewPicture) {
    image->AutoSize = true;
    Show(Filled(30, 20, 0));
    EXPECT_EQ(image->Width(), 30);
    EXPECT_EQ(image->Height(), 20);
    // A size set afterwards stays until the next picture.
    image->SetWidth(10);
    EXPECT_EQ(image->Width(), 10);
    image->Picture()->SetGraphic(nullptr);  // a picture without pixels gives no size
    EXPECT_EQ(image->Width(), 10);
    EXPECT_EQ(image->Height(), 20);
    Show(Filled(7, 9, 0));
    EXPECT_EQ(image->Width(), 7);
    EXPECT_EQ(image->Height(), 9);

    image->AutoSize = false;
    Show(Filled(50, 50, 0));
    EXPECT_EQ(image->Width(), 7);
}

TEST_F(ImageTest, WithoutStretchThePictureSitsAtItsSizeInTheTopLeftCorner) {
    image->SetBounds(0, 0, 6, 5);
    const TestPicture picture = Pattern(4, 3);
    Show(picture);
    const TestPicture shown = Painted(image->Handle());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(shown.At(x, y), x < 4 && y < 3 ? picture.At(x, y) : Background()) << x << "," << y;

    // Larger than the control: cut off at its edges.
    const TestPicture big = Pattern(9, 9);
    Show(big);
    const TestPicture cut = Painted(image->Handle());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(cut.At(x, y), big.At(x, y));
}

TEST_F(ImageTest, EmptyShowsTheBackground) {
    EXPECT_EQ(Painted(image->Handle()).pixels, std::vector<uint32_t>(105 * 105, Background()));
}

TEST_F(ImageTest, StretchDrawsThePictureAtTheControlsSize) {
    image->Stretch = true;
    // Four quarters of one colour each, shown smaller and larger than it is.
    TestPicture quarters = Filled(60, 40, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            quarters.pixels[static_cast<size_t>(y) * 60 + x] =
                y < 20 ? (x < 30 ? Rgb(255, 0, 0) : Rgb(0, 255, 0)) : (x < 30 ? Rgb(0, 0, 255) : Rgb(255, 255, 0));
    Show(quarters);
    for (SIZE size : {SIZE{30, 20}, SIZE{120, 80}, SIZE{6, 50}}) {
        SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        image->SetBounds(0, 0, size.cx, size.cy);
        const TestPicture shown = Painted(image->Handle());
        const int w = size.cx, h = size.cy;
        EXPECT_EQ(shown.At(0, 0), Rgb(255, 0, 0));
        EXPECT_EQ(shown.At(w - 1, 0), Rgb(0, 255, 0));
        EXPECT_EQ(shown.At(0, h - 1), Rgb(0, 0, 255));
        EXPECT_EQ(shown.At(w - 1, h - 1), Rgb(255, 255, 0));
        EXPECT_EQ(shown.At(w / 2 - 1, h / 2 - 1), Rgb(255, 0, 0));
        EXPECT_EQ(shown.At(w / 2, h / 2), Rgb(255, 255, 0));
    }
}

TEST_F(ImageTest, ReducingAveragesEveryPixelItCovers) {
    image->Stretch = true;
    // Black and white pixels in turn: each shown pixel covers both alike, so it is
    // mid-grey; picking single pixels would give black or white.
    Show(Checkerboard(300, 200));
    image->SetBounds(0, 0, 97, 61);
    const TestPicture grey = Painted(image->Handle());
    for (uint32_t c : grey.pixels) {
        const int v = static_cast<int>(c & 255);
        ASSERT_NEAR(v, 128, 10);  // the covered share of each kind varies by up to 1/30
        ASSERT_EQ(c, Rgb(v, v, v));
    }

    // One white column in 400 black ones shown 100 wide: a quarter of one pixel's light.
    TestPicture line = Filled(400, 10, 0);
    for (int y = 0; y < 10; ++y) line.pixels[static_cast<size_t>(y) * 400 + 201] = Rgb(255, 255, 255);
    Show(line);
    image->SetBounds(0, 0, 100, 10);
    const TestPicture shown = Painted(image->Handle());
    for (int x = 0; x < 100; ++x) EXPECT_NEAR(static_cast<int>(shown.At(x, 5) & 255), x == 50 ? 64 : 0, 1) << x;
}

TEST_F(ImageTest, ANewPictureOfTheSameSizeIsShownNotTheLastOne) {
    image->Stretch = true;
    image->SetBounds(0, 0, 20, 20);
    Show(Filled(80, 80, Rgb(255, 0, 0)));
    EXPECT_EQ(Painted(image->Handle()).At(10, 10), Rgb(255, 0, 0));
    Show(Filled(80, 80, Rgb(0, 0, 255)));
    EXPECT_EQ(Painted(image->Handle()).At(10, 10), Rgb(0, 0, 255));
}

TEST_F(ImageTest, ErasingPaintsNothingUnderThePicture) {
    // Each repaint goes straight to the picture: no flash of background first.
    Show(Filled(105, 105, Rgb(0, 0, 255)));
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(GetDC(nullptr), 4, 4);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetPixelV(dc, 1, 1, RGB(255, 0, 255));
    EXPECT_NE(SendMessageW(image->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 0);
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 255));
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST_F(ImageTest, RefreshPutsTheScaledPictureOnTheScreenAtOnce) {
    form->Show();
    image->Stretch = true;
    image->SetBounds(0, 0, 100, 50);
    TestPicture halves = Filled(400, 200, Rgb(255, 0, 0));
    for (int y = 0; y < 200; ++y)
        for (int x = 200; x < 400; ++x) halves.pixels[static_cast<size_t>(y) * 400 + x] = Rgb(0, 0, 255);
    Show(halves);
    image->Refresh();
    const TestPicture screen = OnScreen(image->Handle());
    EXPECT_EQ(screen.pixels, Painted(image->Handle()).pixels);
    EXPECT_EQ(screen.At(10, 25), Rgb(255, 0, 0));
    EXPECT_EQ(screen.At(90, 25), Rgb(0, 0, 255));
}

TEST_F(ImageTest, WithoutMemoryForItsScalingThePictureIsScaledByTheSystemAndThePaintEnds) {
    MessageBoxWatcher boxes;
    form->Show();
    image->Stretch = true;
    image->SetBounds(0, 0, 400, 300);
    // Quarters of red, blue and green, and one of black and white pixels in
    // turn, which the scaling by area shows grey.
    const uint32_t kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255), kGreen = Rgb(0, 255, 0);
    const TestPicture board = Checkerboard(4000, 3000);
    forms::TBitmap picture;
    picture.SetSize(4000, 3000);
    uint32_t* p = picture.MutablePixels();
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 4000; ++x)
            *p++ = y < 1500 ? (x < 2000 ? kRed : kBlue) : (x < 2000 ? board.At(x, y) : kGreen);
    image->Picture()->SetGraphic(&picture);
    image->Refresh();
    const TestPicture averaged = OnScreen(image->Handle());
    ASSERT_NEAR(static_cast<int>(averaged.At(100, 225) & 255), 128, 2);
    ASSERT_EQ(averaged.At(100, 75), kRed);

    PrintSurface surface(400, 300);
    faults::Disarming disarm;
    // Each allocation of the scaling (the blocks from 1 KB on) refused in turn,
    // in a paint and in a print, until one asks for no more. Every failed
    // round leaves the GDI objects at the level of the first.
    int failed = 0;
    long gdiObjects = 0;
    for (long nth = 1;; ++nth) {
        ASSERT_LT(nth, 100) << "the paint never stops asking for memory";
        bool any = false;
        for (const bool print : {false, true}) {
            SCOPED_TRACE((print ? "print, allocation " : "paint, allocation ") + std::to_string(nth));
            image->Picture()->SetGraphic(&picture);  // no scaled copy left from the last time
            faults::CountAllocationsFrom(1024);
            faults::FailNth(faults::Kind::Allocation, nth);
            if (print)
                surface.Print(image->Handle());
            else
                image->Refresh();
            const bool refused = faults::Refused(faults::Kind::Allocation) > 0;
            faults::Disarm();
            any = any || refused;
            const TestPicture shown = print ? surface.Printed() : OnScreen(image->Handle());
            if (!refused) {
                EXPECT_EQ(shown.pixels, averaged.pixels);  // memory again: scaled by area
                continue;
            }
            ++failed;
            for (const POINT at : {POINT{5, 5}, POINT{100, 75}, POINT{195, 145}})
                EXPECT_EQ(shown.At(at.x, at.y), kRed) << at.x << "," << at.y;
            EXPECT_EQ(shown.At(300, 75), kBlue);
            EXPECT_EQ(shown.At(300, 225), kGreen);
            EXPECT_EQ(shown.At(394, 294), kGreen);
            EXPECT_NE(shown.At(100, 225), Background());
        }
        if (!any) break;
        if (nth == 1)
            gdiObjects = GdiObjectsInUse();
        else
            EXPECT_EQ(GdiObjectsInUse(), gdiObjects) << "after the failed round " << nth;
    }
    EXPECT_GT(failed, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}
