// A lock and a condition on the system's slim primitives. Waiting and waking
// on them stays inside the process; under Wine those of the C++ library (on
// top of events and semaphores) are requests to the Wine server, which a
// handful of threads passing work back and forth soon queue on.
#pragma once
#include <windows.h>

#include <mutex>

namespace rtl {

class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() { AcquireSRWLockExclusive(&lock_); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    friend class Condition;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    // Waits, the lock released meanwhile, until ready() holds.
    template <class Ready>
    void Wait(std::unique_lock<Lock>& held, Ready ready) {
        while (!ready()) SleepConditionVariableSRW(&condition_, &held.mutex()->lock_, INFINITE, 0);
    }
    // One wait, the lock released meanwhile: until a wake, or ms pass (INFINITE: no bound).
    void WaitOnce(std::unique_lock<Lock>& held, DWORD ms) {
        SleepConditionVariableSRW(&condition_, &held.mutex()->lock_, ms, 0);
    }
    void WakeOne() { WakeConditionVariable(&condition_); }
    void WakeAll() { WakeAllConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

}  // namespace rtl
