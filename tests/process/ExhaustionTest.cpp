// A 6000 x 4000 picture clicked in the shipped program while its address space
// has no block left that the picture's bitmap fits in, and again once the space
// is given back. exhaust.spi, a plug-in beside the bundled one, takes the space
// as the program loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

#include <jpeglib.h>

#include "ExhaustControl.h"
#include "MessageBoxWatcher.h"
#include "RunningProgram.h"
#include "rtl/AnsiText.h"
#include "rtl/Handles.h"

#ifndef NORVADEL_SAMPLES
#error "NORVADEL_SAMPLES must name the samples folder"
#endif
#ifndef NORVADEL_EXHAUST_PLUGIN
#error "NORVADEL_EXHAUST_PLUGIN must name the built exhaust.spi"
#endif

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
// Its bitmap, 32 bits a pixel, is one block of this size.
constexpr DWORD kBitmapBytes = DWORD{kWidth} * kHeight * 4;
constexpr DWORD kMiB = 1 << 20;
// The bundled plug-in hands the picture over in 24-bit rows: a block of this size.
constexpr DWORD kRowsBytes = DWORD{kWidth} * kHeight * 3;
// Room for the bitmap alone: the system starts a block on a 64 KiB boundary and
// looks for one that much larger.
constexpr DWORD kRoomForTheBitmap = ((kBitmapBytes + 0xffff) & ~0xffffu) + 0x20000;

// The free space left to the program, in pieces too small for the bitmap:
// Wine's own side maps its libraries and memory there, and so does Wine for the
// program's threads and heaps. Measured with 14 threads in the program's pool
// (15 cores): 12 MiB and more keep Wine alive, 8 MiB does not (a thread's end
// cannot load the library it needs and Wine aborts), nor do 2 MiB or none (the
// program ends before its window is shown). Of 128 MiB, about 76 are still free
// when the space is given back.
constexpr DWORD kMargin = 128 * kMiB;

// The large picture: a colour ramp across, another down.
uint32_t RampPixel(int x, int y) {
    return static_cast<uint32_t>(x * 255 / (kWidth - 1)) << 16 | static_cast<uint32_t>(y * 255 / (kHeight - 1)) << 8 |
           0x60;
}

void WriteBmp(const std::string& path) {
    const uint32_t stride = kWidth * 3, pixels = stride * kHeight;
    BITMAPFILEHEADER file{0x4d42, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + pixels, 0, 0,
                          sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    BITMAPINFOHEADER info{sizeof info, kWidth, kHeight, 1, 24, BI_RGB, pixels, 2835, 2835, 0, 0};
    std::string bytes(file.bfSize, '\0');
    std::memcpy(&bytes[0], &file, sizeof file);
    std::memcpy(&bytes[sizeof file], &info, sizeof info);
    for (int y = 0; y < kHeight; ++y) {
        char* row = &bytes[file.bfOffBits + static_cast<size_t>(kHeight - 1 - y) * stride];
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = RampPixel(x, y);
            row[3 * x] = static_cast<char>(p), row[3 * x + 1] = static_cast<char>(p >> 8);
            row[3 * x + 2] = static_cast<char>(p >> 16);
        }
    }
    WriteFile(path, bytes);
}

// The ramp as a JPEG: of YCbCr, or of CMYK inks (the ramp's complements,
// no black), which the bundled plug-in hands over in rows of its own.
void WriteJpegOf(const std::string& path, bool cmyk) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr) << path;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    const int components = cmyk ? 4 : 3;
    c.input_components = components;
    c.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(kWidth) * components);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = RampPixel(x, static_cast<int>(c.next_scanline));
            JSAMPLE* px = &row[static_cast<size_t>(x) * components];
            px[0] = static_cast<JSAMPLE>(p >> 16), px[1] = static_cast<JSAMPLE>(p >> 8),
            px[2] = static_cast<JSAMPLE>(p);
            if (cmyk) {
                for (int i = 0; i < 3; ++i) px[i] = static_cast<JSAMPLE>(255 - px[i]);
                px[3] = 0;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
}

void WriteJpeg(const std::string& path) { WriteJpegOf(path, false); }
void WriteCmykJpeg(const std::string& path) { WriteJpegOf(path, true); }

std::string Mib(DWORD bytes) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(1) << bytes / double{kMiB} << " MiB";
    return s.str();
}

struct ViewTraits {
    using Handle = ExhaustControl*;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { UnmapViewOfFile(h); }
};

