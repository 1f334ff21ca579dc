// The bundled plug-in through its exported functions: what it says of itself,
// what it accepts, the pictures it decodes from files and from memory, the
// progress callback and the error codes.
#include <io.h>

#include <cstring>

#include "Plugin.h"
#include "Version.h"

namespace {

// GoogleTest builds a new fixture for each test, so dir_ starts afresh every time, while spi
// refers to the one object that Plugin::Get() hands out.
class PluginTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies may call through
    // spi without checking the library again.
    void SetUp() override { ASSERT_TRUE(Plugin::Get().dll) << "ifnorva.spi did not load from the shipping folder"; }
    const Plugin& spi = Plugin::Get();
    TempDir dir_;
};

// Asks for text number n in a buffer of buflen bytes followed by 16 guard bytes of '#', which must
// come back untouched. The return value counts characters without the terminator: Info(2, 6)
// allocates 22 bytes, offers 6, gets 5 back and finds the terminator at index 5.
std::string Info(int n, int buflen = 256) {
    std::string buf(buflen + 16, '#');
    const int r = Plugin::Get().GetPluginInfo(n, &buf[0], buflen);
    EXPECT_EQ(buf.substr(buflen), std::string(16, '#')) << "wrote past the buffer";
    // Zero stands both for an unknown number and for a buffer with no room for text, so the
    // buffer's contents are not looked at in that case.
    if (r == 0) return "";
    // A count equal to buflen would land on the first guard byte, '#', and fail here, so the
    // terminator has to fit inside the offered length.
    EXPECT_EQ(buf[r], '\0');
    return buf.substr(0, r);
}

}  // namespace

TEST_F(PluginTest, DescribesItselfAsAnImageFilterWithItsFormats) {
    EXPECT_EQ(Info(0), "00IN");
    // The name and the project's version come first, as a host's plug-in list shows them.
    EXPECT_EQ(Info(1).rfind("ifnorva " NORVADEL_VERSION_TEXT " ", 0), 0u) << Info(1);
    // The texts looked for pin the library series, not the exact release: any libtiff 4.x passes,
    // while libjxl must stay within 0.11.x. Moving to another series means changing these lines
    // too.
    EXPECT_NE(Info(1).find("libjpeg-turbo"), std::string::npos) << Info(1);
    EXPECT_NE(Info(1).find("libtiff 4."), std::string::npos) << Info(1);
    EXPECT_NE(Info(1).find("dav1d 1."), std::string::npos) << Info(1);
    EXPECT_NE(Info(1).find("libjxl 0.11."), std::string::npos) << Info(1);
    // From 2 upwards the numbers go in pairs, the even one giving the file patterns and the odd
    // one the format's name. Eight formats fill 2 to 17, so the order of the formats is checked as
    // well.
    const std::vector<std::string> pairs = {Info(2),  Info(3),  Info(4),  Info(5),  Info(6),  Info(7),
                                            Info(8),  Info(9),  Info(10), Info(11), Info(12), Info(13),
                                            Info(14), Info(15), Info(16), Info(17)};
    EXPECT_EQ(pairs, (std::vector<std::string>{"*.jpg;*.jpeg;*.jpe", "JPEG", "*.png", "PNG", "*.gif", "GIF", "*.webp",
                                               "WebP", "*.tif;*.tiff", "TIFF", "*.avif", "AVIF", "*.jxl", "JPEG XL",
                                               "*.heic;*.heif", "HEIF"}));
    // The first number after the eight pairs. A host that counts upwards finds the end of the list
    // here, so a ninth format would move it to 20.
    EXPECT_EQ(Info(18), "");
    EXPECT_EQ(Info(-1), "");
    // A short buffer takes what fits, with its terminator.
    EXPECT_EQ(Info(2, 6), "*.jpg");
    // One byte has room for the terminator alone, so the count is 0.
    EXPECT_EQ(Info(0, 1), "");
}

