// What a native decoder made of a test picture, written beside it by the
// fixture generators (each format's make.sh, colour/make.sh): a line "WIDTH
// HEIGHT", then 8-bit RGBA rows from the top.
#pragma once

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "Plugin.h"

struct Native {
    long width = 0, height = 0;
    std::string rgba;
    Rgba At(long x, long y) const {
        const auto* p = reinterpret_cast<const uint8_t*>(rgba.data()) + (y * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

inline Native ReadNativeFile(const std::string& path) {
    const std::string s = ReadFile(path);
    Native n;
    const size_t eol = s.find('\n');
    std::istringstream(s.substr(0, eol)) >> n.width >> n.height;
    n.rgba = s.substr(eol + 1);
    return n;
}

// Every pixel within tol of the native decoder's; a fully transparent one is
// white. Colour that went through premultiplied samples is exact only to
// about alpha_slack / alpha more.
inline ::testing::AssertionResult SamePixelsAs(const Decoded& d, const Native& n, int tol, int alpha_slack) {
    if (d.width() != n.width || d.height() != n.height || n.rgba.size() != size_t(n.width * n.height * 4))
        return ::testing::AssertionFailure()
               << d.width() << "x" << d.height() << ", expected " << n.width << "x" << n.height;
    for (long y = 0; y < n.height; ++y)
        for (long x = 0; x < n.width; ++x) {
            const Rgba c = d.At(x, y), e = n.At(x, y);
            const int t = e.a == 0 ? 0 : tol + alpha_slack / e.a;
            const Rgba want = e.a == 0 ? Rgba{255, 255, 255, 0} : e;
            if (std::abs(c.r - want.r) > t || std::abs(c.g - want.g) > t || std::abs(c.b - want.b) > t ||
                std::abs(c.a - want.a) > tol)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is " << c << ", expected " << want << " within " << t;
        }
    return ::testing::AssertionSuccess();
}

// What GetPictureInfo reports, of the file and of its bytes, is what came of
// the file; IsSupported, given the head of the file (2 KB, as the interface
// passes it), says yes.
inline void ExpectInfoOfPicture(const std::string& path, const Decoded& d, int bits) {
    PictureInfo from_file{}, from_memory{};
    ASSERT_EQ(InfoOfFile(path, 0, &from_file), 0);
    ASSERT_EQ(InfoOfMemory(ReadFile(path), &from_memory), 0);
    for (const PictureInfo& pi : {from_file, from_memory}) {
        EXPECT_EQ(pi.width, d.width());
        EXPECT_EQ(pi.height, d.height());
        EXPECT_EQ(pi.colorDepth, bits);
    }
    std::string head = ReadFile(path);
    head.resize(2048);
    EXPECT_EQ(Plugin::Get().IsSupported(const_cast<char*>(path.c_str()),
                                        static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(head.data()))),
              1);
}

// GetPictureInfo of bytes written to path answers as GetPictureInfo of the
// same bytes in memory, however the plug-in reads the file.
inline void ExpectInfoOfFileAsOfMemory(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    PictureInfo a{}, b{};
    const int rf = InfoOfFile(path, 0, &a), rm = InfoOfMemory(bytes, &b);
    ASSERT_EQ(rf, rm);
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// A picture file shown as the native decoder shows it, with the bits given,
// from the file and from its bytes in memory alike; what GetPictureInfo and
// IsSupported say of it as ExpectInfoOfPicture checks.
inline void ExpectAsNative(const std::string& path, const Native& native, int bits, int tol, int alpha_slack) {
    const Decoded d = DecodeFile(path);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.bits(), bits);
    EXPECT_TRUE(SamePixelsAs(d, native, tol, alpha_slack));
    const Decoded m = DecodeMemory(ReadFile(path));
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ(m.pixels, d.pixels) << "from memory as from the file";
    ExpectInfoOfPicture(path, d, bits);
}
