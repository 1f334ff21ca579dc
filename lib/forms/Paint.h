// One paint of a window: BeginPaint when made, EndPaint at its end, so that
// the window's device context goes back however the paint ends.
#pragma once
#include <windows.h>

namespace forms {

class TPaint {
public:
    explicit TPaint(HWND window) : window_(window), dc_(BeginPaint(window, &ps_)) {}
    ~TPaint() { EndPaint(window_, &ps_); }
    TPaint(const TPaint&) = delete;
    TPaint& operator=(const TPaint&) = delete;

    // Null when the system gave none.
    HDC DC() const { return dc_; }
    // The part of the window to be painted.
    const RECT& Area() const { return ps_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

}  // namespace forms
