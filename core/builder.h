#pragma once
// The builder behind buildPackage, shared by its one-thread loop (package_builder.cpp) and
// its parallel loop (parallel_build.cpp). Not installed: the builder's own steps.

#include "core/pack_workers.h"
#include "core/package_builder.h"

#include <optional>

namespace kelp {

class Builder {
  public:
    Builder(const BuildPlan& plan, const BuildOutput& output, BuildObserver& observer,
            FileServices& files);

    BuildReport run();

    // Both loops answer false when writing the data file failed.
    bool packInSequence();
    bool packInParallel(unsigned workers);

    // The steps every build takes for an entry, in this order.
    // The name check, the open and the length: the length, or nothing and the outcome set.
    std::optional<uint32_t> openEntry(size_t k, File& file, EntryOutcome& outcome);
    // False (the reason kept) when reading failed; a file that changed goes in as read.
    bool readWhole(size_t k, File& file, EntryBytes& bytes);
    // False (and DATA_AREA_FULL) when `size` more bytes would pass the data area's limit.
    bool fitsDataArea(size_t k, uint32_t size);
    // These two also tell the observer; false when writing the data file failed.
    bool appendPlaceholder(size_t k);
    bool appendEntry(size_t k, const StoredBytes& stored, uint32_t sourceSize,
                     EntryOutcome outcome);
    // An entry whose source is reused (reused_entry_copy.cpp); false when a read or a write
    // failed.
    bool appendReused(size_t k);
    // An entry left out or done: the observer hears of it; false when it asks to stop.
    bool finish(size_t k);
    int32_t overallPercent(size_t k) const;
    // The plan's source for entry k, or null: its catalogue path.
    const EntrySource* sourceOf(size_t k) const;

    const BuildPlan& plan;
    BuildObserver& observer;
    FileServices& files;
    BuildReport report;
    // Set when the observer stopped the build; no further entry is taken.
    bool stopped = false;
    // The compressor's answer for the entry appended last.
    int32_t lastPacked = 0;
    // The plan's jobs for parsing a large file in segments, one file at a time.
    SegmentJobs segmentJobs;

  private:
    BuildReport runSteps();
    bool storeEntry(size_t k);
    BuildFailure writePackage();
    BuildReport fail(BuildFailure failure);
    FileHandle create(const std::string& path, CreateAccess access);

    const BuildOutput& output_;
    BuildLimits limits_;
    EntryCompressor compressor_; // the one-thread loop's
    File data_{files, NO_FILE};
    bool packageCreated_ = false;
    std::vector<StoredName> storedNames_; // per plan entry; empty for those left out
};

} // namespace kelp
