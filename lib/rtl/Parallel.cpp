#include "Parallel.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "Sync.h"

namespace rtl {

namespace {

// Threads that wait for bands of one job at a time. Whoever holds `busy` owns
// the job; the threads take its bands in turn until none is left.
class Pool {
public:
    static Pool& Shared() {
        static Pool& pool = *new Pool;  // never destroyed: its threads wait until the process ends
        return pool;
    }

    int Threads() const { return threads_; }
    bool TryBegin() { return busy_.try_lock(); }
    void End() { busy_.unlock(); }

    void Start(int bands, detail::BandJob job, void* context) {
        {
            std::lock_guard<Lock> lock(mutex_);
            job_ = job;
            context_ = context;
            next_ = 0;
            bands_ = bands;
            pending_ = bands;
        }
        work_.WakeAll();
    }

    // Takes bands of the started job on this thread too, then waits for the rest.
    void HelpAndWait() {
        while (TakeAndRun()) {
        }
        Wait();
    }

    void Wait() {
        std::unique_lock<Lock> lock(mutex_);
        done_.Wait(lock, [this] { return pending_ == 0; });
    }

private:
    Pool() {
        const int wanted = std::min(15, static_cast<int>(std::thread::hardware_concurrency()) - 1);
        for (int i = 0; i < wanted; ++i) {
            try {
                std::thread([this] { Serve(); }).detach();
                ++threads_;
            } catch (const std::system_error&) {
                break;  // fewer threads, or none: the bands run on the caller's
            }
        }
    }

    bool TakeAndRun() {
        int band;
        {
            std::lock_guard<Lock> lock(mutex_);
            if (next_ >= bands_) return false;
            band = next_++;
        }
        Run(band);
        return true;
    }

    void Serve() {
        for (;;) {
            int band;
            {
                std::unique_lock<Lock> lock(mutex_);
                work_.Wait(lock, [this] { return next_ < bands_; });
                band = next_++;
            }
            Run(band);
        }
    }

    void Run(int band) {
        detail::BandJob job;
        void* context;
        {
            std::lock_guard<Lock> lock(mutex_);
            job = job_;
            context = context_;
        }
        job(context, band);
        std::lock_guard<Lock> lock(mutex_);
        if (--pending_ == 0) done_.WakeAll();
    }

    Lock busy_;
    Lock mutex_;
    Condition work_, done_;
    detail::BandJob job_ = nullptr;
    void* context_ = nullptr;
    int next_ = 0, bands_ = 0, pending_ = 0;
    int threads_ = 0;
};

}  // namespace

namespace detail {

int PoolThreads() { return Pool::Shared().Threads(); }

void RunBands(int bands, BandJob job, void* context) {
    Pool& pool = Pool::Shared();
    if (pool.Threads() == 0 || !pool.TryBegin()) {
        for (int b = 0; b < bands; ++b) job(context, b);
        return;
    }
    pool.Start(bands, job, context);
    pool.HelpAndWait();
    pool.End();
}

}  // namespace detail

BackgroundBands::BackgroundBands(int bands, detail::BandJob job, void* context) {
    Pool& pool = Pool::Shared();
    if (pool.Threads() == 0 || !pool.TryBegin()) return;
    pool.Start(bands, job, context);
    started_ = true;
}

BackgroundBands::~BackgroundBands() {
    if (!started_) return;
    Pool& pool = Pool::Shared();
    pool.Wait();
    pool.End();
}

}  // namespace rtl
