// A line of static text.
#pragma once
#include "Control.h"

namespace forms {

class TLabel : public TControl {
public:
    TLabel(TComponent* owner, TWinControl* parent);

    std::string Caption() const { return Text(); }
    std::wstring WideCaption() const { return WideText(); }
    void SetCaption(std::string_view ansi) { SetText(ansi); }
    void SetCaption(std::wstring_view wide) { SetText(wide); }
};

}  // namespace forms
