// Orientation tag of an EXIF block, read with every offset checked: the block
// comes from the file and may say anything.
#include <cstring>

#include "Codec.h"

namespace ifnorva {
namespace {

// TIFF: a byte-order mark ("II" little-endian, "MM" big-endian), the number
// 42, and the offset of the first directory; a directory is a count of
// 12-byte entries (tag, type, value count, the value itself when it fits in
// four bytes).
constexpr size_t kTiffHeaderBytes = 8;
constexpr unsigned kTiffMagic = 42;
constexpr size_t kMagicAt = 2, kFirstDirectoryAt = 4;
constexpr size_t kCountBytes = 2, kEntryBytes = 12;
constexpr size_t kTypeAt = 2, kValueCountAt = 4, kValueAt = 8;
constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kShortType = 3;

}  // namespace

int ExifOrientation(const uint8_t* p, size_t n) {
    if (n < kExifSignatureBytes + kTiffHeaderBytes || std::memcmp(p, kExifSignature, kExifSignatureBytes) != 0)
        return kUpright;
    const uint8_t* t = p + kExifSignatureBytes;  // TIFF header; offsets count from here
    const size_t size = n - kExifSignatureBytes;
    bool little;
    if (t[0] == 'I' && t[1] == 'I')
        little = true;
    else if (t[0] == 'M' && t[1] == 'M')
        little = false;
    else
        return kUpright;
    auto u16 = [&](size_t at) -> unsigned { return little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
    auto u32 = [&](size_t at) -> uint32_t {
        return little
                   ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24
                   : uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | uint32_t(t[at + 3]);
    };
    if (u16(kMagicAt) != kTiffMagic) return kUpright;
    const uint32_t ifd = u32(kFirstDirectoryAt);
    if (ifd > size || size - ifd < kCountBytes) return kUpright;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        const size_t e = ifd + kCountBytes + size_t(i) * kEntryBytes;
        if (e + kEntryBytes > size) return kUpright;
        if (u16(e) != kOrientationTag) continue;
        // SHORT, one value, held in the entry itself.
        if (u16(e + kTypeAt) != kShortType || u32(e + kValueCountAt) < 1) return kUpright;
        const unsigned v = u16(e + kValueAt);
        return v >= kUpright && v <= kTurnedLeft ? static_cast<int>(v) : kUpright;
    }
    return kUpright;
}

}  // namespace ifnorva