// The second argument of IsSupported is a DWORD that carries either a pointer to the first bytes
// or a file handle. Each case goes through both forms and must get the same answer.
TEST_F(PluginTest, IsSupportedDecidesByContentInBothForms) {
    struct Case {
        std::string name, bytes;
        bool supported;
    } cases[] = {
        {"quad.jpg", Data("quad.jpg"), true},
        {"quad-progressive.jpg", Data("quad-progressive.jpg"), true},
        {"quad.png", Data("quad.png"), true},
        {"quad.gif", Data("quad.gif"), true},
        {"animated.webp", Data("animated.webp"), true},
        {"quad.webp", Data("quad.webp"), true},
        {"photo.txt", Data("quad.jpg"), true},  // the name does not matter
        {"text.jpg", "This is not a picture at all.\r\n", false},
        {"empty.png", "", false},
        {"bitmap.bmp", "BM" + std::string(60, '\0'), false},
        {"sound.webp", "RIFF\x24\0\0\0WAVEfmt ", false},
        {"gif88.gif", "GIF88a" + std::string(20, '\0'), false},
        {"png-no-crlf.png", "\x89PNG\n\n\x1a\n" + std::string(20, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pointer to the first 2 KB (the rest of a short file zero).
        std::string head = c.bytes.substr(0, 2048);
        // The pointer form passes no length, so the block is filled up to the full 2048 bytes even
        // when the picture is shorter or empty.
        head.resize(2048, '\0');
        // The casts between pointer and DWORD need a 32-bit build, where both have the same size.
        EXPECT_EQ(spi.IsSupported(const_cast<char*>(c.name.c_str()), reinterpret_cast<DWORD>(head.data())) != 0,
                  c.supported);
        // A file handle, as _lopen gives it; its position stays where it was.
        const std::string path = dir_ / c.name;
        WriteFile(path, c.bytes);
        const HFILE f = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_NONE);
        ASSERT_NE(f, HFILE_ERROR);
        // From here to _lclose the checks are EXPECT, not ASSERT, so a failure cannot leave the
        // loop with the handle still open.
        EXPECT_EQ(spi.IsSupported(const_cast<char*>(path.c_str()), static_cast<DWORD>(f)) != 0, c.supported);
        char first[4] = {};
        // Reading goes on from wherever IsSupported left the handle. Getting the file's first
        // three bytes shows that the position is still 0; an empty file gives a count of 0.
        EXPECT_EQ(_lread(f, first, 3), c.bytes.size() < 3 ? c.bytes.size() : 3u);
        // The fourth byte of first stays zero and ends the string. Both sides are compared as C
        // strings, so they stop at a zero byte alike.
        EXPECT_EQ(std::string(first), c.bytes.substr(0, 3).c_str());
        _lclose(f);
    }
}

namespace {

// One picture with the bit depth expected of its decoded form, the colours of its four quadrants
// and the tolerance handed to Quadrants; 0 is for pictures that must match exactly.
struct FormatCase {
    const char* file;
    int bits;
    Rgba q[4];
    int tol;
};

// Every test picture shows the same quadrants; tolerances for the lossy ones.
const FormatCase kFormats[] = {
    {"quad.jpg", 24, {kRed, kGreen, kBlue, kWhite}, 24},
    {"quad-progressive.jpg", 24, {kRed, kGreen, kBlue, kWhite}, 24},
    {"gray.jpg", 24, {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, kWhite}, 6},
    {"cmyk.jpg", 24, {kRed, kGreen, kBlue, kWhite}, 40},
    {"quad.png", 24, {kRed, kGreen, kBlue, kWhite}, 0},
    {"quad-interlaced.png", 24, {kRed, kGreen, kBlue, kWhite}, 0},
    {"gray16.png", 24, {{64, 64, 64, 255}, {128, 128, 128, 255}, {192, 192, 192, 255}, kWhite}, 0},
    {"quad-alpha.png", 32, {kRed, {0, 255, 0, 128}, kClear, kWhite}, 1},
    {"quad-palette.png", 32, {kRed, kGreen, kClear, kWhite}, 0},
    {"quad.gif", 24, {kRed, kGreen, kBlue, kWhite}, 0},
    {"quad-interlaced.gif", 24, {kRed, kGreen, kBlue, kWhite}, 0},
    {"quad-transparent.gif", 32, {kRed, kGreen, kClear, kWhite}, 0},
    {"animated.gif", 24, {kRed, kGreen, kBlue, kWhite}, 0},  // the first frame
    {"quad.webp", 24, {kRed, kGreen, kBlue, kWhite}, 0},
    {"quad-lossy.webp", 24, {kRed, kGreen, kBlue, kWhite}, 24},
    {"quad-alpha.webp", 32, {kRed, {0, 255, 0, 128}, kClear, kWhite}, 1},
    {"animated.webp", 32, {kRed, kGreen, kBlue, kWhite}, 0},  // the first frame
};

}  // namespace

TEST_F(PluginTest, DecodesEachFormatFromFileAndMemoryAlike) {
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.file);
        const std::string path = DataPath(c.file);
        PictureInfo pi{};
        // A value other than null goes in, so that the null expected below proves the call wrote
        // the field and did not merely leave it alone.
        pi.hInfo = reinterpret_cast<HLOCAL>(1);
        ASSERT_EQ(InfoOfFile(path, 0, &pi), 0);
        EXPECT_EQ(pi.left, 0);
        EXPECT_EQ(pi.top, 0);
        EXPECT_EQ(pi.width, 64);
        EXPECT_EQ(pi.height, 32);
        EXPECT_EQ(pi.colorDepth, c.bits);
        EXPECT_EQ(pi.hInfo, nullptr);

        const Decoded file = DecodeFile(path);
        ASSERT_EQ(file.result, 0);
        EXPECT_EQ(file.width(), 64);
        EXPECT_EQ(file.height(), 32);
        EXPECT_EQ(file.bits(), c.bits);
        EXPECT_TRUE(Quadrants(file, c.q, c.tol));

        const Decoded memory = DecodeMemory(Data(c.file));
        ASSERT_EQ(memory.result, 0);
        // Compared byte for byte, without the tolerance: both routes must give identical pixels
        // even for lossy formats.
        EXPECT_EQ(memory.pixels, file.pixels);
        PictureInfo mi{};
        ASSERT_EQ(InfoOfMemory(Data(c.file), &mi), 0);
        // Compares the whole structure, hInfo included. That field began as 1 in pi and as null in
        // mi, so the two agree only once the file call has cleared it.
        EXPECT_EQ(std::memcmp(&mi, &pi, sizeof pi), 0);
    }
}

