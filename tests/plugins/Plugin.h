// The bundled plug-in as a host sees it: the library loaded from the shipping
// folder, its functions, and decoded pictures read back pixel by pixel.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "susie/Susie.h"

using PictureInfo = SusiePictureInfo;

using ProgressCallback = SusieProgress;

struct Plugin {
    HMODULE dll = nullptr;
    int(__stdcall* GetPluginInfo)(int, LPSTR, int) = nullptr;
    int(__stdcall* IsSupported)(LPSTR, DWORD) = nullptr;
    int(__stdcall* GetPictureInfo)(LPSTR, long, unsigned, PictureInfo*) = nullptr;
    int(__stdcall* GetPicture)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, ProgressCallback, long) = nullptr;
    int(__stdcall* GetPreview)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, ProgressCallback, long) = nullptr;
    // GetPicture's arguments, then the largest width and height shown.
    int(__stdcall* GetPictureScaled)(LPSTR, long, unsigned, HLOCAL*, HLOCAL*, ProgressCallback, long, long,
                                     long) = nullptr;
    // The input's arguments, the host's rows (pixels, width, height, stride), then progress.
    int(__stdcall* GetPictureInto)(LPSTR, long, unsigned, void*, long, long, long, ProgressCallback, long) = nullptr;

    // Loaded once for the whole program, as a host keeps its plug-ins.
    static const Plugin& Get() {
        static Plugin p = Load();
        return p;
    }

private:
    template <typename F>
    static void Resolve(HMODULE dll, const char* name, F* f) {
        *f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    }
    static Plugin Load() {
        Plugin p;
        p.dll = LoadLibraryA((BuildFolder() + "\\out\\ifnorva.spi").c_str());
        if (!p.dll) return p;
        Resolve(p.dll, "GetPluginInfo", &p.GetPluginInfo);
        Resolve(p.dll, "IsSupported", &p.IsSupported);
        Resolve(p.dll, "GetPictureInfo", &p.GetPictureInfo);
        Resolve(p.dll, "GetPicture", &p.GetPicture);
        Resolve(p.dll, "GetPreview", &p.GetPreview);
        Resolve(p.dll, "GetPictureScaled", &p.GetPictureScaled);
        Resolve(p.dll, "GetPictureInto", &p.GetPictureInto);
        return p;
    }
};

inline std::string DataPath(const std::string& name) { return FromUnixPath(PLUGIN_TEST_DATA) + "\\" + name; }
inline std::string Data(const std::string& name) { return ReadFile(DataPath(name)); }

