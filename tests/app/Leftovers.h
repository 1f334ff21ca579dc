// What a failure may leave behind in this process: kernel handles and GDI
// objects, counted; and whether the main window still answers its messages.
#pragma once
#include <windows.h>

#include <winternl.h>

#include <cwchar>
#include <map>
#include <ostream>
#include <string>

#include "forms/Application.h"
#include "rtl/AnsiText.h"
#include "tarvosel1.h"

struct Resources {
    int handles = 0;
    int gdiObjects = 0;
    std::map<std::wstring, int> kinds;  // handles by their kind, GDI objects by theirs: what a difference is
    bool operator==(const Resources& o) const { return handles == o.handles && gdiObjects == o.gdiObjects; }
};
inline std::ostream& operator<<(std::ostream& os, const Resources& r) {
    os << r.handles << " handles, " << r.gdiObjects << " GDI objects (";
    for (const auto& [kind, n] : r.kinds) os << rtl::ToAnsi(kind) << " " << n << ", ";
    return os << ")";
}

namespace leftovers {

inline std::wstring KindOfHandle(HANDLE h) {
    using Query = LONG(WINAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    alignas(8) BYTE info[512] = {};
    ULONG got = 0;
    if (!query || query(h, ObjectTypeInformation, info, sizeof info, &got) < 0) return L"handle";
    const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(info);
    return std::wstring(type->TypeName.Buffer, type->TypeName.Length / sizeof(wchar_t));
}

inline std::wstring KindOfGdiObject(DWORD type) {
    static const wchar_t* const names[] = {L"?",    L"pen",    L"brush",  L"DC",       L"metafile DC", L"palette",
                                           L"font", L"bitmap", L"region", L"metafile", L"memory DC",   L"GDI object"};
    return names[type < 12 ? type : 11];
}

}  // namespace leftovers

// Every handle value is asked whether it is one, and of what kind: Wine answers
// 0 to both GetProcessHandleCount and GetGuiResources (its kernel handles are
// small multiples of 4, its GDI handles are found by their low word alone).
// Where the system keeps the totals itself, they are its own.
inline Resources CountResources() {
    Resources r;
    DWORD handles = 0;
    for (UINT_PTR h = 4; h < 0x20000; h += 4) {
        DWORD flags;
        if (!GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) continue;
        const std::wstring kind = leftovers::KindOfHandle(reinterpret_cast<HANDLE>(h));
        // Named objects are Wine's own (a mutex in its directory of named objects,
        // opened when it sees fit, under load at other moments): the program makes none.
        if (kind == L"Directory" || kind == L"Mutant") continue;
        ++r.handles;
        ++r.kinds[kind];
    }
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) r.handles = static_cast<int>(handles);
    for (UINT_PTR h = 1; h < 0x10000; ++h) {
        if (const DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(h))) {
            ++r.gdiObjects;
            ++r.kinds[leftovers::KindOfGdiObject(type)];
        }
    }
    if (const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) r.gdiObjects = static_cast<int>(gdi);
    return r;
}

// The counts once two in a row agree: the level that a test returns to.
// Paints still waiting are done first: on a busy machine a repaint (and the
// scaled copy it makes) may not have run yet when the level is taken.
inline Resources SettledResources() {
    const auto settled = [] {
        forms::Application->ProcessMessages();
        return CountResources();
    };
    Resources last = settled(), now = settled();
    for (int i = 0; i < 20 && !(now == last); ++i) {
        last = now;
        now = settled();
    }
    return now;
}

// The counts once they are back at level: a large picture's pixels are let go
// on a thread of their own, so they may take a moment. The counts last seen otherwise.
inline Resources ResourcesBackAt(const Resources& level, DWORD timeoutMs = 10000) {
    const DWORD start = GetTickCount();
    Resources now = CountResources();
    while (!(now == level) && GetTickCount() - start < timeoutMs) {
        forms::Application->ProcessMessages();
        Sleep(20);  // the release thread gives no sign of its end
        now = CountResources();
    }
    return now;
}

// Whether the main window answers a message posted to it (a drop target's
// request for the dragged name, answered with a block) within the next
// thousand messages: a window that keeps failing its paint never gets to it.
inline bool Answers(TFrmNorva* window) {
    HGLOBAL block = nullptr;
    if (!PostMessageW(window->Handle(), WM_DROPDATA, CF_HDROP, reinterpret_cast<LPARAM>(&block))) return false;
    MSG msg;
    for (int i = 0; i < 1000 && !block && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (!block) return false;
    GlobalFree(block);
    return true;
}

// The message boxes shown on this thread, counted and answered (their OK
// pressed) by a hook of this thread as they come up: no other thread, and no
// allocation, so that it may watch while allocations are refused.
class BoxesOfThisThread {
public:
    BoxesOfThisThread() : hook_(SetWindowsHookExW(WH_CBT, &Hook, nullptr, GetCurrentThreadId())) { active_ = this; }
    ~BoxesOfThisThread() {
        UnhookWindowsHookEx(hook_);
        active_ = nullptr;
    }
    BoxesOfThisThread(const BoxesOfThisThread&) = delete;
    BoxesOfThisThread& operator=(const BoxesOfThisThread&) = delete;

    int Count() const { return count_; }
    // What the last box said.
    std::wstring Text() const { return text_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l) {
        BoxesOfThisThread* self = active_;
        HWND box = reinterpret_cast<HWND>(w);
        wchar_t cls[16];
        if (code == HCBT_ACTIVATE && self && box != self->last_ && GetClassNameW(box, cls, 16) &&
            std::wcscmp(cls, L"#32770") == 0) {
            self->last_ = box;
            ++self->count_;
            self->text_[0] = L'\0';
            EnumChildWindows(box, &ReadText, reinterpret_cast<LPARAM>(self));
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        return CallNextHookEx(nullptr, code, w, l);
    }
    // The box's text is its longest static text.
    static BOOL CALLBACK ReadText(HWND child, LPARAM p) {
        auto* self = reinterpret_cast<BoxesOfThisThread*>(p);
        wchar_t cls[16], text[512];
        if (GetClassNameW(child, cls, 16) && std::wcscmp(cls, L"Static") == 0 &&
            GetWindowTextW(child, text, 512) > static_cast<int>(std::wcslen(self->text_)))
            std::wcscpy(self->text_, text);
        return TRUE;
    }

    static inline BoxesOfThisThread* active_ = nullptr;
    HHOOK hook_;
    HWND last_ = nullptr;
    int count_ = 0;
    wchar_t text_[512] = {};
};
