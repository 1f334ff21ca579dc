// The system's push button. It is never a dialog's default button: Enter in
// another control does not press it.
#pragma once
#include "Control.h"

namespace forms {

class TButton : public TControl {
public:
    TButton(TComponent* owner, TWinControl* parent);

    // OnClick (of TControl) runs when the button is pressed by mouse or keyboard.

protected:
    void CommandNotify(WORD code) override;
    // A new caption is drawn at once, also while the program is busy.
    void CaptionChanged() override { Refresh(); }
};

}  // namespace forms
