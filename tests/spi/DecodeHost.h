// A plug-in host with test plug-ins and a test file for it, and what the
// decoding tests read back: the bitmap's pixels, the blocks a plug-in handed over.
#pragma once
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "forms/Bitmap.h"
#include "spi.h"

// A host with the plug-ins of these kinds, and a test file of these bytes chosen for it.
struct Host {
    PluginFolder folder;
    TempDir dir;
    TSpiload spi;
    std::string file;
    explicit Host(std::initializer_list<const char*> kinds) {
        for (const char* k : kinds) folder.Add(k);
        spi.LoadPlugins(folder.Path().c_str());
        file = dir / "picture.nvt";
    }
    char Choose(const std::string& bytes) {
        WriteFile(file, bytes);
        return spi.SetFile(file.c_str());
    }
};

// The pixels of a bitmap, the unused byte masked off.
inline std::vector<uint32_t> PixelsOf(const forms::TBitmap& b) {
    std::vector<uint32_t> out;
    const uint32_t* p = b.Pixels();
    for (int i = 0; p && i < b.Width() * b.Height(); ++i) out.push_back(p[i] & 0xffffff);
    return out;
}

inline bool Freed(HGLOBAL h) { return GlobalFlags(h) == GMEM_INVALID_HANDLE; }

// The handle after "key=" in a line of a recording plug-in.
inline HGLOBAL HandleAfter(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=");
    if (at == std::string::npos) return nullptr;
    void* p = nullptr;
    std::istringstream(line.substr(at + key.size() + 1)) >> p;
    return static_cast<HGLOBAL>(p);
}
