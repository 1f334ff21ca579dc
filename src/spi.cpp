#include "spi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../lib/forms/Bitmap.h"
#include "../lib/rtl/AnsiText.h"
#include "../lib/rtl/Handles.h"
#include "../lib/rtl/Parallel.h"
#include "../lib/rtl/SysUtils.h"

namespace {

// The host's strings live in heap buffers that the interface fixes as plain
// pointers; each buffer has this owner until a field takes it.
struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeBuffer>;

Buffer CopyOf(const char* text, size_t room) {
    Buffer buffer(static_cast<char*>(std::malloc(room)));
    if (!buffer) throw std::bad_alloc();
    std::strcpy(buffer.get(), text);
    return buffer;
}

// Puts fresh into field; the buffer it held goes.
void Replace(char*& field, Buffer fresh) {
    const Buffer old(field);
    field = fresh.release();
}

}  // namespace

TSpi_plugin::~TSpi_plugin() {
    const rtl::TModule library(Module);  // released as the record goes
}

TSpiload::TSpiload() : Ready(1) {
    Buffer dir = CopyOf("", 1), name = CopyOf("", 1);
    PluginDir = dir.release();
    FileName = name.release();
}

TSpiload::~TSpiload() {
    Replace(PluginDir, nullptr);
    Replace(FileName, nullptr);
    FreeBitmap();
    for (TSpi_plugin* p = Plugins; p;) {
        const std::unique_ptr<TSpi_plugin> node(p);
        p = p->Next;
    }
}

namespace {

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
    Replace(PluginDir, CopyOf(dir, std::strlen(dir) + 16));

    // An empty directory gives "\*.SPI" (the current drive's root); one ending in
    // "\" a doubled separator, which the file system takes as one.
    const std::string pattern = std::string(dir) + "\\*.SPI";
    WIN32_FIND_DATAA found;
    const rtl::TFindHandle search(FindFirstFileA(pattern.c_str(), &found));
    if (!search) return;

    // A second call adds to the list rather than losing the plug-ins it already holds.
    TSpi_plugin* tail = Plugins;
    while (tail && tail->Next) tail = tail->Next;
    do {
        // Owned here until it is linked: a failure on the way releases it and its library.
        auto plugin = std::make_unique<TSpi_plugin>();
        plugin->Module = LoadPluginLibrary(std::string(PluginDir) + "\\" + found.cFileName);
        if (!plugin->Module) continue;
        auto resolve = [&](const char* name) { return GetProcAddress(plugin->Module, name); };
        plugin->IsSupported = resolve("IsSupported");
        plugin->GetPictureInfo = resolve("GetPictureInfo");
        plugin->GetPicture = resolve("GetPicture");
        plugin->GetPreview = resolve("GetPreview");
        plugin->GetPictureScaled = resolve("GetPictureScaled");
        plugin->GetPictureInto = resolve("GetPictureInto");
        plugin->GetArchiveInfo = resolve("GetArchiveInfo");
        plugin->GetFile = resolve("GetFile");
        if (!plugin->IsSupported || !plugin->GetPicture) {
            plugin->Error = GetLastError();
            continue;  // released with its library
        }
        (tail ? tail->Next : Plugins) = plugin.get();
        tail = plugin.release();
    } while (FindNextFileA(search.Get(), &found));
}

char TSpiload::SetFile(const char* name) {
    Replace(FileName, CopyOf(name, std::strlen(name) + 1));
    return FindPlugin();
}

char TSpiload::FindPlugin() {
    TSpi_plugin* p = PluginFor(FileName);
    if (!p) return 0;
    Leave(p);
    Current = p;
    return 1;
}

// A plug-in entered for this thread, left as the owner goes.
class TSpiload::TEntered {
public:
    TEntered(const TSpiload& host, TSpi_plugin* plugin) : host_(host), plugin_(plugin) {}
    ~TEntered() {
        if (plugin_) host_.Leave(plugin_);
    }
    TEntered(const TEntered&) = delete;
    TEntered& operator=(const TEntered&) = delete;
    TSpi_plugin* Release() { return std::exchange(plugin_, nullptr); }

private:
    const TSpiload& host_;
    TSpi_plugin* plugin_;
};

namespace {

bool Stopped(FARPROC progress, LONG data) {
    return progress && reinterpret_cast<SusieProgress>(reinterpret_cast<void*>(progress))(0, 0, data);
}

}  // namespace

