// Threads of the plug-in kept between decodes: under Wine, starting a dozen
// and joining them again on every click would cost a good part of it. They
// are a pool of the run-time library's, each thread ending by itself after
// kIdleMs without work and holding the plug-in's module until then, so that
// a host's FreeLibrary never unloads code a waiting thread still runs; nothing
// waits for them in DllMain.
#pragma once

#include "rtl/Parallel.h"

namespace ifnorva {

struct Workers {
    // A thread with no work for this long ends.
    static constexpr DWORD kIdleMs = 2000;
    // The stack each reserves: its tasks keep a few kilobytes of tables and
    // blocks; a dozen of the program's default two megabytes would take
    // address space that a large picture may need.
    static constexpr SIZE_T kStackBytes = 256 * 1024;
    static constexpr rtl::PoolOptions kOptions{16, kIdleMs, kStackBytes, true};

    // The plug-in's one set of threads (Run: its tasks shared out among them).
    static rtl::ThreadPool& Get() { return rtl::ThreadPool::Kept<kOptions>(); }
};

}  // namespace ifnorva
