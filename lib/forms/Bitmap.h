// A bitmap in the layer's one format: 32 bits a pixel (blue, green, red, and an
// unused byte), rows from the top, in a DIB section, so that drawing it never
// converts. Copies share the pixels until one of them is written to.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "../rtl/Exceptions.h"
#include "../rtl/Handles.h"
#include "Component.h"

namespace forms {

// A file or block that is not a picture that the layer can read.
class EInvalidGraphic : public rtl::Exception {
    using Exception::Exception;
};
// The system could not make a bitmap of the size asked for.
class EOutOfResources : public rtl::Exception {
    using Exception::Exception;
};

class TBitmap;

// The drawing surface of a bitmap.
class TCanvas {
public:
    // A memory device context with the bitmap selected into it.
    HDC Handle() const;

private:
    friend class TBitmap;
    explicit TCanvas(TBitmap& owner) : owner_(owner) {}
    TBitmap& owner_;
};

class TBitmap : public TObject {
public:
    TBitmap();
    // Shares other's pixels.
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    ~TBitmap() override;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // No pixels: the width or the height is 0.
    bool Empty() const { return !image_; }
    // A new size keeps the pixels that lie inside both sizes; new ones are black.
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    void SetSize(int width, int height);

    // The system bitmap, to be written to; a copy that shares its pixels takes
    // a private copy of them first. Null when empty.
    HBITMAP Handle();
    // The same unsharing; the canvas's device context lives as long as these pixels.
    TCanvas* Canvas();

    // The pixels for reading: Height rows of Width values, top row first; null when empty.
    const uint32_t* Pixels() const;
    // The same for writing, after the unsharing of Handle.
    uint32_t* MutablePixels();

    // Reads a Windows bitmap file (every bit depth, the run-length and bit-field
    // kinds, rows from the top or the bottom). On failure it throws and the
    // bitmap stays as it was.
    void LoadFromFile(const std::string& path);
    // The same from the bytes of a file.
    void LoadFromBytes(const void* data, size_t size);

    // A device context with the pixels selected, for reading only (drawing them
    // elsewhere); it lives as long as the pixels.
    HDC ReadDC() const;

    // A device context with the pixels selected while it lives, made for it
    // unless the bitmap has one already: what reaches for the pixels only now
    // and then (a paint that could not scale them) leaves nothing behind.
    // Its Handle is null when the system has none to give.
    class TPassingDC {
    public:
        explicit TPassingDC(const TBitmap& bitmap);
        ~TPassingDC();
        TPassingDC(const TPassingDC&) = delete;
        TPassingDC& operator=(const TPassingDC&) = delete;
        HDC Handle() const { return dc_; }

    private:
        rtl::TMemoryDC own_;
        HGDIOBJ previous_ = nullptr;
        HDC dc_ = nullptr;
    };

private:
    friend class TCanvas;
    struct Image;
    static std::shared_ptr<Image> NewImage(int width, int height);
    void Unshare();
    HDC CanvasDC();

    int width_ = 0;
    int height_ = 0;
    std::shared_ptr<Image> image_;
    TCanvas canvas_;
};

// The largest picture that the layer makes a bitmap for: 2^28 pixels (1 GiB of pixels).
constexpr long long kMaxBitmapPixels = 1LL << 28;

}  // namespace forms
