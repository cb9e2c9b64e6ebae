/*
 * Finds the entries of an already written package whose files have not changed, and marks them in
 * the build plan so that their stored blocks are copied instead of packed again. The package is
 * opened once and its password checked, then plan entries are matched by stored name, compared
 * with their files byte for byte, and a few are packed again to see that the plan's method gives
 * the same blocks. The plan is written to only after all of these probes pass, so an earlier
 * return leaves it untouched. The open package is shared by the reader and by the read callbacks
 * left in the plan, which keep it open after the reader is gone.
 */
#include "core/package_update.h"

#include "core/method_probe.h"
#include "core/ordered_jobs.h"
#include "core/package_reader.h"
#include "core/stored_entry_stream.h"
#include "transforms/password_cipher.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace kelp {
namespace {

// The existing package, open once: read by the reader while files are compared and by the
// build's copies afterwards, one read at a time.
class PackageFile {
  public:
    PackageFile(FileServices& files, File file, uint64_t size)
        : files_(files), file_(std::move(file)), size_(size) {}
    uint64_t size() const { return size_; }
    bool readAt(uint64_t position, uint8_t* buffer, size_t count) {
        // Written as a subtraction so that position + count cannot wrap: with a size of 100 and a
        // position of 90, a count of 11 exceeds the 10 left and is refused before any seek.
        if (position > size_ || count > size_ - position) return false;
        // The handle has one file position, so the lock must cover the seek and the whole read;
        // another thread's seek in between would yield bytes from the wrong place.
        std::lock_guard<std::mutex> hold(lock_);
        return files_.seek(file_.handle(), position) && readFully(buffer, count);
    }

  private:
    bool readFully(uint8_t* buffer, size_t count) {
        while (count) {
            const size_t n = files_.read(file_.handle(), buffer, count);
            if (n == 0) return false;
            buffer += n;
            count -= n;
        }
        return true;
    }

    FileServices& files_;
    File file_;
    uint64_t size_;
    std::mutex lock_;
};

// The reader owns its source and destroys it with itself, so the source holds only a share of the
// file; the reused entries hold the others.
class SharedSource final : public PackageReader::Source {
  public:
    explicit SharedSource(std::shared_ptr<PackageFile> file) : file_(std::move(file)) {}
    uint64_t size() const override { return file_->size(); }
    bool readAt(uint64_t position, uint8_t* buffer, size_t count) override {
        return file_->readAt(position, buffer, count);
    }

