#pragma once
// The package builder: turns the checked rows of the file list into a package file at the
// host's temporary package path, through the host's data file.

#include "core/build_host.h"
#include "core/file_list.h"
#include "core/file_services.h"
#include "core/folder_scan.h"
#include "core/package_format.h"

#include <cstdint>
#include <vector>

namespace kelp {

// What became of one catalogue entry in a build.
enum class EntryOutcome {
    NOT_INCLUDED,   // its row was not checked
    NOT_REACHED,    // the build ended (cancel or failure) before it
    RECORDED,       // in the package
    PLACEHOLDER,    // an empty file, in the package as the placeholder
    CANNOT_OPEN,    // left out: could not be opened or its length not read
    SHORT_READ,     // left out: reading gave fewer bytes than its length
    NO_MEMORY,      // left out: its buffers could not be obtained
    TOO_LARGE,      // left out: 2 GiB or more
    DATA_AREA_FULL, // left out: the data area would pass 4 GiB - 1
    BAD_NAME        // left out: its name or folder cannot be written into a record unambiguously
};

enum class BuildFailure {
    NONE,
    PROGRESS, // the progress display could not be opened
    DATA_FILE_CREATE,
    DATA_FILE_WRITE,
    PACKAGE_CREATE,
    PACKAGE_WRITE,
    DATA_FILE_READ // the data file could not be read back whole
};

struct BuildReport {
    BuildFailure failure = BuildFailure::NONE;
    bool cancelled = false;
    std::vector<PackageEntry> entries;  // the records, in package order
    std::vector<EntryOutcome> outcomes; // one per catalogue entry
    uint64_t dataAreaSize = 0;

    bool packageWritten() const { return failure == BuildFailure::NONE; }
};

// The format's limits; tests lower them to reach the cases without gigabytes of data.
struct BuildLimits {
    uint64_t fileSize = FILE_SIZE_LIMIT; // larger files are left out
    uint64_t dataArea = DATA_AREA_LIMIT; // files that would take the data area past it too
};

// Builds the package at `level` (0..9, fixed for the build). The encryption setting and the
// password are taken once, when the build starts. On any failure no file is left at the
// temporary package path.
//
// `jobs` files are packed at once, on that many threads of their own; with 1 (the GUI's
// build) everything runs on the calling thread. The package, the report and the rows are the
// same for every value; a cancel stops after the files in progress. Only the calling thread
// touches the files, the catalogue, the list and the host.
BuildReport buildPackage(int32_t level, FileServices& files, FileCatalogue& catalogue,
                         FileList& list, BuildHost& host, const BuildLimits& limits = {},
                         unsigned jobs = 1);

} // namespace kelp
