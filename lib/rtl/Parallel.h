// Work on the rows of a large picture or the lines of a long list shared out
// among a few threads, for the moments when all of it must be done before the
// user sees anything. The threads are made once and kept: making a thread
// costs about half a millisecond under Wine, as much as a band of work.
#pragma once
#include <algorithm>

namespace rtl {

namespace detail {
using BandJob = void (*)(void* context, int band);
// The pool's threads; 0 when there are none to be had.
int PoolThreads();
// Runs job(context, b) for every band b in [0, bands): the caller takes bands
// too, and returns when all are done. When another caller has the pool, every
// band runs on this thread instead.
void RunBands(int bands, BandJob job, void* context);
}  // namespace detail

// Calls part(from, to) over [0, count) in up to `most` bands, each of at least
// minBand; small jobs stay on the calling thread. part must not throw.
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
// something else; the destructor waits for them. Work that must be done
// anyway does not belong here: when the pool is taken, nothing runs.
class BackgroundBands {
public:
    BackgroundBands(int bands, detail::BandJob job, void* context);
    ~BackgroundBands();
    BackgroundBands(const BackgroundBands&) = delete;
    BackgroundBands& operator=(const BackgroundBands&) = delete;

private:
    bool started_ = false;
};

}  // namespace rtl
