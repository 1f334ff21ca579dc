/*
 * Keeps one child image centred on a black window. Place sets the child's bounds from the picture
 * and the client size, after a new picture and after WM_SIZE. Those bounds are the one record of
 * the layout: painting and the undoing of a failed change read them back through PictureRect.
 */
#include "FullScreen.h"

#include "Fit.h"

namespace forms {

namespace {

// The picture seen through: the mouse is the window's beneath it.
class TPassedImage : public TImage {
public:
    using TImage::TImage;
    void Dispatch(TMessage& m) override {
        if (m.Msg == WM_NCHITTEST) {
            // The system then offers the mouse to the window below in the same thread, so
            // double-clicks on the picture reach the form.
            m.Result = HTTRANSPARENT;
            return;
        }
        TImage::Dispatch(m);
    }
};

}  // namespace

TFullScreen::TFullScreen(TComponent* owner) : TForm(owner, L"TFullScreen", TBorderStyle::bsNone) {
    image_ = new TPassedImage(this, this);
    image_->Stretch = true;
    image_->SetBounds(0, 0, 0, 0);
}

const TBitmap& TFullScreen::Picture() const { return image_->Picture()->Bitmap(); }

RECT TFullScreen::PictureRect() const {
    const int left = image_->Left(), top = image_->Top();
    return RECT{left, top, left + image_->Width(), top + image_->Height()};
}

void TFullScreen::Place() {
    if (!image_) return;  // sized while being made
    const TBitmap& picture = Picture();
    // A 4000x3000 picture in a 1920x1080 client area becomes 1440x1080 and stands at left 240, top
    // 0.
    const SIZE size = FitInto(picture.Width(), picture.Height(), ClientWidth(), ClientHeight());
    image_->SetBounds((ClientWidth() - size.cx) / 2, (ClientHeight() - size.cy) / 2, size.cx, size.cy);
}

void TFullScreen::SetPicture(const TBitmap* picture) {
    const TBitmap before = Picture();  // shares the pixels shown
    const RECT place = PictureRect();
    try {
        image_->Picture()->SetGraphic(picture);
        Place();
        // Makes the scaled copy and its device context while a failure can still be undone below;
        // a paint could not report it.
        image_->PrepareToPaint();
    } catch (...) {
        image_->Picture()->SetGraphic(&before);
        image_->SetBounds(place.left, place.top, place.right - place.left, place.bottom - place.top);
        throw;
    }
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TFullScreen::PaintTo(HDC dc, const RECT& area) noexcept {
    const RECT shown = PictureRect();
    const int saved = SaveDC(dc);
    // Black is kept off the picture's rectangle to avoid flicker; RestoreDC lifts this clip before
    // the picture is drawn.
    ExcludeClipRect(dc, shown.left, shown.top, shown.right, shown.bottom);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RestoreDC(dc, saved);
    RECT part;
    if (!IntersectRect(&part, &shown, &area)) return;
    POINT origin;
    // The image paints from its own corner, so origin and part shift together: with the picture at
    // left 240, an area starting at 300 becomes 60.
    OffsetViewportOrgEx(dc, shown.left, shown.top, &origin);
    OffsetRect(&part, -shown.left, -shown.top);
    image_->PaintTo(dc, part);
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
}

void TFullScreen::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_SIZE:
        TForm::Dispatch(m);
        // After the base class, so that children it lays out cannot undo the centring.
        Place();
        return;
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT: {
        // On the screen the picture paints itself (the window clips its children) over the black.
        RECT client;
        GetClientRect(Handle(), &client);
        PaintTo(reinterpret_cast<HDC>(m.WParam), client);
        m.Result = m.Msg == WM_ERASEBKGND;
        return;
    }
    case WM_SETFOCUS:
        // The keys are the window's own: no control of it takes the focus.
        DefaultHandler(m);
        return;
    case WM_MOUSEWHEEL:
        if (const int notches = wheel_.Add(GET_WHEEL_DELTA_WPARAM(m.WParam)); notches && OnMouseWheel)
            OnMouseWheel(this, ShiftStateFromMouse(GET_KEYSTATE_WPARAM(m.WParam)), notches);
        m.Result = 0;
        return;
    case WM_LBUTTONDBLCLK:
        DefaultHandler(m);
        if (OnDblClick) OnDblClick(this);
        return;
    default:
        TForm::Dispatch(m);
    }
}

RECT MonitorRectOf(HWND window) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in; the primary screen's size then stands
    // in.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return info.rcMonitor;
}

}  // namespace forms
