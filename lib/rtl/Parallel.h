// Work on the rows of a large picture or the lines of a long list shared out
// among a few threads, for the moments when all of it must be done before the
// user sees anything. The threads are made when first needed and kept: making
// a thread costs about half a millisecond under Wine, as much as a band of work.
//
// One pool serves every job at once: free threads take the bands of the jobs
// in the order they came, and whoever waits for a job takes its bands too, so
// a job is done even when no thread is free (or none could be made).
//
// A band may throw. Its exception is caught on the thread that ran it; the
// other bands still run to their end, and the first exception reaches the one
// who waits for the job once every band is done.
#pragma once
#include <algorithm>
#include <exception>

namespace rtl {

namespace detail {
using BandJob = void (*)(void* context, int band);

// The pool's record of one job; only the pool reads or writes it.
struct Job {
    Job(int bands, BandJob run, void* context) : run(run), context(context), bands(bands) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    BandJob run;
    void* context;
    int bands;
    int next = 0;     // the next band to hand out
    int running = 0;  // bands handed out and not yet done
    Job* before = nullptr;
    Job* after = nullptr;        // the queue of jobs with bands left to hand out
    std::exception_ptr failure;  // the first band's exception
};

// How many threads besides the caller's one job may have: one fewer than the
// processors, and 0 once the system has refused the pool every thread.
int PoolThreads();
// Runs job(context, b) for every band b in [0, bands): the caller takes bands
// too, and returns when all are done. Throws the first band's exception.
void RunBands(int bands, BandJob job, void* context);
}  // namespace detail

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

// Bands of work started on the pool's threads while the caller goes on with
// something else. Every band runs once: those that no thread has taken by the
// time the owner waits run on the owner's thread, so a band must not wait for
// anything its owner does after that.
class BackgroundBands {
public:
    BackgroundBands(int bands, detail::BandJob job, void* context);
    // As Wait, but a destructor cannot throw: a band's exception that Wait
    // has not passed on is dropped. An owner whose bands may throw calls Wait.
    ~BackgroundBands();
    BackgroundBands(const BackgroundBands&) = delete;
    BackgroundBands& operator=(const BackgroundBands&) = delete;

    // Returns once every band is done; throws the first band's exception (once).
    void Wait();

private:
    detail::Job job_;
};

}  // namespace rtl
