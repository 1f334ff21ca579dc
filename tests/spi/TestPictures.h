// Pictures, picture files and plug-in folders for the tests of the plug-in
// host and of the picture display.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TempDir.h"

#ifndef NORVADEL_TEST_PLUGINS
#error "NORVADEL_TEST_PLUGINS must name the folder of the built test plug-ins"
#endif

// Rows of pixels, top first; each pixel 0x00RRGGBB.
struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Every pixel different from its neighbours, so that a misplaced row or column shows.
inline TestPicture Pattern(int width, int height) {
    TestPicture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.pixels.push_back(Rgb((x * 37) & 255, (y * 59) & 255, (x * 13 + y * 7) & 255));
    return p;
}

inline TestPicture Filled(int width, int height, uint32_t colour) {
    return TestPicture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, colour)};
}

inline std::string Bytes32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// The test plug-ins' own format; bits is the kind of DIB that they hand back (24, 32, 8, 16).
inline std::string NvtFile(const TestPicture& p, int bits = 24) {
    std::string s = "NVT1" + Bytes32(static_cast<uint32_t>(p.width)) + Bytes32(static_cast<uint32_t>(p.height)) +
                    Bytes32(static_cast<uint32_t>(bits));
    s.append(reinterpret_cast<const char*>(p.pixels.data()), p.pixels.size() * 4);
    return s;
}

// A 24-bit Windows bitmap file, rows from the bottom.
inline std::string BmpFile(const TestPicture& p) {
    const uint32_t stride = (static_cast<uint32_t>(p.width) * 3 + 3) & ~3u;
    const uint32_t size = 54 + stride * static_cast<uint32_t>(p.height);
    std::string s = "BM" + Bytes32(size) + Bytes32(0) + Bytes32(54);
    s += Bytes32(40) + Bytes32(static_cast<uint32_t>(p.width)) + Bytes32(static_cast<uint32_t>(p.height));
    s += std::string("\x01\x00\x18\x00", 4) + Bytes32(0) + Bytes32(stride * static_cast<uint32_t>(p.height));
    s += Bytes32(2835) + Bytes32(2835) + Bytes32(0) + Bytes32(0);
    for (int y = p.height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < p.width; ++x) {
            const uint32_t c = p.At(x, y);
            row += static_cast<char>(c & 255);
            row += static_cast<char>((c >> 8) & 255);
            row += static_cast<char>((c >> 16) & 255);
        }
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

// The built test plug-in of one kind (content, nothing, archive, noinfo,
// nosupport, fails, height0, defective, recorder, dependent), or another built file.
inline std::string BuiltTestFile(const std::string& name) { return FromUnixPath(NORVADEL_TEST_PLUGINS) + "\\" + name; }

// A fresh folder of plug-ins: copies of the built ones under names of the test's choice.
class PluginFolder {
public:
    // Copies the plug-in of this kind in as name (kind + ".spi" when empty).
    std::string Add(const std::string& kind, std::string name = {}) {
        if (name.empty()) name = kind + ".spi";
        const std::string to = dir_ / name;
        if (!CopyFileA(BuiltTestFile(kind + ".spi").c_str(), to.c_str(), FALSE))
            ADD_FAILURE() << "cannot copy " << kind;
        return to;
    }
    void Copy(const std::string& builtName) {
        if (!CopyFileA(BuiltTestFile(builtName).c_str(), (dir_ / builtName).c_str(), FALSE))
            ADD_FAILURE() << "cannot copy " << builtName;
    }
    const std::string& Path() const { return dir_.Path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
};

// The file name of a loaded library, in lower case.
inline std::string ModuleName(HMODULE m) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(m, path, MAX_PATH);
    std::string name = path;
    name = name.substr(name.find_last_of('\\') + 1);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

// An export of a loaded test plug-in (its recording, its last blocks).
template <class F>
F Export(HMODULE m, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}
