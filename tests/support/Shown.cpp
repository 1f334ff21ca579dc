/*
 * Finds visible windows by process and class, reads their text and list lines, and polls for
 * conditions. ShownWindows hands its Search to the enumeration callback as the LPARAM, and the
 * callback fills it before EnumWindows returns.
 */
#include "Shown.h"

namespace {

struct Search {
    DWORD processId;
    const wchar_t* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectShown(HWND h, LPARAM p) {
    auto* s = reinterpret_cast<Search*>(p);
    DWORD processId = 0;
    GetWindowThreadProcessId(h, &processId);
    wchar_t cls[64];
    if (processId == s->processId && IsWindowVisible(h) && GetClassNameW(h, cls, 64) &&
        std::wstring(cls) == s->className)
        s->found.push_back(h);
    return TRUE;
}

}  // namespace

std::vector<HWND> ShownWindows(DWORD processId, const wchar_t* className) {
    Search s{processId, className, {}};
    EnumWindows(CollectShown, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

std::wstring WindowText(HWND h) {
    wchar_t text[4096];
    const int n = GetWindowTextW(h, text, 4096);
    return std::wstring(text, static_cast<size_t>(n > 0 ? n : 0));
}

std::vector<std::wstring> ListBoxLines(HWND list) {
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto at = static_cast<WPARAM>(i);
        // LB_GETTEXTLEN leaves out the terminating null that LB_GETTEXT writes: a line of 3
        // characters needs room for 4 and is cut back to 3 below.
        std::wstring line(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, at, 0)) + 1, L'\0');
        const LRESULT n = SendMessageW(list, LB_GETTEXT, at, reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<size_t>(n > 0 ? n : 0));
        lines.push_back(std::move(line));
    }
    return lines;
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, const std::function<void()>& idle) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. Even with a timeout of 0, done() is checked once.
        if (GetTickCount() - start > timeoutMs) return false;
        if (idle)
            idle();
        else
            Sleep(10);
    }
    return true;
}
