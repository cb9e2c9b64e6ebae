#include "core/package_builder.h"

#include "core/package_writer.h"
#include "transforms/block_compressor.h"
#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace kelp {
namespace {

// Piece size for copying the data area into the package.
constexpr size_t COPY_PIECE = 1u << 20;

int32_t filePercent(int32_t consumed, uint32_t length) {
    const double share = length ? double(consumed) / double(length) : 0.0;
    return static_cast<int32_t>(std::floor(share * 100.0));
}

// The compressor's progress callback is a plain function, so it finds the build in progress
// here. One build runs at a time on the calling thread; the parallel build's workers report
// through their own callback (reportJobProgress) instead.
struct ProgressTarget {
    BuildHost* host = nullptr;
    uint32_t length = 0;
    bool cancel = false;
};
ProgressTarget* activeTarget = nullptr;

int32_t reportCompressProgress(int32_t consumed, int32_t) {
    ProgressTarget* target = activeTarget;
    if (!target) return 1;
    target->host->setFilePercent(filePercent(consumed, target->length));
    if (target->host->cancelRequested() || target->host->pollEvent() == EVENT_CLOSE) {
        target->cancel = true;
        return 0;
    }
    return 1;
}

class ActiveTarget {
  public:
    explicit ActiveTarget(ProgressTarget& target) {
        activeTarget = &target;
        setPackProgressCallback(reportCompressProgress);
    }
    ~ActiveTarget() {
        setPackProgressCallback(nullptr);
        activeTarget = nullptr;
    }
    ActiveTarget(const ActiveTarget&) = delete;
    ActiveTarget& operator=(const ActiveTarget&) = delete;
};

void drainEvents(BuildHost& host) {
    while (host.pollEvent() != EVENT_NONE) {
    }
}

// The catalogue position in a hidden index cell: plain decimal digits naming an entry.
std::optional<size_t> catalogueIndex(const std::string& cell, size_t count) {
    if (cell.empty()) return std::nullopt;
    size_t value = 0;
    auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error != std::errc() || end != cell.data() + cell.size() || value >= count)
        return std::nullopt;
    return value;
}

