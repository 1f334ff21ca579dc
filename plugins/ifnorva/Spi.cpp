// The exported functions of the image plug-in ("00IN"): argument forms, the
// picture record, and the dispatch to the decoder of each format.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <dav1d/dav1d.h>
#include <gif_lib.h>
#include <jconfig.h>
#include <jxl/decode.h>
#include <png.h>
#include <tiffvers.h>
#include <webp/decode.h>

#include "Codec.h"
#include "Version.h"

using namespace ifnorva;

#pragma pack(push, 1)
struct PictureInfo {
    long left, top;
    long width, height;
    WORD x_density, y_density;
    short colorDepth;
    HLOCAL hInfo;
};
#pragma pack(pop)
static_assert(sizeof(PictureInfo) == 26, "the interface's record is packed");

namespace {

// What IsSupported reads of a file: the interface passes this much as memory.
constexpr DWORD kHeadBytes = 2048;

// The low bits of a call's flag say where the picture is: a file name (and the
// offset of the picture in it) or a memory block (and its size).
constexpr unsigned kInputKind = 7;
constexpr unsigned kFromFile = 0, kFromMemory = 1;

// Bytes asked of one ReadFile.
constexpr size_t kReadChunk = size_t(1) << 24;

// The record's densities are WORDs.
constexpr unsigned kMaxDensity = 0xffff;

enum class Format { kNone, kJpeg, kPng, kGif, kWebp, kTiff, kAvif, kHeif, kJxl };

// An ISO media file begins with its ftyp box: its size (big-endian), "ftyp",
// the major brand, a minor version, then compatible brands to the box's end.
// Whether any of its brands is one of brands.
bool HasBrand(const uint8_t* p, size_t n, std::initializer_list<const char*> brands) {
    constexpr size_t kBrandsAt = 16, kMajorAt = 8, kBrandBytes = 4;
    if (n < kBrandsAt || std::memcmp(p + 4, "ftyp", 4) != 0) return false;
    const size_t size = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    if (size < kBrandsAt) return false;
    const size_t end = std::min(size, n);
    for (size_t at = kMajorAt; at + kBrandBytes <= end; at += at == kMajorAt ? 2 * kBrandBytes : kBrandBytes)
        for (const char* brand : brands)
            if (std::memcmp(p + at, brand, kBrandBytes) == 0) return true;
    return false;
}

// The format by its signature: a JPEG's start marker and the next marker's
// first byte, PNG's eight bytes, GIF's six, a RIFF container ("RIFF",
// its size, then the form type) of the form "WEBP", and TIFF's byte order and
// version (42, or BigTIFF's 43) in either order; an ISO media file whose
// brands name AVIF's still pictures or sequences, or else HEIF's image brands
// (AV1 pictures in the same container, mif1 included, are AVIF's); a JPEG XL
// codestream (FF 0A) or its container's signature box.
Format Sniff(const uint8_t* p, size_t n) {
    auto at = [p, n](size_t offset, const char* signature, size_t length) {
        return n >= offset + length && std::memcmp(p + offset, signature, length) == 0;
    };
    if (at(0, "\xFF\xD8\xFF", 3)) return Format::kJpeg;
    if (at(0, "\x89PNG\r\n\x1a\n", 8)) return Format::kPng;
    if (at(0, "GIF87a", 6) || at(0, "GIF89a", 6)) return Format::kGif;
    constexpr size_t kRiffFormAt = 8;
    if (at(0, "RIFF", 4) && at(kRiffFormAt, "WEBP", 4)) return Format::kWebp;
    if (at(0, "II*\0", 4) || at(0, "MM\0*", 4) || at(0, "II+\0", 4) || at(0, "MM\0+", 4)) return Format::kTiff;
    if (HasBrand(p, n, {"avif", "avis"})) return Format::kAvif;
    if (HasBrand(p, n, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})) return Format::kHeif;
    if (at(0, "\xFF\x0A", 2) || at(0, "\0\0\0\x0CJXL \r\n\x87\n", 12)) return Format::kJxl;
    return Format::kNone;
}

// The picture's bytes: a memory block of the host, or the file from an offset
// (mapped, or read into storage).
struct Input {
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { Unmap(); }
    void Unmap() {
        if (view) UnmapViewOfFile(view);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        view = nullptr;
        file = INVALID_HANDLE_VALUE;
    }
    std::vector<uint8_t> storage;
    HANDLE file = INVALID_HANDLE_VALUE;  // of the view, held open while it is mapped
    void* view = nullptr;
    Bytes bytes{nullptr, 0};
};

