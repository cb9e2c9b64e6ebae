#include "core/builder.h"

#include "core/package_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace kelp {
namespace {

// Piece size for copying the data area into the package.
constexpr size_t COPY_PIECE = 1u << 20;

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

// The one-thread build's progress report: the file bar, and the observer's stop.
struct SequentialProgress {
    Builder* builder = nullptr;
    uint32_t length = 0;
};

int32_t reportSequentialProgress(void* context, int32_t consumed, int32_t) {
    auto& progress = *static_cast<SequentialProgress*>(context);
    if (progress.builder->observer.fileProgress(percentOf(consumed, progress.length))) return 1;
    progress.builder->stopped = true;
    return 0;
}

} // namespace

Builder::Builder(const BuildPlan& plan, const BuildOutput& output, BuildObserver& observer,
                 FileServices& files)
    : plan(plan), observer(observer), files(files), segmentJobs(plan.jobs),
      output_(output), limits_{std::min(plan.limits.fileSize, FILE_SIZE_LIMIT),
                               std::min(plan.limits.dataArea, DATA_AREA_LIMIT)} {}

FileHandle Builder::create(const std::string& path, CreateAccess access) {
    return output_.create == BuildOutput::Create::NEW ? files.createNew(path, access)
                                                      : files.createWrite(path);
}

BuildReport Builder::fail(BuildFailure failure) {
    report.reason = files.lastError();
    data_.close();
    // The package path belongs to the build: whatever is there now would be incomplete. A
    // file that was there before a NEW build is somebody else's.
    if (packageCreated_ || output_.create == BuildOutput::Create::REPLACE)
        files.deleteFile(output_.packagePath);
    report.failure = failure;
    return std::move(report);
}

BuildReport Builder::run() {
    BuildReport result = runSteps();
    // The data file holds the files' bytes: it goes unless the caller keeps it.
    if (result.failure != BuildFailure::DATA_FILE_CREATE && !output_.keepDataFile &&
        !files.deleteFile(output_.dataFilePath) &&
        files.pathKind(output_.dataFilePath) != PathKind::MISSING)
        result.dataFileLeft = true;
    return result;
}

BuildReport Builder::runSteps() {
    report.outcomes.assign(plan.entries.size(), EntryOutcome::NOT_INCLUDED);
    // Every name is checked before anything is written: a package must not hold some of the
    // files and leave out others only for their names.
    storedNames_.resize(plan.entries.size());
    for (size_t k = 0; k < plan.entries.size(); ++k) {
        if (!plan.entries[k].included) continue;
        NameProblem problem = NameProblem::NONE;
        if (auto stored = storedNameOf(plan.entries[k], plan.names, &problem))
            storedNames_[k] = std::move(*stored);
        else
            report.unstorableNames.push_back({k, problem});
    }
    if (!report.unstorableNames.empty()) {
        report.failure = BuildFailure::UNSTORABLE_NAMES;
        return std::move(report);
    }
    size_t included = 0;
    for (size_t k = 0; k < plan.entries.size(); ++k) {
        if (!plan.entries[k].included) continue;
        report.outcomes[k] = EntryOutcome::NOT_REACHED;
        ++included;
    }

    // The data file holds the packed files' bytes, deciphered when there is no password: the
    // owner's eyes only. The package gets the access a new file normally has.
    data_ = File(files, create(output_.dataFilePath, CreateAccess::PRIVATE));
    if (!data_) return fail(BuildFailure::DATA_FILE_CREATE);
    observer.buildStarted(plan);

    // More workers than files would only wait.
    const auto workers = static_cast<unsigned>(std::min<size_t>(plan.jobs, included));
    if (!(workers > 1 ? packInParallel(workers) : packInSequence()))
        return fail(BuildFailure::DATA_FILE_WRITE);
    report.cancelled = stopped;
    if (!data_.close()) return fail(BuildFailure::DATA_FILE_WRITE);
    const BuildFailure failure = writePackage();
    if (failure != BuildFailure::NONE) return fail(failure);
    return std::move(report);
}

int32_t Builder::overallPercent(size_t k) const {
    return percentOf(k, plan.entries.size());
}

