/*
 * Worker threads take positions in rising order, run the work on them unlocked and mark them done,
 * while the caller awaits and releases them. One mutex guards the states and counters; releasing
 * moves the window that bounds how far workers may run ahead. Stopping is final: a later start
 * answers 0.
 */
#include "core/ordered_pool.h"

#include <exception>

namespace kelp {

// When this answers 0 for want of threads, the positions stay WAITING and nobody takes them, so
// the caller has to do the work itself rather than await it.
unsigned OrderedPool::start(unsigned workers, size_t count, size_t inFlight, Work work) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!threads_.empty() || stopping_) return 0;
        work_ = std::move(work);
        inFlight_ = inFlight;
        states_.assign(count, TaskState::WAITING);
    }
    try {
        threads_.reserve(workers);
        while (threads_.size() < workers) {
            const auto worker = static_cast<unsigned>(threads_.size());
            threads_.emplace_back(&OrderedPool::run, this, worker);
        }
    } catch (const std::exception&) {
        // No room for the list or no more threads: go on with those there are.
    }
    return static_cast<unsigned>(threads_.size());
}

void OrderedPool::extend(size_t count) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (count <= states_.size()) return;
        states_.resize(count, dropped_ ? TaskState::DROPPED : TaskState::WAITING);
        // Keeps next_ at the end, so that no worker takes a dropped position.
        if (dropped_) next_ = count;
    }
    takeable_.notify_one();
}

void OrderedPool::await(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    settled_.wait(lock, [&] { return n >= states_.size() || settled(n); });
}

TaskState OrderedPool::awaitFor(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (n >= states_.size()) return TaskState::DROPPED; // never handed over
    settled_.wait_for(lock, timeout, [&] { return settled(n); });
    // After a timeout this is still WAITING or RUNNING.
    return states_[n];
}

void OrderedPool::release(size_t n) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Releasing n releases everything below it too; a lower n later changes nothing.
        if (n + 1 > released_) released_ = n + 1;
    }
    takeable_.notify_all();
}

void OrderedPool::drop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        dropLocked();
    }
    settled_.notify_all();
}

void OrderedPool::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropLocked();
    }
    takeable_.notify_all();
    settled_.notify_all();
    // Joined without the lock, which workers need to finish. A second call finds no threads left.
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

// The caller holds mutex_. Positions below next_ were already taken or dropped, so they keep their
// state.
void OrderedPool::dropLocked() {
    dropped_ = true;
    for (size_t n = next_; n < states_.size(); ++n)
        states_[n] = TaskState::DROPPED;
    next_ = states_.size();
}

bool OrderedPool::mayTake() const {
    // With inFlight_ 4 and released_ 2, positions 2 to 5 may be taken and 6 waits. The first
    // comparison keeps the unsigned subtraction from wrapping when the caller has released past
    // next_.
    return next_ < states_.size() && (next_ < released_ || next_ - released_ < inFlight_);
}

void OrderedPool::run(unsigned worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        takeable_.wait(lock, [this] { return stopping_ || mayTake(); });
        if (stopping_) return;
        // Claimed under the lock, so no two workers get the same position.
        const size_t n = next_++;
        states_[n] = TaskState::RUNNING;
        lock.unlock();
        work_(n, worker);
        lock.lock();
        states_[n] = TaskState::DONE;
        settled_.notify_all();
        // Another position may have become takeable while this one ran.
        if (mayTake()) takeable_.notify_one();
    }
}

} // namespace kelp
