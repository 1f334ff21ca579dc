#include "Codec.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace ifnorva {
namespace {

// DIB rows start on four-byte boundaries.
constexpr uint64_t kRowAlignment = 4;
// A clear pixel: alpha 0, white.
constexpr uint32_t kClearWhite = 0x00ffffffu;
constexpr uint8_t kWhite = 0xff, kTransparent = 0;
constexpr int kAlphaAt = 3;  // of a BGRA pixel
// About a hundred progress calls per picture: often enough for a progress
// bar, rarely enough to cost nothing.
constexpr long kTicksPerPicture = 100;

}  // namespace

bool SizeAcceptable(long width, long height) {
    return width > 0 && height > 0 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxPixels;
}

Canvas::~Canvas() {
    if (pixels_) {
        LocalUnlock(pixels_);
        LocalFree(pixels_);
    }
    if (info_) LocalFree(info_);
}

int Canvas::Allocate(long width, long height, int bits, unsigned xdpi, unsigned ydpi) {
    if (pixels_ || (bits != kOpaqueBits && bits != kAlphaBits)) return kInternalError;
    if (!SizeAcceptable(width, height)) return kNoMemory;
    const uint64_t stride =
        (static_cast<uint64_t>(width) * (bits / 8) + kRowAlignment - 1) & ~uint64_t(kRowAlignment - 1);
    const uint64_t size = stride * static_cast<uint64_t>(height);
    if (size > kMaxBlockBytes) return kNoMemory;

    info_ = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(BITMAPINFOHEADER));
    if (!info_) return kNoMemory;
    pixels_ = LocalAlloc(LMEM_MOVEABLE, static_cast<SIZE_T>(size));
    if (!pixels_) return kNoMemory;
    base_ = static_cast<uint8_t*>(LocalLock(pixels_));
    if (!base_) return kMemoryError;

    auto* h = static_cast<BITMAPINFOHEADER*>(LocalLock(info_));
    if (!h) return kMemoryError;
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    h->biHeight = height;  // positive: bottom-up
    h->biPlanes = 1;
    h->biBitCount = static_cast<WORD>(bits);
    h->biCompression = BI_RGB;
    h->biSizeImage = static_cast<DWORD>(size);
    h->biXPelsPerMeter = static_cast<LONG>(xdpi * kTenthMmPerMetre / kTenthMmPerInch);
    h->biYPelsPerMeter = static_cast<LONG>(ydpi * kTenthMmPerMetre / kTenthMmPerInch);
    LocalUnlock(info_);

    width_ = width;
    height_ = height;
    stride_ = static_cast<long>(stride);
    bits_ = bits;
    top_ = base_ + static_cast<size_t>(stride) * static_cast<size_t>(height - 1);
    // Decoders write whole pixels only: clear the row padding so that the
    // blocks never carry stale heap bytes.
    const size_t used = static_cast<size_t>(width) * (bits / 8);
    if (used < stride) {
        for (long y = 0; y < height; ++y) std::memset(base_ + y * stride + used, 0, stride - used);
    }
    return kOk;
}

int Canvas::AllocateInTarget(long width, long height) {
    if (pixels_ || top_) return kInternalError;
    if (!HasTarget() || width != target_.width || height != target_.height) return kNotImplemented;
    width_ = width;
    height_ = height;
    bits_ = kAlphaBits;
    // Row y is y rows down from the first.
    stride_ = -target_.stride;
    top_ = target_.pixels;
    base_ = nullptr;
    return kOk;
}

void Canvas::ClearTransparent() {
    for (long y = 0; y < height_; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(Row(y));
        for (long x = 0; x < width_; ++x) p[x] = kClearWhite;
    }
}

void Canvas::WhitenTransparent() {
    if (bits_ != kAlphaBits) return;
    for (long y = 0; y < height_; ++y) {
        uint8_t* p = Row(y);
        for (long x = 0; x < width_; ++x, p += kAlphaBits / 8) {
            if (p[kAlphaAt] == kTransparent) p[0] = p[1] = p[2] = kWhite;
        }
    }
}

bool Canvas::Tick(long done, long total) {
    if (!progress_) return true;
    if (done != 0 && done < total && done < next_tick_) return true;
    next_tick_ = done + (total / kTicksPerPicture > 0 ? total / kTicksPerPicture : 1);
    return progress_(static_cast<int>(done), static_cast<int>(total), data_) == 0;
}

void Canvas::Release(void** info, void** pixels) {
    LocalUnlock(pixels_);
    *info = info_;
    *pixels = pixels_;
    info_ = pixels_ = nullptr;
    base_ = top_ = nullptr;
}

void Canvas::Swap(Canvas& other) noexcept {
    std::swap(info_, other.info_);
    std::swap(pixels_, other.pixels_);
    std::swap(base_, other.base_);
    std::swap(top_, other.top_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(stride_, other.stride_);
    std::swap(bits_, other.bits_);
}

// Copies n rows of the source (starting at source row y0) to where the
// orientation puts them. Sources rows are w pixels wide, h rows in all, in
// the canvas's pixels.
void PlaceRows(uint8_t* const* rows, long n, long y0, long w, long h, int o, Canvas& c) {
    const size_t px = static_cast<size_t>(c.bits() / 8);
    if (!SwapsSides(o)) {
        const bool upside_down = o == kUpsideDown || o == kFlipped;
        const bool mirrored = o == kMirrored || o == kUpsideDown;
        for (long i = 0; i < n; ++i) {
            const long y = y0 + i;
            uint8_t* d = c.Row(upside_down ? h - 1 - y : y);
            const uint8_t* s = rows[i];
            if (!mirrored) {
                if (d != s) std::memcpy(d, s, static_cast<size_t>(w) * px);
            } else {
                for (long x = 0; x < w; ++x) std::memcpy(d + (w - 1 - x) * px, s + x * px, px);
            }
        }
        return;
    }
    // The transposing ones: a source row becomes an output column. A strip of
    // rows at once turns that into short runs along each output row.
    const bool down = o == kTransposed || o == kTurnedRight;  // output row grows with source x
    const bool right = o == kTransposed || o == kTurnedLeft;  // output column grows with source y
    for (long x = 0; x < w; ++x) {
        uint8_t* d = c.Row(down ? x : w - 1 - x);
        for (long i = 0; i < n; ++i) {
            const long y = y0 + i;
            std::memcpy(d + (right ? y : h - 1 - y) * px, rows[i] + x * px, px);
        }
    }
}

}  // namespace ifnorva
