/*
 * Provides both ends of an in-process drag and the bytes to compare it with. The message window
 * logs what the drag sends it and, for a data request, writes a block through the pointer in
 * lParam. The drop target narrows the offered effects to its chosen one, and on a drop it fetches
 * the CF_HDROP block and stores a copy of its bytes. OLE must be initialized on the thread before
 * a drop target is built.
 */
#include "DragSupport.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Copies by the block's size, not up to a zero, as these blocks are full of zero bytes. A block
// that can't be locked gives an empty string.
std::string BlockBytes(HGLOBAL block) {
    const char* p = static_cast<const char*>(GlobalLock(block));
    if (!p) return {};
    std::string bytes(p, GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// Spaces may stand between pairs but not inside one, and digits must come in twos, since each step
// takes two characters: "14 00" gives the bytes 0x14 and 0x00.
std::string Hex(const char* pairs) {
    std::string out;
    for (const char* p = pairs; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out += static_cast<char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return out;
}

std::string WideBlock(const std::vector<std::wstring>& names) {
    // A 20-byte DROPFILES header: the first field, 0x14, is the offset of the names right behind
    // it, and the last, 1, marks them as UTF-16.
    std::string out = Hex("14 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  01 00 00 00");
    for (const std::wstring& n : names) {
        for (wchar_t c : n) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        out += std::string(2, '\0');
    }
    return out + std::string(2, '\0');
}

// ---- MessageWindow ----------------------------------------------------------------

MessageWindow::MessageWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DragTestMessages";
    // When the class exists already this call fails and the earlier registration serves, so only
    // the window creation is checked.
    RegisterClassW(&wc);
    handle_ =
        CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    if (!handle_) throw std::runtime_error("no message window");
    // Messages sent during CreateWindowExW arrive before this pointer is set; Proc then finds null
    // and passes them to DefWindowProcW.
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow() { DestroyWindow(handle_); }

LRESULT CALLBACK MessageWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && msg >= WM_APP) {
        self->Messages.push_back({msg, w, l});
        if (msg == WM_APP + 1 && self->Answer) {
            // A data request: lParam is where the block goes.
            HGLOBAL block = self->Answer(w);
            if (block) self->Given.push_back(block);
            *reinterpret_cast<HGLOBAL*>(l) = block;
        }
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

// ---- LocalDropTarget ---------------------------------------------------------------

LocalDropTarget::LocalDropTarget(DWORD chosenEffect) : chosen_(chosenEffect) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DragTestTarget";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClassW(&wc);
    // Far from where the test programs put their windows.
    window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP, 1000, 760, 200, 200,
                              nullptr, nullptr, wc.hInstance, nullptr);
    if (!window_ || RegisterDragDrop(window_, this) != S_OK) throw std::runtime_error("no drop target");
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
}

LocalDropTarget::~LocalDropTarget() {
    // The registration is tied to the window, so it has to go while the window still exists.
    RevokeDragDrop(window_);
    DestroyWindow(window_);
}

void LocalDropTarget::PointAt() const {
    RECT r;
    GetWindowRect(window_, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

HRESULT LocalDropTarget::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *out = this;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT LocalDropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) {
    ++Enters;
    OfferedEffects = *effect;
    *effect &= chosen_;
    return S_OK;
}

HRESULT LocalDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    *effect &= chosen_;
    return S_OK;
}

HRESULT LocalDropTarget::DragLeave() {
    ++Leaves;
    return S_OK;
}

HRESULT LocalDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    ++Drops;
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    if (data->GetData(&f, &m) == S_OK) {
        // Copied first, because ReleaseStgMedium may free the block.
        Blocks.push_back(BlockBytes(m.hGlobal));
        ReleaseStgMedium(&m);
    }
    if (KeepData) {
        data->AddRef();
        Kept = data;
    }
    *effect &= chosen_;
    return S_OK;
}