bool TSpiload::Enter(TSpi_plugin* plugin, DWORD boundMs, FARPROC progress, LONG data) const {
    // The wait is looked at now and then: progress cannot wake it.
    constexpr DWORD kLookMs = 50;
    const ULONGLONG start = GetTickCount64();
    std::unique_lock<rtl::Lock> held(gateLock_);
    while (plugin->Busy) {
        const ULONGLONG waited = GetTickCount64() - start;
        if ((boundMs != INFINITE && waited >= boundMs) || Stopped(progress, data)) return false;
        const DWORD left = boundMs == INFINITE ? kLookMs : static_cast<DWORD>(boundMs - waited);
        gateFree_.WaitOnce(held, left < kLookMs ? left : kLookMs);
    }
    plugin->Busy = true;
    return true;
}

void TSpiload::Leave(TSpi_plugin* plugin) const {
    {
        const std::lock_guard<rtl::Lock> held(gateLock_);
        plugin->Busy = false;
    }
    gateFree_.WakeAll();
}

namespace {

// Plug-ins take ANSI names only. A file that the ANSI calls cannot name is
// read with the wide ones and handed over in the interface's memory form:
// IsSupported gets its first 2 KB (zeros past its end).
constexpr DWORD kHeadBytes = 2048;
constexpr UINT kFromMemory = 1;

bool ReadHead(const char* name, std::vector<char>& head) {
    const rtl::TFileHandle file(rtl::OpenFileToRead(name));
    if (!file) return false;
    head.assign(kHeadBytes, '\0');
    DWORD got = 0;
    return ReadFile(file.Get(), head.data(), kHeadBytes, &got, nullptr) != 0;
}

bool SupportsHandle(TSpi_plugin* p, const char* name) {
    const rtl::TLFileHandle file(_lopen(name, OF_READ | OF_SHARE_DENY_NONE));
    return file && reinterpret_cast<TSpiIsSupported>(reinterpret_cast<void*>(p->IsSupported))(
                       name, static_cast<DWORD>(file.Get())) != 0;
}

}  // namespace

TSpi_plugin* TSpiload::PluginFor(const char* name, FARPROC progress, LONG data) const {
    std::vector<char> head;
    std::string shortName;
    const bool wide = rtl::NeedsWidePath(name);
    if (wide) {
        if (!ReadHead(name, head)) return nullptr;
        // A plug-in that refuses the memory form may still read the file by its short name.
        shortName = rtl::ShortAnsiPath(name);
    }
    auto accepts = [&](TSpi_plugin* p) {
        if (!wide) return SupportsHandle(p, name);
        return reinterpret_cast<TSpiIsSupported>(reinterpret_cast<void*>(p->IsSupported))(
                   name, static_cast<DWORD>(reinterpret_cast<uintptr_t>(head.data()))) != 0 ||
               (!shortName.empty() && SupportsHandle(p, shortName.c_str()));
    };
    // Asks p once it is entered; when it accepts, it stays entered.
    auto ask = [&](TSpi_plugin* p) {
        TEntered entered(*this, p);
        return accepts(p) ? entered.Release() : nullptr;
    };
    std::vector<TSpi_plugin*> passed;
    for (TSpi_plugin* p = Plugins; p; p = p->Next) {
        if (Enter(p, kPassOverMs, progress, data)) {
            if (ask(p)) return p;
        } else {
            if (Stopped(progress, data)) return nullptr;
            passed.push_back(p);
        }
    }
    for (TSpi_plugin* p : passed) {
        if (!Enter(p, INFINITE, progress, data)) return nullptr;
        if (ask(p)) return p;
    }
    return nullptr;
}

