/*
 * Paints a picture at its own size or stretched over the client area, and the button-face colour
 * where the picture does not reach. PaintTo serves both WM_PAINT and WM_PRINTCLIENT: DrawPicture
 * draws and returns the rectangle it covered, and the rest is filled. A scaled copy is kept
 * between paints until the picture or the wanted size changes; PrepareToPaint builds it ahead for
 * callers that must learn of a failure.
 */
#include "Image.h"

#include <algorithm>
#include <exception>

#include "Paint.h"
#include "Resample.h"

namespace forms {

TImage::TImage(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    // A new size scales the whole picture again: repaint all of it.
    RegisterOwnClass(L"TImage", CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, nullptr);
    CreateHandle(L"TImage", WS_CHILD | WS_VISIBLE, 0, 0, 0, 105, 105);
    // Hooked up last, since PictureChanged needs the window handle.
    picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::PictureChanged() {
    // A new picture can have the old one's size, so comparing sizes in Scaled would not notice the
    // change.
    scaledValid_ = false;
    scaled_ = TBitmap();
    const int w = picture_.Width(), h = picture_.Height();
    if (AutoSize && w > 0 && h > 0) SetBounds(Left(), Top(), w, h);
    InvalidateRect(Handle(), nullptr, FALSE);
}

const TBitmap& TImage::Scaled(int width, int height) {
    if (!scaledValid_ || scaled_.Width() != width || scaled_.Height() != height) {
        const TBitmap& from = picture_.Bitmap();
        // Built apart and stored only when finished: an exception on the way leaves the kept copy
        // and its flag as they were.
        TBitmap to;
        to.SetSize(width, height);
        ResampleArea(from.Pixels(), from.Width(), from.Height(), to.MutablePixels(), width, height);
        scaled_ = to;
        scaledValid_ = true;
    }
    return scaled_;
}

// Null tells DrawPicture to let the system scale instead, so low memory costs quality rather than
// the picture.
const TBitmap* TImage::ScaledOrNone(int width, int height) {
    try {
        return &Scaled(width, height);
    } catch (const std::exception&) {
        return nullptr;  // no memory for the scaling or for a scaled copy
    }
}

RECT TImage::DrawPicture(HDC dc, const RECT& area) {
    const TBitmap& picture = picture_.Bitmap();
    if (picture.Empty()) return RECT{0, 0, 0, 0};
    RECT client;
    GetClientRect(Handle(), &client);
    const RECT shown{0, 0, Stretch ? client.right : picture.Width(), Stretch ? client.bottom : picture.Height()};
    RECT part;
    // Nothing to draw here, yet the picture's place is still returned so that PaintTo does not
    // fill over it.
    if (!IntersectRect(&part, &shown, &area)) return shown;
    const bool natural = shown.right == picture.Width() && shown.bottom == picture.Height();
    const TBitmap* from = natural ? &picture : ScaledOrNone(shown.right, shown.bottom);
    if (from) {
        // Source and target offsets are equal because from already has the shown size, pixel for
        // pixel.
        BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, from->ReadDC(), part.left,
               part.top, SRCCOPY);
    } else {
        // The system's own scaling needs no memory of ours; the device context is left as it came.
        const TBitmap::TPassingDC source(picture);
        if (!source.Handle()) return RECT{0, 0, 0, 0};
        const int mode = SetStretchBltMode(dc, HALFTONE);
        POINT origin{0, 0};
        // HALFTONE needs the brush origin set after the mode is chosen, or the brush pattern may
        // be misaligned.
        SetBrushOrgEx(dc, 0, 0, &origin);
        StretchBlt(dc, 0, 0, shown.right, shown.bottom, source.Handle(), 0, 0, picture.Width(), picture.Height(),
                   SRCCOPY);
        SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
        if (mode) SetStretchBltMode(dc, mode);
    }
    return shown;
}

void TImage::PaintTo(HDC dc, const RECT& area) noexcept {
    RECT shown;
    try {
        shown = DrawPicture(dc, area);
    } catch (...) {
        shown = RECT{0, 0, 0, 0};  // not even a device context for the picture: the background shows
    }
    // Only what the picture leaves free is filled, so no pixel is painted twice.
    HBRUSH background = GetSysColorBrush(COLOR_BTNFACE);
    // For a 120x80 picture in a 200x200 area, right covers x 120 to 200 at full height and below
    // covers x 0 to 120, y 80 to 200. With an empty shown rectangle, right is the whole area.
    const RECT right{std::max(shown.right, area.left), area.top, area.right, area.bottom};
    const RECT below{area.left, std::max(shown.bottom, area.top), std::min(shown.right, area.right), area.bottom};
    if (right.left < right.right && right.top < right.bottom) FillRect(dc, &right, background);
    if (below.left < below.right && below.top < below.bottom) FillRect(dc, &below, background);
}

// Chooses between the picture and its scaled copy as DrawPicture does, but through Scaled, so that
// exceptions reach the caller. The next paint at this size finds the copy ready.
void TImage::PrepareToPaint() {
    const TBitmap& picture = picture_.Bitmap();
    if (picture.Empty()) return;
    RECT client;
    GetClientRect(Handle(), &client);
    const int w = Stretch ? client.right : picture.Width(), h = Stretch ? client.bottom : picture.Height();
    if (w <= 0 || h <= 0) return;
    const bool natural = w == picture.Width() && h == picture.Height();
    (natural ? picture : Scaled(w, h)).ReadDC();
}

void TImage::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_ERASEBKGND:
        // The paint covers every pixel itself; erasing first would flicker.
        m.Result = 1;
        return;
    case WM_PAINT: {
        const TPaint paint(Handle());
        if (paint.DC()) PaintTo(paint.DC(), paint.Area());
        m.Result = 0;
        return;
    }
    case WM_LBUTTONDBLCLK:
        DefaultHandler(m);
        if (OnDblClick) OnDblClick(this);
        return;
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(Handle(), &client);
        // The message names no update area, so the whole client area is painted.
        PaintTo(reinterpret_cast<HDC>(m.WParam), client);
        m.Result = 0;
        return;
    }
    default:
        TControl::Dispatch(m);
    }
}

}  // namespace forms
