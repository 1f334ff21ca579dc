#include "spi.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../lib/forms/Bitmap.h"
#include "../lib/rtl/Parallel.h"
#include "../lib/rtl/AnsiText.h"

TSpi_plugin::~TSpi_plugin() {
    if (Module) FreeLibrary(Module);
}

TSpiload::TSpiload() : Ready(1) {
    PluginDir = static_cast<char*>(std::calloc(1, 1));
    FileName = static_cast<char*>(std::calloc(1, 1));
}

TSpiload::~TSpiload() {
    std::free(PluginDir);
    std::free(FileName);
    FreeBitmap();
    for (TSpi_plugin* p = Plugins; p;) {
        TSpi_plugin* next = p->Next;
        delete p;
        p = next;
    }
}

namespace {

char* CopyOf(const char* text, size_t room) {
    char* buffer = static_cast<char*>(std::malloc(room));
    if (!buffer) throw std::bad_alloc();
    std::strcpy(buffer, text);
    return buffer;
}

// Loads a plug-in by its full path. Libraries that it needs are looked for beside
// it and in the system's folders, never in the current directory.
HMODULE LoadPluginLibrary(const std::string& path) {
    // No system box for a damaged library or a missing dependency: it is skipped silently.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetErrorMode(oldMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE m =
        LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // Systems without these flags refuse them as a bad parameter.
    if (!m && GetLastError() == ERROR_INVALID_PARAMETER) m = LoadLibraryA(path.c_str());
    SetErrorMode(oldMode);
    return m;
}

}  // namespace

void TSpiload::LoadPlugins(const char* dir) {
    const size_t length = std::strlen(dir);
    std::free(PluginDir);
    PluginDir = CopyOf(dir, length + 16);

    // An empty directory gives "\*.SPI" (the current drive's root); one ending in
    // "\" a doubled separator, which the file system takes as one.
    const std::string pattern = std::string(dir) + "\\*.SPI";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;

    // A second call adds to the list rather than losing the plug-ins it already holds.
    TSpi_plugin* tail = Plugins;
    while (tail && tail->Next) tail = tail->Next;
    do {
        auto* plugin = new TSpi_plugin;
        plugin->Module = LoadPluginLibrary(std::string(PluginDir) + "\\" + found.cFileName);
        bool accepted = false;
        if (plugin->Module) {
            auto resolve = [&](const char* name) { return GetProcAddress(plugin->Module, name); };
            plugin->IsSupported = resolve("IsSupported");
            plugin->GetPictureInfo = resolve("GetPictureInfo");
            plugin->GetPicture = resolve("GetPicture");
            plugin->GetPreview = resolve("GetPreview");
            plugin->GetArchiveInfo = resolve("GetArchiveInfo");
            plugin->GetFile = resolve("GetFile");
            accepted = plugin->IsSupported && plugin->GetPicture;
            if (!accepted) plugin->Error = GetLastError();
        }
        if (!accepted) {
            delete plugin;  // releases its library
            continue;
        }
        if (tail)
            tail->Next = plugin;
        else
            Plugins = plugin;
        tail = plugin;
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

char TSpiload::SetFile(const char* name) {
    // The extension by the file-name rule, its ASCII letters in capitals; a
    // trail byte of a double-byte character is neither a separator nor a letter.
    std::string ext;
    const size_t n = std::strlen(name);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\' || c == ':') {
            ext.clear();
        } else if (c == '.') {
            ext.assign(1, '.');
        } else if (!ext.empty()) {
            if (rtl::IsLeadByte(c) && i + 1 < n) {
                ext += static_cast<char>(c);
                ext += name[++i];
                continue;
            }
            ext += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            continue;
        }
        if (rtl::IsLeadByte(c) && i + 1 < n) ++i;
    }
    // At most 31 bytes, never half a character.
    size_t keep = 0;
    for (size_t i = 0; i < ext.size();) {
        const size_t step = rtl::IsLeadByte(static_cast<unsigned char>(ext[i])) && i + 1 < ext.size() ? 2 : 1;
        if (i + step > sizeof FileExt - 1) break;
        i += step;
        keep = i;
    }
    std::memcpy(FileExt, ext.data(), keep);
    FileExt[keep] = '\0';

    char* copy = CopyOf(name, n + 1);
    std::free(FileName);
    FileName = copy;
    return FindPlugin();
}

