#pragma once
// Safe extraction of a package below a target folder, for every front end: each entry's path
// judged by the path rules, claimed once (a second entry for one path is a clash, not a
// replacement), and written through open folder handles, one component at a time and never
// through a link, under a temporary name that takes the final one only when the entry is
// complete and checked. Nothing is printed: each entry's outcome goes to the observer and into
// the report.

#include "core/extract_entry.h"
#include "core/package_reader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelp {

struct ExtractionOptions {
    std::string folder; // the target folder, made with its parents when missing
    // Existing files are replaced (never followed when they are links: those are refused);
    // without it they stay, and their entries are EXISTS.
    bool replace = false;
    // The entries to extract, in this order; nothing: every entry, in package order.
    std::optional<std::vector<size_t>> entries;
    std::optional<std::string> password;
    // What the chosen entries may expand to in all, by the table, before anything is written:
    // a package of a few hundred bytes can claim gigabytes.
    uint64_t maxSize = UINT64_MAX;
    // Entries expanded at once. The reader's overlapped expansion is the caller's to set.
    unsigned jobs = 1;
};

struct EntryReport {
    size_t index = 0; // in the package
    ExtractOutcome outcome = ExtractOutcome::NOT_REACHED;
    std::string reason; // why it was not written; "" when it was
};

enum class ExtractionResult {
    DONE,               // every chosen entry was taken in hand (see each one's outcome)
    TOO_LARGE,          // over maxSize: nothing was made
    CANNOT_MAKE_FOLDER, // the target folder could not be made
    CANNOT_OPEN_FOLDER, // or opened
    STOPPED             // the observer asked to stop
};

struct ExtractionReport {
    ExtractionResult result = ExtractionResult::DONE;
    uint64_t expandedSize = 0; // what the chosen entries expand to, by the table
    size_t written = 0;
    size_t failed = 0; // entries taken in hand and not written
    // One per chosen entry, in the order taken; NOT_REACHED for those past a stop.
    std::vector<EntryReport> entries;
};

// Told about the extraction as it goes, on the thread that called extractPackage.
class ExtractionObserver {
  public:
    virtual ~ExtractionObserver() = default;
    // Before each entry is written; false stops the extraction there.
    virtual bool proceed() { return true; }
    // Each entry's outcome, in the order taken.
    virtual void entryDone(const EntryReport&) {}
};

// Extracts the chosen entries below options.folder. The reader is only read (extract and
// extractTo), so other threads may read it meanwhile; one extraction's files are written on
// the calling thread, while up to options.jobs threads expand entries.
ExtractionReport extractPackage(const PackageReader& reader, const ExtractionOptions& options,
                                ExtractionObserver* observer = nullptr);

// The bytes these entries expand to, by the table (the empty-file placeholder counts none,
// an index past the last entry neither).
uint64_t expandedSize(const PackageReader& reader, const std::vector<size_t>& entries);

} // namespace kelp
