#pragma once
// Packing a folder in one call: scan, excludes, build beside the output, and one rename that
// replaces the output only when the package is complete. What kelp pack and the library's
// users call; the GUI, whose described road differs, builds its own plan.

#include "core/file_services.h"
#include "core/package_builder.h"
#include "core/package_update.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelp {

// The order of a package's entries: the scan's (folders depth-first, each folder's items as
// its listing gives them, as the GUI packs), or by folder and then name, compared as bytes,
// so that the same tree gives the same package whatever order the file system lists it in.
enum class PackOrder { SCAN, NAME };

// The method (level 0..9, or the optimal parser) packs every file; one that methodProblem
// refuses is BAD_LEVEL.
struct PackFolderOptions : PackMethod {
    std::string folder;
    std::string output; // written as named: the front ends add ".bin" where their users expect it
    bool includeSubFolders = true;
    // Left out of the scan: '*' and '?' within one name, '**' across folders (exclude_glob.h).
    std::vector<std::string> excludes;
    PackOrder order = PackOrder::SCAN;
    std::optional<std::string> password;
    unsigned jobs = 1;
    // A file that vanished between the scan and its open, or a link that leads nowhere, is
    // left out (see `vanished`); a file that changed while it was read goes in as it was read
    // (see `changed`). With strict both fail the pack as an unreadable file does.
    bool strict = false;
    // Where the data file goes while the package is built; empty: beside the output, on the
    // same disk and in sight, so that a pack killed outright leaves its leftovers where the
    // user looks, not in a temporary folder.
    std::string temporaryFolder;
    BuildLimits limits;
    // The encoding the names are stored in (names_encoding.h).
    NamesEncoding names = defaultNamesEncoding();
    // When the output is a package made with the same settings, the entries of files found
    // unchanged are kept as they are instead of being packed again (package_update.h); the
    // package is the one a full pack makes.
    bool update = false;
};

enum class PackStatus {
    DONE,
    CANNOT_LIST_FOLDER, // the folder itself
    OUTPUT_IS_FOLDER,
    OUTPUT_FOLDER_MISSING,
    FOLDER_MISSED,    // a folder inside could not be listed (missedFolders)
    STOPPED,          // the observer stopped it; the output is as it was
    BUILD_FAILED,     // report.failure says which step
    UNREADABLE_FILES, // files of the scan could not be read whole (unreadable)
    CANNOT_REPLACE_OUTPUT,
    BAD_LEVEL // the method is refused (methodProblem); nothing was looked at
};

struct PackFolderResult {
    PackStatus status = PackStatus::DONE;
    std::string output; // the package's path, as the options name it
    FileCatalogue catalogue;
    std::vector<std::string> missedFolders;
    // Positions in the catalogue of files that were there when the folder was scanned but
    // could not be read whole. Files beyond the format's limits, and items that are no
    // regular files (FIFOs, sockets, devices), are only left out (see report.outcomes).
    std::vector<size_t> unreadable;
    // Positions of files that were gone when they were to be read, or links that lead
    // nowhere: left out.
    std::vector<size_t> vanished;
    // Positions of files that changed while they were read: in the package as they were read
    // (report.changedWhileRead; with strict they are unreadable instead).
    std::vector<size_t> changed;
    // The position of the output itself when it lies in the folder: never packed into itself.
    std::optional<size_t> ownOutput;
    BuildReport report;
    // Temporary files that could not be removed.
    std::vector<std::string> leftBehind;
    // The system's reason for a failed step, when it gave one ("Permission denied").
    std::string reason;
    // With options.update: what was kept of the output.
    UpdateReport update;

    bool done() const { return status == PackStatus::DONE; }
    // Whether the package holds no entry at all.
    bool empty() const { return report.entries.empty(); }
};

// Checks that the folder can be listed and that the output can be written there; DONE when a
// pack may start.
PackStatus checkPackPaths(const PackFolderOptions& options, FileServices& files);

// Packs the folder into the output. The observer sees the build; once the package is
// complete it is asked overallProgress(100), and false there leaves the output as it was.
PackFolderResult packFolder(const PackFolderOptions& options, BuildObserver& observer,
                            FileServices& files = nativeFileServices());

// The same without progress.
PackFolderResult packFolder(const PackFolderOptions& options,
                            FileServices& files = nativeFileServices());

} // namespace kelp
