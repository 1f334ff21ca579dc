#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Faults.h"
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

// Waits until ready() holds. The bound only keeps a fault from hanging the
// test: the assertions after the wait then fail.
template <class Ready>
void WaitUntil(Ready ready) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
}

// Bands that wait for one another: each waits until `parties` bands have
// begun, which shows that they run at once; a pool that ran them one after
// another would keep the first one waiting.
class Meeting {
public:
    explicit Meeting(int parties) : parties_(parties) {}
    void Arrive() {
        ++arrived_;
        WaitUntil([this] { return arrived_.load() >= parties_; });
    }

private:
    const int parties_;
    std::atomic<int> arrived_{0};
};

// The threads that ran the bands of one job, whose bands meet in pairs.
std::set<std::thread::id> ThreadsOfAJob() {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    Meeting meeting(2);
    rtl::ForEachBand(8, 1, [&](int, int) {
        meeting.Arrive();
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(std::this_thread::get_id());
    });
    return ids;
}

TEST(ForEachBand, ABandsExceptionReachesTheCallerAfterTheOtherBandsAndThePoolServesOnAfterIt) {
    const std::thread::id caller = std::this_thread::get_id();
    for (const bool onCaller : {false, true}) {
        SCOPED_TRACE(onCaller ? "thrown on the calling thread" : "thrown on a pool thread");
        std::vector<std::atomic<int>> done(64);
        std::atomic<bool> thrown{false};
        std::atomic<int> thrownFrom{-1}, thrownTo{-1};
        Meeting meeting(2);
        try {
            rtl::ForEachBand(64, 1, [&](int from, int to) {
                meeting.Arrive();  // a band on another thread runs beside the caller's
                if ((std::this_thread::get_id() == caller) == onCaller && !thrown.exchange(true)) {
                    thrownFrom = from;
                    thrownTo = to;
                    throw std::runtime_error("band at " + std::to_string(from));
                }
                WaitUntil([&] { return thrown.load(); });  // still at work when it throws
                for (int i = from; i < to; ++i) ++done[static_cast<size_t>(i)];
            });
            ADD_FAILURE() << "no exception reached the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "band at " + std::to_string(thrownFrom.load()));
        }
        // Every band but the one that threw did all of its part before the caller went on.
        ASSERT_LT(thrownFrom.load(), thrownTo.load());
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(done[static_cast<size_t>(i)].load(), i >= thrownFrom && i < thrownTo ? 0 : 1) << i;
        // The next job is shared out again.
        EXPECT_GE(ThreadsOfAJob().size(), 2u);
    }
}

TEST(BackgroundBands, WaitPassesOnTheFirstExceptionOnceEveryBandIsDone) {
    std::atomic<int> finished{0};
    const rtl::detail::BandJob throwingBand = [](void* f, int band) {
        if (band == 1) throw std::runtime_error("band 1");
        std::this_thread::yield();
        ++*static_cast<std::atomic<int>*>(f);
    };
    {
        rtl::BackgroundBands bands(4, throwingBand, &finished);
        try {
            bands.Wait();
            ADD_FAILURE() << "no exception reached the owner";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "band 1");
        }
        EXPECT_EQ(finished.load(), 3);
        bands.Wait();  // passed on once
    }
    // Without Wait the end drops it: the owner goes on, and so does the pool.
    finished = 0;
    { rtl::BackgroundBands bands(4, throwingBand, &finished); }
    EXPECT_EQ(finished.load(), 3);
    EXPECT_GE(ThreadsOfAJob().size(), 2u);
}

// Bands run on another thread than the test's.
std::thread::id testThread;
std::atomic<int> elsewhere{0};
void Note() { elsewhere += std::this_thread::get_id() != testThread; }

