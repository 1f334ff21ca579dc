// What the drag tests share: the bytes of a global block, a window that answers
// the drag's messages, and a drop target in this process under the cursor.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>
#include <vector>

// The whole block, as a target that reads it sees it.
std::string BlockBytes(HGLOBAL block);
// Bytes from a text of hex pairs ("14 00 00 00 ...").
std::string Hex(const char* pairs);

// A window receiving the drag's data requests (WM_APP + 1) and end
// notifications (any other message from WM_APP on).
class MessageWindow {
public:
    struct Received {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    MessageWindow();
    ~MessageWindow();
    HWND Handle() const { return handle_; }
    // What a data request is answered with; by default nothing.
    std::function<HGLOBAL(WPARAM format)> Answer;
    std::vector<Received> Messages;
    std::vector<HGLOBAL> Given;  // every block handed out; whoever receives one frees it

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    HWND handle_;
};

// A top-most window at a fixed place with a registered drop target that
// accepts CF_HDROP with one chosen effect and keeps every block it gets.
class LocalDropTarget : public IDropTarget {
public:
    explicit LocalDropTarget(DWORD chosenEffect);
    ~LocalDropTarget();
    HWND Handle() const { return window_; }
    // Puts the cursor in the middle of the window.
    void PointAt() const;

    DWORD OfferedEffects = 0;  // as given to DragEnter
    int Enters = 0, Leaves = 0, Drops = 0;
    std::vector<std::string> Blocks;
    bool KeepData = false;  // keep a reference on the dropped data object
    IDataObject* Kept = nullptr;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

private:
    DWORD chosen_;
    HWND window_;
};

// The block of the UTF-16 form for these names, as the shell defines it.
std::string WideBlock(const std::vector<std::wstring>& names);