  private:
    std::shared_ptr<PackageFile> file_;
};

// A plan entry and the package's entry of its folder, name and size.
struct Candidate {
    // Indexes both plan.entries and plan.sources.
    size_t k = 0;     // in the plan
    size_t entry = 0; // in the package
    std::string path; // the file
};

constexpr size_t COMPARE_PIECE = size_t(1) << 20;

bool readFully(FileServices& files, FileHandle file, uint8_t* buffer, size_t count) {
    while (count) {
        // A short read is continued; zero bytes while some are still owed is failure, as when the
        // file has shrunk since its length was taken.
        const size_t n = files.read(file, buffer, count);
        if (n == 0) return false;
        buffer += n;
        count -= n;
    }
    return true;
}

// The compare's buffers, one per thread at work, kept for the whole pass: thousands of small
// files would otherwise cost as many allocations and first touches of their pages.
class Buffers {
  public:
    class Lease {
      public:
        explicit Lease(Buffers& buffers) : buffers_(buffers) {
            std::lock_guard<std::mutex> hold(buffers_.lock_);
            if (!buffers_.free_.empty()) {
                buffer_ = std::move(buffers_.free_.back());
                buffers_.free_.pop_back();
            }
        }
        ~Lease() {
            // A lease that never allocated gives nothing back, which keeps null pointers out of
            // the free list.
            if (!buffer_) return;
            std::lock_guard<std::mutex> hold(buffers_.lock_);
            buffers_.free_.push_back(std::move(buffer_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        uint8_t* get() {
            // Allocated outside the lock and on first use only. Null on failure makes sameContent
            // answer false, so that file is simply not reused.
            if (!buffer_) buffer_.reset(new (std::nothrow) uint8_t[COMPARE_PIECE]);
            return buffer_.get();
        }

      private:
        Buffers& buffers_;
        std::unique_ptr<uint8_t[]> buffer_;
    };

  private:
    std::mutex lock_;
    std::vector<std::unique_ptr<uint8_t[]>> free_;
};

// Whether the file holds exactly what the entry expands to, read side by side in pieces.
bool sameContent(FileServices& files, const PackageReader& reader, const Candidate& candidate,
                 const std::optional<std::string>& password, Buffers& buffers) {
    const PackageEntry& record = reader.entries()[candidate.entry];
    File file(files, files.openRead(candidate.path));
    // A different length settles the matter before anything is deciphered or expanded.
    if (!file || files.length(file.handle()) != int64_t(record.sourceSize)) return false;
    const std::unique_ptr<StoredEntryStream> stream = reader.openStream(candidate.entry, password);
    Buffers::Lease lease(buffers);
    uint8_t* const buffer = lease.get();
    if (!stream || !buffer) return false;
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t size = 0;
        // The CRC verdict comes only at the stream's end, so the loop must go on until an empty
        // piece arrives with NONE, even when all the bytes have matched.
        if (stream->next(piece, size) != EntryError::NONE) return false;
        if (size == 0) break;
        while (size) {
            // A piece may be larger than the buffer: one of 2.5 MiB is compared as 1, 1 and 0.5
            // MiB.
            const size_t n = std::min(size, COMPARE_PIECE);
            if (!readFully(files, file.handle(), buffer, n) || std::memcmp(buffer, piece, n) != 0)
                return false;
            piece += n;
            size -= n;
        }
    }
    // The loop shows only that the file begins with what was delivered. The entry must also have
    // given its full recorded size, and the file must have no byte beyond it, as it would if it
    // had grown meanwhile.
    uint8_t more = 0;
    return stream->delivered() == record.sourceSize && files.read(file.handle(), &more, 1) == 0;
}

// Packs the file's leading bytes with the plan's method and compares with the entry's block.
bool probePasses(FileServices& files, PackageFile& package, const PackageReader& reader,
                 const Candidate& candidate, const BuildPlan& plan,
                 ProbeCompressors& compressors) {
    const PackageEntry& record = reader.entries()[candidate.entry];
    const PackMethod& method = plan.method();
    const uint32_t size = probeInputSize(method, record.sourceSize);
    std::vector<uint8_t> input;
    try {
        input.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    File file(files, files.openRead(candidate.path));
    if (!file || !readFully(files, file.handle(), input.data(), size)) return false;
    const std::optional<ProbeBlock> probe =
        probeBlock(input.data(), record.sourceSize, method, compressors);
    if (!probe) return false;
    // A probe of a prefix is compared only as far as it goes, and never past the entry: 300,000
    // probe bytes against a stored block of 200,000 read 200,000. sameBlock still gets the full
    // stored size.
    const size_t compared =
        probe->whole ? record.storedSize : std::min<size_t>(probe->bytes.size(), record.storedSize);
    std::vector<uint8_t> stored(compared);
    if (compared &&
        !package.readAt(reader.dataAreaStart() + record.offset, stored.data(), compared))
        return false;
    // These bytes come straight from the file, not through the reader's stream, so they are still
    // enciphered. Starting at the entry's first byte lets a prefix be deciphered alone.
    if (plan.password) PasswordCipher(*plan.password).apply(stored.data(), stored.size());
    return sameBlock(*probe, stored.data(), record.storedSize);
}

// The entries probed: the largest packed ones first, within the budget and the count. At a
// level the largest is always probed (a longer file costs only its prefix); the optimal
// packer takes whole files only, so it probes the largest that fit, or else the smallest.
std::vector<size_t> probeOrder(const PackageReader& reader, const std::vector<Candidate>& kept,
                               const BuildPlan& plan) {
    // Holds positions in kept, not entry numbers; so does the result.
    std::vector<size_t> packed;
    for (size_t n = 0; n < kept.size(); ++n)
        if (reader.entries()[kept[n].entry].kind == KIND_PACKED) packed.push_back(n);
    std::stable_sort(packed.begin(), packed.end(), [&](size_t a, size_t b) {
        return reader.entries()[kept[a].entry].sourceSize >
               reader.entries()[kept[b].entry].sourceSize;
    });
    const PackMethod& method = plan.method();
    uint64_t left = plan.optimal ? OPTIMAL_PROBE_BUDGET : LEVEL_PROBE_BUDGET;
    std::vector<size_t> chosen;
    for (size_t n : packed) {
        if (chosen.size() == PROBE_ENTRIES) break;
        const uint32_t cost = probeInputSize(method, reader.entries()[kept[n].entry].sourceSize);
        // With a budget of 10 and costs of 12 and 3, a level takes the 12 and then stops, while
        // the optimal packer skips the 12 and takes the 3.
        if (cost > left && (plan.optimal || !chosen.empty())) {
            if (plan.optimal) continue; // a smaller one may still fit
            break;
        }
        chosen.push_back(n);
        // Clamped because the first choice at a level may cost more than the budget, and the
        // unsigned remainder would wrap.
        left -= std::min<uint64_t>(left, cost);
    }
    // Ensures that packed entries are not reused without at least one probe, even when none fits
    // the budget.
    if (chosen.empty() && !packed.empty()) chosen.push_back(packed.back());
    return chosen;
}

} // namespace

UpdateReport reuseUnchanged(BuildPlan& plan, const std::string& output, FileServices& files) {
    UpdateReport report;
    const PathKind kind = files.pathKind(output);
    if (kind == PathKind::MISSING) {
        report.basis = UpdateBasis::NO_PACKAGE;
        return report;
    }
    File opened(files, files.openRead(output));
    // -1 stands for a failed open as well, so both failures take the same way out.
    const int64_t length = opened ? files.length(opened.handle()) : -1;
    if (length < 0) {
        report.basis = UpdateBasis::NOT_A_PACKAGE;
        report.reason = files.lastError();
        return report;
    }
    auto package = std::make_shared<PackageFile>(files, std::move(opened), uint64_t(length));
    PackageProblem problem;
    std::optional<PackageReader> reader =
        PackageReader::openSource(std::make_unique<SharedSource>(package), problem);
    if (!reader) {
        report.basis = UpdateBasis::NOT_A_PACKAGE;
        report.reason = problem.message;
        return report;
    }
    // One entry settles the password here; with a wrong one, the comparisons below would all be
    // wasted work.
    const EntryError password = reader->checkPassword(plan.password);
    if (password == EntryError::CRC_MISMATCH) {
        report.basis = UpdateBasis::OTHER_SETTINGS;
        return report;
    }
    if (password != EntryError::NONE) {
        report.basis = UpdateBasis::NOT_A_PACKAGE;
        report.reason = std::string(describe(password));
        return report;
    }

    // The package's entries by stored folder and name; of two alike, the first.
    std::map<std::string, size_t> byName;
    // The NUL keeps folder and name apart: without it "ab" + "c" and "a" + "bc" would be one key.
    // The stored bytes are used, not the decoded names, to match what storedNameOf gives.
    for (size_t i = 0; i < reader->entries().size(); ++i)
        byName.emplace(reader->storedFolder(i) + '\0' + reader->storedName(i), i);
    std::vector<Candidate> candidates;
    for (size_t k = 0; k < plan.entries.size(); ++k) {
        const CatalogueEntry& entry = plan.entries[k];
        if (!entry.included) continue;
        // plan.sources may be shorter than plan.entries; an entry without a source is read from
        // its own path.
        const EntrySource* source =
            k < plan.sources.size() && plan.sources[k] ? &*plan.sources[k] : nullptr;
        if (source && (source->bytes || source->reused)) continue;
        const std::optional<StoredName> stored = storedNameOf(entry, plan.names);
        if (!stored) continue;
        const auto found = byName.find(stored->folder + '\0' + stored->name);
        if (found == byName.end()) continue;
        // The scanned size is consulted only when there is no source, since a source may name
        // another file; sameContent checks that file's length itself.
        const PackageEntry& record = reader->entries()[found->second];
        // Empty files go in as the placeholder anyway; a scanned size that differs already
        // says the file changed.
        if (record.sourceSize == 0 || record.sourceSize > plan.limits.fileSize ||
            reader->isEmptyFile(found->second) || (!source && entry.size != record.sourceSize))
            continue;
        candidates.push_back({k, found->second, source ? source->path : entry.sourcePath()});
    }

    std::vector<Candidate> kept;
    Buffers buffers;
    runInOrder<bool>(
        candidates.size(), plan.jobs,
        [&](size_t n) { return uint64_t(reader->entries()[candidates[n].entry].sourceSize); },
        [&](size_t n) {
            return sameContent(files, *reader, candidates[n], plan.password, buffers);
        },
        [&](size_t n, bool same) {
            if (same) kept.push_back(candidates[n]);
            return true;
        });

    ProbeCompressors compressors;
    // One failed probe gives up every kept entry, as the plan's method applies to the whole
    // package. The failed probe is counted too.
    for (size_t n : probeOrder(*reader, kept, plan)) {
        ++report.probedEntries;
        if (!probePasses(files, *package, *reader, kept[n], plan, compressors)) {
            report.basis = UpdateBasis::OTHER_SETTINGS;
            return report;
        }
    }

    report.basis = UpdateBasis::REUSED;
    if (kept.empty()) return report;
    // Gives each candidate.k a slot; sources already set stay as they are.
    plan.sources.resize(plan.entries.size());
    for (const Candidate& candidate : kept) {
        const PackageEntry& record = reader->entries()[candidate.entry];
        auto reused = std::make_shared<ReusedEntry>();
        reused->record = record;
        // Made absolute, as the callback reads the file and not the data area: an area starting at
        // 500 and an offset of 120 give 620.
        reused->start = reader->dataAreaStart() + record.offset;
        // Captures the shared pointer by value: the reader ends with this function, but the build
        // reads the blocks later.
        reused->readAt = [package](uint64_t position, uint8_t* buffer, size_t count) {
            return package->readAt(position, buffer, count);
        };
        std::optional<EntrySource>& source = plan.sources[candidate.k];
        if (!source) source.emplace();
        source->reused = std::move(reused);
        ++report.reusedEntries;
        // Counts expanded bytes, not the bytes stored in the package.
        report.reusedBytes += record.sourceSize;
    }
    return report;
}

} // namespace kelp
