// The bytes that the plug-in reads from files, counted on the way: its import
// of ReadFile is pointed at a counter for as long as this lives.
#pragma once

#include <windows.h>

#include <cstring>

class ReadCounter {
public:
    explicit ReadCounter(HMODULE module) : slot_(ImportSlot(module, "KERNEL32.dll", "ReadFile")) {
        if (!slot_) return;
        original_ = reinterpret_cast<ReadFn>(*slot_);
        Patch(reinterpret_cast<void*>(&Counting));
    }
    ~ReadCounter() {
        if (slot_) Patch(reinterpret_cast<void*>(original_));
    }
    ReadCounter(const ReadCounter&) = delete;
    ReadCounter& operator=(const ReadCounter&) = delete;
    bool Hooked() const { return slot_ != nullptr; }
    static unsigned long long Bytes() { return bytes_; }

private:
    using ReadFn = BOOL(WINAPI*)(HANDLE, void*, DWORD, DWORD*, OVERLAPPED*);

    static BOOL WINAPI Counting(HANDLE file, void* buffer, DWORD want, DWORD* got, OVERLAPPED* overlapped) {
        const BOOL ok = original_(file, buffer, want, got, overlapped);
        if (ok && got) bytes_ += *got;
        return ok;
    }

    // The import address table's entry of function from library in module; null when there is none.
    static void** ImportSlot(HMODULE module, const char* library, const char* function) {
        auto* base = reinterpret_cast<BYTE*>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
            auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                    return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
        return nullptr;
    }

    void Patch(void* to) {
        DWORD old;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &old);
        *slot_ = to;
        VirtualProtect(slot_, sizeof *slot_, old, &old);
    }

    void** slot_;
    static inline ReadFn original_ = nullptr;
    static inline unsigned long long bytes_ = 0;
};
