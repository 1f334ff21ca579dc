// GetPictureScaled: the picture reduced to about the size a host shows it at,
// never smaller than that, the way up and the colours GetPicture gives.
#include <cmath>
#include <cstdio>

#include "FlatJpeg.h"
#include "JpegEncoder.h"
#include "Plugin.h"
#include "Synthetic.h"
#include "forms/Resample.h"

namespace {

// A picture fitted into a panel, as the host fits it: proportions kept, the
// binding side at the panel's, the other rounded down; a picture that fits
// shows at its own size.
struct Size {
    long width, height;
};
Size Fitted(long w, long h, long pw, long ph) {
    if (w <= pw && h <= ph) return {w, h};
    const long long fh = static_cast<long long>(pw) * h / w;
    if (fh > ph) return {static_cast<long>(static_cast<long long>(ph) * w / h), ph};
    return {pw, static_cast<long>(fh)};
}

std::string PhotoJpeg(long w, long h, unsigned seed = 1, int quality = 90) {
    const std::vector<uint8_t> rgb = synthetic::Photo(w, h, seed);
    return jpegencoder::Encode(rgb.data(), w, h, 3, quality);
}

// The decoded picture as 32-bit pixels, top row first, for the host's own
// reduction.
std::vector<uint32_t> Pixels32(const Decoded& d) {
    std::vector<uint32_t> out(static_cast<size_t>(d.width()) * d.height());
    for (long y = 0; y < d.height(); ++y)
        for (long x = 0; x < d.width(); ++x) {
            const Rgba c = d.At(x, y);
            out[static_cast<size_t>(y) * d.width() + x] =
                uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24;
        }
    return out;
}

// What the panel shows of a decoded picture: the host's area reduction to
// the fitted size.
std::vector<uint32_t> Shown(const Decoded& d, Size fit) {
    const std::vector<uint32_t> from = Pixels32(d);
    std::vector<uint32_t> to(static_cast<size_t>(fit.width) * fit.height);
    forms::ResampleArea(from.data(), d.width(), d.height(), to.data(), fit.width, fit.height);
    return to;
}

}  // namespace

TEST(ScaledTest, JpegComesAtTheLeastScaleThatCoversThriceTheFittedSize) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    struct Case {
        long w, h;
        int orientation;
        long ask_w, ask_h;
        long want_w, want_h;  // as shown
    };
    const Case cases[] = {
        {1600, 1200, 1, 100, 75, 400, 300},       // 1/4: at least three times the fitted size
        {1600, 1200, 1, 100, 10, 400, 300},       // the height binds; never 1/8
        {1600, 1200, 1, 133, 100, 400, 300},      // 133 x 99
        {1600, 1200, 1, 134, 101, 800, 600},      // 134 x 100 needs 1/2
        {1600, 1200, 1, 150, 1000, 800, 600},     // a panel taller than the fit
        {1600, 1200, 1, 266, 200, 800, 600},      // 266 x 199
        {1600, 1200, 1, 267, 201, 1600, 1200},    // 267 x 200 needs all of it
        {1600, 1200, 1, 1600, 1200, 1600, 1200},  // fits: whole
        {1600, 1200, 1, 5000, 5000, 1600, 1200}, {1601, 1201, 1, 100, 75, 401, 301},  // libjpeg rounds a scaled side up
        {1601, 1201, 1, 133, 100, 401, 301},     {1601, 1201, 1, 134, 101, 801, 601},
        {1600, 1200, 3, 100, 75, 400, 300},  // turned half round
        {1600, 1200, 6, 75, 100, 300, 400},  // turned a quarter: the shown size is the turned one
        {1600, 1200, 6, 101, 134, 600, 800},     {1600, 1200, 8, 150, 200, 600, 800},
        {1600, 1200, 5, 1200, 1600, 1200, 1600},
    };
    const std::string photos[] = {PhotoJpeg(1600, 1200), PhotoJpeg(1601, 1201)};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " orientation " + std::to_string(c.orientation) +
                     " in " + std::to_string(c.ask_w) + "x" + std::to_string(c.ask_h));
        const std::string jpeg = WithOrientation(photos[c.w == 1600 ? 0 : 1], c.orientation, true);
        const std::string path = dir / "photo.jpg";
        WriteFile(path, jpeg);
        const Decoded from_memory = DecodeScaled(jpeg, 1, c.ask_w, c.ask_h);
        const Decoded from_file = DecodeScaled(path, 0, c.ask_w, c.ask_h);
        ASSERT_EQ(from_memory.result, 0);
        ASSERT_EQ(from_file.result, 0);
        EXPECT_EQ(from_memory.width(), c.want_w);
        EXPECT_EQ(from_memory.height(), c.want_h);
        EXPECT_EQ(from_memory.bits(), 24);
        EXPECT_EQ(from_file.pixels, from_memory.pixels);
    }
}