char TSpiload::FindPlugin() {
    char result = 0;
    for (TSpi_plugin* p = Plugins; p && !result; p = p->Next) {
        const HFILE file = _lopen(FileName, OF_READ | OF_SHARE_DENY_NONE);
        if (file == HFILE_ERROR) continue;
        if (reinterpret_cast<TSpiIsSupported>(reinterpret_cast<void*>(p->IsSupported))(FileName,
                                                                                       static_cast<DWORD>(file)) != 0) {
            Current = p;
            result = 1;
        }
        _lclose(file);
    }
    return result;
}

namespace {

// The two blocks that "GetPicture" hands over: unlocked and freed, pixels
// first, however the decoding ends.
class HandedBlocks {
public:
    HANDLE info = nullptr;
    HANDLE pixels = nullptr;
    const void* infoData = nullptr;
    const void* pixelData = nullptr;
    ~HandedBlocks() {
        if (pixelData) GlobalUnlock(pixels);
        if (infoData) GlobalUnlock(info);
        if (pixels) GlobalFree(pixels);
        if (info && info != pixels) GlobalFree(info);
    }
};

// A BITMAPINFO checked to describe pixels that lie wholly inside their block,
// copied with its masks and a full colour table (entries it lacks are black),
// so that the transfer reads nothing beyond what the plug-in handed over.
struct CheckedInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];  // or the three masks of a bit-field picture
    int width;
    int rows;
};

bool CheckBlocks(const void* info, SIZE_T infoSize, SIZE_T pixelSize, CheckedInfo& out) {
    if (infoSize < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, info, sizeof h);
    if (h.biSize != 40 && h.biSize != 108 && h.biSize != 124) return false;
    if (h.biSize > infoSize || h.biPlanes != 1) return false;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // Run-length pictures would make the block's bound depend on their codes: not taken.
    const bool fields = h.biCompression == BI_BITFIELDS;
    if (!(h.biCompression == BI_RGB || (fields && (bits == 16 || bits == 32)))) return false;
    if (h.biWidth <= 0 || h.biHeight == 0) return false;
    const long long width = h.biWidth, rows = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (width * rows > forms::kMaxBitmapPixels) return false;
    const unsigned long long stride = ((static_cast<unsigned long long>(width) * bits + 31) / 32) * 4;
    if (stride * static_cast<unsigned long long>(rows) > pixelSize) return false;

    // What follows the header: the masks (only after a 40-byte header, others
    // hold them), then the colour table.
    unsigned long long after = h.biSize;
    if (fields && h.biSize == 40) after += 12;
    unsigned long long colours = h.biClrUsed;
    if (bits <= 8) {
        if (colours > (1u << bits)) return false;
        if (colours == 0) colours = 1u << bits;
    } else if (colours > 256) {
        return false;
    }
    if (after + colours * sizeof(RGBQUAD) > infoSize) return false;

    std::memset(&out, 0, sizeof out);
    out.header = h;
    out.header.biSize = sizeof(BITMAPINFOHEADER);
    const auto* bytes = static_cast<const uint8_t*>(info);
    if (fields) {
        // The masks sit at offset 40 in every header kind.
        std::memcpy(out.colours, bytes + 40, 12);
    } else if (bits <= 8) {
        std::memcpy(out.colours, bytes + after, static_cast<size_t>(colours) * sizeof(RGBQUAD));
        out.header.biClrUsed = 1u << bits;
    } else {
        out.header.biClrUsed = 0;  // an optional table of a true-colour picture is of no use here
    }
    out.width = static_cast<int>(width);
    out.rows = static_cast<int>(rows);
    return true;
}

// Commits the pages of a new bitmap on other threads while the plug-in decodes:
// a fresh page costs as much the first time it is written as the copy into it.
class PageToucher {
public:
    PageToucher(uint32_t* pixels, size_t bytes)
        : pixels_(reinterpret_cast<volatile uint8_t*>(pixels)), bytes_(bytes), bands_(kParts, &Touch, this) {}

private:
    static constexpr int kParts = 3;  // page faults are slow: one thread would still be at it after the decode

    static void Touch(void* self, int part) {
        const auto* t = static_cast<PageToucher*>(self);
        const size_t from = t->bytes_ / kParts * static_cast<size_t>(part) & ~size_t{4095};
        const size_t to =
            part + 1 == kParts ? t->bytes_ : t->bytes_ / kParts * static_cast<size_t>(part + 1) & ~size_t{4095};
        for (size_t at = from; at < to; at += 4096) t->pixels_[at] = 0;
    }

