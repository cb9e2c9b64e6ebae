#pragma once
// The one ordered worker pool: every parallel job of the program runs on it (the builder's
// files, the segments of one large file, verify's and extract's entries, an expansion ahead
// of its sink), and no other place starts threads. Positions are taken in order, at most a
// bound of them taken and not yet released, so that the results held stay bounded; the
// caller awaits them in its order and releases them, or stops the rest.

#include "transforms/ordered_runner.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kelp {

enum class TaskState : uint8_t {
    WAITING, // not taken yet
    RUNNING,
    DONE,
    DROPPED // a stop or drop came before a worker took it
};

class OrderedPool final : public OrderedRunner {
  public:
    OrderedPool() = default;
    // However its user ends, no worker outlives the pool.
    ~OrderedPool() override { stop(); }
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // Starts up to `workers` threads, fewer when the system gives no more. `count` positions
    // may be taken at once; extend() adds more for a caller that hands work over as it comes.
    unsigned start(unsigned workers, size_t count, size_t inFlight, Work work) override;
    // Positions below `count` may now be taken (a smaller count changes nothing). After a
    // drop the new positions are dropped too.
    void extend(size_t count);
    void await(size_t n) override;
    // Position n's state once it is done or dropped, or when `timeout` has passed.
    TaskState awaitFor(size_t n, std::chrono::milliseconds timeout);
    void release(size_t n) override;
    // The positions no worker has taken become DROPPED; those running go on.
    void drop();
    // Drops what is not taken and ends the threads once their current work is done.
    void stop() override;

  private:
    void run(unsigned worker);
    bool mayTake() const;
    void dropLocked();
    bool settled(size_t n) const {
        return states_[n] == TaskState::DONE || states_[n] == TaskState::DROPPED;
    }

    std::mutex mutex_;
    std::condition_variable takeable_; // workers wait here for a position
    std::condition_variable settled_;  // the caller waits here for its position
    std::vector<std::thread> threads_;
    std::vector<TaskState> states_; // one per position handed over
    Work work_;
    size_t inFlight_ = 0;
    size_t next_ = 0;     // the next position a worker takes
    size_t released_ = 0; // positions below this are done with
    bool dropped_ = false;
    bool stopping_ = false;
};

} // namespace kelp
