#include "Bitmap.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "../rtl/Faults.h"
#include "../rtl/Sync.h"
#include "../rtl/SysUtils.h"

namespace forms {

struct TBitmap::Image {
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    mutable HDC dc = nullptr;
    mutable HGDIOBJ previous = nullptr;
    Image* next = nullptr;  // in the line of large blocks waiting to be cleared

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() {
        DropDC();
        if (bitmap) DeleteObject(bitmap);
    }
    void DropDC() noexcept {
        if (!dc) return;
        SelectObject(dc, previous);
        DeleteDC(std::exchange(dc, nullptr));
    }
    HDC DC() const {
        if (!dc) {
            dc = CreateCompatibleDC(nullptr);
            if (!dc) throw EOutOfResources("Out of system resources");
            previous = SelectObject(dc, bitmap);
        }
        return dc;
    }
    size_t Bytes() const { return static_cast<size_t>(width) * height * 4; }
};

namespace {

// From this many pixels on, releasing (or clearing) a bitmap's pages takes as
// long as a good part of showing the next picture: it is done off the user's path.
constexpr long long kLargePixels = 4 << 20;

bool IsLarge(long long width, long long height) { return width * height >= kLargePixels; }

// The pixel blocks of large bitmaps let go. One thread, made when the first
// one comes, clears them; the last one cleared is kept for the next bitmap of
// its size: pictures of one folder often share theirs, and a fresh block costs
// a page fault for every 4 KB on its first writing. Nothing here allocates or
// throws: it serves a deleter. (A template only so that it may hold the
// bitmap's private block type.)
template <class Block>
class Recycler {
public:
    // Takes the block over; false when there is no thread to clear it.
    bool HandOff(Block* block) noexcept {
        std::lock_guard<rtl::Lock> lock(mutex_);
        if (!Started()) return false;
        block->next = nullptr;
        *(waiting_ ? &last_->next : &waiting_) = block;
        last_ = block;
        work_.WakeOne();
        return true;
    }

    // The kept block, when it has this size; null otherwise.
    Block* Take(int width, int height) noexcept {
        std::lock_guard<rtl::Lock> lock(mutex_);
        if (!kept_ || kept_->width != width || kept_->height != height) return nullptr;
        return std::exchange(kept_, nullptr);
    }

    // Frees the kept block and those still waiting, on this thread, for a
    // bitmap that the system had no room for. One being cleared would be
    // kept once cleared, holding its pages all the same: it is waited for.
    void Drop() noexcept {
        Block* chain;
        {
            std::unique_lock<rtl::Lock> lock(mutex_);
            cleared_.Wait(lock, [this] { return clearing_ == nullptr; });
            if (kept_) kept_->next = waiting_;
            chain = kept_ ? kept_ : waiting_;
            kept_ = waiting_ = last_ = nullptr;
        }
        while (chain) delete std::exchange(chain, chain->next);
    }

private:
    bool Started() noexcept {
        if (!tried_) {
            tried_ = true;
            started_ = StartClearing();
        }
        return started_;
    }

    bool StartClearing() noexcept {
        if (rtl::faults::Fails(rtl::faults::Site::Thread)) return false;
        try {
            std::thread([this] { Clear(); }).detach();
            return true;
        } catch (...) {
            return false;  // no thread: each block is freed where it is let go
        }
    }

    void Clear() noexcept {
        for (;;) {
            Block* block;
            bool more;
            {
                std::unique_lock<rtl::Lock> lock(mutex_);
                work_.Wait(lock, [this] { return waiting_ != nullptr; });
                block = std::exchange(waiting_, waiting_->next);
                more = waiting_ != nullptr;
                if (!more) clearing_ = block;
            }
            if (!more) {  // only the last one let go is kept
                std::memset(block->bits, 0, block->Bytes());
                std::lock_guard<rtl::Lock> lock(mutex_);
                std::swap(kept_, block);
                clearing_ = nullptr;
                cleared_.WakeAll();
            }
            delete block;  // the one kept before, or one passed over
        }
    }