    volatile uint8_t* pixels_;
    size_t bytes_;
    rtl::BackgroundBands bands_;  // last: the bands start once the rest is set
};

// The two kinds that nearly every plug-in hands back, copied straight into the
// bitmap's rows (the system's own transfer is several times slower).
bool CopyRows(const CheckedInfo& info, const void* pixels, forms::TBitmap& bitmap) {
    const int bits = info.header.biBitCount;
    if (info.header.biCompression != BI_RGB || (bits != 24 && bits != 32)) return false;
    const size_t stride = ((static_cast<size_t>(info.width) * bits + 31) / 32) * 4;
    const bool bottomUp = info.header.biHeight > 0;
    const auto* from = static_cast<const uint8_t*>(pixels);
    uint32_t* to = bitmap.MutablePixels();
    const int width = info.width, rows = info.rows;
    rtl::ForEachBand(rows, 64, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = from + static_cast<size_t>(bottomUp ? rows - 1 - y : y) * stride;
            uint32_t* d = to + static_cast<size_t>(y) * width;
            if (bits == 32) {
                std::memcpy(d, s, static_cast<size_t>(width) * 4);
            } else {
                for (int x = 0; x < width; ++x, s += 3) d[x] = s[0] | s[1] << 8 | static_cast<uint32_t>(s[2]) << 16;
            }
        }
    });
    return true;
}

}  // namespace

char TSpiload::Decode() {
    FreeBitmap();
    Bitmap = new forms::TBitmap;
    // Whatever fails, no pixels are kept for a picture that will not be shown.
    const char result = DecodeInto(*Bitmap);
    if (!result) Bitmap->SetSize(0, 0);
    return result;
}

char TSpiload::DecodeInto(forms::TBitmap& bitmap) {
    if (!Current || !Current->GetPictureInfo) return 0;

    TSpiPictureInfo record{};
    if (reinterpret_cast<TSpiGetPictureInfo>(reinterpret_cast<void*>(Current->GetPictureInfo))(FileName, 0, 0,
                                                                                               &record) != 0)
        return 0;
    // A size that no bitmap can have ends here, before any pixels are asked for.
    const bool sized = record.width > 0 && record.height > 0 &&
                       static_cast<long long>(record.width) * record.height <= forms::kMaxBitmapPixels;
    try {
        if (sized) {
            bitmap.SetWidth(record.width);
            bitmap.SetHeight(record.height);
        }
    } catch (const std::exception&) {
        bitmap.SetSize(0, 0);  // no memory for it: the decoding cannot end well either
    }
    ColorDepth = record.colorDepth;
    if (record.hInfo) GlobalFree(record.hInfo);
    if (bitmap.Empty()) return 0;

    HandedBlocks blocks;
    {
        PageToucher touch(bitmap.MutablePixels(), static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 4);
        if (reinterpret_cast<TSpiGetPicture>(reinterpret_cast<void*>(Current->GetPicture))(
                FileName, 0, 0, &blocks.info, &blocks.pixels, nullptr, 0) != 0) {
            // Failed: the blocks are not ours, whatever the handles hold.
            blocks.info = blocks.pixels = nullptr;
            return 0;
        }
    }
    if (!blocks.info || !blocks.pixels || blocks.info == blocks.pixels) return 0;
    blocks.pixelData = GlobalLock(blocks.pixels);
    blocks.infoData = GlobalLock(blocks.info);
    if (!blocks.pixelData || !blocks.infoData) return 0;

    CheckedInfo info{};
    if (!CheckBlocks(blocks.infoData, GlobalSize(blocks.info), GlobalSize(blocks.pixels), info)) return 0;
    try {
        // The pixels' own header has the last word on the size: it is what they fill.
        bitmap.SetSize(info.width, info.rows);
        if (CopyRows(info, blocks.pixelData, bitmap)) return 1;
        HBITMAP handle = bitmap.Handle();
        HDC dc = bitmap.Canvas()->Handle();
        if (SetDIBits(dc, handle, 0, static_cast<UINT>(info.rows), blocks.pixelData,
                      reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS) == 0) {
            LastError = GetLastError();
            return 0;
        }
    } catch (const std::exception&) {
        return 0;  // no memory or resources for a bitmap of this size
    }
    return 1;
}

void TSpiload::FreeBitmap() {
    delete Bitmap;
    Bitmap = nullptr;
}