// Not zero-filled: the file's bytes fill the one, the compressor writes what it uses of the
// other, and a large file's pages are not touched twice.
std::unique_ptr<uint8_t[]> buffer(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

// A file's bytes and the room the compressor writes into.
struct EntryBytes {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> input, output;

    // Both buffers, or neither.
    bool obtain(uint32_t length) {
        input = buffer(length);
        output = buffer(size_t(length) + 8);
        if (!input || !output) {
            release();
            return false;
        }
        size = length;
        return true;
    }
    void release() {
        input.reset();
        output.reset();
        size = 0;
    }
};

// What the buffers of a file of `size` bytes take.
uint64_t footprint(uint32_t size) {
    return 2 * uint64_t(size) + 8;
}

// An entry as it goes into the data area: the packed block, or the file's bytes unchanged
// when packing did not pay or was cancelled.
struct StoredBytes {
    uint8_t kind = KIND_STORED;
    int32_t packed = 0; // the compressor's answer, shown in the row
    uint32_t size = 0;
    uint32_t crc = 0;
    uint8_t* bytes = nullptr;
};

StoredBytes storedForm(EntryBytes& bytes, int32_t packed) {
    StoredBytes stored;
    stored.packed = packed;
    stored.kind = packed ? KIND_PACKED : KIND_STORED;
    stored.size = packed ? static_cast<uint32_t>(packed) : bytes.size;
    stored.bytes = packed ? bytes.output.get() : bytes.input.get();
    return stored;
}

// The CRC covers the stored bytes before they are enciphered.
void seal(StoredBytes& stored, bool encrypt, const std::string& password) {
    stored.crc = crc32(stored.bytes, stored.size);
    if (encrypt) encipher(stored.bytes, static_cast<int32_t>(stored.size), password);
}

// A reader splits the folder field at every '\' and ends a text field at CR LF. A name with
// '\' (an ordinary byte on POSIX) would read back as a folder path, and CR or LF would end the
// field early, so such entries cannot go into a record as the disk names them.
bool fitsARecord(const CatalogueEntry& entry) {
    if (entry.name.find_first_of("\\\r\n") != std::string::npos) return false;
    if (entry.folder.find_first_of("\r\n") != std::string::npos) return false;
    if (entry.directory.size() < entry.folder.size()) return false;
    // The folder holds one '\' per folder name; a '\' inside a folder name adds one more than
    // the platform's separators in the same stretch of the directory.
    const std::string_view onDisk =
        std::string_view(entry.directory).substr(entry.directory.size() - entry.folder.size());
    return std::count(onDisk.begin(), onDisk.end(), NATIVE_SEPARATOR) ==
           std::count(entry.folder.begin(), entry.folder.end(), '\\');
}

// ---- Packing on several threads ----
//
// The calling thread keeps every conversation with the host, the list, the catalogue and the
// file services, none of which is made for threads. It prepares entries ahead in catalogue
// order (the checks, the open, the whole read), hands the prepared ones to workers that only
// pack, checksum and encipher, and writes the results strictly in catalogue order with the
// one-thread build's own steps. So the data file, the records, the rows and the outcomes come
// out exactly as they do on one thread.

enum class JobState { QUEUED, STARTED, DONE, DROPPED };

// One file on a worker. The calling thread fills it before handing it over and reads its
// result once the worker has marked it done; the state changes under the workers' mutex.
struct PackJob {
    EntryBytes bytes;
    int32_t level = 9;
    bool encrypt = false;
    const std::string* password = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<int32_t> percent{-1}; // the compressor's last report, -1 before its first
    JobState state = JobState::DONE;
    StoredBytes stored;
};

// The compressor's callback has no context pointer: each worker finds its job here.
thread_local PackJob* workerJob = nullptr;

int32_t reportJobProgress(int32_t consumed, int32_t) {
    PackJob* job = workerJob;
    if (!job) return 1;
    job->percent.store(filePercent(consumed, job->bytes.size), std::memory_order_relaxed);
    return job->cancel->load(std::memory_order_relaxed) ? 0 : 1;
}

// Pure work on the job's own buffers: nothing here allocates on the heap or throws.
void packJob(PackJob& job) noexcept {
    workerJob = &job;
    const int32_t packed = packBlock(job.bytes.input.get(), job.bytes.output.get(), job.bytes.size,
                                     job.level, reportJobProgress);
    workerJob = nullptr;
    job.stored = storedForm(job.bytes, packed);
    seal(job.stored, job.encrypt, *job.password);
}

// A few threads taking jobs first in, first out. The caller owns the jobs and keeps each
// alive until it is done or dropped; at most `capacity` are queued or running at a time.
class PackWorkers {
  public:
    explicit PackWorkers(size_t capacity)
        : queue_(new (std::nothrow) PackJob*[capacity]), capacity_(capacity) {}
    ~PackWorkers() { stop(); }
    PackWorkers(const PackWorkers&) = delete;
    PackWorkers& operator=(const PackWorkers&) = delete;

    bool ready() const { return queue_ != nullptr; }

    // Starts up to `count` threads, fewer when the system gives no more; answers how many run.
    unsigned start(unsigned count) {
        try {
            threads_.reserve(count);
            while (threads_.size() < count)
                threads_.emplace_back(&PackWorkers::work, this);
        } catch (const std::exception&) {
            // No room for the list or no more threads: go on with those there are.
        }
        return static_cast<unsigned>(threads_.size());
    }

    void submit(PackJob& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.state = JobState::QUEUED;
            queue_[submitted_++ % capacity_] = &job;
        }
        queued_.notify_one();
    }

    // Jobs that no worker has taken become DROPPED; those running go on.
    void dropQueued() {
        std::lock_guard<std::mutex> lock(mutex_);
        dropQueuedLocked();
    }

    // The job's state once it is done or dropped, or when `timeout` has passed.
    JobState wait(const PackJob& job, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait_for(lock, timeout, [&job] {
            return job.state == JobState::DONE || job.state == JobState::DROPPED;
        });
        return job.state;
    }

    // Drops the queued jobs and ends the threads once their current jobs are done.
    void stop() {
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

  private:
    void dropQueuedLocked() {
        for (uint64_t n = taken_; n < submitted_; ++n)
            queue_[n % capacity_]->state = JobState::DROPPED;
        submitted_ = taken_;
    }

    void work() {
        for (;;) {
            PackJob* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
                if (stopping_) return;
                job = queue_[taken_++ % capacity_];
                job->state = JobState::STARTED;
            }
            packJob(*job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job->state = JobState::DONE;
            }
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::vector<std::thread> threads_;
    std::unique_ptr<PackJob*[]> queue_;
    size_t capacity_;
    uint64_t submitted_ = 0, taken_ = 0;
    bool stopping_ = false;
};

// An included entry between its preparation and the data file.
struct Slot {
    enum class Kind {
        LEFT_OUT,    // `outcome` says why
        PLACEHOLDER, // an empty file
        MEASURED,    // open and measured, waiting for room to be read
        PACKING      // read whole, handed to the workers
    };
    size_t k = 0;
    Kind kind = Kind::LEFT_OUT;
    EntryOutcome outcome = EntryOutcome::NOT_REACHED;
    std::optional<File> file;
    uint32_t size = 0;
    PackJob job;
};

// How long the calling thread waits for a worker before it looks at the host again.
constexpr std::chrono::milliseconds POLL_INTERVAL{25};

// Memory bound of the parallel build. An entry holds twice its size (the file and the
// compressor's output) from its read until it is written. A new entry is let in while the
// entries held, itself included, take at most IN_FLIGHT_PER_JOB per worker plus the largest
// entry let in so far (itself included), and always when nothing else is held. So what is
// held never passes workers x IN_FLIGHT_PER_JOB + twice the largest file (+ 8 bytes): beside
// each worker's compressor tables (about 5 MiB) that stays within twice the largest file plus
// 64 MiB per job, and a single huge file still goes through alone. At most 2 x workers
// entries are prepared but not written, so small files do not pile up either.
constexpr uint64_t IN_FLIGHT_PER_JOB = uint64_t(48) << 20;

// The state of one parallel build.
struct Pipeline {
    explicit Pipeline(size_t slotCount)
        : capacity(slotCount), slots(new (std::nothrow) Slot[slotCount]), workers(slotCount) {}
    // However the build ends, no worker outlives the buffers it packs.
    ~Pipeline() {
        cancel.store(true);
        workers.stop();
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    Slot& front() { return slots[head]; }
    Slot& back() { return slots[(head + count - 1) % capacity]; }

    size_t capacity;
    std::unique_ptr<Slot[]> slots; // a ring: count entries from head on, in catalogue order
    size_t head = 0, count = 0;
    size_t next = 0;                            // the next catalogue entry to prepare
    uint64_t held = 0, largest = 0, budget = 0; // buffer bytes, see IN_FLIGHT_PER_JOB
    std::atomic<bool> cancel{false};            // the workers' compressors answer 0 to it
    bool stopping = false;                      // cancelled: nothing more is prepared
    PackWorkers workers;                        // last, so its threads end first
};

class Builder {
  public:
    Builder(int32_t level, FileServices& files, FileCatalogue& catalogue, FileList& list,
            BuildHost& host, const BuildLimits& limits, unsigned jobs)
        : level_(level), files_(files), catalogue_(catalogue), list_(list),
          host_(host), limits_{std::min(limits.fileSize, FILE_SIZE_LIMIT),
                               std::min(limits.dataArea, DATA_AREA_LIMIT)},
          jobs_(jobs) {}

    BuildReport run();

  private:
    // Both return false when writing the data file failed.
    bool packInSequence();
    bool packInParallel(unsigned workers);
    // Packs one included entry into the data file; false when writing the data file failed.
    bool storeEntry(size_t k);

    // The steps every build takes for an entry, in this order.
    // The name check, the open and the length: the length, or nothing and the outcome set.
    std::optional<uint32_t> openEntry(size_t k, File& file, EntryOutcome& outcome);
    bool readWhole(File& file, EntryBytes& bytes);
    // False (and DATA_AREA_FULL) when `size` more bytes would pass the data area's limit.
    bool fitsDataArea(size_t k, uint32_t size);
    bool appendPlaceholder(size_t k);
    bool appendEntry(size_t k, const StoredBytes& stored, uint32_t sourceSize,
                     EntryOutcome outcome);
    void fillRow(size_t k, uint32_t size, int32_t packed, uint32_t crc);
    int32_t overallPercent(size_t k) const;
    BuildFailure writePackage(const std::string& dataPath);
    BuildReport fail(BuildFailure failure);

    // The parallel build's steps.
    enum class WriteStep { WRITTEN, CUT, FAILED };
    void prepareAhead(Pipeline& pipeline);
    void measure(Slot& slot);
    bool admit(Pipeline& pipeline, Slot& slot);
    WriteStep writeFront(Pipeline& pipeline);
    bool awaitJob(Pipeline& pipeline, const PackJob& job);
    void checkCancel(Pipeline& pipeline);
    void beginCancel(Pipeline& pipeline);
    void popFront(Pipeline& pipeline);

    int32_t level_;
    FileServices& files_;
    FileCatalogue& catalogue_;
    FileList& list_;
    BuildHost& host_;
    BuildLimits limits_;
    unsigned jobs_;
    bool encrypt_ = false;
    std::string password_;
    File data_{files_, NO_FILE};
    ProgressTarget progress_;
    BuildReport report_;
    std::string packagePath_;
};

BuildReport Builder::fail(BuildFailure failure) {
    data_.close();
    // The package path belongs to the build: whatever is there now would be incomplete.
    files_.deleteFile(packagePath_);
    host_.closeProgress();
    report_.failure = failure;
    return std::move(report_);
}

BuildReport Builder::run() {
    report_.outcomes.assign(catalogue_.size(), EntryOutcome::NOT_INCLUDED);
    if (!host_.openProgress()) {
        report_.failure = BuildFailure::PROGRESS;
        return std::move(report_);
    }
    // Taken once: a package whose entries were enciphered under different passwords could
    // not be read with any one of them.
    encrypt_ = host_.encryptionOn();
    if (encrypt_) password_ = host_.password();
    packagePath_ = host_.temporaryPackagePath();
    const std::string dataPath = host_.dataFilePath();

    data_ = File(files_, files_.createWrite(dataPath));
    if (!data_) return fail(BuildFailure::DATA_FILE_CREATE);

    for (auto& entry : catalogue_)
        entry.included = 0;
    for (int32_t row = 0; row < list_.countRows(); ++row) {
        if (!(list_.rowState(row) & ROW_CHECKED)) continue;
        if (auto k = catalogueIndex(list_.cellText(row, COLUMN_INDEX), catalogue_.size()))
            catalogue_[*k].included = 1;
    }
    size_t included = 0;
    for (size_t k = 0; k < catalogue_.size(); ++k) {
        if (!catalogue_[k].included) continue;
        report_.outcomes[k] = EntryOutcome::NOT_REACHED;
        ++included;
    }

    // More workers than files would only wait.
    const auto workers = static_cast<unsigned>(std::min<size_t>(jobs_, included));
    if (!(workers > 1 ? packInParallel(workers) : packInSequence()))
        return fail(BuildFailure::DATA_FILE_WRITE);
    if (!data_.close()) return fail(BuildFailure::DATA_FILE_WRITE);
    const BuildFailure failure = writePackage(dataPath);
    if (failure != BuildFailure::NONE) return fail(failure);
    host_.closeProgress();
    return std::move(report_);
}

int32_t Builder::overallPercent(size_t k) const {
    return static_cast<int32_t>(std::floor(double(k) / double(catalogue_.size()) * 100.0));
}

bool Builder::packInSequence() {
    progress_.host = &host_;
    ActiveTarget active(progress_);
    for (size_t k = 0; k < catalogue_.size(); ++k) {
        host_.setOverallPercent(overallPercent(k));
        drainEvents(host_);
        if (host_.cancelRequested()) {
            report_.cancelled = true;
            break;
        }
        if (!catalogue_[k].included) continue;
        if (!storeEntry(k)) return false;
        drainEvents(host_);
        if (progress_.cancel || host_.cancelRequested()) {
            report_.cancelled = true;
            break;
        }
    }
    return true;
}

bool Builder::storeEntry(size_t k) {
    EntryOutcome& outcome = report_.outcomes[k];
    File file(files_, NO_FILE);
    const std::optional<uint32_t> length = openEntry(k, file, outcome);
    if (!length) return true;
    if (*length == 0) {
        file.close();
        return appendPlaceholder(k);
    }

    EntryBytes bytes;
    if (!bytes.obtain(*length)) {
        outcome = EntryOutcome::NO_MEMORY;
        return true;
    }
    if (!readWhole(file, bytes)) {
        outcome = EntryOutcome::SHORT_READ;
        return true;
    }
    progress_.length = bytes.size;
    StoredBytes stored =
        storedForm(bytes, packBlock(bytes.input.get(), bytes.output.get(), bytes.size, level_));
    file.close();
    if (!fitsDataArea(k, stored.size)) return true;
    seal(stored, encrypt_, password_);
    return appendEntry(k, stored, bytes.size, EntryOutcome::RECORDED);
}

std::optional<uint32_t> Builder::openEntry(size_t k, File& file, EntryOutcome& outcome) {
    const CatalogueEntry& source = catalogue_[k];
    if (!fitsARecord(source)) {
        outcome = EntryOutcome::BAD_NAME;
        return std::nullopt;
    }
    file = File(files_, files_.openRead(source.directory + source.name));
    const int64_t length = file ? files_.length(file.handle()) : -1;
    if (length < 0) {
        outcome = EntryOutcome::CANNOT_OPEN;
        return std::nullopt;
    }
    if (static_cast<uint64_t>(length) > limits_.fileSize) {
        outcome = EntryOutcome::TOO_LARGE;
        return std::nullopt;
    }
    return static_cast<uint32_t>(length);
}

// A file that shrank since it was measured would otherwise go in padded with zeros.
bool Builder::readWhole(File& file, EntryBytes& bytes) {
    return files_.read(file.handle(), bytes.input.get(), bytes.size) == bytes.size;
}

bool Builder::fitsDataArea(size_t k, uint32_t size) {
    if (report_.dataAreaSize + size <= limits_.dataArea) return true;
    report_.outcomes[k] = EntryOutcome::DATA_AREA_FULL;
    return false;
}

bool Builder::appendPlaceholder(size_t k) {
    if (!fitsDataArea(k, 1)) return true;
    uint8_t placeholder = PLACEHOLDER_BYTE;
    const StoredBytes stored{KIND_STORED, 0, 1, PLACEHOLDER_CRC, &placeholder};
    return appendEntry(k, stored, 1, EntryOutcome::PLACEHOLDER);
}

bool Builder::appendEntry(size_t k, const StoredBytes& stored, uint32_t sourceSize,
                          EntryOutcome outcome) {
    const CatalogueEntry& source = catalogue_[k];
    if (!files_.write(data_.handle(), stored.bytes, stored.size)) return false;
    report_.dataAreaSize += stored.size;
    report_.entries.push_back(
        PackageEntry{stored.kind, source.name, source.folder, sourceSize, stored.size, stored.crc});
    report_.outcomes[k] = outcome;
    fillRow(k, sourceSize, stored.packed, stored.crc);
    return true;
}

void Builder::fillRow(size_t k, uint32_t size, int32_t packed, uint32_t crc) {
    const int32_t row = static_cast<int32_t>(k);
    list_.setCellText(row, std::to_string(size), COLUMN_ORIGINAL);
    list_.setCellText(row, std::to_string(packed), COLUMN_COMPRESSED);
    list_.setCellText(row, crcText(crc), COLUMN_CRC);
    list_.showRow(row);
}

// The one-thread loop's steps, with writing entry k split from preparing the ones after it.
// A cancel makes the workers' compressors give up (their files go in unchanged, as the
// one-thread build stores the file it was packing), drops the files not started yet, and
// writes what lies before the first of them: the entries written are always the first ones
// of the catalogue's included entries, the rest stay NOT_REACHED.
bool Builder::packInParallel(unsigned workers) {
    Pipeline pipeline(2 * size_t(workers));
    if (!pipeline.slots || !pipeline.workers.ready()) return packInSequence();
    const unsigned started = pipeline.workers.start(workers);
    if (started == 0) return packInSequence();
    pipeline.budget = started * IN_FLIGHT_PER_JOB;

    for (size_t k = 0; k < catalogue_.size(); ++k) {
        host_.setOverallPercent(overallPercent(k));
        if (!pipeline.stopping) checkCancel(pipeline);
        if (!catalogue_[k].included) continue;
        if (!pipeline.stopping) prepareAhead(pipeline);
        // Not prepared: the build was cancelled before it.
        if (pipeline.count == 0 || pipeline.front().k != k) break;
        const WriteStep step = writeFront(pipeline);
        if (step == WriteStep::FAILED) return false; // the pipeline ends its workers first
        if (step == WriteStep::CUT) break;
        popFront(pipeline);
        if (!pipeline.stopping) checkCancel(pipeline);
    }
    return true;
}

void Builder::checkCancel(Pipeline& pipeline) {
    drainEvents(host_);
    if (host_.cancelRequested()) beginCancel(pipeline);
}

void Builder::beginCancel(Pipeline& pipeline) {
    report_.cancelled = true;
    pipeline.stopping = true;
    pipeline.cancel.store(true);
    pipeline.workers.dropQueued();
}

// Prepares entries in catalogue order until the window is full or the memory bound says wait.
void Builder::prepareAhead(Pipeline& pipeline) {
    for (;;) {
        if (pipeline.count && pipeline.back().kind == Slot::Kind::MEASURED) {
            if (!admit(pipeline, pipeline.back())) return;
            continue;
        }
        if (pipeline.count == pipeline.capacity) return;
        while (pipeline.next < catalogue_.size() && !catalogue_[pipeline.next].included)
            ++pipeline.next;
        if (pipeline.next == catalogue_.size()) return;
        Slot& slot = pipeline.slots[(pipeline.head + pipeline.count++) % pipeline.capacity];
        slot.k = pipeline.next++;
        measure(slot);
    }
}

void Builder::measure(Slot& slot) {
    slot.outcome = EntryOutcome::NOT_REACHED;
    slot.file.emplace(files_, NO_FILE);
    const std::optional<uint32_t> length = openEntry(slot.k, *slot.file, slot.outcome);
    if (!length || *length == 0) {
        slot.file.reset();
        slot.kind = length ? Slot::Kind::PLACEHOLDER : Slot::Kind::LEFT_OUT;
        return;
    }
    slot.kind = Slot::Kind::MEASURED;
    slot.size = *length;
}

// Reads a measured entry and hands it to the workers, or answers false: not now.
bool Builder::admit(Pipeline& pipeline, Slot& slot) {
    const uint64_t bytes = footprint(slot.size);
    const uint64_t largest = std::max(pipeline.largest, bytes);
    if (pipeline.held && pipeline.held + bytes > pipeline.budget + largest) return false;
    PackJob& job = slot.job;
    if (!job.bytes.obtain(slot.size)) {
        // The entries ahead may be what takes the memory: try again once they are written.
        if (pipeline.held) return false;
        slot.outcome = EntryOutcome::NO_MEMORY;
    } else if (!readWhole(*slot.file, job.bytes)) {
        job.bytes.release();
        slot.outcome = EntryOutcome::SHORT_READ;
    }
    slot.file.reset();
    if (slot.outcome != EntryOutcome::NOT_REACHED) {
        slot.kind = Slot::Kind::LEFT_OUT;
        return true;
    }
    pipeline.held += bytes;
    pipeline.largest = largest;
    job.level = level_;
    job.encrypt = encrypt_;
    job.password = &password_;
    job.cancel = &pipeline.cancel;
    job.percent.store(-1);
    slot.kind = Slot::Kind::PACKING;
    pipeline.workers.submit(job);
    return true;
}

Builder::WriteStep Builder::writeFront(Pipeline& pipeline) {
    Slot& slot = pipeline.front();
    switch (slot.kind) {
    case Slot::Kind::LEFT_OUT:
        report_.outcomes[slot.k] = slot.outcome;
        return WriteStep::WRITTEN;
    case Slot::Kind::PLACEHOLDER:
        return appendPlaceholder(slot.k) ? WriteStep::WRITTEN : WriteStep::FAILED;
    case Slot::Kind::MEASURED: // only after a cancel: never read
        return WriteStep::CUT;
    case Slot::Kind::PACKING:
        break;
    }
    if (!awaitJob(pipeline, slot.job)) return WriteStep::CUT;
    const StoredBytes& stored = slot.job.stored;
    if (!fitsDataArea(slot.k, stored.size)) return WriteStep::WRITTEN;
    return appendEntry(slot.k, stored, slot.job.bytes.size, EntryOutcome::RECORDED)
               ? WriteStep::WRITTEN
               : WriteStep::FAILED;
}

// Waits for the entry to be written next, showing its progress; false when it was dropped.
// Meanwhile these polls stand in for those of the one-thread build's progress callback.
bool Builder::awaitJob(Pipeline& pipeline, const PackJob& job) {
    int32_t shown = -1;
    for (;;) {
        const JobState state = pipeline.workers.wait(job, POLL_INTERVAL);
        const int32_t percent = job.percent.load(std::memory_order_relaxed);
        if (percent != shown && percent >= 0) {
            host_.setFilePercent(percent);
            shown = percent;
        }
        if (state == JobState::DONE) return true;
        if (state == JobState::DROPPED) return false;
        if (!pipeline.stopping && (host_.cancelRequested() || host_.pollEvent() == EVENT_CLOSE))
            beginCancel(pipeline);
    }
}

void Builder::popFront(Pipeline& pipeline) {
    Slot& slot = pipeline.front();
    if (slot.kind == Slot::Kind::PACKING) pipeline.held -= footprint(slot.job.bytes.size);
    slot.job.bytes.release();
    slot.file.reset();
    pipeline.head = (pipeline.head + 1) % pipeline.capacity;
    --pipeline.count;
}

BuildFailure Builder::writePackage(const std::string& dataPath) {
    File package(files_, files_.createWrite(packagePath_));
    if (!package) return BuildFailure::PACKAGE_CREATE;
    if (!writePackageTable(files_, package.handle(), report_.entries))
        return BuildFailure::PACKAGE_WRITE;
    File data(files_, files_.openRead(dataPath));
    if (!data) return BuildFailure::DATA_FILE_READ;
    // In pieces, so that memory does not grow with the package.
    uint64_t left = report_.dataAreaSize;
    std::unique_ptr<uint8_t[]> piece;
    if (left) piece.reset(new (std::nothrow) uint8_t[COPY_PIECE]);
    if (left && !piece) return BuildFailure::DATA_FILE_READ;
    while (left) {
        const size_t n = left < COPY_PIECE ? static_cast<size_t>(left) : COPY_PIECE;
        if (files_.read(data.handle(), piece.get(), n) != n) return BuildFailure::DATA_FILE_READ;
        if (!files_.write(package.handle(), piece.get(), n)) return BuildFailure::PACKAGE_WRITE;
        left -= n;
    }
    data.close();
    return package.close() ? BuildFailure::NONE : BuildFailure::PACKAGE_WRITE;
}

} // namespace

BuildReport buildPackage(int32_t level, FileServices& files, FileCatalogue& catalogue,
                         FileList& list, BuildHost& host, const BuildLimits& limits,
                         unsigned jobs) {
    return Builder(level, files, catalogue, list, host, limits, jobs).run();
}

} // namespace kelp
