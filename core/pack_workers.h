#pragma once
// A few threads that pack files for the parallel build: each takes a job first in, first out,
// packs it in its own compressor context, checksums and enciphers it. Jobs hold everything
// they need; the threads touch nothing else.

#include "core/pack_method.h"
#include "core/package_format.h"
#include "transforms/block_compressor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A thread's compressors, kept from file to file: the level coder, and the optimal packer
// once a plan asks for it. The one place a method becomes a compressor's call. `jobs`
// threads parse a large file at a level in segments (the bytes stay those of one thread).
class EntryCompressor {
  public:
    int32_t pack(EntryBytes& bytes, const PackMethod& method, PackProgress progress,
                 unsigned jobs = 1);

  private:
    CompressorContext levels_;
    std::unique_ptr<OptimalCompressor> optimal_;
};

enum class JobState { QUEUED, STARTED, DONE, DROPPED };

// One file on a worker. The owner fills it before handing it over and reads its result once
// the worker has marked it done; the state changes under the workers' mutex.
struct PackJob {
    EntryBytes bytes;
    PackMethod method;
    unsigned jobs = 1; // threads for a large file at a level
    const std::optional<std::string>* password = nullptr;
    const std::atomic<bool>* cancel = nullptr; // the compressor gives up when it turns true
    std::atomic<int32_t> percent{-1};          // the compressor's last report, -1 before its first
    JobState state = JobState::DONE;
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
    // Starts up to `count` threads, fewer when the system gives no more; answers how many run.
    unsigned start(unsigned count);
    void submit(PackJob& job);
    // Jobs that no worker has taken become DROPPED; those running go on.
    void dropQueued();
    // The job's state once it is done or dropped, or when `timeout` has passed.
    JobState wait(const PackJob& job, std::chrono::milliseconds timeout);
    // Drops the queued jobs and ends the threads once their current jobs are done. Each
    // thread's compressor memory is freed before the thread ends.
    void stop();

  private:
    void dropQueuedLocked();
    void work();

    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::vector<std::thread> threads_;
    std::unique_ptr<PackJob*[]> queue_;
    size_t capacity_;
    uint64_t submitted_ = 0, taken_ = 0;
    bool stopping_ = false;
};

} // namespace kelp