// The control block that exhaust.spi finds through the program's environment,
// and its events; made before the program starts.
class AddressSpaceTaker {
public:
    AddressSpaceTaker(DWORD margin, DWORD below, DWORD room)
        : name_("norvadel-exhaust-" + std::to_string(GetCurrentProcessId())),
          mapping_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ExhaustControl),
                                      name_.c_str())),
          view_(mapping_ ? static_cast<ExhaustControl*>(MapViewOfFile(mapping_.Get(), FILE_MAP_WRITE, 0, 0, 0))
                         : nullptr),
          reserved_(Event(EXHAUST_RESERVED)),
          return_(Event(EXHAUST_RETURN)),
          returned_(Event(EXHAUST_RETURNED)) {
        if (!view_ || !reserved_ || !return_ || !returned_) throw std::runtime_error("cannot make " + name_);
        view_.Get()->margin = margin;
        view_.Get()->below = below;
        view_.Get()->room = room;
        SetEnvironmentVariableA(EXHAUST_VARIABLE, name_.c_str());  // the program inherits it
    }
    ~AddressSpaceTaker() { SetEnvironmentVariableA(EXHAUST_VARIABLE, nullptr); }

    const ExhaustControl& Control() const { return *view_.Get(); }
    bool Reserved(DWORD timeoutMs) const { return WaitForSingleObject(reserved_.Get(), timeoutMs) == WAIT_OBJECT_0; }
    // Has the plug-in free all it took, and waits until it has.
    bool GiveBack(DWORD timeoutMs) const {
        SetEvent(return_.Get());
        return WaitForSingleObject(returned_.Get(), timeoutMs) == WAIT_OBJECT_0;
    }

    // What the plug-in measured, for the messages of failed checks.
    std::string Figures() const {
        const ExhaustControl& c = Control();
        std::ostringstream s;
        const auto state = [&](const char* when, const ExhaustFree& f) {
            if (f.blocks)
                s << "; " << when << ": " << Mib(f.total) << " free in " << f.blocks << " blocks, largest "
                  << Mib(f.largest);
        };
        s << "address space up to 0x" << std::hex << c.highest << std::dec;
        state("at load", c.start);
        s << "; reserved " << Mib(c.reserved) << " in " << c.reservations << " blocks";
        state("then", c.taken);
        state("at the return", c.last);
        state("after it", c.back);
        return s.str();
    }

private:
    rtl::TKernelHandle Event(const char* suffix) const {
        return rtl::TKernelHandle(CreateEventA(nullptr, TRUE, FALSE, (name_ + suffix).c_str()));
    }

    std::string name_;
    rtl::TKernelHandle mapping_;
    rtl::TOwned<ViewTraits> view_;
    rtl::TKernelHandle reserved_, return_, returned_;
};

// The program's folder: the program, its plug-in and exhaust.spi, and settings
// that point the plug-in search there.
struct WithExhaustPlugin : Installation {
    explicit WithExhaustPlugin(bool fit = true) {
        const std::string plugins[][2] = {{BuildFolder() + "\\out\\ifnorva.spi", "ifnorva.spi"},
                                          {FromUnixPath(NORVADEL_EXHAUST_PLUGIN), "exhaust.spi"}};
        for (const auto& p : plugins)
            if (!CopyFileA(p[0].c_str(), (Folder() + "\\" + p[1]).c_str(), FALSE)) ADD_FAILURE() << "no " << p[0];
        WriteIni("FileMask=jpg,bmp\r\nHeight=390\r\nLeft=157\r\nStretch=" + std::string(fit ? "1" : "0") +
                 "\r\nSusiePath=" + Folder() + "\\\r\nTop=103\r\nWidth=533\r\n");
    }
};

// What the window shows of its picture.
struct Shown {
    std::wstring status, caption;
    SIZE picture;
    bool operator==(const Shown& o) const {
        return status == o.status && caption == o.caption && picture.cx == o.picture.cx && picture.cy == o.picture.cy;
    }
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "status \"" << rtl::ToAnsi(s.status) << "\", picture " << s.picture.cx << "x" << s.picture.cy
              << ", caption \"" << rtl::ToAnsi(s.caption) << "\"";
}

Shown Now(const RunningProgram& p) { return {p.StatusText(), p.Caption(), p.PictureSize()}; }

// The size that the large picture is fitted to in the window's panel, its proportions kept.
SIZE Fitted(const RunningProgram& p) {
    RECT panel{};
    GetClientRect(FindWindowExW(p.MainWindow(), nullptr, L"TPanel", nullptr), &panel);
    const int h = panel.right * kHeight / kWidth;
    return h > panel.bottom ? SIZE{panel.bottom * kWidth / kHeight, panel.bottom} : SIZE{panel.right, h};
}

