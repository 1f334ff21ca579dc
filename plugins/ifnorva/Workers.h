// Threads of the plug-in kept between decodes: starting a dozen costs a few
// milliseconds under Wine, joining them as much again, on every click. They
// wait for work on the system's slim lock and condition (whose waits stay
// inside the process; the C++ library's are requests to the Wine server) and
// end by themselves after kIdleMs without any. Each holds a reference on the
// plug-in's module, dropped as it ends (FreeLibraryAndExitThread), so that a
// host's FreeLibrary never unloads code a waiting thread still runs; nothing
// waits for them in DllMain. The state has no destructor: at the process's
// end the threads are gone without a word, holding the lock or not.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

namespace ifnorva {

class Workers {
public:
    // A thread with no work for this long ends.
    static constexpr DWORD kIdleMs = 2000;
    // The stack each reserves: its tasks keep a few kilobytes of tables and
    // blocks; a dozen of the program's default two megabytes would take
    // address space that a large picture may need.
    static constexpr SIZE_T kStackBytes = 256 * 1024;

    // The plug-in's one set of threads.
    static Workers& Get() {
        static Workers workers;
        return workers;
    }

    // Runs task(0) .. task(count - 1) on the caller's thread and the kept
    // ones (made up to threads - 1 of them, fewer for fewer tasks); a task that throws stops the rest from starting,
    // and what it threw is thrown here. Between its own tasks, and as the
    // others' end, the caller's thread calls report with the count of tasks
    // finished (the host's progress callback is called on the host's thread):
    // false from it stops the rest from starting, and Run returns false. With
    // no thread to be had the caller does every task itself. Several callers
    // may run at once; the kept threads serve the oldest first.
    bool Run(unsigned threads, unsigned count, const std::function<void(unsigned)>& task,
             const std::function<bool(unsigned)>& report = nullptr) {
        Job job(task, count);
        bool make = false;
        AcquireSRWLockExclusive(&lock_);
        if (count > 1 && threads > 1) {
            job.queued = true;
            (last_ ? last_->later : first_) = &job;
            last_ = &job;
            wanted_ = threads - 1 < count - 1 ? threads - 1 : count - 1;
            make = Grow();
            WakeAllConditionVariable(&work_);
        }
        ReleaseSRWLockExclusive(&lock_);
        if (make) Make();
        AcquireSRWLockExclusive(&lock_);
        while (!job.failed && job.next < job.count) {
            const unsigned i = Take(job);
            ReleaseSRWLockExclusive(&lock_);
            const unsigned finished = Do(job, i);
            const bool going = Report(job, report, finished);
            AcquireSRWLockExclusive(&lock_);
            if (!going) Stop(job, true);
        }
        // Then the others' last tasks, reported as each ends.
        while (job.running > 0) {
            const unsigned seen = job.finished;
            while (job.running > 0 && job.finished == seen)
                SleepConditionVariableSRW(&job.progress, &lock_, INFINITE, 0);
            if (job.stopped || job.finished == seen) continue;
            const unsigned finished = job.finished;
            ReleaseSRWLockExclusive(&lock_);
            const bool going = Report(job, report, finished);
            AcquireSRWLockExclusive(&lock_);
            if (!going) Stop(job, true);
        }
        // The threads asked for have run before the caller goes on: under Wine
        // a process that ended while one was still starting was seen to die
        // of a segmentation fault.
        while (starting_ > 0) SleepConditionVariableSRW(&born_, &lock_, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock_);
        if (job.failure) std::rethrow_exception(job.failure);
        return !job.stopped;
    }

private:
    struct Job {
        Job(const std::function<void(unsigned)>& t, unsigned n) : task(t), count(n) {}
        const std::function<void(unsigned)>& task;
        const unsigned count;
        unsigned next = 0, running = 0, finished = 0;
        bool failed = false, stopped = false, queued = false;
        std::exception_ptr failure;
        CONDITION_VARIABLE progress = CONDITION_VARIABLE_INIT;
        Job* later = nullptr;  // in the queue
    };

    constexpr Workers() = default;

    // With the lock held: hands out the job's next task.
    unsigned Take(Job& job) {
        const unsigned i = job.next++;
        ++job.running;
        if (job.next >= job.count) Unqueue(job);
        return i;
    }

