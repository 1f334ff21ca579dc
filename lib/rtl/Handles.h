// Owners of the system's handles: each gives back what it holds when it goes,
// so that no early return and no exception leaks a handle, a DC or a lock.
#pragma once
#include <windows.h>

#include <utility>

namespace rtl {

// A handle that its traits close; Traits gives the type, the value that means
// "none" and the call that closes one.
template <class Traits>
class TOwned {
public:
    using Handle = typename Traits::Handle;

    TOwned() = default;
    explicit TOwned(Handle h) : handle_(h) {}
    ~TOwned() { Reset(); }
    TOwned(TOwned&& other) noexcept : handle_(other.Release()) {}
    TOwned& operator=(TOwned&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TOwned(const TOwned&) = delete;
    TOwned& operator=(const TOwned&) = delete;

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != Traits::None(); }
    // Hands the handle over to the caller, who closes it.
    Handle Release() { return std::exchange(handle_, Traits::None()); }
    // Closes the handle held, if any, and holds h instead.
    void Reset(Handle h = Traits::None()) {
        if (handle_ != Traits::None()) Traits::Close(handle_);
        handle_ = h;
    }

private:
    Handle handle_ = Traits::None();
};

namespace handle_traits {
// CreateFile's handles: INVALID_HANDLE_VALUE when there is none.
struct File {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::CloseHandle(h); }
};
// Threads, events and the like: null when there is none.
struct Kernel {
    using Handle = HANDLE;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::CloseHandle(h); }
};
struct Find {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::FindClose(h); }
};
template <class T>
struct GdiObject {
    using Handle = T;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::DeleteObject(h); }
};
struct MemoryDC {
    using Handle = HDC;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::DeleteDC(h); }
};
struct Module {
    using Handle = HMODULE;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::FreeLibrary(h); }
};
struct Global {
    using Handle = HGLOBAL;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::GlobalFree(h); }
};
// Blocks that the system allots for its answers (FormatMessage's text).
struct Local {
    using Handle = HLOCAL;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::LocalFree(h); }
};
// _lopen's files: HFILE_ERROR when there is none.
struct LFile {
    using Handle = HFILE;
    static Handle None() { return HFILE_ERROR; }
    static void Close(Handle h) { ::_lclose(h); }
};
struct Accelerators {
    using Handle = HACCEL;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::DestroyAcceleratorTable(h); }
};
// A menu not (yet) given to a window or to another menu, which would destroy it with themselves.
struct Menu {
    using Handle = HMENU;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { ::DestroyMenu(h); }
};
}  // namespace handle_traits

using TFileHandle = TOwned<handle_traits::File>;
using TKernelHandle = TOwned<handle_traits::Kernel>;
using TFindHandle = TOwned<handle_traits::Find>;
template <class T>
using TGdiObject = TOwned<handle_traits::GdiObject<T>>;
using TMemoryDC = TOwned<handle_traits::MemoryDC>;
using TModule = TOwned<handle_traits::Module>;
using TGlobalMemory = TOwned<handle_traits::Global>;
using TLocalMemory = TOwned<handle_traits::Local>;
using TLFileHandle = TOwned<handle_traits::LFile>;
using TAccelerators = TOwned<handle_traits::Accelerators>;
using TMenuHandle = TOwned<handle_traits::Menu>;

// An object selected into a device context for as long as this lives; the
// object it replaced is selected again at the end.
class TSelectedObject {
public:
    TSelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~TSelectedObject() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    TSelectedObject(const TSelectedObject&) = delete;
    TSelectedObject& operator=(const TSelectedObject&) = delete;
    // Whether the selection took place.
    explicit operator bool() const { return previous_ && previous_ != HGDI_ERROR; }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A global memory block locked for as long as this lives; Data is null when
// the block could not be locked.
class TGlobalLock {
public:
    explicit TGlobalLock(HGLOBAL block) : block_(block), data_(block ? GlobalLock(block) : nullptr) {}
    ~TGlobalLock() {
        if (data_) GlobalUnlock(block_);
    }
    TGlobalLock(const TGlobalLock&) = delete;
    TGlobalLock& operator=(const TGlobalLock&) = delete;
    void* Data() const { return data_; }
    // The block's size in bytes (what the system allotted, at least what was asked for).
    SIZE_T Size() const { return data_ ? GlobalSize(block_) : 0; }

private:
    HGLOBAL block_;
    void* data_;
};

}  // namespace rtl
