// A container that scrolls its children: while what they cover passes its
// client area, standard scroll bars show and move them, and so does the wheel.
#pragma once
#include "Control.h"

namespace forms {

class TScrollBox : public TWinControl {
public:
    TScrollBox(TComponent* owner, TWinControl* parent);

    // How far the children are moved left and up from where they were placed.
    int HorzPosition() const { return pos_[0]; }
    int VertPosition() const { return pos_[1]; }
    // Scrolls to the given positions, kept within the ranges.
    void ScrollTo(int horz, int vert);
    bool HorzScrollBarShown() const { return shown_[0]; }
    bool VertScrollBarShown() const { return shown_[1]; }

    // Pixels a scroll bar's arrow moves; a notch of the wheel moves the
    // system's wheel lines of them.
    static constexpr int kLine = 16;

    // The vertical wheel turned while there is nothing to scroll, else the
    // wheel goes on to the parent.
    TMouseWheelEvent OnMouseWheel;

    void Dispatch(TMessage& message) override;

protected:
    void ControlBoundsChanged(TControl* child) override;

private:
    // Shows the bars that what the children cover needs and keeps the positions in range.
    void UpdateScrollBars();
    // Moves the children to the new positions.
    void MoveTo(int horz, int vert);
    void Scroll(int bar, WORD code);
    void Wheel(int bar, int delta);
    int Page(int bar) const;

    int pos_[2] = {0, 0};     // horizontal, vertical
    int extent_[2] = {0, 0};  // what the children cover from the origin
    bool shown_[2] = {false, false};
    TWheelNotches wheel_[2];
    TWheelNotches steps_;  // the wheel turned while there is nothing to scroll
    bool updating_ = false;
};

}  // namespace forms
