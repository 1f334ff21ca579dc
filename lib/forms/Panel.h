// A plain container without a bevel: its client area is its whole size.
#pragma once
#include "Control.h"

namespace forms {

class TPanel : public TWinControl {
public:
    TPanel(TComponent* owner, TWinControl* parent);
};

}  // namespace forms