// Whether the window still answers, within a time that only a hung one passes.
bool Answers(const RunningProgram& p) {
    DWORD_PTR r = 0;
    return p.Running() && SendMessageTimeoutW(p.MainWindow(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &r) != 0;
}

struct LargePicture {
    const char* what;
    const char* name;
    void (*write)(const std::string& path);
    DWORD below;   // every block of free space left is smaller than this
    DWORD room;    // but one of this size, or none
    size_t boxes;  // the most boxes that one click on it may show meanwhile
    // Whether the fit option is on: a fitted JPEG is decoded at about the size
    // shown and needs none of the room that the whole picture does.
    bool fit;
};

void PrintTo(const LargePicture& c, std::ostream* os) { *os << c.what; }

class Exhaustion : public testing::TestWithParam<LargePicture> {};

TEST_P(Exhaustion, APictureWithNoRoomChangesNothingAndShowsOnceTheRoomIsBack) {
    const LargePicture& c = GetParam();
    TempDir pictures;
    ASSERT_NO_FATAL_FAILURE(c.write(pictures / c.name));
    for (const char* small : {"sunset.jpg", "boat.bmp"})
        ASSERT_TRUE(
            CopyFileA((FromUnixPath(NORVADEL_SAMPLES) + "\\" + small).c_str(), (pictures / small).c_str(), FALSE));
    const std::wstring large = rtl::ToWide(c.name);

    WithExhaustPlugin inst(c.fit);
    AddressSpaceTaker taker(kMargin, c.below, c.room);
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    MessageBoxWatcher boxes(p.ProcessId());
    ASSERT_TRUE(taker.Reserved(30000)) << "exhaust.spi was not loaded";
    SCOPED_TRACE(taker.Figures());
    // Wine shows the program only part of the free space: the plug-in must have found the rest.
    ASSERT_TRUE(taker.Control().unixMap || !GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        << "exhaust.spi did not find the program's map";
    ASSERT_LE(taker.Control().taken.largest, std::max(c.room, c.below - 1));
    ASSERT_TRUE(p.WaitForMainWindow());

    ASSERT_TRUE(p.Select(L"sunset.jpg"));
    const Shown before = Now(p);
    ASSERT_EQ(before.status, L"240x180");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("click " + std::to_string(i + 1) + " with no room");
        ASSERT_TRUE(p.Select(large));
        ASSERT_TRUE(Answers(p)) << "the program ended or hangs";
        EXPECT_EQ(Now(p), before);
        EXPECT_LE(boxes.Boxes().size(), c.boxes * (i + 1));
        ASSERT_TRUE(p.Select(L"boat.bmp"));
        EXPECT_EQ(p.StatusText(), L"96x72");
        ASSERT_TRUE(p.Select(L"sunset.jpg"));
        EXPECT_EQ(Now(p), before);
    }
    ASSERT_TRUE(Answers(p));
    EXPECT_LE(boxes.Boxes().size(), c.boxes * 2);  // none from the paints of the small ones either

    ASSERT_TRUE(taker.GiveBack(10000));
    SCOPED_TRACE(taker.Figures());
    ASSERT_TRUE(p.Select(large));
    EXPECT_EQ(p.StatusText(), L"6000x4000");
    EXPECT_EQ(p.Caption(), before.caption);
    const SIZE shown = p.PictureSize(), fitted = c.fit ? Fitted(p) : SIZE{kWidth, kHeight};
    EXPECT_EQ(shown.cx, fitted.cx);
    EXPECT_EQ(shown.cy, fitted.cy);
    EXPECT_TRUE(Answers(p));
    EXPECT_TRUE(p.CloseAndWait());
}

// A bitmap file is read by the program itself, which reports a failure to read
// one in a box; a JPEG goes to the bundled plug-in, shown whole (the fit
// option off), and a file that cannot be decoded shows nothing, whether the
// program's bitmap or the plug-in's rows find no room (a CMYK JPEG comes in
// rows: a YCbCr one is written into the bitmap, see below).
INSTANTIATE_TEST_SUITE_P(Paths, Exhaustion,
                         testing::Values(LargePicture{"jpeg", "large.jpg", WriteJpeg, kBitmapBytes, 0, 0, false},
                                         LargePicture{"bmp", "large.bmp", WriteBmp, kBitmapBytes, 0, 1, true},
                                         LargePicture{"cmyk_jpeg_room_for_the_bitmap_only", "large.jpg", WriteCmykJpeg,
                                                      kRowsBytes, kRoomForTheBitmap, 0, false}),
                         [](const testing::TestParamInfo<LargePicture>& i) { return std::string(i.param.what); });

// The bundled plug-in writes a JPEG straight into the program's bitmap: with
// room for the bitmap alone, the photo is shown whole.
TEST(ExhaustionOfRows, AJpegWithRoomForItsBitmapAloneIsShownWhole) {
    TempDir pictures;
    ASSERT_NO_FATAL_FAILURE(WriteJpeg(pictures / "large.jpg"));
    WithExhaustPlugin inst(false);
    AddressSpaceTaker taker(kMargin, kRowsBytes, kRoomForTheBitmap);
    RunningProgram p(inst, "\"" + pictures.Path() + "\"");
    ASSERT_TRUE(taker.Reserved(30000)) << "exhaust.spi was not loaded";
    SCOPED_TRACE(taker.Figures());
    ASSERT_TRUE(p.WaitForMainWindow());
    ASSERT_TRUE(p.Select(L"large.jpg"));
    EXPECT_EQ(p.StatusText(), L"6000x4000");
    EXPECT_EQ(p.PictureSize().cx, kWidth);
    EXPECT_EQ(p.PictureSize().cy, kHeight);
    EXPECT_TRUE(Answers(p));
    EXPECT_TRUE(p.CloseAndWait());
}

}  // namespace
