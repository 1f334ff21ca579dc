#include "Application.h"

#include <commctrl.h>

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
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (auto* form = dynamic_cast<TForm*>(TControl::FromHandle(root)))
        if (IsWindowEnabled(root) && form->PreTranslate(msg)) return true;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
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
        throw;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(rtl::Exception("Unknown exception"));
    }
}

void TApplication::ShowException(const std::exception& e) {
    std::string text = e.what();
    // The standard box ends the message with a period, as a sentence, also
    // after a closing bracket or a number. (No trail byte of a double-byte
    // character is a period, so the last byte tells.)
    if (!text.empty() && text.back() != '.') text += '.';
    MessageBox(rtl::ToWide(text), Title(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(std::wstring_view text, std::wstring_view caption, unsigned flags) {
    HWND owner = GetActiveWindow();
    if (!owner && mainForm_ && IsWindowVisible(mainForm_->Handle())) owner = mainForm_->Handle();
    return MessageBoxW(owner, std::wstring(text).c_str(), std::wstring(caption).c_str(),
                       flags | (owner ? 0u : static_cast<unsigned>(MB_TASKMODAL)));
}

std::string TApplication::ExeName() const { return rtl::ParamStr(0); }

std::wstring TApplication::Title() const {
    std::string name = rtl::ExtractFileName(ExeName());
    const std::string ext = rtl::ExtractFileExt(name);
    name.resize(name.size() - ext.size());
    return rtl::ToWide(name);
}

}  // namespace forms
