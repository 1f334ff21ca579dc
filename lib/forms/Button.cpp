#include "Button.h"

namespace forms {

TButton::TButton(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    CreateHandle(L"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 75, 25);
}

void TButton::SetCaption(std::string_view ansi) {
    SetText(ansi);
    Refresh();
}

void TButton::SetCaption(std::wstring_view wide) {
    SetText(wide);
    Refresh();
}

void TButton::CommandNotify(WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick(this);
}

}  // namespace forms
