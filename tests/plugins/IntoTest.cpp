// GetPictureInto: the whole picture written into the host's own 32-bit rows,
// pixel for pixel what GetPicture hands out; pictures it does not write
// there are left to GetPicture.
#include "IccFixtures.h"
#include "JpegEncoder.h"
#include "Plugin.h"
#include "Synthetic.h"

namespace {

constexpr uint8_t kUntouched = 0xab;

// The host's rows after a GetPictureInto of a memory block (flag 1) or a
// file at an offset (flag 0), stride bytes apart and filled with kUntouched
// before.
struct Written {
    int result = -100;
    long width = 0, height = 0, stride = 0;
    std::vector<uint8_t> rows;
    Rgba At(long x, long y) const {
        const uint8_t* p = rows.data() + y * stride + x * 4;
        return {p[2], p[1], p[0], 255};
    }
};

Written Into(const std::string& bytes_or_path, unsigned flag, long offset, long width, long height, long padding = 0,
             ProgressCallback cb = nullptr, long data = 0) {
    Written w;
    w.width = width;
    w.height = height;
    w.stride = width * 4 + padding;
    w.rows.assign(static_cast<size_t>(w.stride) * static_cast<size_t>(height), kUntouched);
    const long len = flag == 1 ? static_cast<long>(bytes_or_path.size()) : offset;
    w.result = Plugin::Get().GetPictureInto(const_cast<char*>(bytes_or_path.data()), len, flag, w.rows.data(), width,
                                            height, w.stride, cb, data);
    return w;
}

std::string NoisyPhoto(long w, long h, unsigned seed) {
    const std::vector<uint8_t> rgb = synthetic::Photo(w, h, seed);
    return jpegencoder::Encode(rgb.data(), w, h, 3, 90);
}

void ExpectSamePixels(const Written& into, const Decoded& whole, const std::string& what) {
    ASSERT_EQ(into.result, 0) << what;
    ASSERT_EQ(whole.result, 0) << what;
    ASSERT_EQ(whole.width(), into.width) << what;
    ASSERT_EQ(whole.height(), into.height) << what;
    for (long y = 0; y < into.height; ++y)
        for (long x = 0; x < into.width; ++x)
            ASSERT_EQ(into.At(x, y), whole.At(x, y)) << what << " at (" << x << "," << y << ")";
}

}  // namespace

TEST(IntoTest, AJpegComesPixelForPixelAsGetPictureGivesIt) {
    ASSERT_TRUE(Plugin::Get().GetPictureInto);
    const std::string photo = NoisyPhoto(203, 117, 3);  // odd sides: partial blocks at both edges
    struct Case {
        std::string what, bytes;
    };
    std::vector<Case> cases = {
        {"a photo", photo},
        {"a progressive one", Data("quad-progressive.jpg")},
        {"a grey one", Data("gray.jpg")},
        {"one with a Display P3 profile", iccfixtures::WithIcc(photo, iccfixtures::DisplayP3(), 60000)},
    };
    for (int o = 2; o <= 8; ++o)
        cases.push_back({"orientation " + std::to_string(o), WithOrientation(photo, o, o % 2 == 0)});
    for (const Case& c : cases) {
        PictureInfo pi{};
        ASSERT_EQ(InfoOfMemory(c.bytes, &pi), 0) << c.what;
        ExpectSamePixels(Into(c.bytes, 1, 0, pi.width, pi.height), DecodeMemory(c.bytes), c.what);
    }
    // From a file, at an offset, into rows with room to spare after each.
    TempDir dir;
    const std::string path = dir / "photo.dat";
    WriteFile(path, "leading bytes" + photo);
    const Written padded = Into(path, 0, 13, 203, 117, 12);
    ExpectSamePixels(padded, DecodeFile(path, 13), "a file at an offset");
    for (long y = 0; y < padded.height; ++y)
        for (long x = padded.width * 4; x < padded.stride; ++x)
            ASSERT_EQ(padded.rows[static_cast<size_t>(y * padded.stride + x)], kUntouched) << "row " << y;
}

