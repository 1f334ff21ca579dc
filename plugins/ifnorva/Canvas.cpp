#include "Codec.h"

#include <windows.h>

#include <cstring>

namespace ifnorva {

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
    if (pixels_ || (bits != 24 && bits != 32)) return kInternalError;
    if (!SizeAcceptable(width, height)) return kNoMemory;
    const uint64_t stride = (static_cast<uint64_t>(width) * (bits / 8) + 3) & ~uint64_t(3);
    const uint64_t size = stride * static_cast<uint64_t>(height);
    if (size > 0x7fffffffu) return kNoMemory;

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
    h->biXPelsPerMeter = static_cast<LONG>(xdpi * 10000u / 254u);
    h->biYPelsPerMeter = static_cast<LONG>(ydpi * 10000u / 254u);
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

void Canvas::ClearTransparent() {
    const size_t used = static_cast<size_t>(width_) * 4;
    for (long y = 0; y < height_; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(Row(y));
        for (size_t x = 0; x < used / 4; ++x) p[x] = 0x00ffffffu;
    }
}

void Canvas::WhitenTransparent() {
    if (bits_ != 32) return;
    for (long y = 0; y < height_; ++y) {
        uint8_t* p = Row(y);
        for (long x = 0; x < width_; ++x, p += 4) {
            if (p[3] == 0) p[0] = p[1] = p[2] = 0xff;
        }
    }
}

bool Canvas::Tick(long done, long total) {
    if (!progress_) return true;
    // About a hundred calls per picture: often enough for a progress bar,
    // rarely enough to cost nothing.
    if (done != 0 && done < total && done < next_tick_) return true;
    next_tick_ = done + (total / 100 > 0 ? total / 100 : 1);
    return progress_(static_cast<int>(done), static_cast<int>(total), data_) == 0;
}

void Canvas::Release(void** info, void** pixels) {
    LocalUnlock(pixels_);
    *info = info_;
    *pixels = pixels_;
    info_ = pixels_ = nullptr;
    base_ = top_ = nullptr;
}

Format Sniff(const uint8_t* p, size_t n) {
    if (n >= 3 && p[0] == 0xff && p[1] == 0xd8 && p[2] == 0xff) return Format::kJpeg;
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::kPng;
    if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) return Format::kGif;
    if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0) return Format::kWebp;
    return Format::kNone;
}

}  // namespace ifnorva