TEST(Pool, WithEveryThreadRefusedAllWorkIsDoneOnTheCallersThread) {
    faults::FailEvery(faults::Kind::Thread);  // before the pool's first use: it never has a thread
    testThread = std::this_thread::get_id();

    for (int round = 0; round < 2; ++round) {  // when the pool is first made and afterwards
        std::vector<std::atomic<int>> seen(10000);
        rtl::ForEachBand(10000, 1, [&](int from, int to) {
            Note();
            for (int i = from; i < to; ++i) ++seen[static_cast<size_t>(i)];
        });
        for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
    }

    std::vector<std::atomic<int>> bandsRun(3);
    {
        rtl::BackgroundBands bands(
            3,
            [](void* r, int band) {
                Note();
                ++(*static_cast<std::vector<std::atomic<int>>*>(r))[static_cast<size_t>(band)];
            },
            &bandsRun);
        bands.Wait();
        for (const auto& b : bandsRun) EXPECT_EQ(b.load(), 1);
    }
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_GT(faults::Refused(faults::Kind::Thread), 0);
    EXPECT_EQ(rtl::detail::PoolThreads(), 0);
}

}  // namespace

namespace {

// The ids of the threads that ran tasks of one Run whose `threads` tasks
// meet: each waits until all have begun, which only threads side by side do.
std::set<DWORD> ThreadsOfARun(rtl::ThreadPool& pool, unsigned threads) {
    std::mutex mutex;
    std::set<DWORD> ids;
    Meeting meeting(static_cast<int>(threads));
    pool.Run(threads, threads, [&](unsigned) {
        meeting.Arrive();
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(GetCurrentThreadId());
    });
    return ids;
}

// Whether the thread of id has ended (or is gone altogether) within a bound
// that only keeps a fault from hanging the test.
bool Ended(DWORD id) {
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread) return true;
    const bool ended = WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

constexpr rtl::PoolOptions kEndingWhenIdle{4, 50, 64 * 1024, false};

TEST(Pool, ThreadsIdleForTheirTimeEndAndTheNextJobHasThreadsAgain) {
    rtl::ThreadPool& pool = rtl::ThreadPool::Kept<kEndingWhenIdle>();
    for (int round = 0; round < 2; ++round) {  // the second after every thread of the first has ended
        SCOPED_TRACE("round " + std::to_string(round));
        const std::set<DWORD> ids = ThreadsOfARun(pool, 3);
        EXPECT_EQ(ids.size(), 3u);
        for (const DWORD id : ids)
            if (id != GetCurrentThreadId()) EXPECT_TRUE(Ended(id)) << "thread " << id << " never ended";
    }
}

TEST(Pool, RunStopsAtAThrowingTaskOrAReportThatSaysStopAndReportsOnTheCallersThread) {
    rtl::ThreadPool& pool = rtl::ThreadPool::Kept<kEndingWhenIdle>();
    const DWORD caller = GetCurrentThreadId();
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        for (const bool throwing : {true, false}) {
            SCOPED_TRACE(throwing ? "task 5 throws" : "the report after 5 says stop");
            std::vector<std::atomic<int>> ran(40);
            std::vector<unsigned> reports;
            bool reportedElsewhere = false, saidStop = false;
            bool going = true, thrown = false;
            try {
                going = pool.Run(
                    threads, 40,
                    [&](unsigned i) {
                        ++ran[i];
                        if (throwing && i == 5) throw std::runtime_error("task 5");
                    },
                    [&](unsigned finished) {
                        reportedElsewhere = reportedElsewhere || GetCurrentThreadId() != caller;
                        reports.push_back(finished);
                        saidStop = !throwing && finished >= 6;
                        return !saidStop;
                    });
            } catch (const std::runtime_error& e) {
                thrown = true;
                EXPECT_STREQ(e.what(), "task 5");
            }
            EXPECT_EQ(thrown, throwing);
            // Beside others, tasks this small may all be done before the caller reports.
            if (!throwing) EXPECT_EQ(going, !saidStop);
            EXPECT_FALSE(reportedElsewhere);
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
            if (threads == 1) EXPECT_EQ(reports, (std::vector<unsigned>{1, 2, 3, 4, 5, 6}));
            int started = 0;
            for (auto& r : ran) {
                EXPECT_LE(r.load(), 1);
                started += r.load();
            }
            // Alone, the caller runs them in order: none after the stop starts.
            if (threads == 1) EXPECT_EQ(started, 6);
        }
    }
}

}  // namespace
