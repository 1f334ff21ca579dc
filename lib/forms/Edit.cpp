/*
 * Creates the system's EDIT control as a tab stop that scrolls sideways.
 */
#include "Edit.h"

namespace forms {

TEdit::TEdit(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    CreateHandle(L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 0, 0, 121, 21);
}

}  // namespace forms
