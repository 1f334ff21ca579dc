// A picture control. With AutoSize it takes the size of each new picture;
// with Stretch it draws its picture scaled to its own size.
#pragma once
#include "Control.h"

namespace forms {

class TImage : public TControl {
public:
    TImage(TComponent* owner, TWinControl* parent);

    bool AutoSize = false;
    bool Stretch = false;

    void Dispatch(TMessage& message) override;
};

}  // namespace forms
