// The application: creates the forms, runs the message loop, and shows the
// standard error box for an exception that reaches an event's edge.
#pragma once
#include <windows.h>
#undef MessageBox  // the method below, not the system's A/W macro

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Component.h"

namespace forms {

class TForm;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Prepares the common controls; called first.
    void Initialize();

    // Creates a form of class T owned by the application. The new object is
    // stored in reference before its constructor body runs, so that the
    // constructor may already reach it there; when the constructor throws,
    // reference is set back to null and the exception passes on. The first
    // form created becomes the main form once its constructor has returned.
    template <class T>
    void CreateForm(T*& reference) {
        void* storage = ::operator new(sizeof(T));
        reference = static_cast<T*>(storage);
        T* form = nullptr;
        try {
            form = new (storage) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(storage);
            throw;
        }
        FormCreated(form);
    }

    TForm* MainForm() const { return mainForm_; }
    // A form going away is no longer the main form.
    void FormDestroyed(TForm* form) {
        if (mainForm_ == form) mainForm_ = nullptr;
    }

    // Shows the main form and runs the message loop until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Waits for one message and handles it.
    void HandleMessage();
    // Handles the messages that are waiting, without waiting.
    void ProcessMessages();

    // Inside a catch block: shows the exception being handled in the error box.
    // Neither throws for want of memory: then the box says only that.
    void HandleException();
    void ShowException(const std::exception& e);
    // The error box for an allocation that was refused; it needs no memory of its own.
    void ShowOutOfMemory() noexcept;

    // A message box owned by the active form (or none), modal for the application.
    int MessageBox(std::wstring_view text, std::wstring_view caption, unsigned flags);

    // Full path of the running executable; its name without extension is the title.
    std::string ExeName() const;
    std::wstring Title() const;

private:
    void FormCreated(TForm* form);
    // The active form (or the shown main form) for a box to belong to; none makes the box task-modal.
    HWND BoxOwner(unsigned& flags) const;
    bool ProcessMessage(MSG& msg);
    static void RouteWheel(MSG& msg);
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* Application;

}  // namespace forms
