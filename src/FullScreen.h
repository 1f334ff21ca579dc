// The main window's picture alone on the monitor the window is on; the keys,
// the wheel and double-clicks there step through the main window's list and
// leave it.
#pragma once

class TFrmNorva;

void EnterFullScreen(TFrmNorva& w);
// Back to the main window, its list on the entry whose picture was shown last.
void LeaveFullScreen(TFrmNorva& w);
