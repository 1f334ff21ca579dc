#include "Panel.h"

namespace forms {

TPanel::TPanel(TComponent* owner, TWinControl* parent) : TWinControl(owner, parent) {
    RegisterOwnClass(L"TPanel", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    CreateHandle(L"TPanel", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 185, 41);
}

}  // namespace forms
