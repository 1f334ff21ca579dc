// The system's one-line edit. Its text is read and set as ANSI text and shown
// through the wide API.
#pragma once
#include "Control.h"

namespace forms {

class TEdit : public TControl {
public:
    TEdit(TComponent* owner, TWinControl* parent);

    // Runs before the edit sees the key; a key set to 0 is not passed on.
    TKeyEvent OnKeyDown;

    void Dispatch(TMessage& message) override;
};

}  // namespace forms
