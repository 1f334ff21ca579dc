// A top-level window with a caption, a menu, children laid out by alignment,
// a close protocol and modal showing.
#pragma once
#include "Control.h"

namespace forms {

class TMainMenu;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
// bsNone: no frame, caption or menu, as a window that covers the screen has.
enum class TBorderStyle { bsSizeable, bsDialog, bsNone };
enum class TPosition { poDesigned, poScreenCenter };

enum : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class TForm : public TWinControl {
public:
    ~TForm() override;

    // Outer size and place, frame, title and menu included, in screen pixels.
    void SetBounds(int left, int top, int width, int height) override;
    void SetClientSize(int width, int height);

    // The DPI the form is laid out for: 96 as designed, the screen's once
    // ScaleDesign has run, then each monitor's as the form moves (WM_DPICHANGED).
    int Dpi() const { return dpi_; }
    // Scales the design, made in 96-DPI units, to the screen's DPI: run once the
    // form and its controls are made, before any geometry in pixels (the
    // settings' window place) is given.
    void ScaleDesign();

    void SetMenu(TMainMenu* menu);
    TMainMenu* Menu() const { return menu_; }

    void Show();
    void Hide();
    void SetVisible(bool visible) override;

    // Runs OnClose; a modal form then ends with mrCancel, the main form ends the
    // application, any other form hides. An exception from OnClose abandons the close.
    void Close();

    // Shows the form with the program's other windows disabled until ModalResult is set.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    void SetModalResult(int r) { modalResult_ = r; }
    bool IsModal() const { return modal_; }

    TCloseEvent OnClose;
    TNotifyEvent OnShow;

    void Dispatch(TMessage& message) override;

    // True when msg belongs to this form and was handled as a key of its own
    // (a menu shortcut, or dialog navigation with Tab).
    bool PreTranslate(MSG& msg);

protected:
    // className names the window class; forms of one class share it.
    TForm(TComponent* owner, const wchar_t* className, TBorderStyle border = TBorderStyle::bsSizeable,
          TPosition position = TPosition::poDesigned);

private:
    TMainMenu* menu_ = nullptr;
    TBorderStyle border_;
    TPosition position_;
    int modalResult_ = mrNone;
    bool modal_ = false;
    HWND lastFocus_ = nullptr;  // the control that had the focus when the form was left
    int dpi_ = USER_DEFAULT_SCREEN_DPI;
};

}  // namespace forms