// The quadrants of each picture come where GetPicture puts them, whichever
// way the decoder reduces: a JPEG's turned quadrants, the area reduction of
// the formats whose decoders cannot scale, WebP's own scaling.
TEST(ScaledTest, EveryFormatKeepsItsPictureAndItsWayUp) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    struct Case {
        const char* file;
        int orientation;  // 0: as stored
        long ask_w, ask_h, want_w, want_h;
    };
    const Case cases[] = {
        {"quad.jpg", 0, 8, 4, 32, 16},           {"quad.jpg", 6, 4, 8, 16, 32},
        {"quad.jpg", 7, 4, 8, 16, 32},           {"quad.jpg", 3, 8, 4, 32, 16},
        {"cmyk.jpg", 8, 4, 8, 16, 32},           {"quad-progressive.jpg", 2, 5, 3, 16, 8},
        {"quad.png", 0, 16, 8, 16, 8},           {"quad.png", 0, 16, 16, 16, 8},
        {"quad.png", 0, 100, 10, 20, 10},        {"quad.png", 0, 63, 32, 63, 31},
        {"quad.png", 0, 64, 32, 64, 32},         {"quad-alpha.png", 0, 16, 8, 16, 8},
        {"quad-palette.png", 0, 32, 32, 32, 16}, {"gray16.png", 0, 16, 8, 16, 8},
        {"quad.gif", 0, 16, 8, 16, 8},           {"animated.gif", 0, 20, 20, 20, 10},
        {"quad.webp", 0, 16, 8, 16, 8},          {"quad-lossy.webp", 0, 20, 10, 20, 10},
        {"quad-alpha.webp", 0, 16, 8, 16, 8},    {"animated.webp", 0, 16, 8, 16, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.orientation) + " in " + std::to_string(c.ask_w) +
                     "x" + std::to_string(c.ask_h));
        std::string bytes = Data(c.file);
        if (c.orientation) bytes = WithOrientation(bytes, c.orientation, false);
        const Decoded full = DecodeMemory(bytes);
        const Decoded scaled = DecodeScaled(bytes, 1, c.ask_w, c.ask_h);
        ASSERT_EQ(full.result, 0);
        ASSERT_EQ(scaled.result, 0);
        EXPECT_EQ(scaled.width(), c.want_w);
        EXPECT_EQ(scaled.height(), c.want_h);
        EXPECT_EQ(scaled.bits(), full.bits());
        // Each quadrant's middle as GetPicture has it.
        for (int q = 0; q < 4; ++q) {
            const long fx = full.width() * (1 + 2 * (q % 2)) / 4, fy = full.height() * (1 + 2 * (q / 2)) / 4;
            const long sx = scaled.width() * (1 + 2 * (q % 2)) / 4, sy = scaled.height() * (1 + 2 * (q / 2)) / 4;
            const Rgba a = full.At(fx, fy), b = scaled.At(sx, sy);
            EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) + std::abs(a.a - b.a), 24)
                << "quadrant " << q << ": " << b << " where the whole picture has " << a;
        }
    }
}

// However the panel is shaped, the picture comes at least as large as it is
// shown in it, and never larger than its own size.
TEST(ScaledTest, NeverSmallerThanShownNorLargerThanItself) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const std::string pictures[] = {PhotoJpeg(801, 601), WithOrientation(PhotoJpeg(333, 1001), 6, true),
                                    Data("quad.png"), Data("quad.webp")};
    for (const std::string& bytes : pictures) {
        PictureInfo pi{};
        ASSERT_EQ(InfoOfMemory(bytes, &pi), 0);
        for (long pw = 1; pw <= pi.width + 2; pw += 1 + pi.width / 23) {
            for (long ph : {1L, pi.height / 3, pi.height / 2 + 1, pi.height - 1, pi.height, 4 * pi.height}) {
                if (ph < 1) continue;
                SCOPED_TRACE(std::to_string(pi.width) + "x" + std::to_string(pi.height) + " in " + std::to_string(pw) +
                             "x" + std::to_string(ph));
                const Size fit = Fitted(pi.width, pi.height, pw, ph);
                const Decoded d = DecodeScaled(bytes, 1, pw, ph);
                ASSERT_EQ(d.result, 0);
                EXPECT_GE(d.width(), fit.width);
                EXPECT_GE(d.height(), fit.height);
                EXPECT_LE(d.width(), pi.width);
                EXPECT_LE(d.height(), pi.height);
            }
        }
    }
}

