#include "core/package_builder.h"

#include "core/package_writer.h"
#include "transforms/block_compressor.h"
#include "transforms/crc32.h"
#include "transforms/password_cipher.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>

namespace kelp {
namespace {

// Piece size for copying the data area into the package.
constexpr size_t COPY_PIECE = 1u << 20;

// The compressor's progress callback is a plain function, so it finds the build in progress
// here. One build runs at a time (single thread).
struct ProgressTarget {
    BuildHost* host = nullptr;
    uint32_t length = 0;
    bool cancel = false;
};
ProgressTarget* activeTarget = nullptr;

int32_t reportCompressProgress(int32_t consumed, int32_t) {
    ProgressTarget* target = activeTarget;
    if (!target) return 1;
    const double share = target->length ? double(consumed) / double(target->length) : 0.0;
    target->host->setFilePercent(static_cast<int32_t>(std::floor(share * 100.0)));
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

class Builder {
  public:
    Builder(int32_t level, FileServices& files, FileCatalogue& catalogue, FileList& list,
            BuildHost& host, const BuildLimits& limits)
        : level_(level), files_(files), catalogue_(catalogue), list_(list),
          host_(host), limits_{std::min(limits.fileSize, FILE_SIZE_LIMIT),
                               std::min(limits.dataArea, DATA_AREA_LIMIT)} {}

    BuildReport run();

  private:
    // Packs one included entry into the data file; false when writing the data file failed.
    bool storeEntry(size_t k);
    void fillRow(size_t k, uint32_t size, int32_t packed, uint32_t crc);
    BuildFailure writePackage(const std::string& dataPath);
    BuildReport fail(BuildFailure failure);

    int32_t level_;
    FileServices& files_;
    FileCatalogue& catalogue_;
    FileList& list_;
    BuildHost& host_;
    BuildLimits limits_;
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
    for (size_t k = 0; k < catalogue_.size(); ++k)
        if (catalogue_[k].included) report_.outcomes[k] = EntryOutcome::NOT_REACHED;

    progress_.host = &host_;
    ActiveTarget active(progress_);
    for (size_t k = 0; k < catalogue_.size(); ++k) {
        host_.setOverallPercent(
            static_cast<int32_t>(std::floor(double(k) / double(catalogue_.size()) * 100.0)));
        drainEvents(host_);
        if (host_.cancelRequested()) {
            report_.cancelled = true;
            break;
        }
        if (!catalogue_[k].included) continue;
        if (!storeEntry(k)) return fail(BuildFailure::DATA_FILE_WRITE);
        drainEvents(host_);
        if (progress_.cancel || host_.cancelRequested()) {
            report_.cancelled = true;
            break;
        }
    }
    if (!data_.close()) return fail(BuildFailure::DATA_FILE_WRITE);
    const BuildFailure failure = writePackage(dataPath);
    if (failure != BuildFailure::NONE) return fail(failure);
    host_.closeProgress();
    return std::move(report_);
}

bool Builder::storeEntry(size_t k) {
    const CatalogueEntry& source = catalogue_[k];
    EntryOutcome& outcome = report_.outcomes[k];
    if (!fitsARecord(source)) {
        outcome = EntryOutcome::BAD_NAME;
        return true;
    }
    File file(files_, files_.openRead(source.directory + source.name));
    const int64_t length = file ? files_.length(file.handle()) : -1;
    if (length < 0) {
        outcome = EntryOutcome::CANNOT_OPEN;
        return true;
    }
    if (static_cast<uint64_t>(length) > limits_.fileSize) {
        outcome = EntryOutcome::TOO_LARGE;
        return true;
    }

    PackageEntry entry{KIND_STORED, source.name, source.folder, 0, 0, 0};
    if (length == 0) {
        file.close();
        if (report_.dataAreaSize + 1 > limits_.dataArea) {
            outcome = EntryOutcome::DATA_AREA_FULL;
            return true;
        }
        entry.sourceSize = entry.storedSize = 1;
        entry.crc = PLACEHOLDER_CRC;
        uint8_t placeholder = PLACEHOLDER_BYTE;
        if (!files_.write(data_.handle(), &placeholder, 1)) return false;
        report_.dataAreaSize += 1;
        report_.entries.push_back(entry);
        outcome = EntryOutcome::PLACEHOLDER;
        fillRow(k, 1, 0, entry.crc);
        return true;
    }

    const uint32_t size = static_cast<uint32_t>(length);
    auto input = buffer(size);
    auto output = buffer(size_t(size) + 8);
    if (!input || !output) {
        outcome = EntryOutcome::NO_MEMORY;
        return true;
    }
    // A file that shrank since it was measured would otherwise go in padded with zeros.
    if (files_.read(file.handle(), input.get(), size) != size) {
        outcome = EntryOutcome::SHORT_READ;
        return true;
    }
    progress_.length = size;
    const int32_t packed = packBlock(input.get(), output.get(), size, level_);
    file.close();

    uint8_t* stored = packed ? output.get() : input.get();
    entry.kind = packed ? KIND_PACKED : KIND_STORED;
    entry.sourceSize = size;
    entry.storedSize = packed ? static_cast<uint32_t>(packed) : size;
    if (report_.dataAreaSize + entry.storedSize > limits_.dataArea) {
        outcome = EntryOutcome::DATA_AREA_FULL;
        return true;
    }
    entry.crc = crc32(stored, entry.storedSize);
    if (encrypt_) encipher(stored, static_cast<int32_t>(entry.storedSize), password_);
    if (!files_.write(data_.handle(), stored, entry.storedSize)) return false;
    report_.dataAreaSize += entry.storedSize;
    report_.entries.push_back(entry);
    outcome = EntryOutcome::RECORDED;
    fillRow(k, size, packed, entry.crc);
    return true;
}

void Builder::fillRow(size_t k, uint32_t size, int32_t packed, uint32_t crc) {
    const int32_t row = static_cast<int32_t>(k);
    list_.setCellText(row, std::to_string(size), COLUMN_ORIGINAL);
    list_.setCellText(row, std::to_string(packed), COLUMN_COMPRESSED);
    list_.setCellText(row, crcText(crc), COLUMN_CRC);
    list_.showRow(row);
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
                         FileList& list, BuildHost& host, const BuildLimits& limits) {
    return Builder(level, files, catalogue, list, host, limits).run();
}

} // namespace kelp
