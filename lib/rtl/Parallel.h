// Work on the rows of a large picture or the lines of a long list shared out
// among a few threads, for the moments when all of it must be done before the
// user sees anything. The threads are made when first needed and kept (a
// pool may let them end after a while without work): under Wine making a
// thread costs as much as a band of work. The host and
// its plug-in have a pool each (a DLL's threads hold its module).
//
// A pool serves every job at once: free threads take the bands of the jobs in
// the order they came, and whoever waits for a job takes its bands too, so a
// job is done even when no thread is free (or none could be made).
//
// A band may throw. Its exception is caught on the thread that ran it and
// reaches the one who waits for the job once every band taken is done.
#pragma once
#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <new>

#include "Sync.h"

namespace rtl {

struct PoolOptions {
    // The most threads the pool has at once, however many jobs wait: a
    // thread blocked in a band costs nothing, but each one made costs its
    // stack's address space in a 32-bit process.
    int mostThreads = 15;
    // A thread without work for this long ends; INFINITE: it waits for work
    // until the process ends.
    DWORD idleMs = INFINITE;
    // The stack each thread reserves; 0: the program's default.
    SIZE_T stackBytes = 0;
    // For a pool in a DLL: each thread holds a reference on the module, dropped
    // as it ends (FreeLibraryAndExitThread), so that a FreeLibrary of its
    // host never unloads code that a waiting thread still runs.
    bool holdModule = false;
};

namespace detail {
using BandJob = void (*)(void* context, int band);

// The pool's record of one job; only the pool reads or writes it.
struct Job {
    Job(int bands, BandJob run, void* context, bool stopOnFailure = false)
        : run(run), context(context), bands(bands), stopOnFailure(stopOnFailure) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    BandJob run;
    void* context;
    int bands;
    bool stopOnFailure;   // a band that throws keeps the bands not yet begun from starting
    int helpers = bands;  // the most threads besides its owner that the job asks the pool for
    int next = 0;         // the next band to hand out
    int running = 0;      // bands handed out and not yet done
    int finished = 0;
    int asked = 0;  // threads it asks the pool for that have not yet taken one of its bands
    bool queued = false, stopped = false, cancelled = false;
    Job* before = nullptr;
    Job* after = nullptr;        // the queue of jobs with bands left to hand out
    std::exception_ptr failure;  // the first band's exception
    Condition progress;          // a band of it ended
};

// Runs job(context, b) for every band b in [0, bands): the caller takes bands
// too, and returns when all are done. Throws the first band's exception.
void RunBands(int bands, BandJob job, void* context);
// How many threads besides the caller's one job may have on the program's
// pool: one fewer than the processors, and 0 once the system has refused the
// pool every thread.
int PoolThreads();
}  // namespace detail

class ThreadPool {
public:
    explicit ThreadPool(const PoolOptions& options);
    // The pools live as long as the process: their threads may outlive every
    // static object, and at the process's end they are gone without a word.
    ~ThreadPool() = delete;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The program's own pool: threads kept until the process ends.
    static ThreadPool& Program();
    // A pool made in place on first use with options, never destroyed.
    template <const PoolOptions& options>
    static ThreadPool& Kept() {
        alignas(ThreadPool) static unsigned char storage[sizeof(ThreadPool)];
        static ThreadPool& pool = *new (storage) ThreadPool(options);
        return pool;
    }

    // Runs task(0) .. task(count - 1) on the caller's thread and the pool's
    // (up to threads - 1 of them, fewer for fewer tasks); a task that throws
    // stops the rest from starting, and what it threw is thrown here. Between
    // its own tasks, and as the others' end, the caller's thread calls report
    // with the count of tasks finished: false from it stops the rest from
    // starting, and Run returns false. With no thread to be had the caller
    // does every task itself.
    bool Run(unsigned threads, unsigned count, const std::function<void(unsigned)>& task,
             const std::function<bool(unsigned)>& report = nullptr);

    // The parts of a job, for those who share its bands out otherwise.
    // Offers the bands of job not yet handed out to the threads.
    void Post(detail::Job& job);
    // Runs one band taken of job (its exception kept for the job's owner);
    // the count of the job's bands finished.
    int RunBand(detail::Job& job, int band) noexcept;
    // Runs on this thread every band of job no thread has taken, then waits
    // for those that others run, calling report as Run does. When it returns,
    // the pool has let go of job, and no thread it made is still starting.
    // False once report said stop.
    bool Complete(detail::Job& job, const std::function<bool(unsigned)>& report = nullptr);
    // How many threads besides its caller a job may have: the processors
    // but one, at most mostThreads, and 0 once the system has refused every thread.
    int Share() const { return share_; }

private:
    struct Started;
    int Take(detail::Job& job, bool byPool);
    void Stop(detail::Job& job, bool cancelled);
    void Unqueue(detail::Job& job);
    bool Grow();
    void Make();
    bool Report(detail::Job& job, const std::function<bool(unsigned)>& report, int finished);
    static DWORD WINAPI ThreadStart(void* started);
    // A thread's life: makes the next two asked for, then serves the queue
    // (until it has been idle for idleMs).
    void Serve();

    const PoolOptions options_;
    Lock lock_;
    Condition work_;                // the queue gained a job
    Condition born_;                // a thread made has started
    detail::Job* first_ = nullptr;  // the queue, oldest first
    detail::Job* last_ = nullptr;
    int asked_ = 0;         // threads the queued jobs ask for that have not come
    int threads_ = 0;       // those starting included
    int starting_ = 0;      // made (or being made) and not yet running
    int idle_ = 0;          // threads running no band, those starting included
    bool refused_ = false;  // until a thread ends, no more are asked for
    std::atomic<int> share_;
};

// Calls part(from, to) over [0, count) in up to `most` bands, each of at least
// minBand; small jobs stay on the calling thread. When part throws, the other
// bands still run to their end; then the first exception reaches the caller.
template <class Part>
void ForEachBand(int count, int minBand, Part part, int most = 8) {
    const int bands = std::max(1, std::min({most, detail::PoolThreads() + 1, count / std::max(1, minBand)}));
    if (bands == 1) {
        part(0, count);
        return;
    }
    struct Context {
        Part* part;
        int count, bands;
    } context{&part, count, bands};
    detail::RunBands(
        bands,
        [](void* c, int band) {
            auto* x = static_cast<Context*>(c);
            const auto bound = [x](int i) { return static_cast<int>(static_cast<long long>(x->count) * i / x->bands); };
            (*x->part)(bound(band), bound(band + 1));
        },
        &context);
}

// Bands of work started on a pool's threads while the caller goes on with
// something else. Every band runs once: those that no thread has taken by the
// time the owner waits run on the owner's thread, so a band must not wait for
// anything its owner does after that.
class BackgroundBands {
public:
    BackgroundBands(int bands, detail::BandJob job, void* context);
    BackgroundBands(ThreadPool& pool, int bands, detail::BandJob job, void* context);
    // As Wait, but a destructor cannot throw: a band's exception that Wait
    // has not passed on is dropped. An owner whose bands may throw calls Wait.
    ~BackgroundBands();
    BackgroundBands(const BackgroundBands&) = delete;
    BackgroundBands& operator=(const BackgroundBands&) = delete;

    // Returns once every band is done; throws the first band's exception (once).
    void Wait();

private:
    ThreadPool& pool_;
    detail::Job job_;
};

}  // namespace rtl
