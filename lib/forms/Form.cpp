#include "Form.h"

#include <new>

#include "Application.h"
#include "Menu.h"

namespace forms {

namespace {

DWORD StyleFor(TBorderStyle border) {
    switch (border) {
    case TBorderStyle::bsDialog:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    case TBorderStyle::bsNone:
        return WS_POPUP | WS_CLIPCHILDREN;
    default:
        return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    }
}

DWORD ExStyleFor(TBorderStyle border) { return border == TBorderStyle::bsDialog ? WS_EX_DLGMODALFRAME : 0; }

struct Enabled {
    std::vector<HWND> windows;
    bool complete = true;
};

// Called by the system: nothing may throw through its frames. No room for the
// list ends the search, and the caller learns it from complete.
BOOL CALLBACK CollectEnabled(HWND h, LPARAM found) {
    auto* f = reinterpret_cast<Enabled*>(found);
    if (!IsWindowEnabled(h)) return TRUE;
    try {
        f->windows.push_back(h);
    } catch (const std::bad_alloc&) {
        f->complete = false;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

TForm::TForm(TComponent* owner, const wchar_t* className, TBorderStyle border, TPosition position)
    : TWinControl(owner, nullptr), border_(border), position_(position) {
    RegisterOwnClass(className, CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    CreateHandle(className, StyleFor(border), ExStyleFor(border), CW_USEDEFAULT, CW_USEDEFAULT, 320, 240);
}

TForm::~TForm() {
    // The children go first, while this window still exists.
    DestroyComponents();
    Application->FormDestroyed(this);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    SetWindowPos(Handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetClientSize(int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE)), menu_ != nullptr,
                       static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE)));
    SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::ScaleDesign() {
    const int dpi = ScreenDpi();
    ScaleBy(dpi, dpi_);
    dpi_ = dpi;
}

void TForm::SetMenu(TMainMenu* menu) {
    menu_ = menu;
    ::SetMenu(Handle(), menu ? menu->Handle() : nullptr);
}

void TForm::Show() { SetVisible(true); }
void TForm::Hide() { SetVisible(false); }

void TForm::SetVisible(bool visible) {
    if (visible && position_ == TPosition::poScreenCenter) {
        const int w = Width(), h = Height();
        SetBounds((GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h);
    }
    // The state first: showing the window again afterwards would send a second
    // WM_SHOWWINDOW and run OnShow twice. Then the form comes to the front.
    TWinControl::SetVisible(visible);
    ShowWindow(Handle(), visible ? SW_SHOW : SW_HIDE);
    if (visible) SetForegroundWindow(Handle());
}

void TForm::Close() {
    TCloseAction action = Application->MainForm() == this ? TCloseAction::caFree : TCloseAction::caHide;
    if (OnClose) OnClose(this, action);  // an exception here leaves the form as it is
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    if (action == TCloseAction::caNone) return;
    if (Application->MainForm() == this)
        Application->Terminate();
    else if (action == TCloseAction::caMinimize)
        ShowWindow(Handle(), SW_MINIMIZE);
    else
        Hide();
}

int TForm::ShowModal() {
    // Disable every other enabled window of this thread, as a modal loop must;
    // one that could not be listed would be left enabled: then it is not shown.
    Enabled found;
    EnumThreadWindows(GetCurrentThreadId(), CollectEnabled, reinterpret_cast<LPARAM>(&found));
    if (!found.complete) throw std::bad_alloc();
    std::vector<HWND>& disabled = found.windows;
    for (HWND h : disabled)
        if (h != Handle()) EnableWindow(h, FALSE);

    modal_ = true;
    modalResult_ = mrNone;
    EnableWindow(Handle(), TRUE);
    struct Restore {
        TForm* f;
        std::vector<HWND>& list;
        ~Restore() {
            for (HWND h : list)
                if (h != f->Handle() && IsWindow(h)) EnableWindow(h, TRUE);
            f->modal_ = false;
            f->Hide();
        }
    } restore{this, disabled};

    Show();
    while (modalResult_ == mrNone && !Application->Terminated()) Application->HandleMessage();
    return modalResult_;
}

bool TForm::PreTranslate(MSG& msg) {
    if (menu_ && menu_->Accelerators() && TranslateAcceleratorW(Handle(), menu_->Accelerators(), &msg)) return true;
    if (border_ == TBorderStyle::bsDialog && msg.message == WM_KEYDOWN && msg.wParam == VK_TAB)
        return IsDialogMessageW(Handle(), &msg) != 0;
    return false;
}

void TForm::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_CLOSE:
        Close();
        m.Result = 0;
        return;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: the controls and fonts are rescaled,
        // the window takes the rectangle Windows suggests for it.
        const int dpi = HIWORD(m.WParam);
        ScaleBy(dpi, dpi_);
        dpi_ = dpi;
        const RECT* r = reinterpret_cast<const RECT*>(m.LParam);
        SetWindowPos(Handle(), nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        m.Result = 0;
        return;
    }
    case WM_SHOWWINDOW:
        if (m.WParam && OnShow) OnShow(this);
        DefaultHandler(m);
        return;
    case WM_ACTIVATE:
        if (LOWORD(m.WParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(Handle(), focus)) lastFocus_ = focus;
        }
        DefaultHandler(m);  // on activation this focuses the form itself: see WM_SETFOCUS
        return;
    case WM_SETFOCUS: {
        // As a dialog does, the form hands the focus on: to the control that had
        // it last, else the first in the tab order, so that typing reaches a control.
        HWND to = lastFocus_;
        if (!to || !IsWindow(to) || !IsChild(Handle(), to) || !IsWindowVisible(to) || !IsWindowEnabled(to))
            to = GetNextDlgTabItem(Handle(), nullptr, FALSE);
        if (to && to != Handle()) {
            ::SetFocus(to);
            m.Result = 0;
            return;
        }
        DefaultHandler(m);
        return;
    }
    case WM_COMMAND:
        // Menu items and their shortcuts.
        if (m.LParam == 0 && (HIWORD(m.WParam) == 0 || HIWORD(m.WParam) == 1)) {
            if (TMenuItem* item = TMenuItem::FromCommand(LOWORD(m.WParam))) {
                item->Click();
                m.Result = 0;
                return;
            }
        }
        TWinControl::Dispatch(m);
        return;
    default:
        TWinControl::Dispatch(m);
    }
}

}  // namespace forms
