// Windowed controls: a control wraps one window, standard or of our own class,
// routes its messages through a virtual Dispatch, and raises events. A
// container lays out its children by their alignment whenever it changes size.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../rtl/Handles.h"
#include "Component.h"
#include "Font.h"

namespace forms {

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

// Keys and buttons held during an input event.
enum TShift : unsigned {
    ssShift = 1 << 0,
    ssAlt = 1 << 1,
    ssCtrl = 1 << 2,
    ssLeft = 1 << 3,
    ssRight = 1 << 4,
    ssMiddle = 1 << 5,
    ssDouble = 1 << 6,
};
using TShiftState = unsigned;
// The state of a mouse message's wParam, with Alt read from the keyboard.
TShiftState ShiftStateFromMouse(WPARAM keys);
// The state of the keyboard now.
TShiftState KeyboardShiftState();

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TWinControl;

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;
// notches: whole notches of the wheel, above zero turned away from the user.
using TMouseWheelEvent = std::function<void(TObject* sender, TShiftState shift, int notches)>;

// Adds up a wheel's turns into whole notches: a fine wheel sends parts of one.
class TWheelNotches {
public:
    // The notches completed by delta (WHEEL_DELTA a notch); the rest is kept for the next.
    int Add(int delta) {
        rest_ += delta;
        const int notches = rest_ / WHEEL_DELTA;
        rest_ -= notches * WHEEL_DELTA;
        return notches;
    }
    void Reset() { rest_ = 0; }

private:
    int rest_ = 0;
};

class TControl : public TComponent {
public:
    ~TControl() override;

    HWND Handle() const { return handle_; }
    TWinControl* Parent() const { return parent_; }

    // Position and size; for a child relative to its parent's client area.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    virtual void SetBounds(int left, int top, int width, int height);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);

    // The window text: ANSI text in the system code page (characters it cannot
    // spell marked, as rtl::ToMarkedAnsi gives them), or UTF-16 for our own texts.
    std::string Text() const;
    std::wstring WideText() const;
    void SetText(std::string_view ansi);
    void SetText(std::wstring_view wide);
    // The same text as the caption of a form, a label or a button.
    std::string Caption() const { return Text(); }
    std::wstring WideCaption() const { return WideText(); }
    void SetCaption(std::string_view ansi);
    void SetCaption(std::wstring_view wide);

    // The control's own font; until set, its parent's.
    void SetFont(const TFont& font);

    // Rescales the control and its children from one DPI to another: places
    // and sizes, own fonts and whatever a control measures itself in. Designs
    // are made in 96-DPI units and scaled so once their window is made.
    void ScaleBy(int toDpi, int fromDpi);

    void SetFocus();
    // Repaints at once.
    void Refresh();

    TNotifyEvent OnClick;
    TNotifyEvent OnResize;
    TMouseMoveEvent OnMouseMove;
    // Runs before the control sees the key; a key set to 0 is not passed on.
    TKeyEvent OnKeyDown;

    // Every message of the control's window passes here; the default handles
    // the events and leaves the rest to the window's own procedure.
    virtual void Dispatch(TMessage& message);

    static TControl* FromHandle(HWND handle);

protected:
    TControl(TComponent* owner, TWinControl* parent);

    // Creates the window; className is a standard control's (subclassed) or one
    // of ours registered with RegisterOwnClass.
    void CreateHandle(const wchar_t* className, DWORD style, DWORD exStyle, int left, int top, int width, int height,
                      const wchar_t* text = L"");
    static void RegisterOwnClass(const wchar_t* className, UINT classStyle, HBRUSH background);

    // The window procedure's own answer.
    void DefaultHandler(TMessage& message);
    // The same for a message sent by the control to itself, without the trip
    // through the system's message passing and our own procedure: for many
    // messages in a row (under Wine the trip costs more than a list box takes to add a line).
    LRESULT CallDefault(UINT msg, WPARAM w, LPARAM l);
    // A command notification (WM_COMMAND) that the parent passes to the control it came from.
    virtual void CommandNotify(WORD code) { (void)code; }
    // A notification (WM_NOTIFY) passed on in the same way.
    virtual void NotifyMessage(TMessage& message) { (void)message; }
    // Runs after SetCaption has set the text.
    virtual void CaptionChanged() {}
    // Rescales what the control measures in pixels beyond its place, size and
    // font (a line's height, a panel's width), after those.
    virtual void ScaleMetrics(int toDpi, int fromDpi) {
        (void)toDpi;
        (void)fromDpi;
    }

    void SetHandleForTop(HWND handle) { handle_ = handle; }
    HFONT FontHandle() const;

private:
    friend class TWinControl;
    static LRESULT CALLBACK WindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);
    void ApplyFont(HFONT font);
    // The window's rectangle: a child's in its parent's client area, else on the screen.
    RECT Place() const;

    HWND handle_ = nullptr;
    WNDPROC defaultProc_ = nullptr;
    TWinControl* parent_;
    TAlign align_ = TAlign::alNone;
    bool visible_ = true;
    rtl::TGdiObject<HFONT> ownFont_;
    TFont ownFontDesign_;  // what ownFont_ was made from, rescaled with the control
};

// The DPI new windows are made for: the system's (each monitor's DPI comes
// later, with WM_DPICHANGED); 96 for a program that Windows scales itself.
int ScreenDpi();

// A control that holds others and aligns them.
class TWinControl : public TControl {
public:
    ~TWinControl() override;
    const std::vector<TControl*>& Controls() const { return children_; }
    int ClientWidth() const;
    int ClientHeight() const;
    // Lays out the aligned children in the client area: top, bottom, left, right, then client.
    void AlignControls();
    void Dispatch(TMessage& message) override;

protected:
    using TControl::TControl;
    // Runs after a child has been given a new place or size by SetBounds.
    virtual void ControlBoundsChanged(TControl* child) { (void)child; }

private:
    friend class TControl;
    void AddChild(TControl* c) { children_.push_back(c); }
    void RemoveChild(TControl* c);
    std::vector<TControl*> children_;
    bool aligning_ = false;
};

// Calls f, showing any exception that it throws in the application's error box:
// the edge at which an event handler's failure stops.
void GuardedCall(const std::function<void()>& f);

}  // namespace forms