TEST_F(PluginTest, AFrameSmallerThanTheScreenLeavesTheRestTransparent) {
    const Decoded d = DecodeFile(DataPath("partial.gif"));
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.width(), 64);
    ASSERT_EQ(d.height(), 32);
    ASSERT_EQ(d.bits(), 32);
    for (long y = 0; y < 32; ++y)
        for (long x = 0; x < 64; ++x) {
            // The bounds are half open: columns 8 to 23 and rows 4 to 11, a frame of 16 x 8 on a
            // screen of 64 x 32.
            const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
            // ASSERT stops at the first wrong pixel; EXPECT could report up to 2048 of them.
            ASSERT_EQ(d.At(x, y), inside ? kRed : kClear) << x << "," << y;
        }
}

TEST_F(PluginTest, ReadsAPictureAtAnOffsetOfAFileOrInsideAMemoryBlock) {
    for (const char* name : {"quad.jpg", "quad.png", "quad.gif", "quad.webp"}) {
        SCOPED_TRACE(name);
        const std::string picture = Data(name);
        const Decoded alone = DecodeMemory(picture);
        ASSERT_EQ(alone.result, 0);
        // As an archive holds it: other bytes before and after.
        const std::string before(1000, 'x'), after(777, 'y');
        const std::string path = dir_ / "archive.bin";
        WriteFile(path, before + picture + after);
        PictureInfo pi{};
        // The offset is the length of before, so reading starts exactly at the picture's first
        // byte.
        ASSERT_EQ(InfoOfFile(path, 1000, &pi), 0);
        EXPECT_EQ(pi.width, 64);
        const Decoded at = DecodeFile(path, 1000);
        ASSERT_EQ(at.result, 0);
        EXPECT_EQ(at.pixels, alone.pixels);
        // At offset 0 the file is junk.
        EXPECT_EQ(InfoOfFile(path, 0, &pi), 2);
        EXPECT_EQ(DecodeFile(path, 0).result, 2);

        const std::string block = before + picture + after;
        HLOCAL info = nullptr, bits = nullptr;
        // The memory form takes the start of the picture and its exact size, so the 777 bytes
        // after it lie outside the stated length. The 1 says that the first argument is memory; a
        // path goes with 0.
        ASSERT_EQ(spi.GetPicture(const_cast<char*>(block.data()) + 1000, static_cast<long>(picture.size()), 1, &info,
                                 &bits, nullptr, 0),
                  0);
        Decoded inside;
        TakeBlocks(info, bits, &inside, true);
        EXPECT_EQ(inside.pixels, alone.pixels);
    }
}