    rtl::Lock mutex_;
    rtl::Condition work_, cleared_;
    bool tried_ = false, started_ = false;
    Block* waiting_ = nullptr;  // oldest first
    Block* last_ = nullptr;
    Block* kept_ = nullptr;      // cleared
    Block* clearing_ = nullptr;  // on its way to be kept
};

// A DIB section as the bitmap keeps its pixels; null when the system refuses.
HBITMAP NewSection(int width, int height, void** bits) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // rows from the top
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    if (rtl::faults::Fails(rtl::faults::Site::DibSection)) return nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
    if (bitmap && !*bits) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

HDC TCanvas::Handle() const { return owner_.CanvasDC(); }

TBitmap::TBitmap() : canvas_(*this) {}

TBitmap::TBitmap(const TBitmap& other)
    : TObject(), width_(other.width_), height_(other.height_), image_(other.image_), canvas_(*this) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    width_ = other.width_;
    height_ = other.height_;
    image_ = other.image_;
    return *this;
}

TBitmap::~TBitmap() = default;

std::shared_ptr<TBitmap::Image> TBitmap::NewImage(int width, int height) {
    if (static_cast<long long>(width) * height > kMaxBitmapPixels) throw EOutOfResources("Out of system resources");
    static Recycler<Image> recycler;
    // Nothing to undo at the process's end, when its thread may still be clearing.
    static_assert(std::is_trivially_destructible_v<Recycler<Image>>);
    // Runs wherever the last copy goes: it must not throw.
    const auto release = [](Image* i) noexcept {
        if (i->bits && IsLarge(i->width, i->height)) {
            GdiFlush();  // this thread's drawing into the pixels is done before they are cleared
            // A block kept for the next bitmap keeps no device context: whether
            // one was made depends on how its picture was last drawn.
            i->DropDC();
            if (recycler.HandOff(i)) return;
        }
        delete i;
    };
    if (IsLarge(width, height))
        if (Image* kept = recycler.Take(width, height)) return std::shared_ptr<Image>(kept, release);
    std::shared_ptr<Image> image(new Image, release);
    void* bits;
    image->bitmap = NewSection(width, height, &bits);
    if (!image->bitmap) {
        // The block kept for reuse may be what leaves no room: without it, once more.
        recycler.Drop();
        image->bitmap = NewSection(width, height, &bits);
    }
    if (!image->bitmap) throw EOutOfResources("Out of system resources");
    image->bits = static_cast<uint32_t*>(bits);
    image->width = width;
    image->height = height;
    return image;
}

void TBitmap::SetSize(int width, int height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width == width_ && height == height_) return;
    std::shared_ptr<Image> image;
    if (width > 0 && height > 0) {
        image = NewImage(width, height);
        if (image_) {
            GdiFlush();
            const int w = std::min(width, width_), h = std::min(height, height_);
            for (int y = 0; y < h; ++y)
                std::memcpy(image->bits + static_cast<size_t>(y) * width,
                            image_->bits + static_cast<size_t>(y) * width_, static_cast<size_t>(w) * 4);
        }
    }
    image_ = std::move(image);
    width_ = width;
    height_ = height;
}

void TBitmap::Unshare() {
    if (!image_ || image_.use_count() == 1) return;
    std::shared_ptr<Image> own = NewImage(width_, height_);
    GdiFlush();
    std::memcpy(own->bits, image_->bits, static_cast<size_t>(width_) * height_ * 4);
    image_ = std::move(own);
}

HBITMAP TBitmap::Handle() {
    Unshare();
    return image_ ? image_->bitmap : nullptr;
}

TCanvas* TBitmap::Canvas() {
    Unshare();
    return &canvas_;
}

HDC TBitmap::CanvasDC() {
    Unshare();
    return image_ ? image_->DC() : nullptr;
}

HDC TBitmap::ReadDC() const { return image_ ? image_->DC() : nullptr; }

TBitmap::TPassingDC::TPassingDC(const TBitmap& bitmap) {
    if (!bitmap.image_) return;
    if (bitmap.image_->dc) {
        dc_ = bitmap.image_->dc;  // a bitmap is selected into one device context at a time
        return;
    }
    own_.Reset(CreateCompatibleDC(nullptr));
    if (!own_) return;
    previous_ = SelectObject(own_.Get(), bitmap.image_->bitmap);
    dc_ = own_.Get();
}

TBitmap::TPassingDC::~TPassingDC() {
    if (own_) SelectObject(own_.Get(), previous_);
}

const uint32_t* TBitmap::Pixels() const {
    if (!image_) return nullptr;
    GdiFlush();
    return image_->bits;
}

