// A picture control. With AutoSize it takes the size of each new picture;
// with Stretch it draws its picture scaled to its own size.
#pragma once
#include "Bitmap.h"
#include "Control.h"
#include "Picture.h"

namespace forms {

class TImage : public TControl {
public:
    TImage(TComponent* owner, TWinControl* parent);

    bool AutoSize = false;
    bool Stretch = false;

    TPicture* Picture() { return &picture_; }

    // A double-click of the left button on the control.
    TNotifyEvent OnDblClick;

    void Dispatch(TMessage& message) override;

    // Draws the part area of what the control shows into dc, whose origin is
    // the control's top-left corner. A paint never fails: without memory for
    // its own scaling the control lets the system scale the picture.
    void PaintTo(HDC dc, const RECT& area) noexcept;
    // Makes now what the paint draws the picture from at the control's present
    // size (its scaled copy, the device context it is read through), so that
    // the paint only copies; throws when there is no room for them.
    void PrepareToPaint();

private:
    void PictureChanged();
    const TBitmap& Scaled(int width, int height);
    // The same, or null when there is no memory for it.
    const TBitmap* ScaledOrNone(int width, int height);
    // The picture's part of area; gives the rectangle that the picture covers.
    RECT DrawPicture(HDC dc, const RECT& area);

    TPicture picture_;
    // The picture at the size it was last drawn at, when that differs from its own.
    TBitmap scaled_;
    bool scaledValid_ = false;
};

}  // namespace forms
