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
// A handle of type H that close gives back; null when there is none.
template <class H, auto close>
struct Null {
    using Handle = H;
    static Handle None() { return nullptr; }
    static void Close(Handle h) { close(h); }
};
// CreateFile's and FindFirstFile's: INVALID_HANDLE_VALUE when there is none.
template <auto close>
struct Invalid {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { close(h); }
};
// _lopen's files: HFILE_ERROR when there is none.
struct LFile {
    using Handle = HFILE;
    static Handle None() { return HFILE_ERROR; }
    static void Close(Handle h) { ::_lclose(h); }
};
}  // namespace handle_traits

using TFileHandle = TOwned<handle_traits::Invalid<&::CloseHandle>>;
using TFindHandle = TOwned<handle_traits::Invalid<&::FindClose>>;
// Threads, events and the like.
using TKernelHandle = TOwned<handle_traits::Null<HANDLE, &::CloseHandle>>;
template <class T>
using TGdiObject = TOwned<handle_traits::Null<T, &::DeleteObject>>;
using TMemoryDC = TOwned<handle_traits::Null<HDC, &::DeleteDC>>;
using TModule = TOwned<handle_traits::Null<HMODULE, &::FreeLibrary>>;
using TGlobalMemory = TOwned<handle_traits::Null<HGLOBAL, &::GlobalFree>>;
// Blocks that the system allots for its answers (FormatMessage's text).
using TLocalMemory = TOwned<handle_traits::Null<HLOCAL, &::LocalFree>>;
using TLFileHandle = TOwned<handle_traits::LFile>;
using TAccelerators = TOwned<handle_traits::Null<HACCEL, &::DestroyAcceleratorTable>>;
// A menu not (yet) given to a window or to another menu, which would destroy it with themselves.
using TMenuHandle = TOwned<handle_traits::Null<HMENU, &::DestroyMenu>>;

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
