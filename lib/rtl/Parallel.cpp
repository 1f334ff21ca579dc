#include "Parallel.h"

#include <thread>

#include "Faults.h"

namespace rtl {

using detail::Job;

ThreadPool::ThreadPool(const PoolOptions& options)
    : options_(options),
      share_(std::max(0, std::min(options.mostThreads, static_cast<int>(std::thread::hardware_concurrency()) - 1))) {}

namespace {
constexpr PoolOptions kProgramPool{};
}  // namespace

ThreadPool& ThreadPool::Program() { return Kept<kProgramPool>(); }

bool ThreadPool::Run(unsigned threads, unsigned count, const std::function<void(unsigned)>& task,
                     const std::function<bool(unsigned)>& report) {
    Job job(
        static_cast<int>(count),
        [](void* t, int i) { (*static_cast<const std::function<void(unsigned)>*>(t))(static_cast<unsigned>(i)); },
        const_cast<std::function<void(unsigned)>*>(&task), true);
    job.helpers = static_cast<int>(std::min(threads, count)) - 1;
    Post(job);
    const bool going = Complete(job, report);
    if (job.failure) std::rethrow_exception(job.failure);
    return going;
}

void ThreadPool::Post(Job& job) {
    bool make = false;
    int wake = 0;
    {
        std::lock_guard<Lock> lock(lock_);
        const int left = job.bands - job.next;
        if (left <= 0 || job.helpers <= 0 || job.stopped) return;
        job.queued = true;
        job.before = last_;
        (last_ ? last_->after : first_) = &job;
        last_ = &job;
        job.asked = std::min(left, job.helpers);
        asked_ += job.asked;
        // As many of those waiting as the job asks for (the others would wake to nothing).
        wake = std::min(job.asked, idle_ - starting_);
        // One is made here, and each thread made makes the next two: the
        // caller goes to work at once, and a dozen are up after four starts
        // one after the other, not twelve.
        make = Grow();
    }
    for (int i = 0; i < wake; ++i) work_.WakeOne();
    if (make) Make();
}

int ThreadPool::Take(Job& job, bool byPool) {
    const int band = job.next++;
    ++job.running;
    if (byPool && job.asked > 0) {
        --job.asked;
        --asked_;
    }
    if (job.next == job.bands) Unqueue(job);
    return band;
}

void ThreadPool::Unqueue(Job& job) {
    if (!job.queued) return;
    job.queued = false;
    (job.before ? job.before->after : first_) = job.after;
    (job.after ? job.after->before : last_) = job.before;
    job.before = job.after = nullptr;
    asked_ -= job.asked;
    job.asked = 0;
}

void ThreadPool::Stop(Job& job, bool cancelled) {
    job.stopped = true;
    job.cancelled = job.cancelled || cancelled;
    Unqueue(job);
}

int ThreadPool::RunBand(Job& job, int band) noexcept {
    std::exception_ptr failure;
    try {
        job.run(job.context, band);
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard<Lock> lock(lock_);
    if (failure) {
        if (!job.failure) job.failure = failure;
        if (job.stopOnFailure) Stop(job, false);
    }
    --job.running;
    const int finished = ++job.finished;
    // Under the lock: the owner may end job as soon as it is let go.
    job.progress.WakeAll();
    return finished;
}

bool ThreadPool::Report(Job& job, const std::function<bool(unsigned)>& report, int finished) {
    if (!report) return true;
    try {
        return report(static_cast<unsigned>(finished));
    } catch (...) {
        std::lock_guard<Lock> lock(lock_);
        if (!job.failure) job.failure = std::current_exception();
        return false;
    }
}

bool ThreadPool::Complete(Job& job, const std::function<bool(unsigned)>& report) {
    std::unique_lock<Lock> lock(lock_);
    while (!job.stopped && job.next < job.bands) {
        const int band = Take(job, false);
        lock.unlock();
        const bool going = Report(job, report, RunBand(job, band));
        lock.lock();
        if (!going) Stop(job, true);
    }
    Unqueue(job);
    // Then the others' last bands, reported as each ends.
    while (job.running > 0) {
        const int seen = job.finished;
        job.progress.Wait(lock, [&] { return job.running == 0 || job.finished != seen; });
        if (!report || job.cancelled || job.finished == seen) continue;
        const int finished = job.finished;
        lock.unlock();
        const bool going = Report(job, report, finished);
        lock.lock();
        if (!going) Stop(job, true);
    }
    // The threads asked for have run before the caller goes on: under Wine a
    // process that ended while one was still starting was seen to die of a
    // segmentation fault.
    born_.Wait(lock, [this] { return starting_ == 0; });
    return !job.cancelled;
}

bool ThreadPool::Grow() {
    if (refused_ || threads_ >= options_.mostThreads || idle_ >= asked_) return false;
    ++threads_;
    ++starting_;
    ++idle_;  // a thread being made counts as free: it will take a band
    return true;
}

// What a thread made is given: its pool, and the module it holds (or null).
struct ThreadPool::Started {
    ThreadPool* pool;
    HMODULE module;
};

void ThreadPool::Make() {
    // The reference on the module is taken here, while the caller holds the
    // module in place.
    HMODULE module = nullptr;
    HANDLE thread = nullptr;
    if (!faults::Fails(faults::Site::Thread) &&
        (!options_.holdModule || GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                                    reinterpret_cast<LPCWSTR>(&ThreadStart), &module))) {
        if (auto* start = new (std::nothrow) Started{this, module}) {
            thread = CreateThread(nullptr, options_.stackBytes, ThreadStart, start,
                                  options_.stackBytes ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
            if (!thread) delete start;
        }
        if (!thread && module) FreeLibrary(module);
    }
    if (thread) {
        CloseHandle(thread);
        return;
    }
    // Refused: no more are asked for until a thread ends.
    std::lock_guard<Lock> lock(lock_);
    --threads_;
    --starting_;
    --idle_;
    refused_ = true;
    if (threads_ == 0) share_ = 0;  // every band runs on its caller's thread from now on
    born_.WakeAll();
}

DWORD WINAPI ThreadPool::ThreadStart(void* start) {
    const Started started = *static_cast<Started*>(start);
    delete static_cast<Started*>(start);
    started.pool->Serve();
    if (started.module) FreeLibraryAndExitThread(started.module, 0);
    return 0;
}

void ThreadPool::Serve() {
    std::unique_lock<Lock> lock(lock_);
    // It runs; the next two are counted before anyone can see none starting.
    --starting_;
    const int more = Grow() + Grow();
    born_.WakeAll();
    lock.unlock();
    for (int i = 0; i < more; ++i) Make();
    lock.lock();
    ULONGLONG idleSince = GetTickCount64();
    for (;;) {
        if (Job* job = first_) {
            const int band = Take(*job, true);
            --idle_;
            lock.unlock();
            RunBand(*job, band);
            lock.lock();
            ++idle_;
            idleSince = GetTickCount64();
            continue;
        }
        if (options_.idleMs == INFINITE) {
            work_.WaitOnce(lock, INFINITE);
            continue;
        }
        const ULONGLONG idle = GetTickCount64() - idleSince;
        if (idle >= options_.idleMs) break;
        work_.WaitOnce(lock, static_cast<DWORD>(options_.idleMs - idle));
    }
    --threads_;
    --idle_;
    refused_ = false;
}

BackgroundBands::BackgroundBands(int bands, detail::BandJob job, void* context)
    : BackgroundBands(ThreadPool::Program(), bands, job, context) {}

BackgroundBands::BackgroundBands(ThreadPool& pool, int bands, detail::BandJob job, void* context)
    : pool_(pool), job_(bands, job, context) {
    pool_.Post(job_);
}

BackgroundBands::~BackgroundBands() { pool_.Complete(job_); }

namespace {

void Rethrow(Job& job) {
    if (!job.failure) return;
    const std::exception_ptr failure = std::move(job.failure);
    job.failure = nullptr;
    std::rethrow_exception(failure);
}

}  // namespace

void BackgroundBands::Wait() {
    pool_.Complete(job_);
    Rethrow(job_);
}

namespace detail {

int PoolThreads() { return ThreadPool::Program().Share(); }

void RunBands(int bands, BandJob run, void* context) {
    ThreadPool& pool = ThreadPool::Program();
    Job job(bands, run, context);
    // Band 0 is the caller's before any thread sees the job.
    job.next = 1;
    job.running = 1;
    pool.Post(job);
    pool.RunBand(job, 0);
    pool.Complete(job);
    Rethrow(job);
}

}  // namespace detail

}  // namespace rtl
