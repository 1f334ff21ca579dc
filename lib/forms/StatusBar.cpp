#include "StatusBar.h"

#include <commctrl.h>

#include "../rtl/AnsiText.h"

namespace forms {

TStatusBar::TStatusBar(TComponent* owner, TWinControl* parent, std::vector<int> panelWidths)
    : TControl(owner, parent), widths_(std::move(panelWidths)), texts_(widths_.size()) {
    // We place it ourselves (docked at the bottom), so it must not move itself.
    CreateHandle(STATUSCLASSNAMEW, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_NOPARENTALIGN | CCS_NORESIZE, 0, 0, 0,
                 200, 19);
    UpdateParts();
}

void TStatusBar::UpdateParts() {
    std::vector<int> edges;
    int right = 0;
    for (size_t i = 0; i < widths_.size(); ++i) {
        right += widths_[i];
        edges.push_back(i + 1 == widths_.size() ? -1 : right);
    }
    if (!edges.empty())
        SendMessageW(Handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

void TStatusBar::SetPanelText(int index, std::string text) {
    SendMessageW(Handle(), SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rtl::ToWide(text).c_str()));
    texts_.at(static_cast<size_t>(index)) = std::move(text);
}

}  // namespace forms
