#include "StatusBar.h"

#include <commctrl.h>

#include <algorithm>

#include "../rtl/AnsiText.h"

namespace forms {

TStatusBar::TStatusBar(TComponent* owner, TWinControl* parent, std::vector<int> panelWidths)
    : TControl(owner, parent), widths_(std::move(panelWidths)), texts_(widths_.size()) {
    // We place it ourselves (docked at the bottom), so it must not move itself.
    CreateHandle(STATUSCLASSNAMEW, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_NOPARENTALIGN | CCS_NORESIZE, 0, 0, 0,
                 200, 19);
    UpdateParts();
}

void TStatusBar::ScaleMetrics(int toDpi, int fromDpi) {
    for (int& w : widths_) w = MulDiv(w, toDpi, fromDpi);
    UpdateParts();
}

void TStatusBar::UpdateParts() {
    // On every resize, so without allocating: a resize must not fail for want of memory.
    constexpr size_t kMostParts = 256;  // as many as the bar takes
    int edges[kMostParts];
    const size_t n = std::min(widths_.size(), kMostParts);
    if (n == 0) return;
    int right = 0;
    for (size_t i = 0; i < n; ++i) {
        right += widths_[i];
        edges[i] = right;
    }
    // The bar measures its parts only when their edges change, and -1 ("to the
    // right edge") never changes: set the bar's present width first, then -1.
    RECT client;
    GetClientRect(Handle(), &client);
    edges[n - 1] = std::max<int>(client.right, n > 1 ? edges[n - 2] : 0);
    SendMessageW(Handle(), SB_SETPARTS, n, reinterpret_cast<LPARAM>(edges));
    edges[n - 1] = -1;
    SendMessageW(Handle(), SB_SETPARTS, n, reinterpret_cast<LPARAM>(edges));
}

void TStatusBar::Dispatch(TMessage& m) {
    TControl::Dispatch(m);
    // Placed by its parent, the bar does not measure its parts again by itself
    // (CCS_NORESIZE): the last one must keep reaching the right edge.
    if (m.Msg == WM_SIZE) UpdateParts();
}

void TStatusBar::SetPanelText(int index, std::string text) {
    SendMessageW(Handle(), SB_SETTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(rtl::ToWide(text).c_str()));
    texts_.at(static_cast<size_t>(index)) = std::move(text);
}

}  // namespace forms
