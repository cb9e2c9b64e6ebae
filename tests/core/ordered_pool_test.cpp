// The ordered pool under every parallel job: each position worked on once, at most the bound
// taken and not released, a worker's memory never shared by two positions at once, and a
// drop or stop that leaves what no worker took undone.

#include "core/ordered_pool.h"
#include "core/pack_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kelp {
namespace {

TEST(OrderedPool, EachPositionOnceWithinTheBoundAndOneWorkerEach) {
    struct Case {
        unsigned workers;
        size_t count, inFlight;
    } cases[] = {{1, 20, 1}, {4, 200, 2}, {4, 200, 6}, {8, 50, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.workers << " workers, " << c.count << " positions, "
                                          << c.inFlight << " in flight");
        std::vector<std::atomic<int>> runs(c.count);
        std::vector<std::atomic<bool>> busy(c.workers);
        std::atomic<size_t> released{0}; // set before the pool hears of it
        std::atomic<bool> passedBound{false}, sharedWorker{false}, badWorker{false};
        OrderedPool pool;
        const unsigned started =
            pool.start(c.workers, c.count, c.inFlight, [&](size_t n, unsigned worker) {
                if (worker >= c.workers) {
                    badWorker = true;
                    return;
                }
                if (busy[worker].exchange(true)) sharedWorker = true;
                if (n >= released.load() + c.inFlight) passedBound = true;
                ++runs[n];
                busy[worker] = false;
            });
        ASSERT_GT(started, 0u);
        for (size_t n = 0; n < c.count; ++n) {
            pool.await(n);
            EXPECT_EQ(runs[n].load(), 1) << n; // done when awaited, and only once
            released = n + 1;
            pool.release(n);
        }
        pool.stop();
        EXPECT_FALSE(passedBound);
        EXPECT_FALSE(sharedWorker);
        EXPECT_FALSE(badWorker);
    }
}

// A gate that the test opens: the work waits on it, not on a time.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false, entered = false;
    void enter() {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        opened.notify_all();
        opened.wait(hold, [this] { return open; });
    }
    void awaitEntered() {
        std::unique_lock<std::mutex> hold(lock);
        opened.wait(hold, [this] { return entered; });
    }
    void release() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            open = true;
        }
        opened.notify_all();
    }
};

// What a stop of the builder does: the position at work finishes, those behind it, and any
// handed over later, are dropped and never run.
TEST(OrderedPool, DropLeavesWhatNoWorkerTookAndLetsTheRunningOneFinish) {
    Gate gate;
    std::atomic<int> ran{0};
    OrderedPool pool;
    ASSERT_EQ(pool.start(1, 0, SIZE_MAX,
                         [&](size_t n, unsigned) {
                             if (n == 0) gate.enter();
                             ++ran;
                         }),
              1u);
    pool.extend(3);
    gate.awaitEntered();
    const std::chrono::milliseconds now{0};
    EXPECT_EQ(pool.awaitFor(0, now), TaskState::RUNNING);
    EXPECT_EQ(pool.awaitFor(1, now), TaskState::WAITING);
    pool.drop();
    pool.extend(4);
    EXPECT_EQ(pool.awaitFor(1, now), TaskState::DROPPED);
    EXPECT_EQ(pool.awaitFor(3, now), TaskState::DROPPED);
    gate.release();
    pool.await(0);
    EXPECT_EQ(pool.awaitFor(0, now), TaskState::DONE);
    pool.stop();
    EXPECT_EQ(ran.load(), 1);
}

// Stopped while a position runs: the stop returns once it is done, and nothing after it runs.
TEST(OrderedPool, StopWaitsForTheRunningPositionOnly) {
    Gate gate;
    std::atomic<int> ran{0};
    OrderedPool pool;
    ASSERT_GT(pool.start(2, 100, 1,
                         [&](size_t n, unsigned) {
                             if (n == 0) gate.enter();
                             ++ran;
                         }),
              0u);
    gate.awaitEntered(); // position 0 holds the only place in flight
    gate.release();
    pool.stop();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(pool.start(1, 1, 1, [](size_t, unsigned) {}), 0u); // once per pool
}

// Two builds in one process each have their own segment threads: one build's large file
// does not leave the other's on one thread, while two files of one build take turns.
TEST(SegmentJobs, TurnsAreHeldPerBuild) {
    SegmentJobs first(4), second(4), single(1);
    EXPECT_EQ(first.take(), 4u);
    EXPECT_EQ(second.take(), 4u); // a shared flag would answer 1 here
    EXPECT_EQ(first.take(), 1u);  // the build's second large file waits its turn
    first.give();
    EXPECT_EQ(first.take(), 4u);
    EXPECT_EQ(single.take(), 1u);
}

} // namespace
} // namespace kelp