    // Runs task i of the job and counts it finished (the caller's waits
    // wake); what it throws stops the job. The count of tasks finished.
    unsigned Do(Job& job, unsigned i) {
        std::exception_ptr failure;
        try {
            job.task(i);
        } catch (...) {
            failure = std::current_exception();
        }
        AcquireSRWLockExclusive(&lock_);
        if (failure) {
            if (!job.failure) job.failure = failure;
            Stop(job, false);
        }
        const unsigned finished = ++job.finished;
        --job.running;
        // Under the lock: once the lock is let go the job may be gone.
        WakeAllConditionVariable(&job.progress);
        ReleaseSRWLockExclusive(&lock_);
        return finished;
    }

    // The caller's report, on its thread without the lock; what it throws is
    // the job's failure.
    bool Report(Job& job, const std::function<bool(unsigned)>& report, unsigned finished) {
        if (!report) return true;
        try {
            return report(finished);
        } catch (...) {
            AcquireSRWLockExclusive(&lock_);
            if (!job.failure) job.failure = std::current_exception();
            ReleaseSRWLockExclusive(&lock_);
            return false;
        }
    }

    // With the lock held: no more of the job's tasks start.
    void Stop(Job& job, bool stopped) {
        job.failed = true;
        job.stopped = job.stopped || stopped;
        Unqueue(job);
    }

    // With the lock held.
    void Unqueue(Job& job) {
        if (!job.queued) return;
        job.queued = false;
        Job* before = nullptr;
        for (Job* j = first_; j != &job; j = j->later) before = j;
        (before ? before->later : first_) = job.later;
        if (last_ == &job) last_ = before;
        job.later = nullptr;
    }

    // With the lock held: whether one more thread is to be made (counted as
    // made already).
    bool Grow() {
        if (threads_ >= wanted_) return false;
        ++threads_;
        ++starting_;
        return true;
    }

    // Makes a thread that Grow counted: the reference on the module is
    // taken here, while the host's call holds the plug-in in place.
    void Make() {
        HMODULE module = nullptr;
        HANDLE thread = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Serve), &module)) {
            thread = CreateThread(nullptr, kStackBytes, Serve, module, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (!thread) FreeLibrary(module);
        }
        if (thread) {
            CloseHandle(thread);
            return;
        }
        // Refused: no more are asked for until a thread ends.
        AcquireSRWLockExclusive(&lock_);
        --threads_;
        --starting_;
        wanted_ = threads_;
        WakeAllConditionVariable(&born_);
        ReleaseSRWLockExclusive(&lock_);
    }

    // A kept thread: makes the next two asked for (so that the caller goes
    // to work at once, and a dozen are up after four starts one after the
    // other, not twelve), then serves the queue until it has been idle for
    // kIdleMs.
    static DWORD WINAPI Serve(void* module) {
        Workers& w = Get();
        AcquireSRWLockExclusive(&w.lock_);
        --w.starting_;
        WakeAllConditionVariable(&w.born_);
        ReleaseSRWLockExclusive(&w.lock_);
        for (int more = 0; more < 2; ++more) {
            AcquireSRWLockExclusive(&w.lock_);
            const bool make = w.Grow();
            ReleaseSRWLockExclusive(&w.lock_);
            if (!make) break;
            w.Make();
        }
        AcquireSRWLockExclusive(&w.lock_);
        ULONGLONG idle_since = GetTickCount64();
        for (;;) {
            if (Job* job = w.first_) {
                const unsigned i = w.Take(*job);
                ReleaseSRWLockExclusive(&w.lock_);
                w.Do(*job, i);
                AcquireSRWLockExclusive(&w.lock_);
                idle_since = GetTickCount64();
                continue;
            }
            const ULONGLONG idle = GetTickCount64() - idle_since;
            if (idle >= kIdleMs) break;
            SleepConditionVariableSRW(&w.work_, &w.lock_, static_cast<DWORD>(kIdleMs - idle), 0);
        }
        --w.threads_;
        ReleaseSRWLockExclusive(&w.lock_);
        FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT;  // the queue gained a job
    CONDITION_VARIABLE born_ = CONDITION_VARIABLE_INIT;  // a thread made has started
    Job* first_ = nullptr;                               // jobs with tasks not yet handed out, oldest first
    Job* last_ = nullptr;
    unsigned threads_ = 0;   // kept threads, those starting included
    unsigned starting_ = 0;  // made (or being made) and not yet running
    unsigned wanted_ = 0;    // kept threads the last caller asked for
};

}  // namespace ifnorva
