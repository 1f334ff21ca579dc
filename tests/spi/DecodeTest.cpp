// Decoding a file with the chosen plug-in into the host's bitmap, and what the
// host makes of blocks that a plug-in should not have handed back.
#include <gtest/gtest.h>

#include <sstream>

#include "DecodeHost.h"
#include "JpegEncoder.h"
#include "Synthetic.h"

namespace {

// What a 5-6-5 pixel shows: each channel's bits repeated to fill 8.
uint32_t Via565(uint32_t c) {
    const uint32_t r = (c >> 19) & 31, g = (c >> 10) & 63, b = (c >> 3) & 31;
    return Rgb(static_cast<int>(r << 3 | r >> 2), static_cast<int>(g << 2 | g >> 4), static_cast<int>(b << 3 | b >> 2));
}

}  // namespace

TEST(Decode, EveryKindOfDibArrivesAsThePicturesPixels) {
    // An odd width, so that rows are padded in every kind.
    const TestPicture picture = Pattern(7, 5);
    struct Case {
        int bits;
        std::vector<uint32_t> expected;
    } cases[] = {{24, picture.pixels}, {32, picture.pixels}, {8, {}}, {16, {}}};
    for (uint32_t c : picture.pixels) {
        cases[2].expected.push_back(Rgb(c & 255, c & 255, c & 255));  // the grey of its blue
        cases[3].expected.push_back(Via565(c));
    }
    Host host{"content"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(host.Choose(NvtFile(picture, c.bits)), 1);
        ASSERT_EQ(host.spi.Decode(), 1);
        ASSERT_NE(host.spi.Bitmap, nullptr);
        EXPECT_EQ(host.spi.Bitmap->Width(), 7);
        EXPECT_EQ(host.spi.Bitmap->Height(), 5);
        EXPECT_EQ(PixelsOf(*host.spi.Bitmap), c.expected);
        EXPECT_EQ(host.spi.ColorDepth, c.bits);
    }
}

TEST(Decode, CallsThePluginAsTheInterfaceSaysAndFreesEveryBlock) {
    Host host{"recorder"};
    ASSERT_EQ(host.Choose(NvtFile(Pattern(4, 3))), 1);
    Export<void(WINAPI*)()>(host.spi.Current->Module, "ForgetCalls")();
    ASSERT_EQ(host.spi.Decode(), 1);
    std::istringstream calls(Export<const char*(WINAPI*)()>(host.spi.Current->Module, "RecordedCalls")());
    std::string info, picture, more;
    std::getline(calls, info);
    std::getline(calls, picture);
    EXPECT_FALSE(std::getline(calls, more)) << more;
    // From a file (flag 0), from its start (0); no progress callback.
    EXPECT_EQ(info.rfind("GetPictureInfo " + host.file + " len=0 flag=0 text=", 0), 0u) << info;
    EXPECT_EQ(picture.rfind("GetPicture " + host.file + " len=0 flag=0 progress=00000000 data=0 ", 0), 0u) << picture;
    const HGLOBAL text = HandleAfter(info, "text"), bits = HandleAfter(picture, "info"),
                  pixels = HandleAfter(picture, "pixels");
    ASSERT_TRUE(text && bits && pixels);
    EXPECT_TRUE(Freed(text));
    EXPECT_TRUE(Freed(bits));
    EXPECT_TRUE(Freed(pixels));
}

TEST(Decode, APluginThatCannotDeliverGivesNoPicture) {
    struct Case {
        const char* kind;
        int colorDepth;  // as the record reported it, when one came
    } cases[] = {{"noinfo", 0}, {"fails", 24}, {"height0", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Host host{c.kind};
        ASSERT_EQ(host.Choose(NvtFile(Pattern(4, 4))), 1);
        EXPECT_EQ(host.spi.Decode(), 0);  // "fails" left junk in the handles: not freed, or this would crash
        ASSERT_NE(host.spi.Bitmap, nullptr);
        EXPECT_TRUE(host.spi.Bitmap->Empty());
        EXPECT_EQ(host.spi.ColorDepth, c.colorDepth);
    }
}

TEST(Decode, ReplacesThePreviousBitmapEachTime) {
    Host host{"content"};
    ASSERT_EQ(host.Choose(NvtFile(Filled(3, 3, Rgb(1, 2, 3)))), 1);
    ASSERT_EQ(host.spi.Decode(), 1);
    ASSERT_EQ(host.Choose(NvtFile(Filled(5, 2, Rgb(9, 8, 7)))), 1);
    ASSERT_EQ(host.spi.Decode(), 1);
    EXPECT_EQ(host.spi.Bitmap->Width(), 5);
    EXPECT_EQ(PixelsOf(*host.spi.Bitmap), std::vector<uint32_t>(10, Rgb(9, 8, 7)));
    host.spi.FreeBitmap();
    EXPECT_EQ(host.spi.Bitmap, nullptr);
    host.spi.FreeBitmap();
}

TEST(Decode, WithoutAChosenPluginNothingIsCalled) {
    TSpiload spi;
    EXPECT_EQ(spi.Decode(), 0);
}

// The defective plug-in hands back, for case n, blocks with one fault each;
// the sound cases show that the faults, not the setup, make the others fail.
TEST(Decode, BlocksAreCheckedBeforeAnyPixelIsReadAndFreedWhateverTheyHold) {
    struct Case {
        int n;
        const char* what;
        bool sound;
    } cases[] = {
        {0, "a sound 24-bit picture", true},
        {1, "no BITMAPINFO block", false},
        {2, "no pixel block", false},
        {3, "one block for both", false},
        {4, "a 12-byte header", false},
        {5, "a 64-byte header", false},
        {6, "two planes", false},
        {7, "7 bits a pixel", false},
        {8, "run-length coded", false},
        {9, "bit fields with 24 bits", false},
        {10, "JPEG inside", false},
        {11, "257 colours for 8 bits", false},
        {12, "colour table past the block", false},
        {13, "masks past the block", false},
        {14, "width 0", false},
        {15, "negative width", false},
        {16, "height 0", false},
        {17, "pixel block one byte short", false},
        {18, "2^34 bytes of pixels in 64 bytes", false},
        {19, "more pixels than any bitmap", false},
        {20, "block smaller than a header", false},
        {21, "124-byte header in 100 bytes", false},
        {22, "17 colours for 4 bits", false},
        {23, "rows from the top", true},
        {24, "masks inside a 124-byte header", true},
        {25, "a table of 2 colours for 8 bits", true},
        {26, "a palette of 300 colours for 24 bits", true},  // shown without it
        {27, "a palette of 300 colours for 32 bits", true},
        {28, "a palette of 300 colours past the block", false},
    };
    Host host{"defective"};
    using BlockFn = HLOCAL(WINAPI*)();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(host.Choose("NVB1" + Bytes32(static_cast<uint32_t>(c.n))), 1);
        EXPECT_EQ(host.spi.Decode(), c.sound ? 1 : 0);
        const HLOCAL info = Export<BlockFn>(host.spi.Current->Module, "LastInfoBlock")();
        const HLOCAL pixels = Export<BlockFn>(host.spi.Current->Module, "LastPixelBlock")();
        if (info) {
            EXPECT_TRUE(Freed(info));
        }
        if (pixels) {
            EXPECT_TRUE(Freed(pixels));
        }
        if (c.sound) {
            EXPECT_EQ(host.spi.Bitmap->Width(), 4);
            EXPECT_EQ(host.spi.Bitmap->Height(), 4);
            // The blocks hold zeros: black, or the first table colour.
            EXPECT_EQ(PixelsOf(*host.spi.Bitmap), std::vector<uint32_t>(16, c.n == 25 ? Rgb(0, 0, 255) : 0));
        } else {
            EXPECT_TRUE(host.spi.Bitmap->Empty());
        }
    }
}