// Whether the file's volume is a fixed disk. A view of a file faults where a
// read of it would fail, as when a card is pulled out or a share goes away.
// A drive letter found fixed is taken as fixed from then on: under Wine each
// GetDriveType costs a third of a millisecond.
bool OnFixedDisk(LPCSTR name) {
    constexpr int kLetters = 26;
    static std::atomic<bool> fixed[kLetters];
    char root[MAX_PATH];
    if (!GetVolumePathNameA(name, root, MAX_PATH)) return false;
    const char upper = static_cast<char>(root[0] & ~0x20);
    const int letter = upper >= 'A' && upper <= 'Z' && std::strcmp(root + 1, ":\\") == 0 ? upper - 'A' : -1;
    if (letter >= 0 && fixed[letter].load(std::memory_order_relaxed)) return true;
    const UINT type = GetDriveTypeA(root);
    const bool is_fixed = type == DRIVE_FIXED || type == DRIVE_RAMDISK;
    if (letter >= 0 && is_fixed) fixed[letter].store(true, std::memory_order_relaxed);
    return is_fixed;
}

// The file from offset mapped into memory: no copy, and no fresh pages to
// fault in (under Wine a fresh block of a photo's size costs three times the
// read into it). It is opened so that no one writes to it while it is mapped
// (a decoder may read a byte twice); false for one being written, an empty
// one, one too large and one the system does not map, which are read as
// before.
bool MapFileFrom(LPCSTR name, long offset, Input* in) {
    if (!OnFixedDisk(name)) return false;
    in->file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in->file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    HANDLE mapping = nullptr;
    if (GetFileSizeEx(in->file, &size) && size.QuadPart > offset &&
        static_cast<uint64_t>(size.QuadPart - offset) <= kMaxBlockBytes)
        mapping = CreateFileMappingW(in->file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) {
        in->Unmap();
        return false;
    }
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const uint64_t start = static_cast<uint64_t>(offset) / si.dwAllocationGranularity * si.dwAllocationGranularity;
    const uint64_t left = static_cast<uint64_t>(size.QuadPart - offset);
    in->view = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32), static_cast<DWORD>(start),
                             static_cast<SIZE_T>(offset - start + left));
    CloseHandle(mapping);  // the view holds it
    if (!in->view) {
        in->Unmap();
        return false;
    }
    in->bytes = {static_cast<const uint8_t*>(in->view) + (offset - start), static_cast<size_t>(left)};
    return true;
}

int ReadFileFrom(LPCSTR name, long offset, Input* in) {
    if (!name || offset < 0) return kReadError;
    if (MapFileFrom(name, offset, in)) return kOk;
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kReadError;
    int result = kOk;
    LARGE_INTEGER size, at;
    at.QuadPart = offset;
    if (!GetFileSizeEx(h, &size) || !SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
        result = kReadError;
    } else if (size.QuadPart > offset) {
        const uint64_t left = static_cast<uint64_t>(size.QuadPart - offset);
        if (left > kMaxBlockBytes) {
            result = kNoMemory;
        } else {
            try {
                in->storage.resize(static_cast<size_t>(left));
            } catch (const std::bad_alloc&) {
                result = kNoMemory;
            }
            size_t done = 0;
            while (result == kOk && done < in->storage.size()) {
                DWORD got = 0;
                const DWORD want =
                    static_cast<DWORD>(in->storage.size() - done > kReadChunk ? kReadChunk : in->storage.size() - done);
                if (!ReadFile(h, in->storage.data() + done, want, &got, nullptr)) result = kReadError;
                if (got == 0) break;  // shrank while read: take what there is
                done += got;
            }
            in->storage.resize(done);
        }
    }
    CloseHandle(h);
    in->bytes = {in->storage.data(), in->storage.size()};
    return result;
}

int OpenInput(LPCSTR buf, long len, unsigned flag, Input* in) {
    if ((flag & kInputKind) == kFromFile) return ReadFileFrom(buf, len, in);
    if ((flag & kInputKind) != kFromMemory) return kNotImplemented;
    if (!buf || len < 0) return kMemoryError;
    in->bytes = {reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(len)};
    return kOk;
}

