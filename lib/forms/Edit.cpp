#include "Edit.h"

namespace forms {

TEdit::TEdit(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    CreateHandle(L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 121, 21);
}

void TEdit::Dispatch(TMessage& m) {
    if (m.Msg == WM_KEYDOWN && OnKeyDown) {
        WORD key = static_cast<WORD>(m.WParam);
        OnKeyDown(this, key, KeyboardShiftState());
        if (key == 0) return;
        m.WParam = key;
    }
    TControl::Dispatch(m);
}

}  // namespace forms
