// A click in the main window's list, as the benchmarks make it.
#pragma once
#include <windows.h>

#include "forms/Application.h"
#include "tarvosel1.h"

namespace bench {

// A click on the line selected, as the list gives it for a click or an arrow
// key, until what it shows is painted: a picture the decode thread is asked
// for is shown when it delivers, the window answering messages meanwhile.
inline void ClickUntilPainted(TFrmNorva* w) {
    w->ListBox1Click(w->ListBox1);
    while (w->ShowPending()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        forms::Application->ProcessMessages();
    }
    UpdateWindow(w->Image1->Handle());
    GdiFlush();
}

}  // namespace bench