namespace {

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
    // A true-colour picture's table is an optional palette of any length (for
    // showing it on fewer colours): only the block must hold it, it is never read.
    unsigned long long colours = h.biClrUsed;
    if (bits <= 8) {
        if (colours > (1u << bits)) return false;
        if (colours == 0) colours = 1u << bits;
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
// a fresh page costs as much the first time it is written as the copy into
// it, or the plug-in's own writing of it, and the decode need not wait for that.
class PageToucher {
public:
    PageToucher(uint32_t* pixels, size_t bytes)
        : pixels_(reinterpret_cast<volatile LONG*>(pixels)), bytes_(bytes), bands_(kParts, &Touch, this) {}

private:
    static constexpr int kParts = 3;  // page faults are slow: one thread would still be at it after the decode
    static constexpr size_t kPage = 4096;

    // Each part from its end: the plug-in writes from the top. A page's
    // first word is or-ed with nothing, atomically, for the plug-in may be
    // writing that page already; whatever it wrote stays.
    static void Touch(void* self, int part) {
        const auto* t = static_cast<PageToucher*>(self);
        const size_t from = t->bytes_ / kParts * static_cast<size_t>(part) & ~(kPage - 1);
        const size_t to =
            part + 1 == kParts ? t->bytes_ : t->bytes_ / kParts * static_cast<size_t>(part + 1) & ~(kPage - 1);
        for (size_t at = (to - from + kPage - 1) / kPage * kPage + from; at > from;) {
            at -= kPage;
            InterlockedOr(t->pixels_ + at / sizeof(LONG), 0);
        }
    }

    volatile LONG* pixels_;
    size_t bytes_;
    rtl::BackgroundBands bands_;  // last: the bands start once the rest is set
};

// GetPictureInto's answer for a picture it does not write into the host's rows.
constexpr int kNotWrittenInto = -1;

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

char TSpiload::Decode(int panelWidth, int panelHeight, FARPROC progress, LONG data) {
    FreeBitmap();
    PictureWidth = PictureHeight = 0;
    if (Current && !Enter(Current, INFINITE, progress, data)) return 0;
    const TEntered entered(*this, Current);  // none without a plug-in: the decode fails
    TSpiPicture picture;
    TDecoded decoded;
    const char result = DecodeWith(Current, FileName, panelWidth, panelHeight, progress, data, picture, decoded);
    if (decoded.informed) ColorDepth = decoded.colorDepth;
    PictureWidth = decoded.width;
    PictureHeight = decoded.height;
    if (decoded.error) LastError = decoded.error;
    Bitmap = picture.bitmap.release();
    return result;
}

char TSpiload::DecodeWith(TSpi_plugin* plugin, const char* name, int panelWidth, int panelHeight, FARPROC progress,
                          LONG data, TSpiPicture& out, TDecoded& decoded) {
    try {
        auto fresh = std::make_unique<forms::TBitmap>();
        const char result = DecodeInto(plugin, name, *fresh, panelWidth, panelHeight, progress, data, decoded);
        if (!result) fresh->SetSize(0, 0);  // no pixels are kept for a picture that will not be shown
        out.bitmap = std::move(fresh);
        out.width = decoded.width;
        out.height = decoded.height;
        out.colorDepth = decoded.colorDepth;
        out.plugin = plugin;
        out.error = decoded.error;
        return result;
    } catch (const std::exception&) {
        // No memory or system resources on the way (for the bitmap, its pixels,
        // its device context, the threads that touch its pages): a decoding
        // that failed, which leaves no bitmap at all.
        return 0;
    }
}

char TSpiload::DecodeFile(const char* name, int panelWidth, int panelHeight, TSpiPicture& out, FARPROC progress,
                          LONG data) const {
    return DecodeChosen(name, panelWidth, panelHeight, out, progress, data, false);
}

char TSpiload::DecodeReduced(const char* name, int panelWidth, int panelHeight, TSpiPicture& out, FARPROC progress,
                             LONG data) const {
    return DecodeChosen(name, panelWidth, panelHeight, out, progress, data, true);
}

char TSpiload::DecodeChosen(const char* name, int panelWidth, int panelHeight, TSpiPicture& out, FARPROC progress,
                            LONG data, bool reducingOnly) const {
    try {
        TSpi_plugin* plugin = PluginFor(name, progress, data);
        if (!plugin) return 0;
        const TEntered entered(*this, plugin);
        if (reducingOnly && !plugin->GetPictureScaled) return 0;
        TSpiPicture picture;
        TDecoded decoded;
        if (!DecodeWith(plugin, name, panelWidth, panelHeight, progress, data, picture, decoded)) return 0;
        out = std::move(picture);
        return 1;
    } catch (const std::exception&) {
        return 0;  // as Decode: no memory or system resources on the way
    }
}

void TSpiload::Adopt(const char* name, TSpiPicture&& picture) {
    Buffer copy = CopyOf(name, std::strlen(name) + 1);
    FreeBitmap();
    Replace(FileName, std::move(copy));
    Bitmap = picture.bitmap.release();
    PictureWidth = picture.width;
    PictureHeight = picture.height;
    ColorDepth = picture.colorDepth;
    if (picture.plugin) Current = picture.plugin;
    if (picture.error) LastError = picture.error;
}

char TSpiload::DecodeInto(TSpi_plugin* plugin, const char* name, forms::TBitmap& bitmap, int panelWidth,
                          int panelHeight, FARPROC progress, LONG data, TDecoded& decoded) {
    if (!plugin || !plugin->GetPictureInfo) return 0;
    if (!rtl::NeedsWidePath(name))
        return DecodeFrom(plugin, {name, 0, 0}, bitmap, panelWidth, panelHeight, progress, data, decoded);
    {
        const std::string bytes = rtl::ReadWholeFile(name, 0x7fffffff);
        const char result = DecodeFrom(plugin, {bytes.data(), static_cast<LONG>(bytes.size()), kFromMemory}, bitmap,
                                       panelWidth, panelHeight, progress, data, decoded);
        if (result || decoded.informed) return result;
    }
    // The memory form refused: the file by its short name, where it has one.
    const std::string shortName = rtl::ShortAnsiPath(name);
    if (shortName.empty()) return 0;
    return DecodeFrom(plugin, {shortName.c_str(), 0, 0}, bitmap, panelWidth, panelHeight, progress, data, decoded);
}

char TSpiload::DecodeFrom(TSpi_plugin* plugin, const TInput& in, forms::TBitmap& bitmap, int panelWidth,
                          int panelHeight, FARPROC progress, LONG data, TDecoded& decoded) {
    TSpiPictureInfo record{};
    if (reinterpret_cast<TSpiGetPictureInfo>(reinterpret_cast<void*>(plugin->GetPictureInfo))(in.buf, in.len, in.flag,
                                                                                              &record) != 0)
        return 0;
    {
        const rtl::TGlobalMemory text(record.hInfo);  // not used: released at once
    }
    decoded.informed = true;
    decoded.colorDepth = record.colorDepth;
    if (record.width <= 0 || record.height <= 0) return 0;
    // Only a picture larger than the panel is shown reduced.
    const bool reduce = plugin->GetPictureScaled && panelWidth > 0 && panelHeight > 0 &&
                        (record.width > panelWidth || record.height > panelHeight);
    // A size that no bitmap can have ends here, before any pixels are asked
    // for; a reduced picture is checked by its own size when it comes.
    if (!reduce && static_cast<long long>(record.width) * record.height > forms::kMaxBitmapPixels) return 0;
    decoded.width = record.width;
    decoded.height = record.height;

    HANDLE infoHandle = nullptr, pixelHandle = nullptr;
    if (reduce) {
        if (reinterpret_cast<TSpiGetPictureScaled>(reinterpret_cast<void*>(plugin->GetPictureScaled))(
                in.buf, in.len, in.flag, &infoHandle, &pixelHandle, progress, data, panelWidth, panelHeight) != 0)
            return 0;
    } else {
        bitmap.SetWidth(record.width);
        bitmap.SetHeight(record.height);
        PageToucher touch(bitmap.MutablePixels(), static_cast<size_t>(bitmap.Width()) * bitmap.Height() * 4);
        if (plugin->GetPictureInto) {
            // Written where it is shown from: no block of the plug-in's to
            // fill, copy and give back, a good part of a large photo's time.
            const int result = reinterpret_cast<TSpiGetPictureInto>(reinterpret_cast<void*>(plugin->GetPictureInto))(
                in.buf, in.len, in.flag, bitmap.MutablePixels(), record.width, record.height, record.width * 4,
                progress, data);
            if (result == 0) return 1;
            if (result != kNotWrittenInto) return 0;
        }
        // Failed: the blocks are not ours, whatever the handles hold.
        if (reinterpret_cast<TSpiGetPicture>(reinterpret_cast<void*>(plugin->GetPicture))(
                in.buf, in.len, in.flag, &infoHandle, &pixelHandle, progress, data) != 0)
            return 0;
    }
    // Ours from here, whatever they hold: unlocked and freed, pixels first,
    // however the decoding ends; one block handed over as both is freed once.
    const rtl::TGlobalMemory info(infoHandle);
    const rtl::TGlobalMemory pixels(pixelHandle != infoHandle ? pixelHandle : nullptr);
    if (!info || !pixels) return 0;
    const rtl::TGlobalLock infoData(info.Get());
    const rtl::TGlobalLock pixelData(pixels.Get());
    if (!infoData.Data() || !pixelData.Data()) return 0;

    CheckedInfo checked{};
    if (!CheckBlocks(infoData.Data(), infoData.Size(), pixelData.Size(), checked)) return 0;
    // The pixels' own header has the last word on the size: it is what they fill.
    // The pixels of the other size are of no use, so they are let go first
    // rather than copied into the new and held beside them.
    if (checked.width != bitmap.Width() || checked.rows != bitmap.Height()) {
        bitmap.SetSize(0, 0);
        bitmap.SetSize(checked.width, checked.rows);
    }
    if (CopyRows(checked, pixelData.Data(), bitmap)) return 1;
    HBITMAP handle = bitmap.Handle();
    HDC dc = bitmap.Canvas()->Handle();
    if (SetDIBits(dc, handle, 0, static_cast<UINT>(checked.rows), pixelData.Data(),
                  reinterpret_cast<const BITMAPINFO*>(&checked), DIB_RGB_COLORS) == 0) {
        decoded.error = GetLastError();
        return 0;
    }
    return 1;
}

bool TSpiload::Reduced() const {
    return Bitmap && !Bitmap->Empty() && (Bitmap->Width() < PictureWidth || Bitmap->Height() < PictureHeight);
}

void TSpiload::FreeBitmap() { const std::unique_ptr<forms::TBitmap> bitmap(std::exchange(Bitmap, nullptr)); }
