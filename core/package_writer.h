#pragma once
// The package writer: a package built from entries taken one at a time, each from a file or
// from memory under a folder and name of the caller's choosing, then finished with one rename
// that replaces the output only when the package is complete, or aborted. Below it, the format
// writer of the header and the entry table.
//
// Entries are packed when the writer is finished, in the order they were added, through the
// build (package_builder.h): the same jobs, progress, stop and bytes as a folder's pack. Until
// then nothing is written.

#include "core/file_services.h"
#include "core/package_builder.h"
#include "core/package_format.h"
#include "core/package_update.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

// Writes the entry count, the tag line and one record per entry, with data offsets running
// from 0 in list order. False when a write failed.
bool writePackageTable(FileServices& files, FileHandle file,
                       const std::vector<PackageEntry>& entries);

// The longest name on an entry's path and the longest path (folder and name, as stored) that
// a named entry may have: what every reader takes, on every platform.
inline constexpr size_t WRITER_LONGEST_NAME = 255;
inline constexpr size_t WRITER_LONGEST_PATH = 4096 - 1;

// How the package is written: the output options a folder's pack takes (pack_folder.h). A
// method that methodProblem refuses (a level outside 0..9, a window out of range) is
// BAD_LEVEL.
struct PackageWriterOptions : PackMethod {
    std::string output; // written as named
    std::optional<std::string> password;
    unsigned jobs = 1;
    // Where the data file goes while the package is built; empty: beside the output.
    std::string temporaryFolder;
    BuildLimits limits;
    NamesEncoding names = defaultNamesEncoding();
    // When the output is a package: its entries for files found unchanged are kept as they
    // are instead of being packed again (package_update.h).
    bool update = false;
};

enum class WriterStatus {
    DONE,
    BAD_LEVEL, // the method is refused (methodProblem)
    OUTPUT_IS_FOLDER,
    OUTPUT_FOLDER_MISSING,
    BAD_NAME,         // an add: no package may hold that folder or name (the reason says why)
    UNSTORABLE_NAME,  // an add: the names encoding cannot hold it
    DUPLICATE_NAME,   // an add: an entry of that folder and name is there already
    NOT_OPEN,         // the writer did not open, or was finished or aborted
    STOPPED,          // the observer stopped it; the output is as it was
    BUILD_FAILED,     // report.failure says which step
    ENTRIES_LEFT_OUT, // an added entry could not go in whole (report.outcomes says which)
    CANNOT_REPLACE_OUTPUT
};

struct WriterResult {
    WriterStatus status = WriterStatus::DONE;
    BuildReport report;                  // outcomes in the order the entries were added
    std::vector<std::string> leftBehind; // temporary files that could not be removed
    std::string reason;                  // the system's reason for a failed step, when it gave one
    UpdateReport update;                 // with options.update: what was kept of the output

    bool done() const { return status == WriterStatus::DONE; }
};

// Whether a built package may replace the output, given what became of its entries. The
// writer's own rule takes it only with every added entry in.
using WriterAcceptance = std::function<bool(const BuildReport&)>;

class PackageWriter {
  public:
    // Checks the level and that the output can be written; status() says whether it may go on.
    explicit PackageWriter(PackageWriterOptions options,
                           FileServices& files = nativeFileServices());
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // DONE while entries may be added; the open's failure, or NOT_OPEN once it has ended.
    WriterStatus status() const { return state_; }
    // Why the last call failed, in words ("name holds a folder separator").
    const std::string& lastError() const { return error_; }

    // The file at `path` as `name` in `folder` (names separated by '\' or '/', with or without
    // a final one; empty for the top), both UTF-8. Read when the writer is finished.
    WriterStatus addFile(const std::string& path, std::string_view folder, std::string_view name);
    // These bytes as an entry: copied, or taken over.
    WriterStatus addMemory(const void* bytes, size_t size, std::string_view folder,
                           std::string_view name);
    WriterStatus addMemory(std::vector<uint8_t> bytes, std::string_view folder,
                           std::string_view name);
    // An entry of a folder scan under the scan's own folder and name, checked as the build
    // checks scanned names (a name it cannot store is the build's BAD_NAME or
    // UNSTORABLE_NAMES). One not included is skipped but counts for the overall progress.
    void addScanned(const CatalogueEntry& entry);

    // Builds the entries beside the output and renames the package over it. Once the package
    // is complete the observer is asked overallProgress(100), and false there leaves the
    // output as it was. Anything but DONE leaves the output as it was.
    WriterResult finish(BuildObserver& observer, const WriterAcceptance& accept = {});
    WriterResult finish();
    // Drops the entries; nothing has been written.
    void abort();
    // The entries added so far, in order, with their folders and names as given ('\' after
    // each folder name).
    const FileCatalogue& entries() const { return plan_.entries; }

  private:
    WriterStatus refuse(WriterStatus status, std::string why);
    WriterStatus add(std::string_view folder, std::string_view name, EntrySource source,
                     uint64_t size);

    PackageWriterOptions options_;
    FileServices& files_;
    WriterStatus state_ = WriterStatus::DONE;
    std::string error_;
    BuildPlan plan_;
    std::set<std::string> names_; // folder and name of each named entry, as stored
};

} // namespace kelp
