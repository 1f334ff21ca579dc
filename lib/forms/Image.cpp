#include "Image.h"

namespace forms {

TImage::TImage(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    RegisterOwnClass(L"TImage", 0, nullptr);
    CreateHandle(L"TImage", WS_CHILD | WS_VISIBLE, 0, 0, 0, 105, 105);
}

void TImage::Dispatch(TMessage& m) {
    if (m.Msg == WM_ERASEBKGND) {
        // Without a picture the control shows its parent's background.
        RECT r;
        GetClientRect(Handle(), &r);
        FillRect(reinterpret_cast<HDC>(m.WParam), &r, GetSysColorBrush(COLOR_BTNFACE));
        m.Result = 1;
        return;
    }
    TControl::Dispatch(m);
}

}  // namespace forms
