// The exported functions of the image plug-in ("00IN"): argument forms, the
// picture record, and the dispatch to the decoder of each format.
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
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
#include "Workers.h"
#include "rtl/Handles.h"
#include "rtl/Sync.h"
#include "susie/Susie.h"

using namespace ifnorva;

using PictureInfo = SusiePictureInfo;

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

// Blocks that files are read into, kept between calls: a fresh block of a
// photo's size costs its pages' first touches on every picture (under Wine
// several times the read itself), a kept one only the read. Each caller takes
// a block for its call (two host threads may decode at once, and the kept
// decode threads read the bytes while the call runs) and gives it back at the
// end. Up to kKept blocks of at most kMaxKeptBytes each are kept; a thread of
// the plug-in's own gives them back to the system once none has been taken for
// kIdleMs, and holds a reference on the module until then, so that a kept block
// never outlives the plug-in.
class Blocks {
public:
    static constexpr int kKept = 2;
    static constexpr size_t kMaxKeptBytes = size_t(32) << 20;
    static constexpr DWORD kIdleMs = Workers::kIdleMs;
    // Blocks are made a little larger than asked, in whole steps, so that the
    // next photo of about the same size fits; only the pages touched cost.
    static constexpr size_t kStep = size_t(1) << 20;
    static constexpr SIZE_T kKeeperStack = 64 * 1024;

    struct Free {
        void operator()(uint8_t* p) const { VirtualFree(p, 0, MEM_RELEASE); }
    };
    // A block and its size; empty when none could be had.
    struct Block {
        std::unique_ptr<uint8_t, Free> data;
        size_t size = 0;
    };

    static Blocks& Get() {
        static Blocks blocks;
        return blocks;
    }

    // A block of at least n bytes: a kept one where one is large enough, else a
    // new one (the largest kept one given back for it); empty when the system
    // has none to give, even with every kept block given back.
    Block Take(size_t n) {
        Block block;
        {
            const std::lock_guard<rtl::Lock> held(lock_);
            int fit = -1, largest = -1;
            for (int i = 0; i < count_; ++i) {
                if (kept_[i].size >= n && (fit < 0 || kept_[i].size < kept_[fit].size)) fit = i;
                if (largest < 0 || kept_[i].size > kept_[largest].size) largest = i;
            }
            if (const int taken = fit >= 0 ? fit : largest; taken >= 0) {
                block = std::move(kept_[taken]);
                kept_[taken] = std::move(kept_[--count_]);
            }
            used_ = GetTickCount64();
        }
        if (block.size >= n) return block;
        block = {};
        const size_t want = n > kMaxKeptBytes ? n : std::min(kMaxKeptBytes, (n + n / 8 + kStep - 1) / kStep * kStep);
        block = Allocate(want);
        if (!block.data) {
            GiveBackAll();
            block = Allocate(n);
        }
        return block;
    }

    // The block taken is kept for the next caller, or given back to the system.
    void Give(Block block) {
        if (!block.data || block.size > kMaxKeptBytes) return;
        bool start = false;
        {
            const std::lock_guard<rtl::Lock> held(lock_);
            if (count_ < kKept) {
                kept_[count_++] = std::move(block);
            } else {
                // The smallest of them goes.
                Block* smallest = &block;
                for (int i = 0; i < count_; ++i)
                    if (kept_[i].size < smallest->size) smallest = &kept_[i];
                if (smallest != &block) std::swap(*smallest, block);
            }
            used_ = GetTickCount64();
            start = !keeper_;
            keeper_ = true;
        }
        // block (what was not kept) goes here, outside the lock.
        block = {};
        if (start && !StartKeeper()) {
            {
                const std::lock_guard<rtl::Lock> held(lock_);
                keeper_ = false;
            }
            GiveBackAll();
        }
    }

private:
    constexpr Blocks() = default;

