// Progressive JPEGs: each scan passes over the blocks of its components, so
// a file of a few hundred kilobytes can ask for minutes of work. Such a file
// is refused; the progressions that encoders make, of any size, decode.
#include <random>

#include <jpeglib.h>

#include "FlatJpeg.h"
#include "JpegEncoder.h"
#include "Plugin.h"

namespace {

// Every pixel of the decoded picture is grey 128.
::testing::AssertionResult AllGrey(const Decoded& d) {
    const size_t row = static_cast<size_t>(d.width()) * (d.bits() / 8);
    for (long y = 0; y < d.height(); ++y) {
        const uint8_t* p = d.pixels.data() + static_cast<size_t>(y) * d.stride();
        for (size_t i = 0; i < row; ++i)
            if (p[i] != 128)
                return ::testing::AssertionFailure() << "row " << y << " byte " << i << " is " << int(p[i]);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ScansTest, FlatPicturesDecodeOrAreRefusedByTheWorkOfTheirScans) {
    ASSERT_TRUE(Plugin::Get().dll);
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    } cases[] = {
        // 2^27 pixels in 260 KB: three scans, as an encoder makes them.
        {"16384 x 8192, as made", flatjpeg::Progressive(16384, 8192, 0), 0},
        // The same with its last scan repeated: 480 passes over two million
        // blocks that change nothing, in 350 KB.
        {"16384 x 8192, last scan 480 times more", flatjpeg::Progressive(16384, 8192, 480), 3},
        // As many scans over a small picture are little work.
        {"1024 x 1024, last scan 480 times more", flatjpeg::Progressive(1024, 1024, 480), 0},
        // More scans than any encoder makes, however small the picture.
        {"64 x 64, last scan 600 times more", flatjpeg::Progressive(64, 64, 600), 3},
        // Sequential, its data cut after 4 KB: the rest would be made up.
        {"16384 x 8192 sequential, cut", flatjpeg::Baseline(16384, 8192).substr(0, 4096), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.bytes.size(), 1u << 20);
        // The header is sound: the size is reported either way.
        PictureInfo pi{};
        ASSERT_EQ(InfoOfMemory(c.bytes, &pi), 0);
        const Decoded d = DecodeMemory(c.bytes);
        ASSERT_EQ(d.result, c.result);
        if (d.result != 0) continue;
        EXPECT_EQ(d.width(), pi.width);
        EXPECT_EQ(d.height(), pi.height);
        EXPECT_TRUE(AllGrey(d));
    }
}

TEST(ScansTest, RepeatedScansAreRefusedFromAFileToo) {
    ASSERT_TRUE(Plugin::Get().dll);
    TempDir dir;
    WriteFile(dir / "repeated.jpg", flatjpeg::Progressive(16384, 8192, 480));
    EXPECT_EQ(DecodeFile(dir / "repeated.jpg").result, 3);
    // And as a picture inside a file, at an offset.
    WriteFile(dir / "inside.bin", std::string(1000, 'x') + flatjpeg::Progressive(16384, 8192, 480));
    EXPECT_EQ(DecodeFile(dir / "inside.bin", 1000).result, 3);
}

namespace {

// A grey photo-like picture: a diagonal gradient under noise.
std::vector<uint8_t> Photo(long w, long h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * static_cast<size_t>(h));
    std::mt19937 random(20240611);
    std::normal_distribution<float> noise(0.0f, 18.0f);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const float v = 40.0f + 170.0f * (float(x) / w + float(y) / h) / 2 + noise(random);
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    return p;
}

// The picture as a JPEG of the given quality: sequential, or in the given
// scans. Empty when libjpeg fails.
std::string Encode(const std::vector<uint8_t>& grey, long w, long h, int quality, const jpeg_scan_info* scans,
                   int num_scans) {
    return jpegencoder::Encode(grey.data(), w, h, 1, quality, scans, num_scans);
}

}  // namespace

TEST(ScansTest, APhotoOfFortyEightScansDecodesAsItsSequentialTwin) {
    ASSERT_TRUE(Plugin::Get().dll);
    // 25 megapixels; 48 scans, each over all 393,216 blocks: more work than a
    // file without data may ask for, paid for by the photo's.
    const long w = 6144, h = 4096;
    const std::vector<uint8_t> photo = Photo(w, h);
    // DC at half precision, 23 bands of AC at half precision, then each refined.
    const int bands[][2] = {{1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 7},   {8, 9},   {10, 11},
                            {12, 13}, {14, 15}, {16, 18}, {19, 21}, {22, 24}, {25, 27}, {28, 31}, {32, 35},
                            {36, 39}, {40, 44}, {45, 49}, {50, 54}, {55, 58}, {59, 61}, {62, 63}};
    std::vector<jpeg_scan_info> scans;
    for (int ah_al : {0x01, 0x10}) {
        const int ah = ah_al >> 4, al = ah_al & 0xF;
        scans.push_back({1, {0}, 0, 0, ah, al});
        for (const auto& b : bands) scans.push_back({1, {0}, b[0], b[1], ah, al});
    }
    ASSERT_EQ(scans.size(), 48u);
    const std::string sequential = Encode(photo, w, h, 85, nullptr, 0);
    const std::string progressive = Encode(photo, w, h, 85, scans.data(), static_cast<int>(scans.size()));
    ASSERT_FALSE(sequential.empty());
    ASSERT_FALSE(progressive.empty());

    const Decoded a = DecodeMemory(sequential);
    ASSERT_EQ(a.result, 0);
    const Decoded b = DecodeMemory(progressive);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(b.width(), w);
    ASSERT_EQ(b.height(), h);
    // The same coefficients in another order: the same pixels.
    EXPECT_TRUE(b.pixels == a.pixels);
    // And they are the photo's, as near as quality 85 keeps them.
    long long error = 0;
    for (long y = 0; y < h; y += 7)
        for (long x = 0; x < w; x += 5) error += std::abs(b.At(x, y).g - photo[static_cast<size_t>(y) * w + x]);
    const long long samples = ((h + 6) / 7) * ((w + 4) / 5);
    EXPECT_LT(error, 8 * samples) << "mean error " << double(error) / samples;
}
