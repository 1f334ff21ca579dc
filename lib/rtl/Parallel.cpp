#include "Parallel.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "Faults.h"
#include "Sync.h"

namespace rtl {

namespace {

using detail::Job;

// However many jobs wait: a thread blocked in a band costs nothing, but each
// one made costs its stack's address space in this 32-bit process.
constexpr int kMostThreads = 15;

// Threads that take the bands of every job queued, the oldest job first. A
// thread is made when a job arrives and fewer threads are free than bands
// wait; once the system refuses one, the pool makes do with those it has.
class Pool {
public:
    static Pool& Shared() {
        // Never destroyed: its threads wait until the process ends. Made in
        // place, so that the first use cannot fail for want of memory.
        alignas(Pool) static unsigned char storage[sizeof(Pool)];
        static Pool& pool = *new (storage) Pool;
        return pool;
    }

    int Share() const { return share_.load(std::memory_order_relaxed); }

    // Offers the bands of job not yet handed out to the threads.
    void Post(Job& job) {
        int make = 0, wake = 0;
        {
            std::lock_guard<Lock> lock(mutex_);
            const int left = job.bands - job.next;
            if (left == 0) return;
            job.before = last_;
            (last_ ? last_->after : first_) = &job;
            last_ = &job;
            untaken_ += left;
            while (!refused_ && threads_ < kMostThreads && idle_ < untaken_) {
                ++threads_;
                ++idle_;  // a thread being made counts as free: it will take a band
                ++make;
            }
            wake = std::min(left, idle_ - make);
        }
        for (int i = 0; i < wake; ++i) work_.WakeOne();
        for (int i = 0; i < make; ++i) {
            if (!MakeThread()) {
                Refused(make - i);
                break;
            }
        }
    }

    // Runs on this thread every band of job no thread has taken, then waits
    // for those that others run. When it returns, the pool has let go of job.
    void Complete(Job& job) {
        for (;;) {
            int band;
            {
                std::lock_guard<Lock> lock(mutex_);
                if (job.next == job.bands) break;
                band = Take(job);
            }
            Run(job, band);
        }
        std::unique_lock<Lock> lock(mutex_);
        done_.Wait(lock, [&job] { return job.running == 0; });
    }

    // Runs one band taken of job, keeping its exception for the job's owner.
    void Run(Job& job, int band) {
        std::exception_ptr failure;
        try {
            job.run(job.context, band);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<Lock> lock(mutex_);
        if (failure && !job.failure) job.failure = failure;
        // The owner may end job as soon as the lock is let go: it is not touched after.
        if (--job.running == 0) done_.WakeAll();
    }

private:
    Pool() : share_(std::max(0, std::min(kMostThreads, static_cast<int>(std::thread::hardware_concurrency()) - 1))) {}

    bool MakeThread() {
        if (faults::Fails(faults::Site::Thread)) return false;
        try {
            std::thread([this] { Serve(); }).detach();
        } catch (const std::exception&) {
            return false;  // the system's refusal, or no memory for the thread's start
        }
        // Until it runs: under Wine a process that ends while one of its
        // threads is still starting was seen to die of a segmentation fault.
        std::unique_lock<Lock> lock(mutex_);
        ++made_;
        born_.Wait(lock, [this] { return started_ >= made_; });
        return true;
    }

    // count threads counted as being made never came.
    void Refused(int count) {
        std::lock_guard<Lock> lock(mutex_);
        threads_ -= count;
        idle_ -= count;
        refused_ = true;
        if (threads_ == 0) share_ = 0;  // every band runs on its caller's thread from now on
    }

    // Hands out job's next band; under the lock.
    int Take(Job& job) {
        const int band = job.next++;
        ++job.running;
        --untaken_;
        if (job.next == job.bands) {
            (job.before ? job.before->after : first_) = job.after;
            (job.after ? job.after->before : last_) = job.before;
            job.before = job.after = nullptr;
        }
        return band;
    }

    void Serve() {
        std::unique_lock<Lock> lock(mutex_);
        ++started_;
        born_.WakeAll();
        for (;;) {
            work_.Wait(lock, [this] { return first_ != nullptr; });
            Job& job = *first_;
            const int band = Take(job);
            --idle_;
            lock.unlock();
            Run(job, band);
            lock.lock();
            ++idle_;
        }
    }

    Lock mutex_;
    Condition work_, done_, born_;
    Job* first_ = nullptr;  // the queue, oldest first
    Job* last_ = nullptr;
    int untaken_ = 0;  // bands of the queued jobs not yet handed out
    int threads_ = 0;
    int made_ = 0, started_ = 0;  // threads made, and of them those that run
    int idle_ = 0;                // threads running no band
    bool refused_ = false;
    std::atomic<int> share_;
};

// Completes a job however its owner's scope is left.
struct Completing {
    Pool& pool;
    Job& job;
    ~Completing() { pool.Complete(job); }
};

void Rethrow(Job& job) {
    if (!job.failure) return;
    const std::exception_ptr failure = std::move(job.failure);
    job.failure = nullptr;
    std::rethrow_exception(failure);
}

}  // namespace

namespace detail {

int PoolThreads() { return Pool::Shared().Share(); }

void RunBands(int bands, BandJob run, void* context) {
    Pool& pool = Pool::Shared();
    Job job(bands, run, context);
    // Band 0 is the caller's before any thread sees the job.
    job.next = 1;
    job.running = 1;
    {
        const Completing completing{pool, job};
        pool.Post(job);
        pool.Run(job, 0);
    }
    Rethrow(job);
}

}  // namespace detail

BackgroundBands::BackgroundBands(int bands, detail::BandJob job, void* context) : job_(bands, job, context) {
    Pool::Shared().Post(job_);
}

BackgroundBands::~BackgroundBands() { Pool::Shared().Complete(job_); }

void BackgroundBands::Wait() {
    Pool::Shared().Complete(job_);
    Rethrow(job_);
}

}  // namespace rtl