TEST_F(PluginTest, BlocksAreFreedByEitherFreeFunction) {
    for (bool global : {false, true}) {
        // The last argument chooses which function frees the two blocks that the decode returned.
        const Decoded d = DecodeFile(DataPath("quad.png"), 0, global);
        EXPECT_EQ(d.result, 0);
    }
}

TEST_F(PluginTest, PreviewIsTheWholePicture) {
    HLOCAL info = nullptr, bits = nullptr;
    const std::string path = DataPath("quad.jpg");
    ASSERT_EQ(spi.GetPreview(const_cast<char*>(path.c_str()), 0, 0, &info, &bits, nullptr, 0), 0);
    Decoded d;
    TakeBlocks(info, bits, &d, false);
    // Borrows the expected colours from the first row of kFormats, which has to remain quad.jpg.
    EXPECT_TRUE(Quadrants(d, kFormats[0].q, 24));
}

TEST_F(PluginTest, ProgressRunsFromZeroToTheEndAndStopsWhenTheHostSaysSo) {
    for (const char* name : {"quad.jpg", "quad-progressive.jpg", "cmyk.jpg", "quad-interlaced.png", "quad.gif",
                             "quad-lossy.webp", "animated.webp"}) {
        SCOPED_TRACE(name);
        const std::string bytes = Data(name);
        Calls all;
        // The address of the Calls object travels to the callback as a long, which again relies on
        // 32-bit pointers.
        ASSERT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&all)).result, 0);
        ASSERT_GE(all.seen.size(), 2u);
        EXPECT_EQ(all.seen.front().first, 0);
        EXPECT_EQ(all.seen.back().first, all.seen.back().second);
        // Starts at 1 because each report is compared with the one before it; the total of the
        // first report is therefore not required to be positive.
        for (size_t i = 1; i < all.seen.size(); ++i) {
            EXPECT_GT(all.seen[i].second, 0);
            EXPECT_GE(all.seen[i].first, all.seen[i - 1].first);
            EXPECT_LE(all.seen[i].first, all.seen[i].second);
        }
        // Stopping at the first call, in the middle, or at the last one.
        for (size_t at : {size_t(0), all.seen.size() / 2, all.seen.size() - 1}) {
            Calls some;
            some.abort_at = static_cast<int>(at);
            EXPECT_EQ(DecodeMemory(bytes, Record, reinterpret_cast<long>(&some)).result, 1) << "stop at " << at;
            // abort_at counts from zero: a stop at call 4 leaves five recorded calls. Even a stop
            // at the final report must give code 1, not a finished picture.
            EXPECT_EQ(some.seen.size(), at + 1) << "no call after the stop";
        }
    }
}

