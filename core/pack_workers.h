#pragma once
// The workers that pack files for the parallel build, on the ordered pool: each takes a job
// first in, first out, packs it in its worker's compressor context, checksums and enciphers
// it. Jobs hold everything they need; the workers touch nothing else.

#include "core/ordered_pool.h"
#include "core/pack_method.h"
#include "core/package_format.h"
#include "transforms/block_compressor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelp {

// floor(part / whole * 100) in floating point, as the progress bars have always been moved.
int32_t percentOf(uint64_t part, uint64_t whole);

// A file's bytes and the room the compressor writes into, not zero-filled: the file's bytes
// fill the one, the compressor writes what it uses of the other, and a large file's pages are
// not touched twice.
struct EntryBytes {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> input, output;

    // Both buffers, or neither.
    bool obtain(uint32_t length);
    void release();
};

// What the buffers of a file of `size` bytes take.
inline uint64_t footprint(uint32_t size) {
    return uint64_t(size) + packDestinationSize(size);
}

// An entry as it goes into the data area: the packed block, or the file's bytes unchanged
// when packing did not pay or was cancelled.
struct StoredBytes {
    uint8_t kind = KIND_STORED;
    int32_t packed = 0; // the compressor's answer
    uint32_t size = 0;
    uint32_t crc = 0;
    uint8_t* bytes = nullptr;
};

StoredBytes storedForm(EntryBytes& bytes, int32_t packed);
// The CRC covers the stored bytes before they are enciphered.
void seal(StoredBytes& stored, const std::optional<std::string>& password);

// The threads of one build that may parse a large file at a level in segments (the bytes stay
// those of one thread). One large file of the build at a time takes them: the other workers
// keep the other cores busy, and the parsing threads and their memory stay one set however
// many large files are packed at once. Each build has its own, so that two builds in one
// process do not take each other's turn.
class SegmentJobs {
  public:
    explicit SegmentJobs(unsigned jobs) : jobs_(jobs) {}
    SegmentJobs(const SegmentJobs&) = delete;
    SegmentJobs& operator=(const SegmentJobs&) = delete;

    // The threads a file may be parsed on: all of them while no other file of the build
    // holds them (until give()), else 1.
    unsigned take();
    void give() { taken_.store(false); }

  private:
    unsigned jobs_;
    std::atomic<bool> taken_{false};
};

// A thread's compressors, kept from file to file: the level coder, and the optimal packer
// once a plan asks for it. The one place a method becomes a compressor's call. A large file
// at a level is parsed in segments on the ordered pool when `segments` gives it threads.
class EntryCompressor {
  public:
    int32_t pack(EntryBytes& bytes, const PackMethod& method, PackProgress progress,
                 SegmentJobs* segments = nullptr);

  private:
    CompressorContext levels_;
    std::unique_ptr<OptimalCompressor> optimal_;
};

enum class JobState { QUEUED, STARTED, DONE, DROPPED };

// One file on a worker. The owner fills it before handing it over and reads its result once
// the pool has it done.
struct PackJob {
    EntryBytes bytes;
    PackMethod method;
    SegmentJobs* segments = nullptr; // the build's threads for a large file at a level
    const std::optional<std::string>* password = nullptr;
    const std::atomic<bool>* cancel = nullptr; // the compressor gives up when it turns true
    std::atomic<int32_t> percent{-1};          // the compressor's last report, -1 before its first
    uint64_t position = 0;                     // in the order the jobs were submitted
    StoredBytes stored;
};

// The owner keeps each job alive until it is done or dropped; at most `capacity` are queued
// or running at a time.
class PackWorkers {
  public:
    explicit PackWorkers(size_t capacity);
    ~PackWorkers() { stop(); }
    PackWorkers(const PackWorkers&) = delete;
    PackWorkers& operator=(const PackWorkers&) = delete;

    bool ready() const { return queue_ != nullptr; }
    // Starts up to `count` workers, fewer when the system gives no more; answers how many run.
    unsigned start(unsigned count);
    void submit(PackJob& job);
    // Jobs that no worker has taken become DROPPED; those running go on.
    void dropQueued();
    // The job's state once it is done or dropped, or when `timeout` has passed.
    JobState wait(const PackJob& job, std::chrono::milliseconds timeout);
    // Drops the queued jobs and ends the workers once their current jobs are done; then the
    // workers' compressor memory is freed.
    void stop();

  private:
    std::unique_ptr<PackJob*[]> queue_; // a ring: job n at n % capacity_
    size_t capacity_;
    uint64_t submitted_ = 0;
    std::unique_ptr<EntryCompressor[]> compressors_; // one per worker
    OrderedPool pool_;                               // last, so its threads end first
};

} // namespace kelp
