// What a native decoder made of a test picture, written by the fixture
// generators (tiff/make.sh, colour/make.sh): a line "WIDTH HEIGHT", then 8-bit
// RGBA rows from the top.
#pragma once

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

// The file at a Windows path.
inline Native ReadNativeFile(const std::string& path) {
    const std::string s = ReadFile(path);
    Native n;
    const size_t eol = s.find('\n');
    std::istringstream(s.substr(0, eol)) >> n.width >> n.height;
    n.rgba = s.substr(eol + 1);
    return n;
}
