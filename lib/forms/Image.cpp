#include "Image.h"

#include <algorithm>

#include "Resample.h"

namespace forms {

TImage::TImage(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    // A new size scales the whole picture again: repaint all of it.
    RegisterOwnClass(L"TImage", CS_HREDRAW | CS_VREDRAW, nullptr);
    CreateHandle(L"TImage", WS_CHILD | WS_VISIBLE, 0, 0, 0, 105, 105);
    picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::PictureChanged() {
    scaledValid_ = false;
    scaled_ = TBitmap();
    const int w = picture_.Width(), h = picture_.Height();
    if (AutoSize && w > 0 && h > 0) SetBounds(Left(), Top(), w, h);
    InvalidateRect(Handle(), nullptr, FALSE);
}

const TBitmap& TImage::Scaled(int width, int height) {
    if (!scaledValid_ || scaled_.Width() != width || scaled_.Height() != height) {
        const TBitmap& from = picture_.Bitmap();
        TBitmap to;
        to.SetSize(width, height);
        ResampleArea(from.Pixels(), from.Width(), from.Height(), to.MutablePixels(), width, height);
        scaled_ = to;
        scaledValid_ = true;
    }
    return scaled_;
}

void TImage::PaintTo(HDC dc, const RECT& area) {
    RECT client;
    GetClientRect(Handle(), &client);
    RECT shown{0, 0, 0, 0};
    const TBitmap& picture = picture_.Bitmap();
    if (!picture.Empty()) {
        shown.right = Stretch ? client.right : picture.Width();
        shown.bottom = Stretch ? client.bottom : picture.Height();
        RECT part;
        if (IntersectRect(&part, &shown, &area)) {
            const bool natural = shown.right == picture.Width() && shown.bottom == picture.Height();
            const TBitmap* from = &picture;
            if (!natural) {
                try {
                    from = &Scaled(shown.right, shown.bottom);
                } catch (const EOutOfResources&) {
                    from = nullptr;  // no memory for a scaled copy: let the system scale
                }
            }
            if (from) {
                BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, from->ReadDC(),
                       part.left, part.top, SRCCOPY);
            } else {
                SetStretchBltMode(dc, HALFTONE);
                StretchBlt(dc, 0, 0, shown.right, shown.bottom, picture.ReadDC(), 0, 0, picture.Width(),
                           picture.Height(), SRCCOPY);
            }
        }
    }
    // Only what the picture leaves free is filled, so no pixel is painted twice.
    HBRUSH background = GetSysColorBrush(COLOR_BTNFACE);
    const RECT right{std::max(shown.right, area.left), area.top, area.right, area.bottom};
    const RECT below{area.left, std::max(shown.bottom, area.top), std::min(shown.right, area.right), area.bottom};
    if (right.left < right.right && right.top < right.bottom) FillRect(dc, &right, background);
    if (below.left < below.right && below.top < below.bottom) FillRect(dc, &below, background);
}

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
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        PaintTo(dc, ps.rcPaint);
        EndPaint(Handle(), &ps);
        m.Result = 0;
        return;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(Handle(), &client);
        PaintTo(reinterpret_cast<HDC>(m.WParam), client);
        m.Result = 0;
        return;
    }
    default:
        TControl::Dispatch(m);
    }
}

}  // namespace forms