    static Block Allocate(size_t n) {
        Block block;
        block.data.reset(static_cast<uint8_t*>(VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)));
        if (block.data) block.size = n;
        return block;
    }

    // With the lock held: the kept blocks moved to out, none kept.
    void Empty(Block (&out)[kKept]) {
        for (int i = 0; i < count_; ++i) out[i] = std::move(kept_[i]);
        count_ = 0;
    }

    // Every kept block back to the system (outside the lock).
    void GiveBackAll() {
        Block gone[kKept];
        const std::lock_guard<rtl::Lock> held(lock_);
        Empty(gone);
    }  // gone given back after the lock (declared before it)

    // The keeper: the reference on the module is taken here, while the host's
    // call holds the plug-in in place.
    static bool StartKeeper() {
        HMODULE module = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Keep), &module))
            return false;
        const rtl::TKernelHandle thread(
            CreateThread(nullptr, kKeeperStack, Keep, module, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
        if (!thread) FreeLibrary(module);
        return static_cast<bool>(thread);
    }

    // Waits until no block has been taken for kIdleMs, gives the kept ones back
    // and ends, letting go of the module.
    static DWORD WINAPI Keep(void* module) {
        Blocks& b = Get();
        {
            Block gone[kKept];
            for (;;) {
                ULONGLONG idle;
                {
                    const std::lock_guard<rtl::Lock> held(b.lock_);
                    idle = GetTickCount64() - b.used_;
                    if (idle >= kIdleMs) {
                        b.Empty(gone);
                        b.keeper_ = false;
                        break;
                    }
                }
                Sleep(static_cast<DWORD>(kIdleMs - idle));
            }
        }  // gone given back here: the call below never returns
        FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
    }

    rtl::Lock lock_;
    Block kept_[kKept];
    int count_ = 0;
    ULONGLONG used_ = 0;   // when a block was last taken or given
    bool keeper_ = false;  // the keeper runs (or is being started)
};

// The picture's bytes: a memory block of the host, or the file from an offset
// read into a block of its own.
struct Input {
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() { Blocks::Get().Give(std::move(block)); }
    Blocks::Block block;
    Bytes bytes{nullptr, 0};
};

// A picture's file opened for reading, left for others to write, rename or
// delete meanwhile.
rtl::TFileHandle OpenShared(LPCSTR name, DWORD flags = 0) {
    return rtl::TFileHandle(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr));
}

// Up to n bytes from the file's position into out: the count read, short where
// the file ended first (it may shrink while it is read); -1 when a read failed.
long long ReadUpTo(HANDLE h, uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        DWORD got = 0;
        const size_t chunk = n - done > kReadChunk ? kReadChunk : n - done;
        if (!ReadFile(h, out + done, static_cast<DWORD>(chunk), &got, nullptr)) return -1;
        if (got == 0) break;
        done += got;
    }
    return static_cast<long long>(done);
}

// The file from offset, as it stood when its size was taken or shorter: the
// decoders see these bytes only, however the file changes meanwhile, and the
// file is closed before they start.
int ReadFileFrom(LPCSTR name, long offset, Input* in) {
    if (!name || offset < 0) return kReadError;
    const rtl::TFileHandle file = OpenShared(name, FILE_FLAG_SEQUENTIAL_SCAN);
    if (!file) return kReadError;
    LARGE_INTEGER size, at;
    at.QuadPart = offset;
    if (!GetFileSizeEx(file.Get(), &size) || !SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN)) return kReadError;
    if (size.QuadPart <= offset) return kOk;
    const uint64_t left = static_cast<uint64_t>(size.QuadPart - offset);
    if (left > kMaxBlockBytes) return kNoMemory;
    in->block = Blocks::Get().Take(static_cast<size_t>(left));
    if (!in->block.data) return kNoMemory;
    const long long done = ReadUpTo(file.Get(), in->block.data.get(), static_cast<size_t>(left));
    if (done < 0) return kReadError;
    in->bytes = {in->block.data.get(), static_cast<size_t>(done)};
    return kOk;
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
        const long long got = ReadUpTo(h_, static_cast<uint8_t*>(out), n);
        return got < 0 ? 0 : static_cast<size_t>(got);
    }

private:
    HANDLE h_;
    long offset_;
    uint64_t size_;
};

int InfoOfFile(LPCSTR name, long offset, ifnorva::Info* info) {
    if (!name || offset < 0) return kReadError;
    const rtl::TFileHandle file = OpenShared(name);
    if (!file) return kReadError;
    const HANDLE h = file.Get();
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
            const size_t had = head.size();
            head.resize(want);
            const long long got = ReadUpTo(h, head.data() + had, want - had);
            if (got < 0) return kReadError;
            const size_t done = had + static_cast<size_t>(got);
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
        const rtl::TFileHandle file = OpenShared(buf);
        if (!file) return false;
        LARGE_INTEGER at;
        at.QuadPart = len;
        DWORD got = 0;
        if (SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) &&
            ReadFile(file.Get(), head, sizeof head, &got, nullptr))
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
