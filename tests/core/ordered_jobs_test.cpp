// Entries worked on by several threads: delivered in order, at most `jobs` runs of them held
// at once, and nothing started past those once delivery stops.

#include "core/ordered_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace kelp {
namespace {

// Runs of `perRun` positions each, by their weights.
uint64_t weightFor(size_t perRun) {
    return RUN_WEIGHT / perRun;
}

TEST(RunInOrder, DeliversEveryPositionInOrderAndHoldsAtMostJobsRuns) {
    for (unsigned jobs : {1u, 2u, 4u, 9u}) {
        for (size_t count : {0u, 1u, 3u, 50u}) {
            for (size_t perRun : {1u, 3u}) {
                std::atomic<int> held{0};
                std::atomic<int> mostHeld{0};
                std::vector<size_t> order;
                runInOrder<std::vector<size_t>>(
                    count, jobs, [&](size_t) { return weightFor(perRun); },
                    [&](size_t n) {
                        const int now = ++held;
                        int most = mostHeld.load();
                        while (now > most && !mostHeld.compare_exchange_weak(most, now)) {
                        }
                        // Later positions finish sooner, so that they wait for earlier ones.
                        std::vector<size_t> result((count - n) * 200, n);
                        return result;
                    },
                    [&](size_t n, std::vector<size_t>& result) {
                        EXPECT_EQ(result.size(), (count - n) * 200);
                        EXPECT_TRUE(std::all_of(result.begin(), result.end(),
                                                [n](size_t v) { return v == n; }));
                        order.push_back(n);
                        --held;
                        return true;
                    });
                ASSERT_EQ(order.size(), count) << jobs;
                for (size_t n = 0; n < count; ++n)
                    EXPECT_EQ(order[n], n) << jobs;
                EXPECT_LE(mostHeld.load(), static_cast<int>(jobs * perRun)) << count;
            }
        }
    }
}

TEST(RunInOrder, AStopSkipsWhatHasNotStarted) {
    for (unsigned jobs : {1u, 3u}) {
        std::atomic<size_t> started{0};
        std::vector<size_t> order;
        runInOrder<size_t>(
            100, jobs, [](size_t) { return weightFor(2); },
            [&](size_t n) {
                ++started;
                return n;
            },
            [&](size_t n, size_t& result) {
                EXPECT_EQ(result, n);
                order.push_back(n);
                return n < 4;
            });
        EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4})) << jobs;
        // Only the runs after the last delivered position may have started.
        EXPECT_LE(started.load(), 6 + 2 * jobs) << jobs;
    }
}

} // namespace
} // namespace kelp
