// The builder's loop for several files at once.
//
// The calling thread keeps every conversation with the observer and the file services, none
// of which is made for threads. It prepares entries ahead in catalogue order (the checks, the
// open, the whole read), hands the prepared ones to workers that only pack, checksum and
// encipher, and writes the results strictly in catalogue order with the one-thread build's
// own steps. So the data file, the records and the outcomes come out exactly as they do on
// one thread.

#include "core/builder.h"

#include <algorithm>

namespace kelp {
namespace {

// An included entry between its preparation and the data file.
struct Slot {
    enum class Kind {
        LEFT_OUT,    // `outcome` says why
        PLACEHOLDER, // an empty file
        MEASURED,    // open and measured, waiting for room to be read
        PACKING,     // read whole, handed to the workers
        REUSED       // stored bytes of an existing package, copied when written
    };
    size_t k = 0;
    Kind kind = Kind::LEFT_OUT;
    EntryOutcome outcome = EntryOutcome::NOT_REACHED;
    std::optional<File> file;
    uint32_t size = 0;
    PackJob job;
};

// How long the calling thread waits for a worker before it asks the observer again.
constexpr std::chrono::milliseconds POLL_INTERVAL{25};

// The memory bound. An entry holds twice its size (the file and the compressor's output) from
// its read until it is written. A new entry is let in while the entries held, itself
// included, take at most IN_FLIGHT_PER_JOB per worker plus the largest entry let in so far
// (itself included), and always when nothing else is held. So what is held never passes
// workers x IN_FLIGHT_PER_JOB + twice the largest file (+ PACK_SLACK): beside each worker's
// compressor tables (about 5 MiB) that stays within twice the largest file plus 64 MiB per
// job, and a single huge file still goes through alone.
constexpr uint64_t IN_FLIGHT_PER_JOB = uint64_t(48) << 20;

// Entries prepared but not written, per worker. The bytes bound above is what limits large
// files; this count only keeps a folder of tiny files from being read far ahead. It is deep
// so that one slow file at the front does not leave the other workers idle while the files
// behind it wait to be written.
constexpr size_t PREPARED_PER_JOB = 32;

class MemoryBudget {
  public:
    explicit MemoryBudget(unsigned workers) : budget_(workers * IN_FLIGHT_PER_JOB) {}
    // Whether an entry of `bytes` may be let in now.
    bool admits(uint64_t bytes) const {
        return !held_ || held_ + bytes <= budget_ + std::max(largest_, bytes);
    }
    void take(uint64_t bytes) {
        held_ += bytes;
        largest_ = std::max(largest_, bytes);
    }
    void give(uint64_t bytes) { held_ -= bytes; }
    bool holdsAny() const { return held_ != 0; }

  private:
    uint64_t budget_;
    uint64_t held_ = 0, largest_ = 0;
};

// The state of one parallel build.
struct Pipeline {
    Pipeline(size_t slotCount, unsigned workerCount)
        : capacity(slotCount), slots(new (std::nothrow) Slot[slotCount]), budget(workerCount),
          workers(slotCount) {}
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
    size_t next = 0; // the next catalogue entry to prepare
    MemoryBudget budget;
    std::atomic<bool> cancel{false}; // the workers' compressors answer 0 to it
    PackWorkers workers;             // last, so its threads end first
};

enum class WriteStep { WRITTEN, CUT, FAILED };

class ParallelLoop {
  public:
    ParallelLoop(Builder& builder, Pipeline& pipeline) : b_(builder), p_(pipeline) {}
    bool run();

  private:
    void stop();
    void prepareAhead();
    void measure(Slot& slot);
    bool admit(Slot& slot);
    WriteStep writeFront();
    bool awaitJob(const PackJob& job);
    void popFront();

