// PNGs written by the tests themselves with the plug-in's zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Plugin.h"

namespace pngwriter {

inline std::string Deflated(const std::string& s) {
    uLongf n = compressBound(static_cast<uLong>(s.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(s.data()),
              static_cast<uLong>(s.size()), Z_BEST_SPEED);
    out.resize(n);
    return out;
}

inline std::string Chunk(const std::string& type, const std::string& data) {
    return Be32(static_cast<uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG of packed RGB or RGBA samples, with an iCCP chunk when icc is given,
// and the chunks in extra before its pixels.
inline std::string Png(const std::vector<uint8_t>& samples, long w, long h, bool alpha, const std::string& icc = "",
                       const std::string& extra = "") {
    const size_t row = static_cast<size_t>(w) * (alpha ? 4 : 3);
    std::string raw;
    for (long y = 0; y < h; ++y)
        raw += '\0' + std::string(reinterpret_cast<const char*>(samples.data()) + y * row, row);
    std::string png = "\x89PNG\r\n\x1a\n";
    png += Chunk("IHDR", Be32(w) + Be32(h) + std::string(1, 8) + char(alpha ? 6 : 2) + std::string(3, '\0'));
    if (!icc.empty()) png += Chunk("iCCP", std::string("photo\0\0", 7) + Deflated(icc));
    return png + extra + Chunk("IDAT", Deflated(raw)) + Chunk("IEND", "");
}

}  // namespace pngwriter
