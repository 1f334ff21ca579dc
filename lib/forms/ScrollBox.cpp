#include "ScrollBox.h"

#include <algorithm>

namespace forms {

namespace {

int BarOf(int index) { return index == 0 ? SB_HORZ : SB_VERT; }

}  // namespace

TScrollBox::TScrollBox(TComponent* owner, TWinControl* parent) : TWinControl(owner, parent) {
    RegisterOwnClass(L"TScrollBox", 0, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    CreateHandle(L"TScrollBox", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 185, 41);
}

int TScrollBox::Page(int bar) const { return bar == 0 ? ClientWidth() : ClientHeight(); }

void TScrollBox::UpdateScrollBars() {
    if (updating_) return;  // showing a bar resizes the client area, which calls again
    updating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{updating_};

    int extent[2] = {0, 0};
    for (TControl* c : Controls()) {
        if (!c->Visible()) continue;
        extent[0] = std::max(extent[0], c->Left() + pos_[0] + c->Width());
        extent[1] = std::max(extent[1], c->Top() + pos_[1] + c->Height());
    }
    // A bar takes room from the other direction, which may then need its own.
    const int whole[2] = {Width(), Height()};
    const int across[2] = {GetSystemMetrics(SM_CYHSCROLL), GetSystemMetrics(SM_CXVSCROLL)};
    bool need[2] = {extent[0] > whole[0], extent[1] > whole[1]};
    if (need[1] && !need[0]) need[0] = extent[0] > whole[0] - across[1];
    if (need[0] && !need[1]) need[1] = extent[1] > whole[1] - across[0];
    const int page[2] = {whole[0] - (need[1] ? across[1] : 0), whole[1] - (need[0] ? across[0] : 0)};

    int pos[2];
    for (int i = 0; i < 2; ++i) {
        extent_[i] = extent[i];
        pos[i] = need[i] ? std::clamp(pos_[i], 0, extent[i] - page[i]) : 0;
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMax = need[i] ? extent[i] - 1 : 0;
        si.nPage = need[i] ? static_cast<UINT>(page[i]) : 0;
        si.nPos = pos[i];
        SetScrollInfo(Handle(), BarOf(i), &si, TRUE);
        if (need[i] != shown_[i]) ShowScrollBar(Handle(), BarOf(i), need[i]);
        shown_[i] = need[i];
        if (!need[i]) wheel_[i].Reset();
    }
    MoveTo(pos[0], pos[1]);
}

void TScrollBox::MoveTo(int horz, int vert) {
    const int dx = horz - pos_[0], dy = vert - pos_[1];
    pos_[0] = horz;
    pos_[1] = vert;
    if (dx == 0 && dy == 0) return;
    // Past SetBounds: a child moved by scrolling has not changed its place in what is scrolled.
    for (TControl* c : Controls())
        SetWindowPos(c->Handle(), nullptr, c->Left() - dx, c->Top() - dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int i = 0; i < 2; ++i)
        if (shown_[i]) SetScrollPos(Handle(), BarOf(i), pos_[i], TRUE);
}

void TScrollBox::ScrollTo(int horz, int vert) {
    const int wanted[2] = {horz, vert};
    int pos[2];
    for (int i = 0; i < 2; ++i) pos[i] = shown_[i] ? std::clamp(wanted[i], 0, std::max(0, extent_[i] - Page(i))) : 0;
    MoveTo(pos[0], pos[1]);
}

void TScrollBox::ControlBoundsChanged(TControl*) { UpdateScrollBars(); }

void TScrollBox::Scroll(int bar, WORD code) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(Handle(), BarOf(bar), &si);
    int to = pos_[bar];
    switch (code) {
    case SB_LINEUP:
        to -= kLine;
        break;
    case SB_LINEDOWN:
        to += kLine;
        break;
    case SB_PAGEUP:
        to -= Page(bar);
        break;
    case SB_PAGEDOWN:
        to += Page(bar);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        to = si.nTrackPos;
        break;
    case SB_TOP:
        to = 0;
        break;
    case SB_BOTTOM:
        to = extent_[bar];
        break;
    default:
        return;
    }
    if (bar == 0)
        ScrollTo(to, pos_[1]);
    else
        ScrollTo(pos_[0], to);
}

void TScrollBox::Wheel(int bar, int delta) {
    // delta above zero moves towards the origin.
    const int notches = wheel_[bar].Add(delta);
    if (notches == 0) return;
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    const int step = lines == WHEEL_PAGESCROLL ? Page(bar) : static_cast<int>(lines) * kLine;
    const int to = pos_[bar] - notches * step;
    if (bar == 0)
        ScrollTo(to, pos_[1]);
    else
        ScrollTo(pos_[0], to);
}

void TScrollBox::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_SIZE:
        TWinControl::Dispatch(m);
        UpdateScrollBars();
        return;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (m.LParam == 0) {  // the window's own bars, not a scroll bar control inside
            Scroll(m.Msg == WM_HSCROLL ? 0 : 1, LOWORD(m.WParam));
            m.Result = 0;
            return;
        }
        TWinControl::Dispatch(m);
        return;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        const int delta = GET_WHEEL_DELTA_WPARAM(m.WParam);
        const TShiftState shift = ShiftStateFromMouse(GET_KEYSTATE_WPARAM(m.WParam));
        const bool tilt = m.Msg == WM_MOUSEHWHEEL;
        // Shift turns the wheel across; with only the horizontal bar there is no other way to go.
        const bool across = tilt || (shift & ssShift) || (shown_[0] && !shown_[1]);
        if (across ? shown_[0] : shown_[1]) {
            Wheel(across ? 0 : 1, tilt ? -delta : delta);
            m.Result = 0;
            return;
        }
        if (!tilt && !shown_[0] && OnMouseWheel) {
            if (const int notches = steps_.Add(delta)) OnMouseWheel(this, shift, notches);
            m.Result = 0;
            return;
        }
        TWinControl::Dispatch(m);
        return;
    }
    default:
        TWinControl::Dispatch(m);
    }
}

}  // namespace forms