    Builder& b_;
    Pipeline& p_;
    int32_t filePercent_ = 0; // what the observer was last told
};

// The one-thread loop's steps, with writing entry k split from preparing the ones after it.
// A stop makes the workers' compressors give up (their files go in unchanged, as the
// one-thread build stores the file it was packing), drops the files not started yet, and
// writes what lies before the first of them: the entries written are always the first ones
// of the plan's included entries, the rest stay NOT_REACHED.
bool ParallelLoop::run() {
    const auto& entries = b_.plan.entries;
    for (size_t k = 0; k < entries.size(); ++k) {
        if (!b_.observer.overallProgress(b_.overallPercent(k)) && !b_.stopped) stop();
        if (!entries[k].included) continue;
        if (!b_.stopped) prepareAhead();
        // Not prepared: the build was stopped before it.
        if (p_.count == 0 || p_.front().k != k) break;
        b_.observer.entryStarted(k);
        const WriteStep step = writeFront();
        if (step == WriteStep::FAILED) return false; // the pipeline ends its workers first
        if (step == WriteStep::CUT) break;
        const bool goOn = b_.finish(k);
        popFront();
        if (!goOn && !b_.stopped) stop();
    }
    return true;
}

void ParallelLoop::stop() {
    b_.stopped = true;
    p_.cancel.store(true);
    p_.workers.dropQueued();
}

// Prepares entries in catalogue order until the window is full or the memory bound says wait.
void ParallelLoop::prepareAhead() {
    const auto& entries = b_.plan.entries;
    for (;;) {
        if (p_.count && p_.back().kind == Slot::Kind::MEASURED) {
            if (!admit(p_.back())) return;
            continue;
        }
        if (p_.count == p_.capacity) return;
        while (p_.next < entries.size() && !entries[p_.next].included)
            ++p_.next;
        if (p_.next == entries.size()) return;
        Slot& slot = p_.slots[(p_.head + p_.count++) % p_.capacity];
        slot.k = p_.next++;
        measure(slot);
    }
}

void ParallelLoop::measure(Slot& slot) {
    slot.outcome = EntryOutcome::NOT_REACHED;
    slot.file.emplace(b_.files, NO_FILE);
    const std::optional<uint32_t> length = b_.openEntry(slot.k, *slot.file, slot.outcome);
    if (const EntrySource* source = b_.sourceOf(slot.k); length && source && source->reused) {
        slot.file.reset();
        slot.kind = Slot::Kind::REUSED;
        return;
    }
    if (!length || *length == 0) {
        slot.file.reset();
        slot.kind = length ? Slot::Kind::PLACEHOLDER : Slot::Kind::LEFT_OUT;
        return;
    }
    slot.kind = Slot::Kind::MEASURED;
    slot.size = *length;
}

// Reads a measured entry and hands it to the workers, or answers false: not now.
bool ParallelLoop::admit(Slot& slot) {
    const uint64_t bytes = footprint(slot.size);
    if (!p_.budget.admits(bytes)) return false;
    PackJob& job = slot.job;
    if (!job.bytes.obtain(slot.size)) {
        // The entries ahead may be what takes the memory: try again once they are written.
        if (p_.budget.holdsAny()) return false;
        slot.outcome = EntryOutcome::NO_MEMORY;
    } else if (!b_.readWhole(slot.k, *slot.file, job.bytes)) {
        job.bytes.release();
        slot.outcome = EntryOutcome::SHORT_READ;
    }
    slot.file.reset();
    if (slot.outcome != EntryOutcome::NOT_REACHED) {
        slot.kind = Slot::Kind::LEFT_OUT;
        return true;
    }
    if (job.bytes.size == 0) { // emptied while it was read
        job.bytes.release();
        slot.kind = Slot::Kind::PLACEHOLDER;
        return true;
    }
    p_.budget.take(bytes);
    job.method = b_.plan.method();
    job.segments = &b_.segmentJobs;
    job.password = &b_.plan.password;
    job.cancel = &p_.cancel;
    job.percent.store(-1);
    slot.kind = Slot::Kind::PACKING;
    p_.workers.submit(job);
    return true;
}

WriteStep ParallelLoop::writeFront() {
    Slot& slot = p_.front();
    switch (slot.kind) {
    case Slot::Kind::LEFT_OUT:
        b_.report.outcomes[slot.k] = slot.outcome;
        return WriteStep::WRITTEN;
    case Slot::Kind::PLACEHOLDER:
        return b_.appendPlaceholder(slot.k) ? WriteStep::WRITTEN : WriteStep::FAILED;
    case Slot::Kind::REUSED:
        return b_.appendReused(slot.k) ? WriteStep::WRITTEN : WriteStep::FAILED;
    case Slot::Kind::MEASURED: // only after a stop: never read
        return WriteStep::CUT;
    case Slot::Kind::PACKING:
        break;
    }
    if (!awaitJob(slot.job)) return WriteStep::CUT;
    const StoredBytes& stored = slot.job.stored;
    if (!b_.fitsDataArea(slot.k, stored.size)) return WriteStep::WRITTEN;
    return b_.appendEntry(slot.k, stored, slot.job.bytes.size, EntryOutcome::RECORDED)
               ? WriteStep::WRITTEN
               : WriteStep::FAILED;
}

// Waits for the entry to be written next, showing its progress; false when it was dropped.
// Meanwhile the observer is asked as often as the one-thread build's compressor would. A
// file done between two looks still shows where its compressor ended, as on one thread.
bool ParallelLoop::awaitJob(const PackJob& job) {
    int32_t shown = -1; // this file's last figure told
    for (;;) {
        const JobState state = p_.workers.wait(job, POLL_INTERVAL);
        if (state == JobState::DROPPED) return false;
        const int32_t percent = job.percent.load(std::memory_order_relaxed);
        if (percent >= 0) filePercent_ = percent;
        const bool fresh = percent >= 0 && percent != shown;
        if (state == JobState::DONE && !fresh) return true;
        if (!b_.observer.fileProgress(filePercent_) && !b_.stopped) stop();
        if (percent >= 0) shown = percent;
        if (state == JobState::DONE) return true;
    }
}

void ParallelLoop::popFront() {
    Slot& slot = p_.front();
    // What admit() took: the length measured at the open, whatever the read then gave.
    if (slot.kind == Slot::Kind::PACKING) p_.budget.give(footprint(slot.size));
    slot.job.bytes.release();
    slot.file.reset();
    p_.head = (p_.head + 1) % p_.capacity;
    --p_.count;
}

} // namespace

bool Builder::packInParallel(unsigned workers) {
    Pipeline pipeline(PREPARED_PER_JOB * size_t(workers), workers);
    if (!pipeline.slots || !pipeline.workers.ready()) return packInSequence();
    const unsigned started = pipeline.workers.start(workers);
    if (started == 0) return packInSequence();
    pipeline.budget = MemoryBudget(started);
    return ParallelLoop(*this, pipeline).run();
}

} // namespace kelp
