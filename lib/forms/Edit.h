// The system's one-line edit. Its text is read and set as ANSI text and shown
// through the wide API.
#pragma once
#include "Control.h"

namespace forms {

class TEdit : public TControl {
public:
    TEdit(TComponent* owner, TWinControl* parent);
};

}  // namespace forms
