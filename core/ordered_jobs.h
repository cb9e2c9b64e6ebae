#pragma once
// Entries worked on by several threads and answered in package order, for verify and extract:
// the output is the same for every job count.

#include "core/ordered_pool.h"

#include <cstddef>
#include <cstdint>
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
// stop: runs not yet started are then skipped. With one job, or when no thread can be
// started, everything runs on the calling thread, one position after the other. The runs go
// to the ordered pool.
template <typename Result, typename Weight, typename Work, typename Deliver>
void runInOrder(size_t count, unsigned jobs, Weight weight, Work work, Deliver deliver) {
    const auto inSequence = [&] {
        for (size_t n = 0; n < count; ++n) {
            Result result = work(n);
            if (!deliver(n, result)) return;
        }
    };
    if (jobs <= 1 || count <= 1) return inSequence();
    // The runs depend on the weights alone, so they are cut before any is taken.
    std::vector<size_t> runEnds;
    for (size_t first = 0; first < count;) {
        size_t end = first + 1;
        for (uint64_t sum = weight(first); end < count && sum + weight(end) <= RUN_WEIGHT; ++end)
            sum += weight(end);
        runEnds.push_back(end);
        first = end;
    }
    const auto runStart = [&](size_t run) { return run == 0 ? size_t{0} : runEnds[run - 1]; };
    std::vector<std::vector<Result>> results(runEnds.size());
    OrderedPool pool;
    const unsigned started = pool.start(jobs, runEnds.size(), jobs, [&](size_t run, unsigned) {
        std::vector<Result>& held = results[run];
        held.reserve(runEnds[run] - runStart(run));
        for (size_t n = runStart(run); n < runEnds[run]; ++n)
            held.push_back(work(n));
    });
    if (started == 0) return inSequence(); // no thread to be had: the plain way
    for (size_t run = 0; run < runEnds.size(); ++run) {
        pool.await(run);
        std::vector<Result> held = std::move(results[run]);
        for (size_t n = runStart(run); n < runEnds[run]; ++n) {
            if (!deliver(n, held[n - runStart(run)])) return; // the pool stops what is left
        }
        pool.release(run);
    }
}

} // namespace kelp
