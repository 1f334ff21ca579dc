#include "Button.h"

namespace forms {

TButton::TButton(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    CreateHandle(L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 75, 25);
}

void TButton::CommandNotify(WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick(this);
}

}  // namespace forms