TEST(Decode, ARecordOfNoPossibleSizeEndsBeforeAnyPixelsAreAsked) {
    Host host{"defective"};
    for (int n : {100, 101, 102, 103, 104}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(host.Choose("NVB1" + Bytes32(static_cast<uint32_t>(n))), 1);
        EXPECT_EQ(host.spi.Decode(), 0);
        EXPECT_EQ(Export<HLOCAL(WINAPI*)()>(host.spi.Current->Module, "LastInfoBlock")(), nullptr);
    }
}

namespace {

// What the plug-in's own GetPicture of path hands out, as the bitmap's pixels
// (rows from the top, the unused byte masked off).
std::vector<uint32_t> GetPicturePixels(HMODULE plugin, const std::string& path) {
    const auto get = reinterpret_cast<TSpiGetPicture>(reinterpret_cast<void*>(GetProcAddress(plugin, "GetPicture")));
    HANDLE info = nullptr, bits = nullptr;
    std::vector<uint32_t> out;
    if (!get || get(path.c_str(), 0, 0, &info, &bits, nullptr, 0) != 0) return out;
    const auto* h = static_cast<const BITMAPINFOHEADER*>(GlobalLock(info));
    const auto* p = static_cast<const uint8_t*>(GlobalLock(bits));
    if (!h || !p) return out;
    const int width = h->biWidth, rows = h->biHeight, bytes = h->biBitCount / 8;
    const int stride = (width * bytes + 3) & ~3;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = p + (rows - 1 - y) * stride + x * bytes;
            out.push_back(Rgb(px[2], px[1], px[0]));
        }
    GlobalUnlock(bits);
    GlobalUnlock(info);
    GlobalFree(bits);
    GlobalFree(info);
    return out;
}

}  // namespace

// The bundled plug-in writes a whole JPEG straight into the host's bitmap and
// hands the rest over in blocks: either way the bitmap holds what its
// GetPicture hands out.
TEST(Decode, TheBundledPluginsWholePicturesAreWhatItsGetPictureGives) {
    TempDir plugins;
    const std::string bundled = BuildFolder() + "\\out\\ifnorva.spi";
    ASSERT_TRUE(CopyFileA(bundled.c_str(), (plugins / "ifnorva.spi").c_str(), FALSE));
    TSpiload spi;
    spi.LoadPlugins(plugins.Path().c_str());
    ASSERT_TRUE(spi.Plugins && spi.Plugins->GetPictureInto);
    // A photo large enough that its pages are committed on other threads
    // while the plug-in writes into them.
    TempDir dir;
    const std::vector<uint8_t> rgb = synthetic::Photo(3000, 2000, 4);
    WriteFile(dir / "photo.jpg", jpegencoder::Encode(rgb.data(), 3000, 2000, 3, 90));
    const std::string data = FromUnixPath(PLUGIN_TEST_DATA) + "\\";
    for (const std::string& path : {dir / "photo.jpg", data + "quad.jpg", data + "quad-progressive.jpg",
                                    data + "gray.jpg", data + "cmyk.jpg", data + "quad.png", data + "quad-alpha.png"}) {
        const std::string& name = path;
        ASSERT_TRUE(spi.SetFile(path.c_str())) << name;
        ASSERT_TRUE(spi.Decode()) << name;
        const std::vector<uint32_t> expected = GetPicturePixels(spi.Plugins->Module, path);
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(PixelsOf(*spi.Bitmap), expected) << name;
    }
}
