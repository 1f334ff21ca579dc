#include "FullScreen.h"

#include "tarvosel1.h"

namespace {

// Steps the main window's list and shows what the main window shows then:
// after a picture that fails, still the last one that did not. A picture
// still being decoded is shown here by the main window once it is delivered.
void Step(TFrmNorva& w, int by) {
    w.StepEntry(by);
    if (!w.ShowPending()) w.FullScreen1->SetPicture(&w.Image1->Picture()->Bitmap());
}

void KeyDown(TFrmNorva& w, WORD& key) {
    const int all = w.ListBox1->Items().Count();
    switch (key) {
    case VK_RIGHT:
    case VK_DOWN:
    case VK_NEXT:
        Step(w, 1);
        break;
    case VK_LEFT:
    case VK_UP:
    case VK_PRIOR:
        Step(w, -1);
        break;
    case VK_HOME:
        Step(w, -all);
        break;
    case VK_END:
        Step(w, all);
        break;
    case VK_ESCAPE:
    case VK_F11:
        LeaveFullScreen(w);
        break;
    default:
        return;
    }
    key = 0;
}

forms::TFullScreen& Made(TFrmNorva& w) {
    if (w.FullScreen1) return *w.FullScreen1;
    auto* f = new forms::TFullScreen(&w);
    f->OnKeyDown = [&w](forms::TObject*, WORD& key, forms::TShiftState) { KeyDown(w, key); };
    f->OnMouseWheel = [&w](forms::TObject*, forms::TShiftState, int notches) { Step(w, -notches); };
    f->OnDblClick = [&w](forms::TObject*) { LeaveFullScreen(w); };
    f->OnClose = [&w](forms::TObject*, forms::TCloseAction& action) {
        action = forms::TCloseAction::caNone;
        LeaveFullScreen(w);
    };
    w.FullScreen1 = f;
    return *f;
}

}  // namespace

void EnterFullScreen(TFrmNorva& w) {
    forms::TFullScreen& f = Made(w);
    if (f.Visible()) return;
    // The press that went before is over: its moves count towards no drag.
    MouseMoveCount = 0;
    const RECT area = forms::MonitorRectOf(w.Handle());
    f.SetBounds(area.left, area.top, area.right - area.left, area.bottom - area.top);
    f.Show();
    // A picture decoded at about the panel's size is decoded for the monitor.
    w.DecodeForArea();
    f.SetPicture(&w.Image1->Picture()->Bitmap());
}

void LeaveFullScreen(TFrmNorva& w) {
    if (!w.FullScreen1 || !w.FullScreen1->Visible()) return;
    MouseMoveCount = 0;
    // The list comes back on the picture last stepped to, shown first when it is still being decoded.
    w.FinishPendingShow();
    if (w.ShownIndex >= 0 && w.ShownIndex < w.ListBox1->Items().Count()) w.ListBox1->SetItemIndex(w.ShownIndex);
    w.FullScreen1->Hide();
    // Hidden, it holds no pixels: the main window's next picture lets its own go.
    w.FullScreen1->SetPicture(nullptr);
    if (w.Visible()) SetForegroundWindow(w.Handle());
}
