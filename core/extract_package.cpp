#include "core/extract_package.h"

#include "core/entry_path.h"
#include "core/file_services.h"
#include "core/ordered_jobs.h"

#include <algorithm>
#include <numeric>

namespace kelp {
namespace {

// mkdir -p for the target folder.
bool makeFolders(FileServices& files, const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/' && folder[i] != NATIVE_SEPARATOR) continue;
        const std::string prefix = folder.substr(0, i);
        if (files.pathKind(prefix) == PathKind::MISSING && !files.makeFolder(prefix)) return false;
    }
    return files.pathKind(folder) != PathKind::MISSING;
}

// What an entry's expansion holds in memory: its packed bytes and what they expand to.
uint64_t expandedWeight(const PackageReader& reader, size_t index) {
    const PackageEntry& e = reader.entries()[index];
    return uint64_t{e.sourceSize} + e.storedSize;
}

} // namespace

uint64_t expandedSize(const PackageReader& reader, const std::vector<size_t>& entries) {
    uint64_t total = 0;
    for (size_t index : entries)
        if (index < reader.entries().size() && !reader.isEmptyFile(index))
            total += reader.entries()[index].sourceSize;
    return total;
}

ExtractionReport extractPackage(const PackageReader& reader, const ExtractionOptions& options,
                                ExtractionObserver* observer) {
    ExtractionReport report;
    std::vector<size_t> all;
    if (!options.entries) {
        all.resize(reader.entries().size());
        std::iota(all.begin(), all.end(), size_t{0});
    }
    const std::vector<size_t>& chosen = options.entries ? *options.entries : all;
    report.expandedSize = expandedSize(reader, chosen);
    if (report.expandedSize > options.maxSize) {
        report.result = ExtractionResult::TOO_LARGE;
        return report;
    }
    report.entries.resize(chosen.size());
    for (size_t n = 0; n < chosen.size(); ++n)
        report.entries[n].index = chosen[n];
    if (chosen.empty()) return report;

    const std::string& folder = options.folder;
    if (!makeFolders(nativeFileServices(), folder)) {
        report.result = ExtractionResult::CANNOT_MAKE_FOLDER;
        return report;
    }
    const std::optional<ExtractFolder> root = ExtractFolder::open(folder);
    if (!root) {
        report.result = ExtractionResult::CANNOT_OPEN_FOLDER;
        return report;
    }

    // A large entry goes to its file piece by piece on this thread (a packed one written as
    // it expands on a second thread, when the reader overlaps expansion); the others are
    // expanded on several threads at once and written here, in the order chosen.
    const size_t count = reader.entries().size();
    auto piecewise = [&](size_t index) { return index < count && reader.extractsInPieces(index); };
    struct Expanded {
        EntryError error = EntryError::NONE;
        EntryData data;
    };
    ClaimedPaths claimed;
    auto take = [&](size_t index, Expanded& expanded) -> WriteResult {
        if (index >= count)
            return {ExtractOutcome::ENTRY_FAILED, std::string(describe(EntryError::NO_SUCH_ENTRY))};
        const PackageEntry& e = reader.entries()[index];
        std::string reason;
        auto parts = entryComponents(e.folder, e.name, reason);
        if (!parts) return {ExtractOutcome::UNSAFE_PATH, "refused: " + reason};
        // A second entry for one path would silently replace the first (with replace) or
        // meet it as a file that exists: it is a clash within the package.
        if (!claimed.claim(*parts))
            return {ExtractOutcome::DUPLICATE_PATH, "refused: an earlier entry has the same path"};
        if (piecewise(index)) {
            // Deciphered and checked as it goes; the file takes its name only when its
            // CRC-32 matched.
            EntryError error = EntryError::NONE;
            WriteResult written = writeEntry(
                *root, folder, *parts,
                [&](const ExtractFolder::Write& write) {
                    error = reader.extractTo(index, options.password, write);
                    return error == EntryError::NONE;
                },
                options.replace, "entry failed");
            if (error != EntryError::NONE && error != EntryError::SINK_FAILED)
                written = {ExtractOutcome::ENTRY_FAILED, std::string(describe(error))};
            return written;
        }
        if (expanded.error != EntryError::NONE)
            return {ExtractOutcome::ENTRY_FAILED, std::string(describe(expanded.error))};
        WriteResult written = writeEntry(*root, folder, *parts, expanded.data.data(),
                                         expanded.data.size(), options.replace);
        expanded.data = EntryData(); // written: its memory goes back at once
        return written;
    };
    // No more threads than entries: each would only wait.
    const unsigned jobs = unsigned(std::min<size_t>(std::max(options.jobs, 1u), chosen.size()));
    runInOrder<Expanded>(
        chosen.size(), jobs,
        [&](size_t n) {
            return piecewise(chosen[n]) || chosen[n] >= count ? 0
                                                              : expandedWeight(reader, chosen[n]);
        },
        [&](size_t n) {
            Expanded expanded;
            if (chosen[n] < count && !piecewise(chosen[n]))
                expanded.error = reader.extract(chosen[n], options.password, expanded.data);
            return expanded;
        },
        [&](size_t n, Expanded& expanded) {
            if (observer && !observer->proceed()) {
                report.result = ExtractionResult::STOPPED;
                return false;
            }
            EntryReport& entry = report.entries[n];
            WriteResult written = take(chosen[n], expanded);
            entry.outcome = written.outcome;
            entry.reason = std::move(written.reason);
            if (entry.outcome == ExtractOutcome::WRITTEN)
                ++report.written;
            else
                ++report.failed;
            if (observer) observer->entryDone(entry);
            return true;
        });
    return report;
}

} // namespace kelp
