// What the form layer's tests share: a form class of their own, a fixture
// that starts every test without forms and removes the ones it made, and
// helpers that read what the windows really show.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shown.h"
#include "forms/Application.h"
#include "forms/Form.h"

class TTestForm : public forms::TForm {
public:
    explicit TTestForm(forms::TComponent* owner, forms::TBorderStyle border = forms::TBorderStyle::bsSizeable)
        : TForm(owner, L"TTestForm", border) {}
};

class TTestDialog : public TTestForm {
public:
    explicit TTestDialog(forms::TComponent* owner) : TTestForm(owner, forms::TBorderStyle::bsDialog) {}
};

class FormsTest : public testing::Test {
protected:
    void SetUp() override {
        // A form left behind by another test would be the main form here.
        ASSERT_EQ(forms::Application->MainForm(), nullptr);
        ASSERT_FALSE(forms::Application->Terminated());
    }
    void TearDown() override {
        while (!forms_.empty()) forms_.pop_back();  // last made first
        Pump();
    }

    // A new form owned by the application, removed at the end of the test.
    template <class T = TTestForm>
    T* Make() {
        T* form = nullptr;
        return Make(form);
    }
    // The same, through the given reference (a form's global pointer).
    template <class T>
    T* Make(T*& reference) {
        forms::Application->CreateForm(reference);
        forms_.emplace_back(reference);
        return reference;
    }

    // Handles the messages that are waiting.
    static void Pump() { forms::Application->ProcessMessages(); }

    // Pumps until done() holds; false when it does not within timeoutMs.
    static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
        return WaitUntil(done, timeoutMs, [] {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            Pump();
        });
    }

private:
    std::vector<std::unique_ptr<forms::TForm>> forms_;
};

// A window's rectangle in its parent's client coordinates (screen for a top-level window).
inline RECT ChildRect(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    if (HWND parent = GetParent(h); parent && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

struct Box {
    int left, top, width, height;
    bool operator==(const Box& o) const {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << "(" << b.left << "," << b.top << "," << b.width << "," << b.height << ")";
}
inline Box BoxOf(HWND h) {
    const RECT r = ChildRect(h);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}