bool Builder::packInSequence() {
    for (size_t k = 0; k < plan.entries.size(); ++k) {
        if (!observer.overallProgress(overallPercent(k))) {
            stopped = true;
            break;
        }
        if (!plan.entries[k].included) continue;
        observer.entryStarted(k);
        if (!storeEntry(k)) return false;
        if (!finish(k) || stopped) {
            stopped = true;
            break;
        }
    }
    return true;
}

bool Builder::finish(size_t k) {
    EntryResult result;
    result.index = k;
    result.outcome = report.outcomes[k];
    if (result.outcome == EntryOutcome::RECORDED || result.outcome == EntryOutcome::PLACEHOLDER) {
        result.record = &report.entries.back();
        result.packedSize = lastPacked;
        result.reused = sourceOf(k) && sourceOf(k)->reused;
    }
    return observer.entryFinished(result);
}

bool Builder::storeEntry(size_t k) {
    EntryOutcome& outcome = report.outcomes[k];
    File file(files, NO_FILE);
    const std::optional<uint32_t> length = openEntry(k, file, outcome);
    if (!length) return true;
    if (const EntrySource* source = sourceOf(k); source && source->reused) return appendReused(k);
    if (*length == 0) {
        file.close();
        return appendPlaceholder(k);
    }

    EntryBytes bytes;
    if (!bytes.obtain(*length)) {
        outcome = EntryOutcome::NO_MEMORY;
        return true;
    }
    if (!readWhole(k, file, bytes)) {
        outcome = EntryOutcome::SHORT_READ;
        return true;
    }
    if (bytes.size == 0) { // emptied while it was read
        file.close();
        return appendPlaceholder(k);
    }
    SequentialProgress progress{this, bytes.size};
    StoredBytes stored = storedForm(
        bytes, compressor_.pack(bytes, plan, {reportSequentialProgress, &progress}, &segmentJobs));
    file.close();
    if (!fitsDataArea(k, stored.size)) return true;
    seal(stored, plan.password);
    return appendEntry(k, stored, bytes.size, EntryOutcome::RECORDED);
}

const EntrySource* Builder::sourceOf(size_t k) const {
    if (k >= plan.sources.size() || !plan.sources[k]) return nullptr;
    return &*plan.sources[k];
}

std::optional<uint32_t> Builder::openEntry(size_t k, File& file, EntryOutcome& outcome) {
    const CatalogueEntry& entry = plan.entries[k];
    const EntrySource* source = sourceOf(k);
    // A reused entry stands for its scanned file (path empty) or for an added one.
    if ((!source || (source->reused && source->path.empty())) && !fitsARecord(entry)) {
        outcome = EntryOutcome::BAD_NAME;
        return std::nullopt;
    }
    if (source && source->reused) return source->reused->record.sourceSize;
    if (source && source->bytes) {
        if (source->bytes->size() > limits_.fileSize) {
            outcome = EntryOutcome::TOO_LARGE;
            return std::nullopt;
        }
        return static_cast<uint32_t>(source->bytes->size());
    }
    file = File(files, files.openRead(source ? source->path : entry.sourcePath()));
    const int64_t length = file ? files.length(file.handle()) : -1;
    if (length < 0) {
        // Told apart at the open, by its error: a file gone since the scan (even if another
        // of its name is there by now) against one that is there and refuses.
        outcome = !file && files.lastFailureWasMissing() ? EntryOutcome::VANISHED
                                                         : EntryOutcome::CANNOT_OPEN;
        if (outcome == EntryOutcome::CANNOT_OPEN) report.reasons.push_back({k, files.lastError()});
        return std::nullopt;
    }
    if (static_cast<uint64_t>(length) > limits_.fileSize) {
        outcome = EntryOutcome::TOO_LARGE;
        return std::nullopt;
    }
    return static_cast<uint32_t>(length);
}

