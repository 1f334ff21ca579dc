#include "Application.h"

#include <commctrl.h>

#include <cwchar>

#include "../rtl/AnsiText.h"
#include "../rtl/Exceptions.h"
#include "../rtl/SysUtils.h"
#include "Form.h"

namespace forms {

namespace {
TApplication theApplication;
}

TApplication* Application = &theApplication;

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // The forms go before the application, last created first.
    DestroyComponents();
}

void TApplication::Initialize() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
}

void TApplication::FormCreated(TForm* form) {
    if (!mainForm_) mainForm_ = form;
}

void TApplication::Run() {
    if (!mainForm_) return;
    mainForm_->Show();
    while (!terminated_) HandleMessage();
}

void TApplication::Terminate() {
    if (!terminated_) PostQuitMessage(0);
    terminated_ = true;
}

bool TApplication::ProcessMessage(MSG& msg) {
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    if (msg.message == WM_MOUSEWHEEL || msg.message == WM_MOUSEHWHEEL) RouteWheel(msg);
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (auto* form = dynamic_cast<TForm*>(TControl::FromHandle(root)))
        if (IsWindowEnabled(root) && form->PreTranslate(msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void TApplication::RouteWheel(MSG& msg) {
    // The system gives the wheel to the focus; it belongs to the window under
    // the pointer, when that is one of ours that takes input now.
    if (msg.hwnd != GetFocus()) return;
    const POINT at{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    HWND under = WindowFromPoint(at);
    if (!under || under == msg.hwnd || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) return;
    if (!IsWindowEnabled(GetAncestor(under, GA_ROOT))) return;
    msg.hwnd = under;
}

void TApplication::HandleMessage() {
    MSG msg;
    const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == -1) return;
    if (r == 0) {
        terminated_ = true;
        return;
    }
    ProcessMessage(msg);
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (!terminated_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ProcessMessage(msg);
}

void TApplication::HandleException() {
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ShowException(rtl::Exception("Unknown exception"));
        }
    } catch (...) {
        // Not even the text of the message could be made. Nothing may leave
        // here: this is called at the edge of the system's frames.
        ShowOutOfMemory();
    }
}

void TApplication::ShowException(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        ShowOutOfMemory();
        return;
    }
    try {
        std::string text = e.what();
        // The standard box ends the message with a period, as a sentence, also
        // after a closing bracket or a number. (No trail byte of a double-byte
        // character is a period, so the last byte tells.)
        if (!text.empty() && text.back() != '.') text += '.';
        MessageBox(rtl::ToWide(text), Title(), MB_OK | MB_ICONSTOP);
    } catch (const std::bad_alloc&) {
        ShowOutOfMemory();  // no memory left for the message itself
    }
}

void TApplication::ShowOutOfMemory() noexcept {
    // The title made on the stack, as Title() makes it: the executable's name without its extension.
    wchar_t title[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, title, MAX_PATH);
    size_t name = 0;
    for (DWORD i = 0; i < n; ++i)
        if (title[i] == L'\\' || title[i] == L'/' || title[i] == L':') name = i + 1;
    if (wchar_t* dot = wcsrchr(title + name, L'.')) *dot = L'\0';
    unsigned flags = MB_OK | MB_ICONSTOP;
    MessageBoxW(BoxOwner(flags), L"Out of memory.", title + name, flags);
}

HWND TApplication::BoxOwner(unsigned& flags) const {
    HWND owner = GetActiveWindow();
    if (!owner && mainForm_ && IsWindowVisible(mainForm_->Handle())) owner = mainForm_->Handle();
    if (!owner) flags |= MB_TASKMODAL;
    return owner;
}

int TApplication::MessageBox(std::wstring_view text, std::wstring_view caption, unsigned flags) {
    const std::wstring t(text), c(caption);
    HWND owner = BoxOwner(flags);
    return MessageBoxW(owner, t.c_str(), c.c_str(), flags);
}

std::string TApplication::ExeName() const { return rtl::ParamStr(0); }

std::wstring TApplication::Title() const {
    std::string name = rtl::ExtractFileName(ExeName());
    const std::string ext = rtl::ExtractFileExt(name);
    name.resize(name.size() - ext.size());
    return rtl::ToWide(name);
}

}  // namespace forms
