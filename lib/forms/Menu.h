// A menu bar with its items; an item's shortcut works as a keyboard accelerator.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Control.h"

namespace forms {

// A shortcut: a virtual-key code with these modifier bits.
enum : int { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };

class TMainMenu;

class TMenuItem : public TComponent {
public:
    // A caption of "-" makes a separator line.
    TMenuItem(TComponent* owner, std::wstring caption);

    const std::wstring& Caption() const { return caption_; }
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    int ShortCut() const { return shortCut_; }
    void SetShortCut(int shortCut);

    void Add(TMenuItem* item);
    const std::vector<TMenuItem*>& Items() const { return items_; }

    // Runs OnClick, as choosing the item does.
    void Click();
    TNotifyEvent OnClick;

    UINT Command() const { return command_; }
    static TMenuItem* FromCommand(UINT command);

    ~TMenuItem() override;

private:
    friend class TMainMenu;
    void AppendTo(HMENU menu);
    std::wstring MenuText() const;

    std::wstring caption_;
    bool checked_ = false;
    int shortCut_ = 0;
    UINT command_;
    std::vector<TMenuItem*> items_;
    HMENU owningMenu_ = nullptr;  // the menu this item was appended to
    TMainMenu* root_ = nullptr;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner) : TComponent(owner) {}
    ~TMainMenu() override;

    void Add(TMenuItem* item);
    // Builds the menu bar of the items added so far.
    HMENU Handle();
    HACCEL Accelerators();

    // Text of a shortcut for the menu ("Ctrl+S").
    static std::wstring ShortCutText(int shortCut);

private:
    friend class TMenuItem;
    void Invalidate();
    std::vector<TMenuItem*> items_;
    HMENU handle_ = nullptr;  // the menu bar; it goes with the window that shows it
    rtl::TAccelerators accel_;
    bool accelBuilt_ = false;
};

}  // namespace forms
