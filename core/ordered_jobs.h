#pragma once
// Entries worked on by several threads and answered in package order, for verify and extract:
// the output is the same for every job count.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelp {

// Positions are taken in runs of consecutive ones until their weights reach this (a run holds
// at least one), so that small entries do not cost a hand-over between threads each.
inline constexpr uint64_t RUN_WEIGHT = uint64_t{1} << 20;

// Runs work(n) for n = 0 .. count - 1 on `jobs` threads and hands each result to
// deliver(n, result) on the calling thread, in the order of n. A thread takes consecutive
// positions whose weight(n) add up to RUN_WEIGHT (or one heavier position), and a run starts
// only while fewer than `jobs` runs are at work or waiting to be delivered: the results held
// at once weigh at most jobs x (RUN_WEIGHT + the heaviest position). deliver answers false to
// stop: runs not yet started are then skipped. With one job everything runs on the calling
// thread, one position after the other.
template <typename Result, typename Weight, typename Work, typename Deliver>
void runInOrder(size_t count, unsigned jobs, Weight weight, Work work, Deliver deliver) {
    if (jobs <= 1 || count <= 1) {
        for (size_t n = 0; n < count; ++n) {
            Result result = work(n);
            if (!deliver(n, result)) return;
        }
        return;
    }
    std::mutex lock;
    std::condition_variable runAllowed;  // workers wait here to take a run
    std::condition_variable resultReady; // the calling thread waits here for its position
    std::vector<std::optional<Result>> done(count);
    std::deque<size_t> runEnds; // the end of each run taken and not wholly delivered, in order
    size_t nextStart = 0;       // the first position of the next run
    size_t nextDeliver = 0;     // the position the calling thread waits for
    bool stop = false;

    auto worker = [&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            runAllowed.wait(hold,
                            [&] { return stop || nextStart >= count || runEnds.size() < jobs; });
            if (stop || nextStart >= count) return;
            const size_t first = nextStart;
            size_t end = first + 1;
            for (uint64_t sum = weight(first); end < count && sum + weight(end) <= RUN_WEIGHT;
                 ++end)
                sum += weight(end);
            nextStart = end;
            runEnds.push_back(end);
            hold.unlock();
            std::vector<Result> results;
            results.reserve(end - first);
            for (size_t n = first; n < end; ++n)
                results.push_back(work(n));
            hold.lock();
            for (size_t n = first; n < end; ++n)
                done[n].emplace(std::move(results[n - first]));
            if (first <= nextDeliver && nextDeliver < end) resultReady.notify_one();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);

    std::unique_lock<std::mutex> hold(lock);
    while (nextDeliver < count) {
        resultReady.wait(hold, [&] { return done[nextDeliver].has_value(); });
        Result result = std::move(*done[nextDeliver]);
        done[nextDeliver].reset();
        hold.unlock();
        const bool more = deliver(nextDeliver, result);
        hold.lock();
        ++nextDeliver;
        if (!more) {
            stop = true;
            break;
        }
        if (!runEnds.empty() && runEnds.front() == nextDeliver) { // a run wholly delivered
            runEnds.pop_front();
            runAllowed.notify_one();
        }
    }
    hold.unlock();
    runAllowed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace kelp