uint32_t* TBitmap::MutablePixels() {
    Unshare();
    if (!image_) return nullptr;
    GdiFlush();
    return image_->bits;
}

// ---- Reading Windows bitmap files ----------------------------------------------

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
    int shift = 0;
    uint32_t max = 0;  // the channel's largest value; 0 for no channel
    uint8_t scale[256] = {};
    Channel() = default;
    explicit Channel(uint32_t m) {
        if (!m) return;
        while (!(m & 1)) {
            m >>= 1;
            ++shift;
        }
        int bits = 0;
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
        if (bits > 8) {  // only the top 8 bits count
            shift += bits - 8;
            bits = 8;
        }
        max = (1u << bits) - 1;
        for (uint32_t c = 0; c <= max; ++c) scale[c] = static_cast<uint8_t>((c * 255 + max / 2) / max);
    }
    uint32_t Get(uint32_t v) const { return max ? scale[(v >> shift) & max] : 0; }
};

struct Layout {
    int width = 0;
    int height = 0;  // always positive
    bool topDown = false;
    int bits = 0;
    uint32_t compression = BI_RGB;
    Channel red, green, blue;
    uint32_t palette[256] = {};
};

void ReadRle(const Layout& L, const uint8_t* p, const uint8_t* end, uint32_t* out) {
    // Rows are stored from the bottom; pixels the codes skip stay black. The
    // place never leaves the picture: x stops at the row's end, so that what
    // a run or a move would put beyond it is dropped, and the codes end with
    // the top row.
    const bool four = L.compression == BI_RLE4;
    int x = 0, y = 0;
    uint32_t* row = out + static_cast<size_t>(L.height - 1) * L.width;
    // Moves x by n, or to the row's end; gives how far it went.
    const auto right = [&](unsigned n) {
        n = std::min(n, static_cast<unsigned>(L.width - x));
        x += static_cast<int>(n);
        return n;
    };
    const auto up = [&](unsigned rows) {
        y += static_cast<int>(std::min(rows, static_cast<unsigned>(L.height - y)));
        if (y < L.height) row = out + static_cast<size_t>(L.height - 1 - y) * L.width;
    };
    // A run of count pixels from x, pixel i of the colour index(i); those past the row's end are dropped.
    const auto put = [&](unsigned count, auto index) {
        uint32_t* at = row + x;
        const unsigned n = right(count);
        for (unsigned i = 0; i < n; ++i) at[i] = L.palette[index(i) & 0xff];
    };
    while (end - p >= 2 && y < L.height) {
        const unsigned count = p[0], value = p[1];
        p += 2;
        if (count) {
            put(count, [&](unsigned i) { return four ? (i & 1 ? value & 15 : value >> 4) : value; });
        } else if (value == 0) {  // end of line
            x = 0;
            up(1);
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // move
            if (end - p < 2) return;
            right(p[0]);
            up(p[1]);
            p += 2;
        } else {  // a run of literal pixels, padded to 16 bits
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (static_cast<size_t>(end - p) < bytes) return;
            put(value, [&](unsigned i) { return four ? (i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]; });
            p += (bytes + 1) & ~size_t{1};
        }
    }
}

void ReadRows(const Layout& L, const uint8_t* data, uint32_t* out) {
    const size_t stride = ((static_cast<size_t>(L.width) * L.bits + 31) / 32) * 4;
    for (int row = 0; row < L.height; ++row) {
        const uint8_t* s = data + static_cast<size_t>(row) * stride;
        uint32_t* d = out + static_cast<size_t>(L.topDown ? row : L.height - 1 - row) * L.width;
        switch (L.bits) {
        case 1:
        case 4:
        case 8: {
            const int per = 8 / L.bits;
            const unsigned mask = (1u << L.bits) - 1;
            for (int x = 0; x < L.width; ++x) {
                const int shift = (per - 1 - x % per) * L.bits;
                d[x] = L.palette[(s[x / per] >> shift) & mask];
            }
            break;
        }
        case 24:
            for (int x = 0; x < L.width; ++x, s += 3) d[x] = s[0] | s[1] << 8 | s[2] << 16;
            break;
        case 16:
        case 32:
            if (L.bits == 32 && L.compression == BI_RGB) {
                for (int x = 0; x < L.width; ++x) d[x] = U32(s + 4 * x) & 0xffffff;
                break;
            }
            for (int x = 0; x < L.width; ++x) {
                const uint32_t v = L.bits == 16 ? U16(s + 2 * x) : U32(s + 4 * x);
                d[x] = L.blue.Get(v) | L.green.Get(v) << 8 | L.red.Get(v) << 16;
            }
            break;
        }
    }
}

}  // namespace

