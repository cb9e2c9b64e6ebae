/*
 * Collects entries from files, memory and scans into a build plan, checks named ones as they are
 * added, and turns the plan into a package in one finish. The plan's entry and source lists run in
 * parallel, and a set of stored names guards against duplicates. The state is DONE while entries
 * may come in; the first finish or an abort closes it, so one writer yields at most one package. A
 * finish builds to a temporary path, runs its checks on the result and only then renames it over
 * the output.
 */
#include "core/package_writer.h"

#include "core/entry_path.h"
#include "core/temporary_files.h"

#include <cstring>
#include <memory>

namespace kelp {

bool writePackageTable(FileServices& files, FileHandle file,
                       const std::vector<PackageEntry>& entries) {
    if (!writeU32(files, file, static_cast<uint32_t>(entries.size())) ||
        !writeTextLine(files, file, PACKAGE_TAG))
        return false;
    uint32_t offset = 0;
    // Offsets are derived from the list, so it must follow the order of the stored bytes in the
    // data area: stored sizes 10, 0 and 5 give offsets 0, 10 and 10.
    for (const PackageEntry& e : entries) {
        if (!writeByte(files, file, e.kind) || !writeTextLine(files, file, e.name) ||
            !writeTextLine(files, file, e.folder) || !writeU32(files, file, e.sourceSize) ||
            !writeU32(files, file, e.storedSize) || !writeU32(files, file, offset) ||
            !writeU32(files, file, e.crc))
            return false;
        offset += e.storedSize;
    }
    return true;
}

namespace {

// Deletes a file at the end of the finish unless it was handed on.
class Removal {
  public:
    Removal(FileServices& files, std::string path, std::vector<std::string>& leftBehind)
        : files_(files), path_(std::move(path)), leftBehind_(leftBehind) {}
    // A failed delete counts only while something is still at the path, so a package that was
    // never created is not listed as left behind.
    ~Removal() {
        if (!path_.empty() && !files_.deleteFile(path_) &&
            files_.pathKind(path_) != PathKind::MISSING)
            leftBehind_.push_back(path_);
    }
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;
    // The destructor takes an empty path to mean there is nothing to delete.
    void keep() { path_.clear(); }

