#include "core/pack_workers.h"

#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace kelp {
namespace {

// Answers null when memory is short, and leaves the bytes uninitialised.
std::unique_ptr<uint8_t[]> buffer(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

int32_t reportJobProgress(void* context, int32_t consumed, int32_t) {
    auto& job = *static_cast<PackJob*>(context);
    // Relaxed order is enough, because no other data is read on the strength of this number.
    job.percent.store(percentOf(consumed, job.bytes.size), std::memory_order_relaxed);
    // Answering 0 asks the compressor to give up.
    return job.cancel->load(std::memory_order_relaxed) ? 0 : 1;
}

// Pure work on the job's own buffers: nothing here allocates on the heap or throws, apart
// from the context's working memory, whose lack makes the compressor answer 0.
void packJob(EntryCompressor& compressor, PackJob& job) noexcept {
    const int32_t packed =
        compressor.pack(job.bytes, job.method, {reportJobProgress, &job}, job.segments);
    job.stored = storedForm(job.bytes, packed);
    seal(job.stored, *job.password);
}

} // namespace

int32_t percentOf(uint64_t part, uint64_t whole) {
    // An empty whole gives 0 instead of a division by zero; 1 of 3 gives 33.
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

unsigned SegmentJobs::take() {
    return jobs_ > 1 && !taken_.exchange(true) ? jobs_ : 1;
}

int32_t EntryCompressor::pack(EntryBytes& bytes, const PackMethod& method, PackProgress progress,
                              SegmentJobs* segments) {
    if (!method.optimal) {
        SegmentSettings settings;
        if (segments == nullptr || bytes.size < settings.threshold)
            return levels_.pack(bytes.input.get(), bytes.output.get(), bytes.size, method.level,
                                progress);
        settings.jobs = segments->take();
        if (settings.jobs == 1)
            return levels_.pack(bytes.input.get(), bytes.output.get(), bytes.size, method.level,
                                progress);
        int32_t packed = 0;
        {
            OrderedPool pool; // ends before the turn is given back
            settings.runner = &pool;
            packed = levels_.pack(bytes.input.get(), bytes.output.get(), bytes.size, method.level,
                                  progress, settings);
        }
        segments->give();
        return packed;
    }
    if (!optimal_) optimal_.reset(new (std::nothrow) OptimalCompressor);
    if (!optimal_) return 0;
    const OptimalSettings& settings = *method.optimal;
    // A file of one segment gains nothing from threads: it keeps the calling one.
    const unsigned jobs = segments != nullptr &&
                                  bytes.size > std::max(settings.segment, settings.window)
                              ? segments->take()
                              : 1;
    if (jobs == 1)
        return optimal_->pack(bytes.input.get(), bytes.output.get(), bytes.size, settings,
                              progress);
    const RunSegments onPool = [jobs](size_t count, const std::function<void(size_t)>& parse) {
        OrderedPool pool;
        if (pool.start(jobs, count, SIZE_MAX, [&](size_t n, unsigned) { parse(n); }) == 0)
            return runSegmentsInOrder(count, parse);
        for (size_t n = 0; n < count; ++n)
            pool.await(n);
    };
    const int32_t packed = optimal_->pack(bytes.input.get(), bytes.output.get(), bytes.size,
                                          settings, progress, onPool);
    segments->give();
    return packed;
}

// Nothing is copied: the result points into the entry's buffers, which must outlive it. With 500
// bytes, an answer of 320 selects 320 bytes of the output; 0 selects all 500 of the input.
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
    // Enciphering overwrites the buffer in place, so the checksum has to be taken first.
    if (password) encipher(stored.bytes, static_cast<int32_t>(stored.size), *password);
}

PackWorkers::PackWorkers(size_t capacity)
    : queue_(new (std::nothrow) PackJob*[capacity]), capacity_(capacity) {}

unsigned PackWorkers::start(unsigned count) {
    compressors_.reset(new (std::nothrow) EntryCompressor[count]);
    if (!compressors_) return 0;
    // Jobs come as the owner submits them; its ring of `capacity_` bounds those in flight.
    return pool_.start(count, 0, SIZE_MAX, [this](size_t n, unsigned worker) {
        packJob(compressors_[worker], *queue_[n % capacity_]);
    });
}

void PackWorkers::submit(PackJob& job) {
    job.position = submitted_;
    queue_[submitted_++ % capacity_] = &job;
    pool_.extend(submitted_); // under the pool's lock, so the worker sees the ring's entry
}

void PackWorkers::dropQueued() {
    pool_.drop();
}

JobState PackWorkers::wait(const PackJob& job, std::chrono::milliseconds timeout) {
    switch (pool_.awaitFor(job.position, timeout)) {
    case TaskState::WAITING:
        return JobState::QUEUED;
    case TaskState::RUNNING:
        return JobState::STARTED;
    case TaskState::DONE:
        return JobState::DONE;
    case TaskState::DROPPED:
        break;
    }
    return JobState::DROPPED;
}

void PackWorkers::stop() {
    pool_.stop();
    compressors_.reset();
}

} // namespace kelp