struct Rgba {
    int r, g, b, a;
};
inline bool operator==(const Rgba& x, const Rgba& y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
inline std::ostream& operator<<(std::ostream& o, const Rgba& c) {
    return o << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// What GetPicture handed back, copied out of its blocks (which are freed).
struct Decoded {
    int result = -100;
    BITMAPINFOHEADER header{};
    std::vector<uint8_t> pixels;
    long width() const { return header.biWidth; }
    long height() const { return header.biHeight; }
    int bits() const { return header.biBitCount; }
    long stride() const { return (width() * (bits() / 8) + 3) & ~3L; }
    // Pixel (x, y) counted from the top; opaque when the picture has no alpha.
    Rgba At(long x, long y) const {
        const uint8_t* p = pixels.data() + (height() - 1 - y) * stride() + x * (bits() / 8);
        return {p[2], p[1], p[0], bits() == 32 ? p[3] : 255};
    }
};

// Checks that the blocks are what a host may rely on (a bottom-up 24- or
// 32-bit DIB whose pixels fit their block, both unlocked) and copies them out.
inline void TakeBlocks(HLOCAL info, HLOCAL bits, Decoded* d, bool global_free) {
    ASSERT_TRUE(info && bits);
    EXPECT_EQ(LocalFlags(info) & LMEM_LOCKCOUNT, 0u);
    EXPECT_EQ(LocalFlags(bits) & LMEM_LOCKCOUNT, 0u);
    ASSERT_GE(LocalSize(info), sizeof(BITMAPINFOHEADER));
    const auto* h = static_cast<const BITMAPINFOHEADER*>(LocalLock(info));
    d->header = *h;
    LocalUnlock(info);
    EXPECT_EQ(d->header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(d->header.biPlanes, 1);
    EXPECT_EQ(d->header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_TRUE(d->bits() == 24 || d->bits() == 32) << d->bits();
    EXPECT_GT(d->width(), 0);
    EXPECT_GT(d->height(), 0);  // bottom-up
    const size_t size = static_cast<size_t>(d->stride()) * static_cast<size_t>(d->height());
    ASSERT_GE(LocalSize(bits), size);
    const auto* p = static_cast<const uint8_t*>(LocalLock(bits));
    d->pixels.assign(p, p + size);
    LocalUnlock(bits);
    if (global_free) {
        EXPECT_EQ(GlobalFree(info), nullptr);
        EXPECT_EQ(GlobalFree(bits), nullptr);
    } else {
        EXPECT_EQ(LocalFree(info), nullptr);
        EXPECT_EQ(LocalFree(bits), nullptr);
    }
}

// GetPicture of a memory block (flag 1) or of a file at an offset (flag 0).
inline Decoded DecodeMemory(const std::string& bytes, ProgressCallback cb = nullptr, long data = 0) {
    Decoded d;
    HLOCAL info = nullptr, bits = nullptr;
    d.result = Plugin::Get().GetPicture(const_cast<char*>(bytes.data()), static_cast<long>(bytes.size()), 1, &info,
                                        &bits, cb, data);
    if (d.result == 0)
        TakeBlocks(info, bits, &d, false);
    else
        EXPECT_TRUE(!info && !bits) << "a failed call hands out no blocks";
    return d;
}

inline Decoded DecodeFile(const std::string& path, long offset = 0, bool global_free = false) {
    Decoded d;
    HLOCAL info = nullptr, bits = nullptr;
    d.result = Plugin::Get().GetPicture(const_cast<char*>(path.c_str()), offset, 0, &info, &bits, nullptr, 0);
    if (d.result == 0)
        TakeBlocks(info, bits, &d, global_free);
    else
        EXPECT_TRUE(!info && !bits) << "a failed call hands out no blocks";
    return d;
}

// GetPictureScaled of a memory block (flag 1) or of a file (flag 0), for a
// picture shown at most width x height.
inline Decoded DecodeScaled(const std::string& bytes_or_path, unsigned flag, long width, long height,
                            ProgressCallback cb = nullptr, long data = 0) {
    Decoded d;
    HLOCAL info = nullptr, bits = nullptr;
    const long len = flag == 1 ? static_cast<long>(bytes_or_path.size()) : 0;
    d.result = Plugin::Get().GetPictureScaled(const_cast<char*>(bytes_or_path.data()), len, flag, &info, &bits, cb,
                                              data, width, height);
    if (d.result == 0)
        TakeBlocks(info, bits, &d, false);
    else
        EXPECT_TRUE(!info && !bits) << "a failed call hands out no blocks";
    return d;
}

inline int InfoOfMemory(const std::string& bytes, PictureInfo* pi) {
    return Plugin::Get().GetPictureInfo(const_cast<char*>(bytes.data()), static_cast<long>(bytes.size()), 1, pi);
}

inline int InfoOfFile(const std::string& path, long offset, PictureInfo* pi) {
    return Plugin::Get().GetPictureInfo(const_cast<char*>(path.c_str()), offset, 0, pi);
}

// Every pixel of each quadrant's interior (a margin left for lossy edges) is
// within tol of the quadrant's colour; quadrants in reading order.
inline ::testing::AssertionResult Quadrants(const Decoded& d, const Rgba (&q)[4], int tol) {
    const long w = d.width(), h = d.height();
    const long mx = w / 8, my = h / 8;
    for (int i = 0; i < 4; ++i) {
        const long x0 = (i % 2) * w / 2, y0 = (i / 2) * h / 2;
        for (long y = y0 + my; y < y0 + h / 2 - my; ++y)
            for (long x = x0 + mx; x < x0 + w / 2 - mx; ++x) {
                const Rgba c = d.At(x, y);
                if (std::abs(c.r - q[i].r) > tol || std::abs(c.g - q[i].g) > tol || std::abs(c.b - q[i].b) > tol ||
                    std::abs(c.a - q[i].a) > tol)
                    return ::testing::AssertionFailure()
                           << "quadrant " << i << " pixel (" << x << "," << y << ") is " << c << ", expected " << q[i];
            }
    }
    return ::testing::AssertionSuccess();
}

// The bytes at the very end of committed memory, an inaccessible page right
// after them: reading one byte too far crashes instead of passing unseen.
class Guarded {
public:
    explicit Guarded(const std::string& bytes) {
        const SIZE_T page = 4096;
        span_ = (bytes.size() + page - 1) / page * page + page;
        base_ = static_cast<char*>(VirtualAlloc(nullptr, span_, MEM_RESERVE, PAGE_NOACCESS));
        if (span_ > page) VirtualAlloc(base_, span_ - page, MEM_COMMIT, PAGE_READWRITE);
        data_ = base_ + (span_ - page) - bytes.size();
        std::copy(bytes.begin(), bytes.end(), data_);
        size_ = bytes.size();
    }
    ~Guarded() { VirtualFree(base_, 0, MEM_RELEASE); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    char* data() const { return data_; }
    long size() const { return static_cast<long>(size_); }

private:
    char* base_ = nullptr;
    char* data_ = nullptr;
    SIZE_T span_ = 0, size_ = 0;
};

// The progress calls a decode made; the host's answer stops it at abort_at.
struct Calls {
    std::vector<std::pair<int, int>> seen;
    long data = 0;
    int abort_at = -1;  // the call (counted from 0) that says stop
};

inline int __stdcall Record(int num, int denom, long data) {
    Calls* c = reinterpret_cast<Calls*>(data);
    c->seen.push_back({num, denom});
    return static_cast<int>(c->seen.size()) - 1 == c->abort_at ? 1 : 0;
}

// A picture too large to show: the record tells its size, and the picture is
// refused as no memory (4) before anything that size is asked for.
inline void ExpectReportedAndRefused(const std::string& bytes, long width, long height) {
    PictureInfo pi{};
    ASSERT_EQ(InfoOfMemory(bytes, &pi), 0);
    EXPECT_EQ(pi.width, width);
    EXPECT_EQ(pi.height, height);
    EXPECT_EQ(DecodeMemory(bytes).result, 4);
}

inline bool IsErrorCode(int r) { return r == 2 || r == 3 || r == 4 || r == 5 || r == 6 || r == 8; }

// Both calls on the bytes as memory, guarded at their end; returns
// GetPicture's result. A picture has the size reported; out takes it.
inline int Try(const std::string& bytes, Decoded* out = nullptr) {
    const Plugin& spi = Plugin::Get();
    Guarded g(bytes);
    PictureInfo pi{};
    const int ri = spi.GetPictureInfo(g.data(), g.size(), 1, &pi);
    EXPECT_TRUE(ri == 0 || IsErrorCode(ri)) << ri;
    HLOCAL info = nullptr, bits = nullptr;
    const int r = spi.GetPicture(g.data(), g.size(), 1, &info, &bits, nullptr, 0);
    if (r == 0) {
        Decoded d;
        TakeBlocks(info, bits, &d, false);
        // What was reported is what came.
        if (ri == 0) {
            EXPECT_EQ(d.width(), pi.width);
            EXPECT_EQ(d.height(), pi.height);
        }
        if (out) *out = d;
    } else {
        EXPECT_TRUE(IsErrorCode(r)) << r;
        EXPECT_TRUE(!info && !bits);
    }
    return r;
}

// Variants of full with one to four bytes changed, every other one within
// hot_bytes from hot (where the sizes and tables are), each tried as Try does.
inline void TryCorrupted(const std::string& full, std::mt19937& random, size_t hot, size_t hot_bytes) {
    const size_t in_hot = hot < full.size() ? std::min(hot_bytes, full.size() - hot) : 0;
    for (int variant = 0; variant < 150; ++variant) {
        std::string bytes = full;
        const int changes = 1 + variant % 4;
        for (int i = 0; i < changes; ++i) {
            const size_t at = variant % 2 || in_hot == 0 ? random() % bytes.size() : hot + random() % in_hot;
            bytes[at] = static_cast<char>(variant % 3 == 0 ? 0xff : random() & 0xff);
        }
        Try(bytes);
    }
}

inline std::string Be16(unsigned v) { return {char(v >> 8), char(v & 0xff)}; }
inline std::string Le16(unsigned v) { return {char(v & 0xff), char(v >> 8)}; }
inline std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xffff) + Le16(v >> 16); }

// PNG's chunk checksum.
inline uint32_t Crc32(const std::string& s) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A JPEG with an APP1 block whose IFD0 holds the orientation tag, in either
// byte order, put right after the start marker.
inline std::string WithOrientation(const std::string& jpeg, int orientation, bool little) {
    auto u16 = [&](unsigned v) { return little ? Le16(v) : Be16(v); };
    auto u32 = [&](unsigned v) { return little ? Le16(v & 0xffff) + Le16(v >> 16) : Be16(v >> 16) + Be16(v & 0xffff); };
    std::string tiff = little ? "II" : "MM";
    tiff += u16(42) + u32(8);
    tiff += u16(2);  // two entries: something else first, then the orientation
    tiff += u16(0x010f) + u16(2) + u32(4) + std::string("Cam\0", 4);
    tiff += u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0);
    tiff += u32(0);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    return jpeg.substr(0, 2) + "\xFF\xE1" + Be16(static_cast<unsigned>(payload.size() + 2)) + payload + jpeg.substr(2);
}

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kClear{255, 255, 255, 0};