TEST_F(PluginTest, ErrorCodesOfUnknownBrokenAndMissingFiles) {
    const std::string text = "plain text, long enough to look at, but no picture of any kind";
    // Each broken file begins as its format does and then turns to filler, so it is recognised and
    // fails with 3, where unrecognised data gives 2.
    const std::string broken_jpeg = "\xFF\xD8\xFF\xE0" + std::string(200, '\x55');
    // Sixteen bytes cover the PNG signature and the length and type of the IHDR chunk, so the
    // filler begins with the image's dimensions.
    const std::string broken_png = Data("quad.png").substr(0, 16) + std::string(200, '\x55');
    const std::string broken_gif = "GIF89a" + std::string(200, '\xFF');
    // The explicit length of 16 keeps the zero bytes inside the literal; without it the string
    // would end after five characters.
    const std::string broken_webp = std::string("RIFF\x40\0\0\0WEBPVP8 ", 16) + std::string(200, '\x55');
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"text", text, 2},      {"empty", "", 2},       {"jpeg", broken_jpeg, 3},
        {"png", broken_png, 3}, {"gif", broken_gif, 3}, {"webp", broken_webp, 3},
    };
    // Every case runs through four routes, information and decoding from memory and from a file,
    // and all must return the same code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureInfo pi{};
        EXPECT_EQ(InfoOfMemory(c.bytes, &pi), c.code);
        EXPECT_EQ(DecodeMemory(c.bytes).result, c.code);
        const std::string path = dir_ / "file.bin";
        WriteFile(path, c.bytes);
        EXPECT_EQ(InfoOfFile(path, 0, &pi), c.code);
        EXPECT_EQ(DecodeFile(path).result, c.code);
    }
    PictureInfo pi{};
    const std::string missing = dir_ / "missing.jpg";
    // A file that cannot be found has its own code, 6, apart from the 2 given for an existing file
    // with unknown or empty content.
    EXPECT_EQ(InfoOfFile(missing, 0, &pi), 6);
    EXPECT_EQ(DecodeFile(missing).result, 6);
    // An offset past the end leaves nothing to read.
    EXPECT_EQ(InfoOfFile(DataPath("quad.png"), 100000, &pi), 2);
    EXPECT_EQ(DecodeFile(DataPath("quad.png"), 100000).result, 2);
}

TEST_F(PluginTest, ShowsEverySampleButTheBitmap) {
    const std::string samples = FromUnixPath(PLUGIN_SAMPLES);
    struct Case {
        std::string name;
        long width, height;
        int bits;  // 0: not ours (the browser shows BMP itself)
    } cases[] = {
        {"sunset.jpg", 240, 180, 24},
        {"house.png", 200, 150, 24},
        {"smile.gif", 120, 120, 32},
        {"leaf.webp", 200, 150, 24},
        {"boat.bmp", 96, 72, 0},
        {"more\\flower.png", 120, 120, 32},
        {"more\\stripes.gif", 160, 100, 24},
        {"more\\\x89\xD4\x89\xCE.jpg", 200, 150, 24},  // 花火.jpg
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = samples + "\\" + c.name;
        std::string head = ReadFile(path).substr(0, 2048);
        head.resize(2048, '\0');
        // A bit depth of 0 in the table doubles as the expected refusal, so boat.bmp must be
        // turned down here and again by the decoder below.
        EXPECT_EQ(spi.IsSupported(const_cast<char*>(path.c_str()), reinterpret_cast<DWORD>(head.data())) != 0,
                  c.bits != 0);
        const Decoded d = DecodeFile(path);
        if (c.bits == 0) {
            EXPECT_EQ(d.result, 2);
            // A refused file has no decoded picture, so there is no size or depth to compare.
            continue;
        }
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(d.width(), c.width);
        EXPECT_EQ(d.height(), c.height);
        EXPECT_EQ(d.bits(), c.bits);
    }
}
