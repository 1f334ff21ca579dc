// What windows show, read as any program reads them: also across processes,
// and through the wide API whatever the control keeps.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The shown top-level windows of a process that are of a class, in the system's order.
std::vector<HWND> ShownWindows(DWORD processId, const wchar_t* className);

// A window's text as the system keeps it (for another process's edit, what it
// was made with: send WM_GETTEXT instead).
std::wstring WindowText(HWND h);

// The lines of a list box, in order.
std::vector<std::wstring> ListBoxLines(HWND list);

// Checks done() until it holds; between the checks runs idle (by default a
// 10 ms sleep). False when done() does not hold within timeoutMs.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, const std::function<void()>& idle = {});
