#pragma once
// The package builder: turns a plan (the catalogue's included entries, the level, the password)
// into a package. It knows no front end: progress and stop requests go through an observer,
// and the caller chooses where the data file and the package are written.

#include "core/file_services.h"
#include "core/folder_scan.h"
#include "core/names_encoding.h"
#include "core/pack_method.h"
#include "core/package_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelp {

// The format's limits; tests lower them to reach the cases without gigabytes of data.
struct BuildLimits {
    uint64_t fileSize = FILE_SIZE_LIMIT; // larger files are left out
    uint64_t dataArea = DATA_AREA_LIMIT; // files that would take the data area past it too
};

// An entry of an existing package whose stored bytes go in as they are, with its record's
// kind, sizes and CRC-32: what an update keeps of a file it found unchanged.
struct ReusedEntry {
    PackageEntry record;
    uint64_t start = 0; // of its stored bytes, in that package
    // Reads exactly count bytes at a position of that package; false when it cannot.
    std::function<bool(uint64_t position, uint8_t* buffer, size_t count)> readAt;
};

// Where an entry's bytes come from when they are not its catalogue path's: what the package
// writer takes under a folder and name of the caller's choosing.
struct EntrySource {
    std::string path;                                  // a file, read as a scanned one is
    std::shared_ptr<const std::vector<uint8_t>> bytes; // set: these bytes instead of a file
    std::shared_ptr<const ReusedEntry> reused = {};    // set: these stored bytes, not packed
};

// The method (its level, or the optimal parser's settings) packs the whole build.
struct BuildPlan : PackMethod {
    // In package order. Entries with `included` 0 are skipped, but count for the overall
    // progress as every catalogue entry does.
    FileCatalogue entries;
    std::optional<std::string> password; // every entry enciphered with it when given
    // Files packed at once, on threads of their own, and the threads that parse one large
    // file in segments; with 1 everything runs on the calling thread. The package and the
    // report are the same for every value.
    unsigned jobs = 1;
    BuildLimits limits;
    // The encoding the names are stored in. The catalogue's names are UTF-8 (on POSIX the
    // disk's bytes, taken as UTF-8); one that the encoding cannot hold fails the build before
    // anything is written.
    NamesEncoding names = defaultNamesEncoding();
    // Empty, or one per entry: an entry with a source is read from it, and its folder and
    // name, which the disk does not give, were checked by whoever chose them.
    std::vector<std::optional<EntrySource>> sources;
};

// What became of one catalogue entry in a build.
enum class EntryOutcome {
    NOT_INCLUDED,   // the plan skips it
    NOT_REACHED,    // the build ended (stop or failure) before it
    RECORDED,       // in the package
    PLACEHOLDER,    // an empty file, in the package as the placeholder
    VANISHED,       // left out: nothing was at its path when it was to be opened
    CANNOT_OPEN,    // left out: could not be opened or its length not read
    SHORT_READ,     // left out: reading failed before its end (the file itself kept its length)
    NO_MEMORY,      // left out: its buffers could not be obtained
    TOO_LARGE,      // left out: 2 GiB or more
    DATA_AREA_FULL, // left out: the data area would pass 4 GiB - 1
    BAD_NAME        // left out: its name or folder cannot be written into a record unambiguously
};

// One included entry, once the build has dealt with it.
struct EntryResult {
    size_t index = 0; // in the plan's entries
    EntryOutcome outcome = EntryOutcome::NOT_REACHED;
    // For RECORDED and PLACEHOLDER: its record, and the compressor's answer (0 when stored
    // unchanged); null and 0 otherwise.
    const PackageEntry* record = nullptr;
    int32_t packedSize = 0;
    bool reused = false; // its stored bytes came from an existing package (ReusedEntry)
};

// What a build tells its caller, on the calling thread, and where the caller can stop it. An
// answer of false stops the build: no further entry is taken, and the package is written
// with the entries recorded so far.
class BuildObserver {
  public:
    virtual ~BuildObserver() = default;
    // Once, before anything is written: the plan the build follows (alive until it ends).
    virtual void buildStarted(const BuildPlan& plan) { (void)plan; }
    // Before each catalogue entry, included or not: floor(position / count * 100).
    virtual bool overallProgress(int32_t percent) { return (void)percent, true; }
    // An included entry is now the one being read and packed (with several jobs: the one the
    // build waits for, whose progress fileProgress shows).
    virtual void entryStarted(size_t index) { (void)index; }
    // While a file is packed: floor(consumed / length * 100). After false the compressor gives
    // up and the file goes in unchanged.
    virtual bool fileProgress(int32_t percent) { return (void)percent, true; }
    // After each included entry that the build reached.
    virtual bool entryFinished(const EntryResult& result) { return (void)result, true; }
};

// Where a build writes: first the data file (the stored bytes of every entry in order), then
// the package, which takes the table and the data file's bytes.
struct BuildOutput {
    enum class Create {
        REPLACE, // create or empty a file of that name (fixed names in a folder of one's own)
        NEW      // only a file that does not exist yet, never through a link (unique names)
    };
    std::string dataFilePath;
    std::string packagePath;
    Create create = Create::NEW;
    // Whether the data file is removed at the end of the build.
    bool keepDataFile = false;
    // Whether the package's bytes are made durable (synced to the disk) before it is closed,
    // for a caller that renames it into place next.
    bool syncPackage = false;
};

enum class BuildFailure {
    NONE,
    DATA_FILE_CREATE,
    DATA_FILE_WRITE,
    PACKAGE_CREATE,
    PACKAGE_WRITE,
    DATA_FILE_READ,  // the data file could not be read back whole
    UNSTORABLE_NAMES // names the encoding cannot hold (BuildReport::unstorableNames); nothing
                     // written
};

// An included entry whose folder or name the plan's encoding cannot hold.
struct NameRefusal {
    size_t index = 0; // in the plan's entries
    NameProblem problem = NameProblem::NOT_REPRESENTABLE;
};

struct BuildReport {
    BuildFailure failure = BuildFailure::NONE;
    bool cancelled = false;             // the observer stopped the build
    std::vector<PackageEntry> entries;  // the records, in package order
    std::vector<EntryOutcome> outcomes; // one per plan entry
    uint64_t dataAreaSize = 0;
    bool dataFileLeft = false; // the data file was to go but could not be removed
    std::string reason;        // the system's reason for the failure, when it gave one
    std::vector<NameRefusal> unstorableNames; // UNSTORABLE_NAMES: every such entry
    // Entries (plan positions, in plan order) that changed while they were read: a file that
    // shrank goes in as the bytes that were there, one that grew as its length at the open.
    std::vector<size_t> changedWhileRead;
    // The system's reason for each entry left out as CANNOT_OPEN or SHORT_READ.
    struct EntryReason {
        size_t index = 0;
        std::string reason;
    };
    std::vector<EntryReason> reasons;

    bool packageWritten() const { return failure == BuildFailure::NONE; }
};

// An entry's folder and name as the encoding stores them: each folder name encoded on its own,
// each followed by '\'.
struct StoredName {
    std::string folder, name;
};
std::optional<StoredName> storedNameOf(const CatalogueEntry& entry, NamesEncoding encoding,
                                       NameProblem* problem = nullptr);
// The plan's included entries whose names cannot be stored, in plan order.
std::vector<NameRefusal> unstorableNames(const BuildPlan& plan);

// Builds the plan into output.packagePath. On any failure no file is left at that path.
// Only the calling thread touches the files and the observer.
BuildReport buildPackage(const BuildPlan& plan, const BuildOutput& output, BuildObserver& observer,
                         FileServices& files = nativeFileServices());

} // namespace kelp
