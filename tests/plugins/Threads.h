// The threads of this process, to see the plug-in's own start and end.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <vector>

inline std::vector<DWORD> Threads() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snapshot, &e); more; more = Thread32Next(snapshot, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(e.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}