TEST(IntoTest, WhatItDoesNotWriteThereIsLeftToGetPictureAndFailuresAreGetPicturesOwn) {
    ASSERT_TRUE(Plugin::Get().GetPictureInto);
    const std::string quad = Data("quad.jpg");
    PictureInfo pi{};
    ASSERT_EQ(InfoOfMemory(quad, &pi), 0);
    struct Case {
        std::string what, bytes;
        long width, height, stride;
        int result;
    };
    const Case cases[] = {
        // -1: the host asks GetPicture, which shows each of these.
        {"a PNG", Data("quad.png"), 0, 0, 0, -1},
        {"a CMYK JPEG", Data("cmyk.jpg"), 0, 0, 0, -1},
        {"rows of another width", quad, pi.width + 1, pi.height, 0, -1},
        {"rows of another height", quad, pi.width, pi.height - 1, 0, -1},
        // GetPicture's own answers to broken data, and to no room.
        {"a JPEG cut inside its scan", Data("noise.jpg").substr(0, 3000), 0, 0, 0, 3},
        {"rows narrower than the picture", quad, pi.width, pi.height, pi.width * 4 - 1, 8},
        {"no rows", quad, 0, pi.height, 0, 8},
    };
    for (const Case& c : cases) {
        PictureInfo own{};
        long w = c.width, h = c.height;
        if (w == 0 && h == 0) {
            ASSERT_EQ(InfoOfMemory(c.bytes, &own), 0) << c.what;
            w = own.width, h = own.height;
        }
        std::vector<uint8_t> rows(static_cast<size_t>(std::max(1L, w)) * std::max(1L, h) * 4 + 64);
        const long stride = c.stride ? c.stride : w * 4;
        EXPECT_EQ(Plugin::Get().GetPictureInto(const_cast<char*>(c.bytes.data()), static_cast<long>(c.bytes.size()), 1,
                                               rows.data(), w, h, stride, nullptr, 0),
                  c.result)
            << c.what;
        if (c.result == -1) EXPECT_EQ(DecodeMemory(c.bytes).result, 0) << c.what;
    }
    EXPECT_EQ(Plugin::Get().GetPictureInto(const_cast<char*>(quad.data()), static_cast<long>(quad.size()), 1, nullptr,
                                           pi.width, pi.height, pi.width * 4, nullptr, 0),
              8);
    EXPECT_EQ(Into("Z:\\no\\such\\file.jpg", 0, 0, 8, 8).result, -1) << "GetPicture then says it cannot read it";
}

TEST(IntoTest, TheHostHearsOfProgressAndMayStop) {
    ASSERT_TRUE(Plugin::Get().GetPictureInto);
    const std::string photo = NoisyPhoto(640, 480, 5);
    Calls calls;
    EXPECT_EQ(Into(photo, 1, 0, 640, 480, 0, Record, reinterpret_cast<long>(&calls)).result, 0);
    ASSERT_GE(calls.seen.size(), 2u);
    EXPECT_EQ(calls.seen.back().first, calls.seen.back().second) << "the last report is of the whole";
    Calls stopping;
    stopping.abort_at = 1;
    EXPECT_EQ(Into(photo, 1, 0, 640, 480, 0, Record, reinterpret_cast<long>(&stopping)).result, 1);
    EXPECT_EQ(stopping.seen.size(), 2u) << "nothing more after the host said stop";
}

// Damaged JPEGs, upright and turned, written into rows of the size their
// header gives: an answer GetPicture could give, or -1, and never a byte
// written past the rows.
TEST(IntoTest, DamagedJpegsWriteNothingPastTheRows) {
    ASSERT_TRUE(Plugin::Get().GetPictureInto);
    std::mt19937 random(11);
    const std::string photo = NoisyPhoto(97, 61, 9);
    int written = 0;  // variants that GetPictureInto took
    for (const std::string& full : {photo, WithOrientation(photo, 6, true), Data("quad-progressive.jpg")}) {
        for (int variant = 0; variant < 150; ++variant) {
            std::string bytes = full;
            for (int i = 0; i <= variant % 4; ++i)
                bytes[random() % (variant % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 700))] =
                    static_cast<char>(random() & 0xff);
            PictureInfo pi{};
            if (InfoOfMemory(bytes, &pi) != 0 || pi.width <= 0 || pi.height <= 0 ||
                static_cast<long long>(pi.width) * pi.height > (1 << 22))
                continue;
            // The rows at the very end of committed memory: a write past them crashes.
            const Guarded rows(std::string(static_cast<size_t>(pi.width) * static_cast<size_t>(pi.height) * 4, '\0'));
            const int r = Plugin::Get().GetPictureInto(const_cast<char*>(bytes.data()), static_cast<long>(bytes.size()),
                                                       1, rows.data(), pi.width, pi.height, pi.width * 4, nullptr, 0);
            EXPECT_TRUE(r == 0 || r == -1 || IsErrorCode(r)) << r << " for variant " << variant;
            written += r != -1;
        }
    }
    EXPECT_GT(written, 200) << "most damaged headers still read, so that the rows are written";
}