// A photo of 300 megapixels is more than a picture may hold whole, but
// reduced it is an ordinary picture.
TEST(ScaledTest, AJpegTooLargeToHoldWholeComesReduced) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const std::string jpeg = flatjpeg::Baseline(20000, 15000);
    PictureInfo pi{};
    ASSERT_EQ(InfoOfMemory(jpeg, &pi), 0);
    EXPECT_EQ(pi.width, 20000);
    EXPECT_EQ(pi.height, 15000);
    EXPECT_EQ(DecodeMemory(jpeg).result, 4);  // no memory for it whole
    const Decoded d = DecodeScaled(jpeg, 1, 404, 327);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.width(), 5000);
    EXPECT_EQ(d.height(), 3750);
    for (long y : {0L, 1874L, 3749L})
        for (long x : {0L, 2499L, 4999L}) EXPECT_EQ(d.At(x, y), (Rgba{128, 128, 128, 255}));
}

TEST(ScaledTest, TheHostMayStopAReducedDecode) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    for (const char* file : {"noise.jpg", "quad.png", "quad.webp"}) {
        SCOPED_TRACE(file);
        const std::string bytes = Data(file);
        Calls all, stopped;
        stopped.abort_at = 0;
        const Decoded whole = DecodeScaled(bytes, 1, 16, 16, Record, reinterpret_cast<long>(&all));
        ASSERT_EQ(whole.result, 0);
        ASSERT_FALSE(all.seen.empty());
        EXPECT_EQ(all.seen.back().first, all.seen.back().second) << "the last report is of the whole";
        EXPECT_EQ(DecodeScaled(bytes, 1, 16, 16, Record, reinterpret_cast<long>(&stopped)).result, 1);
    }
}

TEST(ScaledTest, ASizeOfNothingIsRefused) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const std::string jpeg = Data("quad.jpg");
    for (Size ask : {Size{0, 10}, Size{10, 0}, Size{-1, -1}})
        EXPECT_TRUE(IsErrorCode(DecodeScaled(jpeg, 1, ask.width, ask.height).result));
    EXPECT_EQ(DecodeScaled(std::string("not a picture"), 1, 10, 10).result, 2);
}

// The panel's view of a reduced decode against today's (the whole picture
// reduced by the host): a photo and a line drawing, each in a panel of the
// window's design size and in a larger and a smaller one.
TEST(ScaledTest, TheFittedViewLooksAsTheWholePictureReduced) {
    ASSERT_TRUE(Plugin::Get().GetPictureScaled);
    const long w = 3000, h = 2000;
    const std::vector<uint8_t> drawing = synthetic::LineDrawing(w, h);
    struct Case {
        const char* name;
        std::string jpeg;
    } const cases[] = {
        {"photo", PhotoJpeg(w, h, 7)},
        {"line drawing", jpegencoder::Encode(drawing.data(), w, h, 3, 90)},
    };
    for (const Case& c : cases) {
        for (Size panel : {Size{404, 327}, Size{500, 400}, Size{250, 200}, Size{125, 100}}) {
            SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(panel.width) + "x" +
                         std::to_string(panel.height));
            const Decoded full = DecodeMemory(c.jpeg);
            const Decoded scaled = DecodeScaled(c.jpeg, 1, panel.width, panel.height);
            ASSERT_EQ(full.result, 0);
            ASSERT_EQ(scaled.result, 0);
            ASSERT_LT(scaled.width(), full.width());
            const Size fit = Fitted(w, h, panel.width, panel.height);
            const std::vector<uint32_t> today = Shown(full, fit), now = Shown(scaled, fit);
            double absolute = 0, squared = 0;
            for (size_t i = 0; i < today.size(); ++i)
                for (int k = 0; k < 24; k += 8) {
                    const int d = static_cast<int>((today[i] >> k) & 0xff) - static_cast<int>((now[i] >> k) & 0xff);
                    absolute += std::abs(d);
                    squared += d * d;
                }
            const double n = 3.0 * today.size(), mad = absolute / n;
            const double psnr = squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / squared);
            std::printf("%s, %ldx%ld decoded at %ldx%ld, shown at %ldx%ld: MAD %.3f, PSNR %.2f dB\n", c.name, w, h,
                        scaled.width(), scaled.height(), fit.width, fit.height, mad, psnr);
            EXPECT_LE(mad, 2.0);
            EXPECT_GE(psnr, 38.0);
        }
    }
}
