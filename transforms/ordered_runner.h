#pragma once
// What the segment splice asks of threads, without starting any itself: positions 0 .. count-1
// worked on in order of their position, each result awaited in that order. The packaging
// core's ordered pool is the runner that uses threads; without one, each position is worked
// on by the calling thread when it is awaited, with the same bytes.

#include <cstddef>
#include <functional>

namespace kelp {

class OrderedRunner {
  public:
    // Works on `position` with the worker's own memory (`worker` < the workers started).
    using Work = std::function<void(size_t position, unsigned worker)>;

    virtual ~OrderedRunner() = default;
    // Runs work(n, worker) for n = 0 .. count - 1, each once, taken in order of n, at most
    // `inFlight` of them taken and not yet released. Answers how many workers run (0: none,
    // and nothing will run). Once per runner.
    virtual unsigned start(unsigned workers, size_t count, size_t inFlight, Work work) = 0;
    // Returns once position n has been worked on (or was dropped by a stop).
    virtual void await(size_t n) = 0;
    // Positions up to n are done with: later ones may be taken in their place.
    virtual void release(size_t n) = 0;
    // Nothing more is taken; returns once no work runs.
    virtual void stop() = 0;
};

} // namespace kelp