// A file is read up to the length measured at its open. Short of that, its length is asked
// again: when the file shrank, what was read is what it holds and goes in; when it kept its
// length, the disk failed. A file that grew past that length goes in as far as it was
// measured. Either change is noted (changedWhileRead) so that the caller can warn or refuse.
bool Builder::readWhole(size_t k, File& file, EntryBytes& bytes) {
    const size_t measured = bytes.size;
    if (const EntrySource* source = sourceOf(k); source && source->bytes) {
        // Bytes in memory do not change under the build; openEntry measured these.
        std::memcpy(bytes.input.get(), source->bytes->data(), measured);
        return true;
    }
    const size_t got = files.read(file.handle(), bytes.input.get(), measured);
    const int64_t now = files.length(file.handle());
    if (got < measured && (now < 0 || static_cast<uint64_t>(now) >= measured)) {
        report.reasons.push_back({k, files.lastError()});
        return false;
    }
    if (got < measured || static_cast<uint64_t>(now) > measured) {
        bytes.size = static_cast<uint32_t>(got);
        report.changedWhileRead.push_back(k);
    }
    return true;
}

bool Builder::fitsDataArea(size_t k, uint32_t size) {
    if (report.dataAreaSize + size <= limits_.dataArea) return true;
    report.outcomes[k] = EntryOutcome::DATA_AREA_FULL;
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
    if (!files.write(data_.handle(), stored.bytes, stored.size)) return false;
    StoredName& name = storedNames_[k];
    PackageEntry record{
        stored.kind, std::move(name.name), std::move(name.folder),
        sourceSize,  stored.size,          static_cast<uint32_t>(report.dataAreaSize),
        stored.crc};
    report.dataAreaSize += stored.size;
    report.entries.push_back(std::move(record));
    report.outcomes[k] = outcome;
    lastPacked = stored.packed;
    return true;
}

BuildFailure Builder::writePackage() {
    File package(files, create(output_.packagePath, CreateAccess::SHARED));
    if (!package) return BuildFailure::PACKAGE_CREATE;
    packageCreated_ = true;
    if (!writePackageTable(files, package.handle(), report.entries))
        return BuildFailure::PACKAGE_WRITE;
    File data(files, files.openRead(output_.dataFilePath));
    if (!data) return BuildFailure::DATA_FILE_READ;
    // In pieces, so that memory does not grow with the package.
    uint64_t left = report.dataAreaSize;
    std::unique_ptr<uint8_t[]> piece;
    if (left) piece.reset(new (std::nothrow) uint8_t[COPY_PIECE]);
    if (left && !piece) return BuildFailure::DATA_FILE_READ;
    while (left) {
        const size_t n = left < COPY_PIECE ? static_cast<size_t>(left) : COPY_PIECE;
        if (files.read(data.handle(), piece.get(), n) != n) return BuildFailure::DATA_FILE_READ;
        if (!files.write(package.handle(), piece.get(), n)) return BuildFailure::PACKAGE_WRITE;
        left -= n;
    }
    data.close();
    if (output_.syncPackage && !files.syncFile(package.handle()))
        return BuildFailure::PACKAGE_WRITE;
    return package.close() ? BuildFailure::NONE : BuildFailure::PACKAGE_WRITE;
}

std::optional<StoredName> storedNameOf(const CatalogueEntry& entry, NamesEncoding encoding,
                                       NameProblem* problem) {
    StoredName stored;
    auto name = encodeName(entry.name, encoding, problem);
    if (!name) return std::nullopt;
    stored.name = std::move(*name);
    for (size_t start = 0; start < entry.folder.size();) {
        size_t end = entry.folder.find('\\', start);
        if (end == std::string::npos) end = entry.folder.size();
        auto part = encodeName(std::string_view(entry.folder).substr(start, end - start), encoding,
                               problem);
        if (!part) return std::nullopt;
        stored.folder += *part;
        stored.folder += '\\';
        start = end + 1;
    }
    return stored;
}

std::vector<NameRefusal> unstorableNames(const BuildPlan& plan) {
    std::vector<NameRefusal> refused;
    for (size_t k = 0; k < plan.entries.size(); ++k) {
        NameProblem problem = NameProblem::NONE;
        if (plan.entries[k].included && !storedNameOf(plan.entries[k], plan.names, &problem))
            refused.push_back({k, problem});
    }
    return refused;
}

BuildReport buildPackage(const BuildPlan& plan, const BuildOutput& output, BuildObserver& observer,
                         FileServices& files) {
    return Builder(plan, output, observer, files).run();
}

} // namespace kelp