  private:
    FileServices& files_;
    std::string path_;
    std::vector<std::string>& leftBehind_;
};

// The writer's own rule: every entry added is in the package.
bool everyEntryIn(const BuildReport& report) {
    // An entry that was not included was never meant to go in, so it does not count against the
    // package.
    for (EntryOutcome outcome : report.outcomes)
        if (outcome != EntryOutcome::NOT_INCLUDED && outcome != EntryOutcome::RECORDED &&
            outcome != EntryOutcome::PLACEHOLDER)
            return false;
    return true;
}

// Why the stored bytes of a named entry are too long for a reader, or empty.
std::string lengthProblem(const StoredName& stored) {
    // Lengths are in stored bytes, not characters, and the folder brings its separators: "ab\"
    // with "c.txt" counts as 8.
    if (stored.folder.size() + stored.name.size() > WRITER_LONGEST_PATH)
        return "path longer than " + std::to_string(WRITER_LONGEST_PATH) + " bytes";
    size_t run = 0;
    // The run is the length of the current folder name, back to 0 at each separator: "ab\cde\"
    // reaches 2, then 3. The loop must end at the first name that is too long, or the next
    // separator would reset the run and hide it.
    for (char c : stored.folder) {
        run = c == '\\' ? 0 : run + 1;
        if (run > WRITER_LONGEST_NAME) break;
    }
    if (run > WRITER_LONGEST_NAME || stored.name.size() > WRITER_LONGEST_NAME)
        return "name longer than " + std::to_string(WRITER_LONGEST_NAME) + " bytes";
    return {};
}

} // namespace

PackageWriter::PackageWriter(PackageWriterOptions options, FileServices& files)
    : options_(std::move(options)), files_(files) {
    if (const MethodProblem problem = methodProblem(options_); problem != MethodProblem::NONE) {
        refuse(WriterStatus::BAD_LEVEL, problem == MethodProblem::LEVEL
                                            ? "level outside 0..9"
                                            : "window outside " +
                                                  std::to_string(OPTIMAL_WINDOW_SMALLEST) + ".." +
                                                  std::to_string(OPTIMAL_WINDOW_LARGEST));
    } else if (files_.pathKind(options_.output) == PathKind::FOLDER) {
        refuse(WriterStatus::OUTPUT_IS_FOLDER, "the output is a folder");
    } else {
        // A link passes because it may lead to a folder; this check does not follow it.
        const PathKind kind = files_.pathKind(folderOf(options_.output));
        if (kind != PathKind::FOLDER && kind != PathKind::LINK)
            refuse(WriterStatus::OUTPUT_FOLDER_MISSING, "the output's folder is missing");
    }
    plan_.method() = options_.method();
    plan_.password = options_.password;
    plan_.jobs = options_.jobs;
    plan_.limits = options_.limits;
    plan_.names = options_.names;
}

WriterStatus PackageWriter::refuse(WriterStatus status, std::string why) {
    error_ = std::move(why);
    // Refusing an add leaves the writer open; a failed open stays failed.
    if (status == WriterStatus::BAD_LEVEL || status == WriterStatus::OUTPUT_IS_FOLDER ||
        status == WriterStatus::OUTPUT_FOLDER_MISSING)
        state_ = status;
    return status;
}

WriterStatus PackageWriter::addFile(const std::string& path, std::string_view folder,
                                    std::string_view name) {
    // The size stays 0 because the file is not opened here, so a missing file shows only at the
    // finish.
    return add(folder, name, EntrySource{path, nullptr}, 0);
}

WriterStatus PackageWriter::addMemory(const void* bytes, size_t size, std::string_view folder,
                                      std::string_view name) {
    std::vector<uint8_t> copy(size);
    // An empty entry may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (size) std::memcpy(copy.data(), bytes, size);
    return addMemory(std::move(copy), folder, name);
}

WriterStatus PackageWriter::addMemory(std::vector<uint8_t> bytes, std::string_view folder,
                                      std::string_view name) {
    // Taken before the move below empties the vector, since the order in which a call's arguments
    // are evaluated is not fixed.
    const uint64_t size = bytes.size();
    return add(folder, name,
               EntrySource{{}, std::make_shared<const std::vector<uint8_t>>(std::move(bytes))},
               size);
}

// Every check comes before the plan is touched, so a refused entry leaves the plan as it was and
// the caller may go on adding.
WriterStatus PackageWriter::add(std::string_view folder, std::string_view name, EntrySource source,
                                uint64_t size) {
    if (state_ != WriterStatus::DONE) {
        error_ = "the writer is not open";
        return WriterStatus::NOT_OPEN;
    }
    // A record's text ends at CR LF: said as such on every platform, before Windows' own
    // rules call them controls.
    if (folder.find_first_of("\r\n") != std::string_view::npos ||
        name.find_first_of("\r\n") != std::string_view::npos)
        return refuse(WriterStatus::BAD_NAME, "CR or LF in the path");
    // The rules extraction applies, so that no package holds what no reader writes out.
    std::string why;
    const auto parts = entryComponents(folder, name, why);
    if (!parts) return refuse(WriterStatus::BAD_NAME, why);

    CatalogueEntry entry;
    entry.index = static_cast<int32_t>(plan_.entries.size());
    entry.name = std::string(name);
    // The last component is the name, the others the folder. Rebuilding it gives "a/b" and "a\b\"
    // the same form, "a\b\", so the duplicate check sees one path.
    for (size_t k = 0; k + 1 < parts->size(); ++k)
        entry.folder += (*parts)[k] + '\\';
    entry.size = size;
    NameProblem problem = NameProblem::NONE;
    const std::optional<StoredName> stored = storedNameOf(entry, plan_.names, &problem);
    if (!stored)
        return refuse(WriterStatus::UNSTORABLE_NAME,
                      problem == NameProblem::HOLDS_SEPARATOR
                          ? "stored in " + namesEncodingName(plan_.names) +
                                " it holds a byte that reads as a folder separator"
                          : "cannot be stored in " + namesEncodingName(plan_.names));
    if (std::string length = lengthProblem(*stored); !length.empty())
        return refuse(WriterStatus::BAD_NAME, length);
    // Two records of one path: a reader would find only one of them.
    if (!names_.insert(stored->folder + '\0' + stored->name).second)
        return refuse(WriterStatus::DUPLICATE_NAME, "an entry of that folder and name is there");

    // Scanned entries added first leave the source list empty. After two of them this pads it to
    // 2, so that the new source lands at index 2 beside its entry.
    plan_.sources.resize(plan_.entries.size());
    plan_.entries.push_back(std::move(entry));
    plan_.sources.push_back(std::move(source));
    error_.clear();
    return WriterStatus::DONE;
}

void PackageWriter::addScanned(const CatalogueEntry& entry) {
    if (state_ != WriterStatus::DONE) return;
    plan_.entries.push_back(entry);
    // The index from the scan is replaced by the position in this plan, which may differ once
    // named entries are mixed in.
    plan_.entries.back().index = static_cast<int32_t>(plan_.entries.size() - 1);
    if (!plan_.sources.empty()) plan_.sources.emplace_back();
}

void PackageWriter::abort() {
    // A failed open keeps its own status; only an open writer becomes NOT_OPEN.
    if (state_ == WriterStatus::DONE) state_ = WriterStatus::NOT_OPEN;
    plan_.entries.clear();
    plan_.sources.clear();
    names_.clear();
}

WriterResult PackageWriter::finish(BuildObserver& observer, const WriterAcceptance& accept) {
    WriterResult result;
    if (state_ != WriterStatus::DONE) {
        result.status = state_;
        result.reason = error_;
        return result;
    }
    // Closed before the build starts, so a finish that fails cannot be repeated on this writer.
    state_ = WriterStatus::NOT_OPEN;
    const std::string& destination = options_.output;

    // The package beside the output, so that the last step is one rename on the same disk.
    BuildOutput output;
    output.packagePath = folderOf(destination) + NATIVE_SEPARATOR + uniqueName(".kelp-", ".tmp");
    const std::string temporary =
        options_.temporaryFolder.empty() ? folderOf(destination) : options_.temporaryFolder;
    output.dataFilePath = temporary + NATIVE_SEPARATOR + uniqueName(".kelp-", ".dat");
    output.create = BuildOutput::Create::NEW;
    output.syncPackage = true;

    // In place before the build, so that each return short of the rename deletes the temporary
    // package.
    Removal packageRemoval(files_, output.packagePath, result.leftBehind);
    // Must run before the build, which takes the reused sources from the plan.
    if (options_.update) result.update = reuseUnchanged(plan_, destination, files_);
    result.report = buildPackage(plan_, output, observer, files_);
    // The bytes of memory entries are not needed any more, and the reused entries' hold on
    // the output goes before the rename replaces it.
    plan_.sources.clear();
    if (result.report.dataFileLeft) result.leftBehind.push_back(output.dataFilePath);
    if (!result.report.packageWritten()) {
        result.status = WriterStatus::BUILD_FAILED;
        result.reason = result.report.reason;
        return result;
    }
    if (result.report.cancelled) {
        result.status = WriterStatus::STOPPED;
        return result;
    }
    // A caller's rule replaces the writer's own, and is asked only about a build that was written
    // and not cancelled.
    if (!(accept ? accept(result.report) : everyEntryIn(result.report))) {
        result.status = WriterStatus::ENTRIES_LEFT_OUT;
        return result;
    }
    // The last point at which the observer can stop; from here on only a failed step keeps the old
    // output.
    if (!observer.overallProgress(100)) {
        result.status = WriterStatus::STOPPED;
        return result;
    }
    // A package that replaces another keeps who may read it.
    if (files_.pathKind(destination) == PathKind::FILE &&
        !files_.copyPermissions(destination, output.packagePath)) {
        result.status = WriterStatus::CANNOT_REPLACE_OUTPUT;
        result.reason = files_.lastError();
        return result;
    }
    if (!files_.renameFile(output.packagePath, destination)) {
        result.status = WriterStatus::CANNOT_REPLACE_OUTPUT;
        result.reason = files_.lastError();
        return result;
    }
    // Only now is the temporary path given up: any earlier, and a failed rename would leave the
    // package behind.
    packageRemoval.keep();
    // The rename itself made durable; a folder that cannot be synced is no failed pack.
    files_.syncFolder(folderOf(destination));
    return result;
}

WriterResult PackageWriter::finish() {
    BuildObserver quiet;
    return finish(quiet);
}

} // namespace kelp
