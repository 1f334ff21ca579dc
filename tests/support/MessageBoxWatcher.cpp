/*
 * A background thread polls for visible dialogs of the process, reads each one through its child
 * windows, stores caption and text, then clicks its button. Boxes hands out a copy of that list
 * under the mutex the thread writes it under, and WaitFor polls Boxes. The destructor raises the
 * stop flag before joining, or the join would never return.
 */
#include "MessageBoxWatcher.h"

#include <algorithm>

#include "Shown.h"

namespace {

struct Parts {
    std::wstring text;
    HWND button = nullptr;
};

BOOL CALLBACK ReadParts(HWND h, LPARAM p) {
    auto* parts = reinterpret_cast<Parts*>(p);
    wchar_t cls[64];
    GetClassNameW(h, cls, 64);
    const std::wstring c = cls;
    if (c == L"Button" && !parts->button) parts->button = h;
    if (c == L"Static") {
        std::wstring text = WindowText(h);
        // The icon of a message box is a Static control too, so the longest text wins.
        if (text.size() > parts->text.size()) parts->text = std::move(text);
    }
    return TRUE;
}

}  // namespace

MessageBoxWatcher::MessageBoxWatcher(DWORD processId) : processId_(processId), thread_([this] { Run(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    stop_ = true;
    thread_.join();
}

std::vector<MessageBoxWatcher::Box> MessageBoxWatcher::Boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
}

bool MessageBoxWatcher::WaitFor(size_t count, DWORD timeoutMs) const {
    return WaitUntil([&] { return Boxes().size() >= count; }, timeoutMs);
}

void MessageBoxWatcher::Run() {
    while (!stop_) {
        for (HWND box : ShownWindows(processId_, L"#32770")) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A box can stay visible for some passes after its click; without this check it
                // would be recorded again.
                if (std::find(answered_.begin(), answered_.end(), box) != answered_.end()) continue;
            }
            Parts parts;
            EnumChildWindows(box, ReadParts, reinterpret_cast<LPARAM>(&parts));
            if (!parts.button) continue;  // not built yet
            std::wstring caption = WindowText(box);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                boxes_.push_back({std::move(caption), parts.text});
                answered_.push_back(box);
            }
            // Posted rather than sent, so this thread does not wait while the box closes.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(parts.button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(parts.button));
        }
        Sleep(15);
    }
}
