#include "cli/commands.h"
#include "cli/extract_entry.h"
#include "cli/extract_jobs.h"
#include "cli/extract_target.h"
#include "cli/messages.h"
#include "cli/package_input.h"
#include "cli/size_limit.h"
#include "cli/terminal.h"
#include "core/entry_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kelp::cli {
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

} // namespace

int runExtract(const ExtractOptions& options) {
    const PasswordResult password = obtainPassword(options.password, "extract");
    if (password.exitCode) return password.exitCode;
    const std::unique_ptr<OpenedPackage> package = openPackage(options.package, options.names);
    if (!package) return EXIT_FAILED;
    const PackageReader* reader = &*package->reader;
    FileServices& files = nativeFileServices();
    catchInterrupts();

    size_t failed = 0;
    const std::vector<size_t> chosen = selectEntries(*package, options.entries, failed);
    if (int status = checkExpansion(package->shown, *reader, chosen, options.maxSize, "nothing written"))
        return status;
    if (options.toStdout)
        return extractToStdout(*package, chosen, password.password, failed, options.jobs);

    const std::string& folder = options.folder;
    std::optional<ExtractFolder> root;
    if (!chosen.empty()) {
        if (!makeFolders(files, folder)) return failure(folder, "cannot create this folder");
        root = ExtractFolder::open(folder);
        if (!root) return failure(folder, "cannot open this folder");
    }
    // A large entry goes to its file piece by piece on this thread (a packed one written as
    // it expands on a second thread, when there are threads to spare); the others are
    // expanded on several threads at once and written here, in the order chosen.
    package->reader->setOverlappedExpansion(options.jobs > 1);
    auto piecewise = [&](size_t index) { return reader->extractsInPieces(index); };
    struct Expanded {
        EntryError error = EntryError::NONE;
        EntryData data;
    };
    size_t written = 0, existing = 0;
    ClaimedPaths claimed;
    int status = EXIT_OK;
    runInOrder<Expanded>(
        chosen.size(), options.jobs,
        [&](size_t n) { return piecewise(chosen[n]) ? 0 : expandedWeight(*reader, chosen[n]); },
        [&](size_t n) {
            Expanded expanded;
            if (!piecewise(chosen[n]))
                expanded.error = reader->extract(chosen[n], password.password, expanded.data);
            return expanded;
        },
        [&](size_t n, Expanded& expanded) {
            if (interrupted()) {
                status = failure(package->shown, "cancelled");
                return false;
            }
            const size_t index = chosen[n];
            const PackageEntry& e = reader->entries()[index];
            const std::string subject = package->shown + ": " + e.folder + e.name;
            std::string reason;
            auto parts = entryComponents(e.folder, e.name, reason);
            if (!parts) {
                ++failed;
                failure(subject, "refused: " + reason);
                return true;
            }
            // A second entry for one path would silently replace the first (with --force) or
            // meet it as a file that exists: it is a clash within the package.
            if (!claimed.claim(*parts)) {
                ++failed;
                failure(subject, "refused: an earlier entry has the same path");
                return true;
            }
            if (piecewise(index)) {
                // Deciphered and checked as it goes; the file takes its name only when its
                // CRC-32 matched.
                EntryError error = EntryError::NONE;
                reason = writeEntry(
                    *root, folder, *parts,
                    [&](const ExtractFolder::Write& write) {
                        error = reader->extractTo(index, password.password, write);
                        return error == EntryError::NONE;
                    },
                    options.force, "entry failed");
                if (error != EntryError::NONE && error != EntryError::SINK_FAILED)
                    reason = describe(error);
            } else {
                if (expanded.error != EntryError::NONE) {
                    ++failed;
                    failure(subject, describe(expanded.error));
                    return true;
                }
                reason = writeEntry(*root, folder, *parts, expanded.data.data(),
                                    expanded.data.size(), options.force);
                expanded.data = EntryData(); // written: its memory goes back at once
            }
            if (!reason.empty()) {
                ++failed;
                const bool exists = reason == ENTRY_EXISTS;
                if (exists) ++existing;
                if (!exists || (!options.quiet && (options.verbose || existing <= EXISTING_NAMED)))
                    failure(subject, reason);
                return true;
            }
            ++written;
            if (options.verbose) std::printf("%s\n", printable(e.folder + e.name).c_str());
            return true;
        });
    // The files left as they were that no line named: all of them under -q, the rest past the
    // first few otherwise.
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
    if (status != EXIT_OK) return status;
    if (!options.quiet)
        std::printf("%s: %s extracted into %s\n", printable(package->shown).c_str(),
                    counted(written, "file", "files").c_str(), printable(folder).c_str());
    return failed ? EXIT_FAILED : EXIT_OK;
}

} // namespace kelp::cli