void TBitmap::LoadFromBytes(const void* bytes, size_t size) {
    const auto* f = static_cast<const uint8_t*>(bytes);
    if (size < 14 + 12 || f[0] != 'B' || f[1] != 'M') Invalid();
    const uint32_t offBits = U32(f + 10);
    const uint8_t* h = f + 14;
    const uint32_t headerSize = U32(h);
    if (headerSize > size - 14) Invalid();

    Layout L;
    long long width, height;
    int planes;
    uint32_t colours = 0;
    bool core = headerSize == 12;
    if (core) {
        // Both sides unsigned: the old kind always stores its rows from the bottom.
        width = U16(h + 4);
        height = U16(h + 6);
        planes = U16(h + 8);
        L.bits = U16(h + 10);
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
               headerSize == 124) {
        width = static_cast<int32_t>(U32(h + 4));
        height = static_cast<int32_t>(U32(h + 8));
        planes = U16(h + 12);
        L.bits = U16(h + 14);
        L.compression = U32(h + 16);
        colours = U32(h + 32);
    } else {
        Invalid();
    }
    if (planes != 1 || width <= 0 || height == 0) Invalid();
    L.topDown = height < 0;
    if (height < 0) height = -height;
    if (width * height > kMaxBitmapPixels) Invalid();
    L.width = static_cast<int>(width);
    L.height = static_cast<int>(height);

    const uint8_t* table = h + headerSize;  // what follows the header: masks, then colours
    switch (L.compression) {
    case BI_RGB:
        if (L.bits != 1 && L.bits != 4 && L.bits != 8 && L.bits != 16 && L.bits != 24 && L.bits != 32) Invalid();
        if (L.bits == 16) L.red = Channel(0x7c00), L.green = Channel(0x3e0), L.blue = Channel(0x1f);
        break;
    case BI_RLE8:
    case BI_RLE4:
        if (L.bits != (L.compression == BI_RLE8 ? 8 : 4) || L.topDown) Invalid();
        break;
    case BI_BITFIELDS: {
        if (L.bits != 16 && L.bits != 32) Invalid();
        const uint8_t* masks = h + 40;
        if (headerSize == 40) {
            if (size - 14 - headerSize < 12) Invalid();
            table += 12;
        }
        L.red = Channel(U32(masks));
        L.green = Channel(U32(masks + 4));
        L.blue = Channel(U32(masks + 8));
        break;
    }
    default:
        Invalid();
    }

    if (L.bits <= 8) {
        const uint32_t most = 1u << L.bits;
        if (colours == 0 || colours > most) colours = most;
        const size_t entry = core ? 3 : 4;
        // A table cut short by the start of the pixels or the end of the file leaves black entries.
        const uint8_t* limit = f + (offBits >= 14 + headerSize && offBits <= size ? offBits : size);
        for (uint32_t i = 0; i < colours && table + (i + 1) * entry <= limit; ++i) {
            const uint8_t* e = table + i * entry;
            L.palette[i] = e[0] | e[1] << 8 | e[2] << 16;
        }
    }

    if (offBits > size) Invalid();
    const uint8_t* data = f + offBits;
    const size_t available = size - offBits;
    if (L.compression == BI_RGB || L.compression == BI_BITFIELDS) {
        const unsigned long long stride = ((static_cast<unsigned long long>(L.width) * L.bits + 31) / 32) * 4;
        if (stride * L.height > available) Invalid();
    }

    // Decode into a new bitmap first: this one changes only on success.
    TBitmap read;
    read.SetSize(L.width, L.height);
    uint32_t* out = read.MutablePixels();
    if (L.compression == BI_RLE8 || L.compression == BI_RLE4)
        ReadRle(L, data, data + available, out);
    else
        ReadRows(L, data, out);
    *this = read;
}

void TBitmap::LoadFromFile(const std::string& path) {
    std::string data;
    try {
        data = rtl::ReadWholeFile(path, 0x7fffffff);
    } catch (const rtl::EFileTooLarge&) {
        Invalid();  // no bitmap file is this long
    }
    LoadFromBytes(data.data(), data.size());
}

}  // namespace forms
