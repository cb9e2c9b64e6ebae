#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/package_input.h"
#include "cli/size_limit.h"
#include "cli/terminal.h"
#include "core/extract_package.h"
#include "core/ordered_jobs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kelp::cli {
namespace {

// Files that are there already are named one per line up to this many (all of them under -v);
// a line with the count of the rest follows. A folder that holds a whole package's files
// would otherwise get thousands of lines.
constexpr size_t EXISTING_NAMED = 10;

// What an entry's expansion holds in memory: its packed bytes and what they expand to.
uint64_t expandedWeight(const PackageReader& reader, size_t index) {
    const PackageEntry& e = reader.entries()[index];
    return uint64_t{e.sourceSize} + e.storedSize;
}

// -O: the chosen entries' bytes, one after another, on standard output. An entry over a piece
// streams out as it expands (its failure, found at its end, is told after its bytes); the
// others are expanded whole on several threads at once and written in the order chosen.
int extractToStdout(const OpenedPackage& package, const std::vector<size_t>& chosen,
                    const std::optional<std::string>& password, size_t failed, unsigned jobs) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    failWritesToClosedPipes();
    const PackageReader& reader = *package.reader;
    auto piecewise = [&](size_t n) { return reader.extractsInPieces(chosen[n]); };
    struct Expanded {
        EntryError error = EntryError::NONE;
        EntryData data;
    };
    int status = EXIT_OK;
    runInOrder<Expanded>(
        chosen.size(), jobs,
        [&](size_t n) { return piecewise(n) ? 0 : expandedWeight(reader, chosen[n]); },
        [&](size_t n) {
            Expanded expanded;
            if (!piecewise(n)) expanded.error = reader.extract(chosen[n], password, expanded.data);
            return expanded;
        },
        [&](size_t n, Expanded& expanded) {
            if (interrupted()) {
                status = failure(package.shown, "cancelled");
                return false;
            }
            const PackageEntry& e = reader.entries()[chosen[n]];
            bool written = true;
            if (piecewise(n)) {
                expanded.error = reader.extractTo(
                    chosen[n], password, [&](const uint8_t* bytes, size_t size) {
                        written = std::fwrite(bytes, 1, size, stdout) == size;
                        return written && !interrupted();
                    });
            } else if (expanded.error == EntryError::NONE && expanded.data.size() != 0) {
                // An empty entry has no buffer at all, and fwrite wants one even for no bytes.
                const EntryData& data = expanded.data;
                written = std::fwrite(data.data(), 1, data.size(), stdout) == data.size();
            }
            if (!written) {
                status = standardOutputFailure(errno);
                return false;
            }
            if (expanded.error == EntryError::SINK_FAILED) { // stopped by an interrupt
                status = failure(package.shown, "cancelled");
                return false;
            }
            if (expanded.error != EntryError::NONE) {
                ++failed;
                failure(package.shown + ": " + e.folder + e.name, describe(expanded.error));
            }
            return true;
        });
    if (status != EXIT_OK) return status;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return standardOutputFailure(errno);
    return failed ? EXIT_FAILED : EXIT_OK;
}

// Prints each entry's outcome as extraction goes: failures on stderr, files that are there
// already named up to EXISTING_NAMED times, written files under -v.
class ExtractPrinter final : public ExtractionObserver {
  public:
    ExtractPrinter(const ExtractOptions& options, const OpenedPackage& package)
        : options_(options), package_(package) {}

    bool proceed() override {
        if (!interrupted()) return true;
        failure(package_.shown, "cancelled");
        return false;
    }

    void entryDone(const EntryReport& report) override {
        const PackageEntry& e = package_.reader->entries()[report.index];
        if (report.outcome == ExtractOutcome::WRITTEN) {
            if (options_.verbose) std::printf("%s\n", printable(e.folder + e.name).c_str());
            return;
        }
        const std::string subject = package_.shown + ": " + e.folder + e.name;
        if (report.outcome != ExtractOutcome::EXISTS) {
            failure(subject, report.reason);
            return;
        }
        ++existing;
        if (!options_.quiet && (options_.verbose || existing <= EXISTING_NAMED))
            failure(subject, "exists (use --force to replace it)");
    }

    size_t existing = 0;

  private:
    const ExtractOptions& options_;
    const OpenedPackage& package_;
};

} // namespace

int runExtract(const ExtractOptions& options) {
    const PasswordResult password = obtainPassword(options.password, "extract");
    if (password.exitCode) return password.exitCode;
    const std::unique_ptr<OpenedPackage> package = openPackage(options.package, options.names);
    if (!package) return EXIT_FAILED;
    const PackageReader* reader = &*package->reader;
    catchInterrupts();

    size_t failed = 0;
    const std::vector<size_t> chosen = selectEntries(*package, options.entries, failed);
    if (int status = checkExpansion(package->shown, *reader, chosen, options.maxSize, "nothing written"))
        return status;
    if (options.toStdout)
        return extractToStdout(*package, chosen, password.password, failed, options.jobs);

    const std::string& folder = options.folder;
    // A packed entry large enough is written as it expands on a second thread, when there
    // are threads to spare.
    package->reader->setOverlappedExpansion(options.jobs > 1);
    ExtractionOptions extraction;
    extraction.folder = folder;
    extraction.replace = options.force;
    extraction.entries = chosen;
    extraction.password = password.password;
    extraction.maxSize = options.maxSize;
    extraction.jobs = options.jobs;
    ExtractPrinter printer(options, *package);
    const ExtractionReport report = extractPackage(*reader, extraction, &printer);
    switch (report.result) {
    case ExtractionResult::DONE:
    case ExtractionResult::STOPPED:
        break;
    case ExtractionResult::TOO_LARGE: // checked above already
        return checkExpansion(package->shown, *reader, chosen, options.maxSize, "nothing written");
    case ExtractionResult::CANNOT_MAKE_FOLDER:
        return failure(folder, "cannot create this folder");
    case ExtractionResult::CANNOT_OPEN_FOLDER:
        return failure(folder, "cannot open this folder");
    }
    failed += report.failed;
    // The files left as they were that no line named: all of them under -q, the rest past the
    // first few otherwise.
    const size_t existing = printer.existing;
    const size_t named = options.quiet     ? 0
                         : options.verbose ? existing
                                           : std::min(existing, EXISTING_NAMED);
    if (existing > named)
        failure(package->shown,
                counted(existing - named,
                        named ? "more file already exists" : "file already exists",
                        named ? "more files already exist" : "files already exist") +
                    " in " + folder + " (use --force to replace " +
                    (existing - named == 1 ? "it" : "them") + ")");
    if (report.result == ExtractionResult::STOPPED) return EXIT_FAILED;
    if (!options.quiet)
        std::printf("%s: %s extracted into %s\n", printable(package->shown).c_str(),
                    counted(report.written, "file", "files").c_str(), printable(folder).c_str());
    return failed ? EXIT_FAILED : EXIT_OK;
}

} // namespace kelp::cli
