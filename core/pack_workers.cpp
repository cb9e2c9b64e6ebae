#include "core/pack_workers.h"

#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <cmath>
#include <exception>
#include <new>

namespace kelp {
namespace {

std::unique_ptr<uint8_t[]> buffer(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

// One large file at a time is parsed across the jobs: the other workers keep the other cores
// busy, and the parsing threads and their memory stay one set however many large files
// are packed at once.
std::atomic<bool> splitting{false};

class SplitTurn {
  public:
    explicit SplitTurn(bool wanted) : held_(wanted && !splitting.exchange(true)) {}
    ~SplitTurn() {
        if (held_) splitting.store(false);
    }
    SplitTurn(const SplitTurn&) = delete;
    SplitTurn& operator=(const SplitTurn&) = delete;
    bool held() const { return held_; }

  private:
    bool held_;
};

int32_t reportJobProgress(void* context, int32_t consumed, int32_t) {
    auto& job = *static_cast<PackJob*>(context);
    job.percent.store(percentOf(consumed, job.bytes.size), std::memory_order_relaxed);
    return job.cancel->load(std::memory_order_relaxed) ? 0 : 1;
}

// Pure work on the job's own buffers: nothing here allocates on the heap or throws, apart
// from the context's working memory, whose lack makes the compressor answer 0.
void packJob(EntryCompressor& compressor, PackJob& job) noexcept {
    const int32_t packed =
        compressor.pack(job.bytes, job.method, {reportJobProgress, &job}, job.jobs);
    job.stored = storedForm(job.bytes, packed);
    seal(job.stored, *job.password);
}

} // namespace

int32_t percentOf(uint64_t part, uint64_t whole) {
    const double share = whole ? double(part) / double(whole) : 0.0;
    return static_cast<int32_t>(std::floor(share * 100.0));
}

bool EntryBytes::obtain(uint32_t length) {
    input = buffer(length);
    output = buffer(packDestinationSize(length));
    if (!input || !output) {
        release();
        return false;
    }
    size = length;
    return true;
}

void EntryBytes::release() {
    input.reset();
    output.reset();
    size = 0;
}

int32_t EntryCompressor::pack(EntryBytes& bytes, const PackMethod& method, PackProgress progress,
                              unsigned jobs) {
    if (!method.optimal) {
        SegmentSettings segments;
        const SplitTurn turn(jobs > 1 && bytes.size >= segments.threshold);
        segments.jobs = turn.held() ? jobs : 1;
        return levels_.pack(bytes.input.get(), bytes.output.get(), bytes.size, method.level, progress,
                            segments);
    }
    if (!optimal_) optimal_.reset(new (std::nothrow) OptimalCompressor);
    if (!optimal_) return 0;
    return optimal_->pack(bytes.input.get(), bytes.output.get(), bytes.size, *method.optimal,
                           progress);
}

StoredBytes storedForm(EntryBytes& bytes, int32_t packed) {
    StoredBytes stored;
    stored.packed = packed;
    stored.kind = packed ? KIND_PACKED : KIND_STORED;
    stored.size = packed ? static_cast<uint32_t>(packed) : bytes.size;
    stored.bytes = packed ? bytes.output.get() : bytes.input.get();
    return stored;
}

void seal(StoredBytes& stored, const std::optional<std::string>& password) {
    stored.crc = crc32(stored.bytes, stored.size);
    if (password) encipher(stored.bytes, static_cast<int32_t>(stored.size), *password);
}

PackWorkers::PackWorkers(size_t capacity)
    : queue_(new (std::nothrow) PackJob*[capacity]), capacity_(capacity) {}

unsigned PackWorkers::start(unsigned count) {
    try {
        threads_.reserve(count);
        while (threads_.size() < count)
            threads_.emplace_back(&PackWorkers::work, this);
    } catch (const std::exception&) {
        // No room for the list or no more threads: go on with those there are.
    }
    return static_cast<unsigned>(threads_.size());
}

void PackWorkers::submit(PackJob& job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.state = JobState::QUEUED;
        queue_[submitted_++ % capacity_] = &job;
    }
    queued_.notify_one();
}

void PackWorkers::dropQueued() {
    std::lock_guard<std::mutex> lock(mutex_);
    dropQueuedLocked();
}

JobState PackWorkers::wait(const PackJob& job, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait_for(lock, timeout, [&job] {
        return job.state == JobState::DONE || job.state == JobState::DROPPED;
    });
    return job.state;
}

void PackWorkers::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropQueuedLocked();
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

void PackWorkers::dropQueuedLocked() {
    for (uint64_t n = taken_; n < submitted_; ++n)
        queue_[n % capacity_]->state = JobState::DROPPED;
    submitted_ = taken_;
}

void PackWorkers::work() {
    // The thread's working memory lives in this frame and goes before the thread ends.
    EntryCompressor compressor;
    for (;;) {
        PackJob* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
            if (stopping_) return;
            job = queue_[taken_++ % capacity_];
            job->state = JobState::STARTED;
        }
        packJob(compressor, *job);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->state = JobState::DONE;
        }
        finished_.notify_all();
    }
}

} // namespace kelp
