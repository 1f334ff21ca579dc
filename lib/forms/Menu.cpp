#include "Menu.h"

#include <map>

#include "../rtl/Handles.h"

namespace forms {

namespace {

std::map<UINT, TMenuItem*>& Commands() {
    // Never destroyed: items may outlive static destruction's order.
    static auto* commands = new std::map<UINT, TMenuItem*>;
    return *commands;
}

UINT NextCommand() {
    static UINT next = 100;  // clear of IDOK, IDCANCEL and the other dialog ids
    return next++;
}

void CollectAccelerators(const std::vector<TMenuItem*>& items, std::vector<ACCEL>& out) {
    for (TMenuItem* item : items) {
        if (const int sc = item->ShortCut()) {
            BYTE flags = FVIRTKEY;
            if (sc & scShift) flags |= FSHIFT;
            if (sc & scCtrl) flags |= FCONTROL;
            if (sc & scAlt) flags |= FALT;
            out.push_back(ACCEL{flags, static_cast<WORD>(sc & 0xff), static_cast<WORD>(item->Command())});
        }
        CollectAccelerators(item->Items(), out);
    }
}

}  // namespace

TMenuItem::TMenuItem(TComponent* owner, std::wstring caption)
    : TComponent(owner), caption_(std::move(caption)), command_(NextCommand()) {
    Commands()[command_] = this;
}

TMenuItem::~TMenuItem() { Commands().erase(command_); }

TMenuItem* TMenuItem::FromCommand(UINT command) {
    auto it = Commands().find(command);
    return it == Commands().end() ? nullptr : it->second;
}

void TMenuItem::SetChecked(bool checked) {
    checked_ = checked;
    if (owningMenu_) CheckMenuItem(owningMenu_, command_, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void TMenuItem::SetShortCut(int shortCut) {
    shortCut_ = shortCut;
    if (root_) root_->Invalidate();
}

void TMenuItem::Add(TMenuItem* item) {
    item->root_ = root_;
    items_.push_back(item);
}

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}

std::wstring TMenuItem::MenuText() const {
    std::wstring text = caption_;
    if (shortCut_) text += L"\t" + TMainMenu::ShortCutText(shortCut_);
    return text;
}

void TMenuItem::AppendTo(HMENU menu) {
    owningMenu_ = menu;
    if (caption_ == L"-") {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        return;
    }
    if (!items_.empty()) {
        rtl::TMenuHandle popup(CreatePopupMenu());
        for (TMenuItem* item : items_) item->AppendTo(popup.Get());
        // The menu owns the popup once it holds it.
        if (AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup.Get()), caption_.c_str()))
            popup.Release();
        return;
    }
    AppendMenuW(menu, MF_STRING | (checked_ ? MF_CHECKED : MF_UNCHECKED), command_, MenuText().c_str());
}

TMainMenu::~TMainMenu() = default;

void TMainMenu::Add(TMenuItem* item) {
    items_.push_back(item);
    std::vector<TMenuItem*> pending{item};
    while (!pending.empty()) {
        TMenuItem* i = pending.back();
        pending.pop_back();
        i->root_ = this;
        pending.insert(pending.end(), i->items_.begin(), i->items_.end());
    }
    Invalidate();
}

void TMainMenu::Invalidate() {
    accel_.Reset();
    accelBuilt_ = false;
}

HMENU TMainMenu::Handle() {
    if (!handle_) {
        // Held here until it is whole: a failure on the way leaves no half-built bar.
        rtl::TMenuHandle bar(CreateMenu());
        for (TMenuItem* item : items_) item->AppendTo(bar.Get());
        handle_ = bar.Release();
    }
    return handle_;
}

HACCEL TMainMenu::Accelerators() {
    if (!accelBuilt_) {
        std::vector<ACCEL> table;
        CollectAccelerators(items_, table);
        accel_.Reset(table.empty() ? nullptr : CreateAcceleratorTableW(table.data(), static_cast<int>(table.size())));
        accelBuilt_ = true;
    }
    return accel_.Get();
}

std::wstring TMainMenu::ShortCutText(int shortCut) {
    std::wstring text;
    if (shortCut & scShift) text += L"Shift+";
    if (shortCut & scCtrl) text += L"Ctrl+";
    if (shortCut & scAlt) text += L"Alt+";
    const WORD vk = static_cast<WORD>(shortCut & 0xff);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        text += static_cast<wchar_t>(vk);
    else if (vk >= VK_F1 && vk <= VK_F24)
        text += L"F" + std::to_wstring(vk - VK_F1 + 1);
    else
        text += L"#" + std::to_wstring(vk);
    return text;
}

}  // namespace forms
