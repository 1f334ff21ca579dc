// The bytes that the plug-in reads from files, counted on the way: its import
// of ReadFile is pointed at a counter for as long as this lives.
#pragma once

#include <windows.h>

#include "ImportPatch.h"

class ReadCounter {
public:
    explicit ReadCounter(HMODULE module)
        : patch_(module, "KERNEL32.dll", "ReadFile", reinterpret_cast<void*>(&Counting)) {
        if (patch_.Hooked()) original_ = patch_.Original<ReadFn>();
    }
    ReadCounter(const ReadCounter&) = delete;
    ReadCounter& operator=(const ReadCounter&) = delete;
    bool Hooked() const { return patch_.Hooked(); }
    static unsigned long long Bytes() { return bytes_; }

private:
    using ReadFn = BOOL(WINAPI*)(HANDLE, void*, DWORD, DWORD*, OVERLAPPED*);

    static BOOL WINAPI Counting(HANDLE file, void* buffer, DWORD want, DWORD* got, OVERLAPPED* overlapped) {
        const BOOL ok = original_(file, buffer, want, got, overlapped);
        if (ok && got) bytes_ += *got;
        return ok;
    }

    ImportPatch patch_;
    static inline ReadFn original_ = nullptr;
    static inline unsigned long long bytes_ = 0;
};
