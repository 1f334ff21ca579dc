// The three forms created in this process as the program creates them, and a
// way to act inside the modal loop of a dialog as a user would.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "../app/MainWindowFixture.h"
#include "tarvosel2.h"
#include "tarvosel3.h"

// Runs steps on this thread, one per timer tick, while form() is shown and
// enabled (not behind a message box): inside the modal loops that follow. A
// dialog still shown after 20 s is cancelled so that a failing test ends.
class Script {
public:
    using Step = std::function<void()>;
    Script(std::function<forms::TForm*()> form, std::vector<Step> steps)
        : form_(std::move(form)), steps_(std::move(steps)), start_(GetTickCount()) {
        active_ = this;
        timer_ = SetTimer(nullptr, 0, 20, &Script::Tick);
    }
    ~Script() {
        KillTimer(nullptr, timer_);
        active_ = nullptr;
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    bool AllRan() const { return next_ == steps_.size(); }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Script* s = active_;
        if (!s || s->busy_) return;
        forms::TForm* f = s->form_();
        if (!f || !IsWindowVisible(f->Handle())) return;
        if (GetTickCount() - s->start_ > 20000) {
            ADD_FAILURE() << "the dialog was still open";
            f->SetModalResult(forms::mrCancel);
            return;
        }
        if (s->next_ >= s->steps_.size() || !IsWindowEnabled(f->Handle())) return;
        s->busy_ = true;
        s->steps_[s->next_++]();
        s->busy_ = false;
    }
    static inline Script* active_ = nullptr;
    std::function<forms::TForm*()> form_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool busy_ = false;
    DWORD start_;
    UINT_PTR timer_;
};

class DialogsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        savedCwd_ = rtl::GetCurrentDir();
    }
    void TearDown() override {
        delete FrmNorva3;
        FrmNorva3 = nullptr;
        delete FrmNorva2;
        FrmNorva2 = nullptr;
        HoldKeys(0);
        SetCurrentDirectoryA(savedCwd_.c_str());  // before the folders go
        MainWindowTest::TearDown();
    }

    // The three forms, in the program's order (the target dialog may run modally).
    void CreateAll(const std::string& arguments = {}) {
        Create(arguments);
        forms::Application->CreateForm(FrmNorva2);
        forms::Application->CreateForm(FrmNorva3);
    }

    // The keys that GetKeyState reports as held from now on.
    static void HoldKeys(forms::TShiftState shift) {
        BYTE keys[256];
        GetKeyboardState(keys);
        const BYTE shiftDown = (shift & forms::ssShift) ? 0x80 : 0, ctrlDown = (shift & forms::ssCtrl) ? 0x80 : 0;
        keys[VK_SHIFT] = keys[VK_LSHIFT] = shiftDown;
        keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrlDown;
        SetKeyboardState(keys);
    }
    // A key pressed and released, through the message loop as typed keys come.
    static void PostKey(HWND target, WORD vk) {
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    }
    static void Click(forms::TControl* button) { SendMessageW(button->Handle(), BM_CLICK, 0, 0); }

    TempDir data_;  // outlives TearDown, which leaves it as the current directory

private:
    std::string savedCwd_;
};
