// What the keys do on the full-screen view of the main window's pictures: the
// arrows and Page Up/Down step through the list, Home and End go to its ends,
// Esc and F11 leave it.
#pragma once
#include <windows.h>

struct FullScreenKey {
    bool handled = false;  // whether the key is the view's at all
    bool leaves = false;   // back to the main window
    int step = 0;          // entries to step by through a list of the count given
};

FullScreenKey FullScreenKeyOf(WORD key, int entries);
