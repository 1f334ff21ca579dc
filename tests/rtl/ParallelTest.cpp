#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rtl/Parallel.h"

namespace {

// How often each index was handed out over many jobs of assorted sizes.
std::vector<int> Coverage(int count, int minBand, int most) {
    std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
    rtl::ForEachBand(
        count, minBand,
        [&](int from, int to) {
            for (int i = from; i < to; ++i) ++seen[static_cast<size_t>(i)];
        },
        most);
    std::vector<int> out;
    for (auto& s : seen) out.push_back(s.load());
    return out;
}

TEST(ForEachBand, HandsOutEveryIndexExactlyOnce) {
    for (const auto& [count, minBand, most] : std::vector<std::tuple<int, int, int>>{
             {0, 1, 8}, {1, 1, 8}, {7, 1, 8}, {1000, 1, 8}, {1000, 64, 3}, {100003, 7, 16}, {5, 100, 8}}) {
        const std::vector<int> seen = Coverage(count, minBand, most);
        EXPECT_EQ(seen, std::vector<int>(static_cast<size_t>(count), 1)) << count << " / " << minBand << " / " << most;
    }
}

TEST(ForEachBand, ABandMayShareOutWorkOfItsOwnAndTwoCallersMayShareAtOnce) {
    // A band that starts a job of its own finds the pool taken and does that
    // job itself: nothing waits on itself. Two threads at once likewise both finish.
    std::atomic<long long> sum{0};
    auto job = [&] {
        rtl::ForEachBand(64, 1, [&](int from, int to) {
            for (int i = from; i < to; ++i)
                rtl::ForEachBand(100, 1, [&](int a, int b) {
                    for (int k = a; k < b; ++k) sum += k;
                });
        });
    };
    std::thread other(job);
    job();
    other.join();
    EXPECT_EQ(sum.load(), 2LL * 64 * (99 * 100 / 2));
}

TEST(BackgroundBands, RunWhileTheCallerGoesOnAndAreDoneWhenItEnds) {
    struct Work {
        std::atomic<int> bands{0};
        std::atomic<bool> callerWentOn{false};
    } work;
    {
        rtl::BackgroundBands bands(
            4,
            [](void* w, int) {
                auto* x = static_cast<Work*>(w);
                while (!x->callerWentOn) std::this_thread::yield();  // waits for the caller: it must not block it
                ++x->bands;
            },
            &work);
        work.callerWentOn = true;  // a constructor that ran the bands itself would never get here
    }
    // With no threads to be had (a one-processor machine), nothing runs at all.
    if (rtl::detail::PoolThreads() > 0) {
        EXPECT_EQ(work.bands.load(), 4);
    }
}

}  // namespace
