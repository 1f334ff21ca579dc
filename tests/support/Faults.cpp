// The test program's own answers to rtl::faults::Fails, and its own operator
// new, both driven by the faults:: switches. An object library: linked as an
// object it always takes the place of the libraries' Faults.cpp.
#include "Faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "rtl/Faults.h"

namespace faults {

namespace {

constexpr int kKinds = 3;

struct Switch {
    std::atomic<long> countdown{0};  // > 0: the request that brings it to 0 fails
    std::atomic<bool> every{false};
    std::atomic<long> refused{0};
};

Switch switches[kKinds];
std::atomic<size_t> smallestCounted{0};

Switch& Of(Kind kind) { return switches[static_cast<int>(kind)]; }

bool Request(Kind kind) {
    Switch& s = Of(kind);
    bool fail = s.every.load();
    if (!fail && s.countdown.load() > 0) fail = s.countdown.fetch_sub(1) == 1;
    if (fail) s.refused.fetch_add(1);
    return fail;
}

bool AllocationFails(size_t size) {
    Switch& s = Of(Kind::Allocation);
    if (!s.every.load() && s.countdown.load() <= 0) return false;  // disarmed: the common case, cheap
    return size >= smallestCounted.load() && Request(Kind::Allocation);
}

}  // namespace

void FailNth(Kind kind, long n) {
    Of(kind).every = false;
    Of(kind).countdown = n;
}

void FailEvery(Kind kind) { Of(kind).every = true; }

void CountAllocationsFrom(size_t bytes) { smallestCounted = bytes; }

long Refused(Kind kind) { return Of(kind).refused.load(); }

void Disarm() {
    for (Switch& s : switches) {
        s.every = false;
        s.countdown = 0;
        s.refused = 0;
    }
    smallestCounted = 0;
}

}  // namespace faults

namespace rtl::faults {

bool Fails(Site site) {
    switch (site) {
    case Site::Thread:
        return ::faults::Request(::faults::Kind::Thread);
    case Site::DibSection:
        return ::faults::Request(::faults::Kind::DibSection);
    }
    return false;
}

}  // namespace rtl::faults

// operator new as the library's, but for the failures asked for.
void* operator new(std::size_t size) {
    if (faults::AllocationFails(size)) throw std::bad_alloc();
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
