#include "Control.h"

#include <algorithm>

#include "../rtl/AnsiText.h"
#include "../rtl/Exceptions.h"
#include "Application.h"

namespace forms {

TShiftState ShiftStateFromMouse(WPARAM keys) {
    TShiftState s = 0;
    if (keys & MK_SHIFT) s |= ssShift;
    if (keys & MK_CONTROL) s |= ssCtrl;
    if (keys & MK_LBUTTON) s |= ssLeft;
    if (keys & MK_RBUTTON) s |= ssRight;
    if (keys & MK_MBUTTON) s |= ssMiddle;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

TShiftState KeyboardShiftState() {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

void GuardedCall(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        Application->HandleException();
    }
}

TControl::TControl(TComponent* owner, TWinControl* parent) : TComponent(owner), parent_(parent) {
    if (parent_) parent_->AddChild(this);
}

TControl::~TControl() {
    if (parent_) parent_->RemoveChild(this);
    if (handle_ && IsWindow(handle_)) {
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        if (defaultProc_ && defaultProc_ != DefWindowProcW)
            SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(defaultProc_));
        DestroyWindow(handle_);
    }
    // The font goes with the members, after the window that used it.
}

void TControl::RegisterOwnClass(const wchar_t* className, UINT classStyle, HBRUSH background) {
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &wc)) return;
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = DefWindowProcW;  // replaced per window by CreateHandle
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's own icon (its first icon resource), at the sizes of the
    // title bar and the task switcher; Windows' generic one when it has none.
    const HINSTANCE module = GetModuleHandleW(nullptr);
    wc.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
}

void TControl::CreateHandle(const wchar_t* className, DWORD style, DWORD exStyle, int left, int top, int width,
                            int height, const wchar_t* text) {
    HWND parentHandle = parent_ ? parent_->Handle() : nullptr;
    handle_ = CreateWindowExW(exStyle, className, text, style, left, top, width, height, parentHandle, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!handle_) throw rtl::Exception("Cannot create a window of class " + rtl::ToAnsi(className));
    visible_ = (style & WS_VISIBLE) != 0;
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    defaultProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TControl::WindowProc)));
    if (parent_) ApplyFont(parent_->FontHandle());
}

TControl* TControl::FromHandle(HWND handle) {
    if (!handle) return nullptr;
    // Only windows that run our procedure carry our pointer.
    if (GetWindowLongPtrW(handle, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&TControl::WindowProc)) return nullptr;
    return reinterpret_cast<TControl*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
}

LRESULT CALLBACK TControl::WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<TControl*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self) return DefWindowProcW(h, msg, w, l);
    TMessage m{msg, w, l, 0};
    // No exception may unwind through the system's frames: this is the edge.
    try {
        self->Dispatch(m);
    } catch (...) {
        Application->HandleException();
    }
    return m.Result;
}

void TControl::DefaultHandler(TMessage& m) { m.Result = CallDefault(m.Msg, m.WParam, m.LParam); }

LRESULT TControl::CallDefault(UINT msg, WPARAM w, LPARAM l) {
    return CallWindowProcW(defaultProc_ ? defaultProc_ : DefWindowProcW, handle_, msg, w, l);
}

void TControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        DefaultHandler(m);
        if (OnMouseMove)
            OnMouseMove(this, ShiftStateFromMouse(m.WParam), static_cast<short>(LOWORD(m.LParam)),
                        static_cast<short>(HIWORD(m.LParam)));
        return;
    case WM_SIZE:
        DefaultHandler(m);
        if (OnResize) OnResize(this);
        return;
    case WM_KEYDOWN:
        if (OnKeyDown) {
            WORD key = static_cast<WORD>(m.WParam);
            OnKeyDown(this, key, KeyboardShiftState());
            if (key == 0) return;  // the handler took the key
            m.WParam = key;
        }
        DefaultHandler(m);
        return;
    case WM_MOUSEHWHEEL:
        // Unhandled by a window of ours, the tilt goes to the parent as the
        // wheel does: Windows' default does this, Wine's does not.
        if (parent_ && defaultProc_ == DefWindowProcW) {
            m.Result = SendMessageW(parent_->Handle(), m.Msg, m.WParam, m.LParam);
            return;
        }
        DefaultHandler(m);
        return;
    default:
        DefaultHandler(m);
    }
}

