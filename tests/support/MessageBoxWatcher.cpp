#include "MessageBoxWatcher.h"

#include <algorithm>

#include "Shown.h"

namespace {

struct Search {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK FindBoxes(HWND h, LPARAM p) {
    auto* s = reinterpret_cast<Search*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    wchar_t cls[64];
    if (pid == s->pid && IsWindowVisible(h) && GetClassNameW(h, cls, 64) && std::wstring(cls) == L"#32770")
        s->found.push_back(h);
    return TRUE;
}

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
        wchar_t text[4096];
        const int n = GetWindowTextW(h, text, 4096);
        if (n > static_cast<int>(parts->text.size())) parts->text.assign(text, static_cast<size_t>(n));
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
        Search s{processId_, {}};
        EnumWindows(FindBoxes, reinterpret_cast<LPARAM>(&s));
        for (HWND box : s.found) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (std::find(answered_.begin(), answered_.end(), box) != answered_.end()) continue;
            }
            Parts parts;
            EnumChildWindows(box, ReadParts, reinterpret_cast<LPARAM>(&parts));
            if (!parts.button) continue;  // not built yet
            wchar_t caption[512];
            const int n = GetWindowTextW(box, caption, 512);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                boxes_.push_back({std::wstring(caption, static_cast<size_t>(n > 0 ? n : 0)), parts.text});
                answered_.push_back(box);
            }
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(parts.button), BN_CLICKED),
                         reinterpret_cast<LPARAM>(parts.button));
        }
        Sleep(15);
    }
}
