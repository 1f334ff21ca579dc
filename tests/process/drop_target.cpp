// A drop target of our own for the drag tests: no program that comes with Wine
// accepts a file drop by OLE. It shows one window and accepts CF_HDROP with the
// copy effect.
//   drop_target.exe FOLDER X Y WIDTH HEIGHT
// Into FOLDER it writes events.txt, one line per call it gets ("enter", "leave",
// "drop", each with the key state and, for "enter", the effects offered), and
// for the n-th drop dropN.bin, the block as received, and dropN.txt, its paths
// as the shell reads them (UTF-8, one a line).
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::wstring gFolder;
int gDrops = 0;

void WriteAll(const std::wstring& path, const void* data, size_t size, bool append) {
    HANDLE h = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    ::WriteFile(h, data, static_cast<DWORD>(size), &n, nullptr);
    CloseHandle(h);
}

void Event(const char* what, DWORD keys, DWORD effects = 0) {
    char line[96];
    std::snprintf(line, sizeof line, "%s keys=%lu effects=0x%08lX\n", what, static_cast<unsigned long>(keys),
                  static_cast<unsigned long>(effects));
    WriteAll(gFolder + L"\\events.txt", line, std::char_traits<char>::length(line), true);
}

std::string Utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Keeps the block's bytes and its paths; the files appear only once complete.
void Record(HGLOBAL block) {
    const std::wstring n = std::to_wstring(++gDrops);
    const void* bytes = GlobalLock(block);
    const std::wstring bin = gFolder + L"\\drop" + n + L".bin";
    WriteAll(bin + L".part", bytes, bytes ? GlobalSize(block) : 0, false);
    GlobalUnlock(block);

    std::string text;
    const UINT count = DragQueryFileW(static_cast<HDROP>(block), 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(static_cast<HDROP>(block), i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(static_cast<HDROP>(block), i, path.data(), static_cast<UINT>(path.size())));
        text += Utf8(path) + "\n";
    }
    const std::wstring txt = gFolder + L"\\drop" + n + L".txt";
    WriteAll(txt + L".part", text.data(), text.size(), false);
    MoveFileW((txt + L".part").c_str(), txt.c_str());
    MoveFileW((bin + L".part").c_str(), bin.c_str());
}

class Target : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDropTarget) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives as long as the program

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) override {
        Event("enter", keys, *effect);
        FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        accept_ = data->QueryGetData(&f) == S_OK;
        *effect = Choose(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = Choose(*effect);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        Event("leave", 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL, DWORD* effect) override {
        Event("drop", keys, *effect);
        FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m{};
        if (!accept_ || data->GetData(&f, &m) != S_OK || m.tymed != TYMED_HGLOBAL) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        Record(m.hGlobal);
        ReleaseStgMedium(&m);
        *effect = Choose(*effect);
        return S_OK;
    }

private:
    DWORD Choose(DWORD offered) const { return accept_ && (offered & DROPEFFECT_COPY) ? DROPEFFECT_COPY : 0; }
    ULONG refs_ = 1;
    bool accept_ = false;
};

LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 6) return 2;
    gFolder = argv[1];
    const int x = _wtoi(argv[2]), y = _wtoi(argv[3]), width = _wtoi(argv[4]), height = _wtoi(argv[5]);

    OleInitialize(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"NorvadelDropTarget";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"drop target", WS_POPUP | WS_BORDER, x, y, width,
                                  height, nullptr, nullptr, instance, nullptr);
    static Target target;
    if (!window || RegisterDragDrop(window, &target) != S_OK) return 3;
    ShowWindow(window, SW_SHOWNOACTIVATE);  // shown only once it accepts drops

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    RevokeDragDrop(window);
    OleUninitialize();
    return 0;
}
