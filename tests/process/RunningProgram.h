// norvadel.exe started as its own process from a folder of its own, read and
// driven from outside the way another program (or a screen reader) would.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "TempDir.h"

// A folder holding a fresh copy of the built norvadel.exe (and, if given, a norvadel.ini).
class Installation {
public:
    Installation();
    // Uses an existing folder that already holds norvadel.exe.
    explicit Installation(std::string folder);
    const std::string& Folder() const { return folder_; }
    std::string Exe() const { return folder_ + "\\norvadel.exe"; }
    std::string IniPath() const { return folder_ + "\\norvadel.ini"; }
    void WriteIni(const std::string& bytes) const { WriteFile(IniPath(), bytes); }
    std::string ReadIni() const { return ReadFile(IniPath()); }
    bool HasIni() const { return PathExists(IniPath()); }

private:
    TempDir temp_;
    std::string folder_;
};

class RunningProgram {
public:
    // Starts the program with the given argument text (may be empty), in cwd if given.
    RunningProgram(const Installation& inst, const std::string& arguments, const std::string& cwd = {});
    ~RunningProgram();  // ends the process if it still runs
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    DWORD ProcessId() const { return pi_.dwProcessId; }
    // Waits for the main window to be shown; false on time-out.
    bool WaitForMainWindow(DWORD timeoutMs = 30000);
    // A shown top-level window of the program by its class, or null.
    HWND Shown(const wchar_t* className) const;
    HWND MainWindow() const { return main_; }

    std::wstring Caption() const;
    std::vector<std::wstring> ListLines() const;
    std::wstring StatusText() const;
    RECT WindowRect() const;
    // The size of the picture control (the picture as shown).
    SIZE PictureSize() const;
    // The first window of the class among the main window's descendants, or null.
    HWND Descendant(const wchar_t* className) const;
    // Selects the list line ending in name and tells the window, as a click on
    // it does; returns once the window has handled it, false when no line ends so.
    bool Select(const std::wstring& name);
    // Waits until the window shows (or has failed to show) the picture a click
    // asked for; false on time-out.
    bool WaitUntilShown(DWORD timeoutMs = 30000) const;

    // Sends WM_CLOSE (the close box) and waits for the process to end; false when it does not.
    bool CloseAndWait(DWORD timeoutMs = 20000);
    bool WaitForExit(DWORD timeoutMs);
    bool Running() const;

private:
    HWND Child(const wchar_t* className) const;
    PROCESS_INFORMATION pi_{};
    HWND main_ = nullptr;
};
