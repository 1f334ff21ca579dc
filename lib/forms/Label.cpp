#include "Label.h"

namespace forms {

TLabel::TLabel(TComponent* owner, TWinControl* parent) : TControl(owner, parent) {
    CreateHandle(L"STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 65, 13);
}

}  // namespace forms
