// A line of static text.
#pragma once
#include "Control.h"

namespace forms {

class TLabel : public TControl {
public:
    TLabel(TComponent* owner, TWinControl* parent);
};

}  // namespace forms