int ReadInfo(Bytes in, bool whole, ifnorva::Info* info) {
    switch (Sniff(in.data, in.size)) {
    case Format::kJpeg:
        return JpegInfo(in, whole, info);
    case Format::kPng:
        return PngInfo(in, whole, info);
    case Format::kGif:
        return GifInfo(in, whole, info);
    case Format::kWebp:
        return WebpInfo(in, whole, info);
    case Format::kTiff:
        return TiffInfo(in, whole, info);
    case Format::kAvif:
        return AvifInfo(in, whole, info);
    case Format::kJxl:
        return JxlInfo(in, whole, info);
    case Format::kHeif:
        return HeifInfo(in, whole, info);
    case Format::kNone:
        break;
    }
    return kUnknownFormat;
}

// The header of a file is usually a few kilobytes (a JPEG's EXIF block with
// its thumbnail at most 64 KB); reading a whole photo only to report its size
// costs the host milliseconds on every click.
constexpr size_t kFirstHead = 64 * 1024;

// GetPictureInfo of a file: the header read from a head of it that doubles
// until the header is complete. There is no cap short of the file's end: one
// that gave up would call broken a picture that GetPicture shows, and the head
// never holds more than GetPicture would.
// A file read where it is asked, for TIFF.
class FileReader : public Reader {
public:
    FileReader(HANDLE h, long offset, uint64_t size) : h_(h), offset_(offset), size_(size) {}
    uint64_t size() const override { return size_; }
    size_t ReadAt(uint64_t at, void* out, size_t n) const override {
        if (at >= size_) return 0;
        if (n > size_ - at) n = static_cast<size_t>(size_ - at);
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(at + static_cast<uint64_t>(offset_));
        if (!SetFilePointerEx(h_, to, nullptr, FILE_BEGIN)) return 0;
        size_t done = 0;
        while (done < n) {
            DWORD got = 0;
            const size_t chunk = n - done > kReadChunk ? kReadChunk : n - done;
            if (!ReadFile(h_, static_cast<uint8_t*>(out) + done, static_cast<DWORD>(chunk), &got, nullptr) || got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    HANDLE h_;
    long offset_;
    uint64_t size_;
};

// A picture's file opened for reading, left for others to write, rename or
// delete meanwhile; closed with this.
class OpenFile {
public:
    explicit OpenFile(LPCSTR name)
        : h_(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr)) {}
    ~OpenFile() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

int InfoOfFile(LPCSTR name, long offset, ifnorva::Info* info) {
    if (!name || offset < 0) return kReadError;
    const OpenFile file(name);
    if (!file) return kReadError;
    const HANDLE h = file.get();
    LARGE_INTEGER size, at;
    at.QuadPart = offset;
    if (!GetFileSizeEx(h, &size) || !SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return kReadError;
    const uint64_t left = size.QuadPart > offset ? static_cast<uint64_t>(size.QuadPart - offset) : 0;
    std::vector<uint8_t> head;
    bool whole = left == 0;
    for (size_t want = kFirstHead;; want *= 2) {
        if (!whole) {
            if (want >= left) {
                // As GetPicture, which holds the whole file, would fail.
                if (left > kMaxBlockBytes) return kNoMemory;
                want = static_cast<size_t>(left);
            }
            size_t done = head.size();
            head.resize(want);
            while (done < want) {
                DWORD got = 0;
                const size_t chunk = want - done > kReadChunk ? kReadChunk : want - done;
                if (!ReadFile(h, head.data() + done, static_cast<DWORD>(chunk), &got, nullptr)) return kReadError;
                if (got == 0) break;  // shrank while read: take what there is
                done += got;
            }
            whole = done < want || done == left;
            head.resize(done);
        }
        // A TIFF's directories may sit anywhere, often after the pixels at the
        // end: they are read where their offsets point, a few small reads
        // however large the file, not from a head that would grow to all of it.
        if (Sniff(head.data(), head.size()) == Format::kTiff) return TiffInfoAt(FileReader(h, offset, left), info);
        const int r = ReadInfo({head.data(), head.size()}, whole, info);
        if (r != kNeedMore || whole) return r;
    }
}

int DecodeWhole(const Input& in, Canvas& canvas, Shown shown) {
    switch (Sniff(in.bytes.data, in.bytes.size)) {
    case Format::kJpeg:
        return JpegDecode(in.bytes, canvas, shown);
    case Format::kPng:
        return PngDecode(in.bytes, canvas);
    case Format::kGif:
        return GifDecode(in.bytes, canvas);
    case Format::kWebp:
        return WebpDecode(in.bytes, canvas, shown);
    case Format::kTiff:
        return TiffDecode(in.bytes, canvas);
    case Format::kAvif:
        return AvifDecode(in.bytes, canvas);
    case Format::kJxl:
        return JxlDecode(in.bytes, canvas);
    case Format::kHeif:
        return HeifDecode(in.bytes, canvas);
    case Format::kNone:
        break;
    }
    return kUnknownFormat;
}

// The picture, reduced to cover shown where that is asked: by the decoder's
// own scaling where it has one (a JPEG's may leave it somewhat larger, which
// the host's own scaling then takes down), else by area.
int Decode(const Input& in, Canvas& canvas, Shown shown) {
    const int r = DecodeWhole(in, canvas, shown);
    long w, h;
    if (r != kOk || Sniff(in.bytes.data, in.bytes.size) == Format::kJpeg ||
        !CoverSize(canvas.width(), canvas.height(), shown, &w, &h))
        return r;
    return ReduceCanvas(canvas, w < canvas.width() ? w : canvas.width(), h < canvas.height() ? h : canvas.height());
}

int Picture(LPCSTR buf, long len, unsigned flag, HLOCAL* info, HLOCAL* bits, ProgressFn progress, long data,
            Shown shown = {}) {
    if (!info || !bits) return kInternalError;
    *info = *bits = nullptr;
    try {
        Input in;
        int r = OpenInput(buf, len, flag, &in);
        if (r != kOk) return r;
        Canvas canvas(progress, data);
        r = Decode(in, canvas, shown);
        if (r != kOk) return r;
        void *i, *p;
        canvas.Release(&i, &p);
        *info = i;
        *bits = p;
        return kOk;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kInternalError;
    }
}

// Whether the picture begins as a JPEG does; of a file, its first bytes are
// read alone, so that another format is not read in full for nothing.
bool HeadIsJpeg(LPCSTR buf, long len, unsigned flag) {
    uint8_t head[3];
    size_t n = 0;
    if ((flag & kInputKind) == kFromMemory) {
        if (!buf || len < static_cast<long>(sizeof head)) return false;
        std::memcpy(head, buf, sizeof head);
        n = sizeof head;
    } else if ((flag & kInputKind) == kFromFile && buf && len >= 0) {
        const OpenFile file(buf);
        if (!file) return false;
        LARGE_INTEGER at;
        at.QuadPart = len;
        DWORD got = 0;
        if (SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) &&
            ReadFile(file.get(), head, sizeof head, &got, nullptr))
            n = got;
    }
    return Sniff(head, n) == Format::kJpeg;
}

// One-line description of the plug-in and its decoders.
const char* Description() {
    // Made once, thread-safe as a local static.
    static const std::string text = [] {
        char buf[320];
        const int webp = WebPGetDecoderVersion();
        const uint32_t jxl = JxlDecoderVersion();
        std::snprintf(buf, sizeof buf,
                      "ifnorva " NORVADEL_VERSION_TEXT
                      " JPEG/PNG/GIF/WebP/TIFF/AVIF/JPEG XL/HEIF (libjpeg-turbo %d.%d.%d, libpng %s, giflib "
                      "%d.%d.%d, libwebp %d.%d.%d, libtiff %d.%d.%d, dav1d %s, libjxl %u.%u.%u, libheif.dll)",
                      LIBJPEG_TURBO_VERSION_NUMBER / 1000000, LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000,
                      LIBJPEG_TURBO_VERSION_NUMBER % 1000, PNG_LIBPNG_VER_STRING, GIFLIB_MAJOR, GIFLIB_MINOR,
                      GIFLIB_RELEASE, webp >> 16, (webp >> 8) & 0xff, webp & 0xff, TIFFLIB_MAJOR_VERSION,
                      TIFFLIB_MINOR_VERSION, TIFFLIB_MICRO_VERSION, dav1d_version(), jxl / 1000000, jxl / 1000 % 1000,
                      jxl % 1000);
        return std::string(buf);
    }();
    return text.c_str();
}

// GetPluginInfo's texts: the interface version, then the description, then
// pairs of a file filter and its format's name.
constexpr int kDescriptionInfo = 1;
const char* const kInfo[] = {
    "00IN",
    nullptr,  // kDescriptionInfo: Description()
    "*.jpg;*.jpeg;*.jpe",
    "JPEG",
    "*.png",
    "PNG",
    "*.gif",
    "GIF",
    "*.webp",
    "WebP",
    "*.tif;*.tiff",
    "TIFF",
    "*.avif",
    "AVIF",
    "*.jxl",
    "JPEG XL",
    "*.heic;*.heif",
    "HEIF",
};

}  // namespace

extern "C" {

int __stdcall GetPluginInfo(int infono, LPSTR buf, int buflen) {
    if (infono < 0 || infono >= static_cast<int>(sizeof kInfo / sizeof kInfo[0]) || !buf || buflen <= 0) return 0;
    const char* text = infono == kDescriptionInfo ? Description() : kInfo[infono];
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(buflen) - 1) n = static_cast<size_t>(buflen) - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int __stdcall IsSupported(LPSTR /*filename*/, DWORD dw) {
    uint8_t head[kHeadBytes];
    const uint8_t* p = head;
    size_t n = 0;
    if (HIWORD(dw) == 0) {
        // A file handle: read its head and leave its position where it was.
        HANDLE h = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(dw));
        LARGE_INTEGER zero, at;
        zero.QuadPart = 0;
        if (!SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return 0;
        DWORD got = 0;
        if (!ReadFile(h, head, kHeadBytes, &got, nullptr)) got = 0;
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        n = got;
    } else {
        p = reinterpret_cast<const uint8_t*>(static_cast<ULONG_PTR>(dw));
        n = kHeadBytes;
    }
    const Format format = Sniff(p, n);
    // Without its library a HEIF file is left to the host's next plug-in.
    if (format == Format::kHeif) return HeifAvailable() ? 1 : 0;
    return format != Format::kNone ? 1 : 0;
}

int __stdcall GetPictureInfo(LPSTR buf, long len, unsigned int flag, PictureInfo* lpInfo) {
    if (!lpInfo) return kInternalError;
    try {
        ifnorva::Info info;
        int r;
        if ((flag & kInputKind) == kFromFile) {
            r = InfoOfFile(buf, len, &info);
        } else {
            Input in;
            r = OpenInput(buf, len, flag, &in);
            if (r == kOk) r = ReadInfo(in.bytes, true, &info);
        }
        if (r != kOk) return r;
        lpInfo->left = lpInfo->top = 0;
        lpInfo->width = info.width;
        lpInfo->height = info.height;
        lpInfo->x_density = static_cast<WORD>(info.xdpi > kMaxDensity ? kMaxDensity : info.xdpi);
        lpInfo->y_density = static_cast<WORD>(info.ydpi > kMaxDensity ? kMaxDensity : info.ydpi);
        lpInfo->colorDepth = static_cast<short>(info.bits);
        lpInfo->hInfo = nullptr;
        return kOk;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kInternalError;
    }
}

int __stdcall GetPicture(LPSTR buf, long len, unsigned int flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                         ProgressFn lpPrgressCallback, long lData) {
    return Picture(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
}

// GetPicture's picture reduced to about the size the host shows it at: at
// least width x height where the picture is larger, its proportions kept.
int __stdcall GetPictureScaled(LPSTR buf, long len, unsigned int flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                               ProgressFn lpPrgressCallback, long lData, long width, long height) {
    if (width <= 0 || height <= 0) return kInternalError;
    return Picture(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData, Shown{width, height});
}

// The whole picture written into the host's own rows: pixels holds height
// rows of stride bytes, the top row first, 32 bits a pixel (blue, green, red,
// the fourth byte not used); width x height is the size GetPictureInfo
// reported. -1 when the plug-in does not write this picture there (any
// format but JPEG, a CMYK one, a size other than the one given): the host
// then asks GetPicture. Otherwise GetPicture's result codes; after an error
// the rows hold nothing of use.
int __stdcall GetPictureInto(LPSTR buf, long len, unsigned int flag, void* pixels, long width, long height, long stride,
                             ProgressFn lpPrgressCallback, long lData) {
    if (!pixels || width <= 0 || height <= 0 || stride / 4 < width) return kInternalError;
    try {
        if (!HeadIsJpeg(buf, len, flag)) return kNotImplemented;
        Input in;
        const int r = OpenInput(buf, len, flag, &in);
        if (r != kOk) return r;
        Canvas canvas(lpPrgressCallback, lData, Target{static_cast<uint8_t*>(pixels), width, height, stride});
        return JpegDecode(in.bytes, canvas);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (...) {
        return kInternalError;
    }
}

// The whole picture is a fine preview: the host scales it as it likes.
int __stdcall GetPreview(LPSTR buf, long len, unsigned int flag, HLOCAL* pHBInfo, HLOCAL* pHBm,
                         ProgressFn lpPrgressCallback, long lData) {
    return Picture(buf, len, flag, pHBInfo, pHBm, lpPrgressCallback, lData);
}

// Nothing to set up, and the about text is GetPluginInfo(1).
int __stdcall ConfigurationDlg(HWND, int) { return kNotImplemented; }

}  // extern "C"
