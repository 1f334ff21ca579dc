#include "ListBox.h"

#include <algorithm>

#include "../rtl/AnsiText.h"
#include "../rtl/Exceptions.h"
#include "../rtl/Parallel.h"

namespace forms {

namespace {

// A wrong index must fail before either the control or the lines change.
void CheckIndex(int index, int limit) {
    if (index < 0 || index > limit) throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TListBox::TListBox(TComponent* owner, TWinControl* parent) : TControl(owner, parent), items_(*this) {
    CreateHandle(L"LISTBOX", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                 WS_EX_CLIENTEDGE, 0, 0, 121, 97);
}

int TListBoxItems::Add(std::string line) {
    SendMessageW(owner_.Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rtl::ToWide(line).c_str()));
    lines_.push_back(std::move(line));
    return Count() - 1;
}

void TListBoxItems::Insert(int index, std::string line) {
    CheckIndex(index, Count());
    SendMessageW(owner_.Handle(), LB_INSERTSTRING, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(rtl::ToWide(line).c_str()));
    lines_.insert(lines_.begin() + index, std::move(line));
}

void TListBoxItems::Delete(int index) {
    CheckIndex(index, Count() - 1);
    SendMessageW(owner_.Handle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    lines_.erase(lines_.begin() + index);
}

void TListBoxItems::Clear() {
    SendMessageW(owner_.Handle(), LB_RESETCONTENT, 0, 0);
    lines_.clear();
}

void TListBoxItems::Assign(std::vector<std::string> lines) {
    // Every line converted first, shared out among threads, into one buffer:
    // an ANSI byte (or a marked unit's five) never gives more than one UTF-16 unit, so each line's place
    // is known before any is converted.
    std::vector<size_t> at(lines.size() + 1, 0);
    for (size_t i = 0; i < lines.size(); ++i) at[i + 1] = at[i] + lines[i].size() + 1;
    std::wstring wide(at.back(), L'\0');
    rtl::ForEachBand(static_cast<int>(lines.size()), 2048, [&](int from, int to) {
        for (size_t i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i) {
            const std::string& l = lines[i];
            wide[at[i] + rtl::ToWideInto(l, &wide[at[i]])] = L'\0';
        }
    });

    HWND h = owner_.Handle();
    SendMessageW(h, WM_SETREDRAW, FALSE, 0);
    SendMessageW(h, LB_RESETCONTENT, 0, 0);
    SendMessageW(h, LB_INITSTORAGE, lines.size(), static_cast<LPARAM>(wide.size() * sizeof(wchar_t)));
    for (size_t i = 0; i < lines.size(); ++i)
        owner_.CallDefault(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&wide[at[i]]));
    lines_ = std::move(lines);
    SendMessageW(h, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(h, nullptr, TRUE);
}

int TListBox::ItemIndex() const { return static_cast<int>(SendMessageW(Handle(), LB_GETCURSEL, 0, 0)); }

void TListBox::SetItemIndex(int index) { SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void TListBox::SetItemHeight(int height) {
    itemHeight_ = height;
    SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, height);
}

void TListBox::ScaleMetrics(int toDpi, int fromDpi) {
    // The new font has set the lines' height to its own: a height set before is rescaled instead.
    if (itemHeight_) SetItemHeight(MulDiv(itemHeight_, toDpi, fromDpi));
}

void TListBox::CommandNotify(WORD code) {
    if (code == LBN_SELCHANGE && OnClick) OnClick(this);
    if (code == LBN_DBLCLK && OnDblClick) OnDblClick(this);
}

}  // namespace forms
