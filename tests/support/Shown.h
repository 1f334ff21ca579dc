// What windows show, read as any program reads them: also across processes,
// and through the wide API whatever the control keeps.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The lines of a list box, in order.
std::vector<std::wstring> ListBoxLines(HWND list);

// Checks done() until it holds; between the checks runs idle (by default a
// 10 ms sleep). False when done() does not hold within timeoutMs.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, const std::function<void()>& idle = {});