RECT TControl::Place() const {
    RECT r;
    GetWindowRect(handle_, &r);
    if (HWND p = GetParent(handle_); p && (GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int TControl::Left() const { return Place().left; }
int TControl::Top() const { return Place().top; }

int TControl::Width() const {
    RECT r;
    GetWindowRect(handle_, &r);
    return r.right - r.left;
}

int TControl::Height() const {
    RECT r;
    GetWindowRect(handle_, &r);
    return r.bottom - r.top;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    SetWindowPos(handle_, nullptr, left, top, width < 0 ? 0 : width, height < 0 ? 0 : height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A docked control's new size moves its neighbours (and keeps it docked).
    if (parent_ && align_ != TAlign::alNone && !parent_->aligning_) parent_->AlignControls();
    if (parent_) parent_->ControlBoundsChanged(this);
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
    // Hidden controls leave their place to the others, as docking does.
    if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
}

std::wstring TControl::WideText() const {
    const int n = GetWindowTextLengthW(handle_);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(handle_, s.data(), n + 1);
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    return s;
}

std::string TControl::Text() const { return rtl::ToMarkedAnsi(WideText()); }
void TControl::SetText(std::string_view ansi) { SetText(rtl::ToWide(ansi)); }
void TControl::SetText(std::wstring_view wide) { SetWindowTextW(handle_, std::wstring(wide).c_str()); }

void TControl::SetCaption(std::string_view ansi) { SetCaption(rtl::ToWide(ansi)); }

void TControl::SetCaption(std::wstring_view wide) {
    SetText(wide);
    CaptionChanged();
}

HFONT TControl::FontHandle() const {
    if (ownFont_) return ownFont_.Get();
    return parent_ ? parent_->FontHandle() : nullptr;
}

void TControl::SetFont(const TFont& font) {
    // The old font goes only once the controls use the new one.
    rtl::TGdiObject<HFONT> fresh(font.Create());
    ApplyFont(fresh.Get());
    std::swap(ownFont_, fresh);
    ownFontDesign_ = font;
}

void TControl::ScaleBy(int toDpi, int fromDpi) {
    if (toDpi == fromDpi || toDpi <= 0 || fromDpi <= 0) return;
    const auto scale = [&](int v) { return MulDiv(v, toDpi, fromDpi); };
    SetBounds(scale(Left()), scale(Top()), scale(Width()), scale(Height()));
    if (ownFont_) {
        TFont font = ownFontDesign_;
        font.Height = scale(font.Height);
        SetFont(font);
    }
    ScaleMetrics(toDpi, fromDpi);
    if (auto* container = dynamic_cast<TWinControl*>(this)) {
        for (TControl* c : container->Controls()) c->ScaleBy(toDpi, fromDpi);
        container->AlignControls();
    }
}

int ScreenDpi() {
    // GetDpiForSystem is Windows 10's; before it the screen's DC tells the same.
    using DpiForSystem = UINT(WINAPI*)();
    static const auto dpiForSystem = reinterpret_cast<DpiForSystem>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
    if (dpiForSystem) return static_cast<int>(dpiForSystem());
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : USER_DEFAULT_SCREEN_DPI;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

void TControl::ApplyFont(HFONT font) {
    if (!font) return;
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (auto* container = dynamic_cast<TWinControl*>(this))
        for (TControl* c : container->Controls())
            if (!c->ownFont_) c->ApplyFont(font);
}

void TControl::SetFocus() { ::SetFocus(handle_); }

void TControl::Refresh() {
    InvalidateRect(handle_, nullptr, TRUE);
    UpdateWindow(handle_);
}

TWinControl::~TWinControl() {
    // Children that outlive this container must not point back at it.
    for (TControl* c : children_) c->parent_ = nullptr;
}

void TWinControl::RemoveChild(TControl* c) {
    children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
}

int TWinControl::ClientWidth() const {
    RECT r;
    GetClientRect(Handle(), &r);
    return r.right;
}

int TWinControl::ClientHeight() const {
    RECT r;
    GetClientRect(Handle(), &r);
    return r.bottom;
}

void TWinControl::AlignControls() {
    if (!Handle() || aligning_) return;
    aligning_ = true;  // the children's SetBounds below must not start another layout
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{aligning_};
    RECT r;
    GetClientRect(Handle(), &r);
    const TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};
    for (TAlign a : order) {
        for (TControl* c : children_) {
            if (c->Align() != a || !c->Visible()) continue;
            const int w = r.right - r.left, h = r.bottom - r.top;
            switch (a) {
            case TAlign::alTop:
                c->SetBounds(r.left, r.top, w, c->Height());
                r.top += c->Height();
                break;
            case TAlign::alBottom:
                c->SetBounds(r.left, r.bottom - c->Height(), w, c->Height());
                r.bottom -= c->Height();
                break;
            case TAlign::alLeft:
                c->SetBounds(r.left, r.top, c->Width(), h);
                r.left += c->Width();
                break;
            case TAlign::alRight:
                c->SetBounds(r.right - c->Width(), r.top, c->Width(), h);
                r.right -= c->Width();
                break;
            case TAlign::alClient:
                c->SetBounds(r.left, r.top, w, h);
                break;
            case TAlign::alNone:
                break;
            }
        }
    }
}

void TWinControl::Dispatch(TMessage& m) {
    switch (m.Msg) {
    case WM_COMMAND:
        // Notifications of child controls go to the control they came from.
        if (m.LParam) {
            if (TControl* c = FromHandle(reinterpret_cast<HWND>(m.LParam))) {
                c->CommandNotify(HIWORD(m.WParam));
                m.Result = 0;
                return;
            }
        }
        DefaultHandler(m);
        return;
    case WM_NOTIFY:
        if (TControl* c = FromHandle(reinterpret_cast<NMHDR*>(m.LParam)->hwndFrom)) {
            c->NotifyMessage(m);
            return;
        }
        DefaultHandler(m);
        return;
    case WM_SIZE:
        DefaultHandler(m);
        AlignControls();
        if (OnResize) OnResize(this);
        return;
    default:
        TControl::Dispatch(m);
    }
}

}  // namespace forms
