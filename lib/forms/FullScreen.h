// A window without a frame over a whole monitor, black, with one picture in
// its middle: fitted into it when larger, at its own size when smaller. Its
// keys, wheel and double-clicks are the program's.
#pragma once
#include "Form.h"
#include "Image.h"

namespace forms {

class TFullScreen : public TForm {
public:
    explicit TFullScreen(TComponent* owner);

    // Shows picture (sharing its pixels), null for none. What the paint needs
    // is made here: without room for it, it throws and the one before stays.
    void SetPicture(const TBitmap* picture);
    const TBitmap& Picture() const;
    // Where the picture is shown, in the client area.
    RECT PictureRect() const;

    // The wheel, in whole notches (above zero turned away from the user).
    TMouseWheelEvent OnMouseWheel;
    // A double-click of the left button anywhere on the window.
    TNotifyEvent OnDblClick;

    void Dispatch(TMessage& message) override;

private:
    // Fits and centres the picture in the client area.
    void Place();
    // The whole window into dc: black, and the picture over it. Never fails.
    void PaintTo(HDC dc, const RECT& area) noexcept;

    TImage* image_ = nullptr;
    TWheelNotches wheel_;
};

// The rectangle of the monitor that window is on (the nearest one), in screen coordinates.
RECT MonitorRectOf(HWND window);

}  // namespace forms
