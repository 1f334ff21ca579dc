#include "Shown.h"

std::vector<std::wstring> ListBoxLines(HWND list) {
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto at = static_cast<WPARAM>(i);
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
        if (GetTickCount() - start > timeoutMs) return false;
        if (idle)
            idle();
        else
            Sleep(10);
    }
    return true;
}
