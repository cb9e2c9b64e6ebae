#pragma once
// Entries worked on by several threads and answered in package order, for verify and extract:
// the output is the same for every job count.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kelp::cli {

// Runs work(n) for n = 0 .. count - 1 on `jobs` threads and hands each result to
// deliver(n, result) on the calling thread, in the order of n. A position is started only
// while it lies fewer than `jobs` places after the one the calling thread waits for, so at
// most `jobs` results (the one being delivered among them) exist at once. deliver answers
// false to stop: positions not yet started are then skipped. With one job everything runs on
// the calling thread, one position after the other.
template <typename Result, typename Work, typename Deliver>
void runInOrder(size_t count, unsigned jobs, Work work, Deliver deliver) {
    if (jobs <= 1 || count <= 1) {
        for (size_t n = 0; n < count; ++n) {
            Result result = work(n);
            if (!deliver(n, result)) return;
        }
        return;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<Result>> done(count);
    size_t nextStart = 0;   // the next position a worker takes
    size_t nextDeliver = 0; // the position the calling thread waits for
    bool stop = false;

    auto worker = [&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(
                hold, [&] { return stop || nextStart >= count || nextStart < nextDeliver + jobs; });
            if (stop || nextStart >= count) return;
            const size_t n = nextStart++;
            hold.unlock();
            Result result = work(n);
            hold.lock();
            done[n].emplace(std::move(result));
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    const size_t started = jobs < count ? jobs : count;
    threads.reserve(started);
    for (size_t t = 0; t < started; ++t)
        threads.emplace_back(worker);

    std::unique_lock<std::mutex> hold(lock);
    while (nextDeliver < count) {
        changed.wait(hold, [&] { return done[nextDeliver].has_value(); });
        Result result = std::move(*done[nextDeliver]);
        done[nextDeliver].reset();
        hold.unlock();
        const bool more = deliver(nextDeliver, result);
        hold.lock();
        ++nextDeliver;
        changed.notify_all();
        if (!more) {
            stop = true;
            break;
        }
    }
    hold.unlock();
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace kelp::cli
