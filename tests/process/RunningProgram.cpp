/*
 * Starts a copy of the built program in a folder of its own and drives it from outside through
 * window messages. Installation supplies the folder, and RunningProgram owns the process and its
 * handles. WaitForMainWindow must succeed first, because it stores the window that the readers,
 * Select and CloseAndWait work on. Select clicks a list line and waits until the picture is
 * delivered.
 */
#include "RunningProgram.h"

#include <commctrl.h>

#include <cwchar>
#include <stdexcept>

#include "Shown.h"

namespace {

std::string BuiltProgramFolder() { return BuildFolder() + "\\out"; }

}  // namespace

Installation::Installation() : folder_(temp_.Path()) {
    const std::string from = BuiltProgramFolder() + "\\norvadel.exe";
    if (!CopyFileA(from.c_str(), Exe().c_str(), FALSE)) throw std::runtime_error("cannot copy " + from);
}

Installation::Installation(std::string folder) : folder_(std::move(folder)) {}

// The arguments are appended as they are, so the caller quotes paths. The null environment makes
// the program inherit the test's, which AddressSpaceTaker relies on.
RunningProgram::RunningProgram(const Installation& inst, const std::string& arguments, const std::string& cwd) {
    std::string cmd = "\"" + inst.Exe() + "\"";
    if (!arguments.empty()) cmd += " " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                        &si, &pi_))
        throw std::runtime_error("cannot start " + cmd);
}

// TerminateProcess returns before the process is gone, hence the wait: the tests destroy the
// Installation, with the program's file, after this object.
RunningProgram::~RunningProgram() {
    if (Running()) {
        TerminateProcess(pi_.hProcess, 1);
        WaitForSingleObject(pi_.hProcess, 5000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
}

bool RunningProgram::Running() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

HWND RunningProgram::Shown(const wchar_t* className) const {
    const std::vector<HWND> shown = ShownWindows(pi_.dwProcessId, className);
    return shown.empty() ? nullptr : shown.front();
}

// Stops early if the process ends. On a timeout main_ is left null.
bool RunningProgram::WaitForMainWindow(DWORD timeoutMs) {
    WaitUntil([&] { return (main_ = Shown(L"TFrmNorva")) != nullptr || !Running(); }, timeoutMs);
    return main_ != nullptr;
}

std::wstring RunningProgram::Caption() const { return WindowText(main_); }

// FindWindowExW looks at direct children of main_ only; a window nested deeper needs Descendant.
HWND RunningProgram::Child(const wchar_t* className) const {
    // Depth-first over the descendants: the list box sits on the form itself.
    return FindWindowExW(main_, nullptr, className, nullptr);
}

std::vector<std::wstring> RunningProgram::ListLines() const {
    HWND list = Child(L"ListBox");
    return list ? ListBoxLines(list) : std::vector<std::wstring>{};
}

std::wstring RunningProgram::StatusText() const {
    HWND bar = Child(STATUSCLASSNAMEW);
    wchar_t buf[512] = {};
    // The count excludes the terminator, so a longer text comes back cut to 511 characters.
    const LRESULT n = bar ? SendMessageW(bar, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf)) : 0;
    return std::wstring(buf, static_cast<size_t>(n > 0 && n < 512 ? n : 0));
}

namespace {

struct Search {
    const wchar_t* className;
    HWND found;
};

// Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchClass(HWND h, LPARAM l) {
    auto* s = reinterpret_cast<Search*>(l);
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    if (wcscmp(name, s->className) != 0) return TRUE;
    s->found = h;
    return FALSE;
}

}  // namespace

HWND RunningProgram::Descendant(const wchar_t* className) const {
    Search s{className, nullptr};
    EnumChildWindows(main_, MatchClass, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// A client rectangle starts at 0,0, so right and bottom are the size.
SIZE RunningProgram::PictureSize() const {
    RECT r{};
    GetClientRect(Descendant(L"TImage"), &r);
    return {r.right, r.bottom};
}

bool RunningProgram::Select(const std::wstring& name) {
    HWND list = Child(L"ListBox");
    const std::vector<std::wstring> lines = ListLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line matches by its end, so "flower.png" finds "more\flower.png"; the first match
        // wins. The length check comes first to keep the subtraction from wrapping.
        if (lines[i].size() < name.size() || lines[i].compare(lines[i].size() - name.size(), name.size(), name) != 0)
            continue;
        SendMessageW(list, LB_SETCURSEL, i, 0);
        // LB_SETCURSEL does not notify the parent, so the message that a real click causes is sent
        // by hand.
        SendMessageW(main_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        return WaitUntilShown();
    }
    return false;
}

bool RunningProgram::WaitUntilShown(DWORD timeoutMs) const {
    // The click sets the property before it returns; the delivery takes it away.
    for (const DWORD until = GetTickCount() + timeoutMs; GetPropW(main_, L"norvadel.pending");) {
        if (GetTickCount() > until) return false;
        Sleep(5);
    }
    return true;
}

RECT RunningProgram::WindowRect() const {
    RECT r{};
    GetWindowRect(main_, &r);
    return r;
}

bool RunningProgram::WaitForExit(DWORD timeoutMs) {
    return WaitForSingleObject(pi_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

bool RunningProgram::CloseAndWait(DWORD timeoutMs) {
    // Posting does not wait for the window, so a hung program costs no more than the timeout.
    PostMessageW(main_, WM_CLOSE, 0, 0);
    return WaitForExit(timeoutMs);
}
