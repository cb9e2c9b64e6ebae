#include "cli/commands.h"
#include "cli/extract_entry.h"
#include "cli/extract_path.h"
#include "cli/messages.h"
#include "cli/size_limit.h"
#include "cli/terminal.h"
#include "cli/package_input.h"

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

// -O: the chosen entries' bytes, one after another, on standard output.
int extractToStdout(const OpenedPackage& package, const std::vector<size_t>& chosen,
                    const std::optional<std::string>& password, size_t failed) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    for (size_t index : chosen) {
        if (interrupted()) return failure(package.shown, "cancelled");
        const PackageEntry& e = package.reader->entries()[index];
        EntryData data;
        if (EntryError error = package.reader->extract(index, password, data);
            error != EntryError::NONE) {
            ++failed;
            failure(package.shown + ": " + e.folder + e.name, describe(error));
            continue;
        }
        if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size())
            return failure("standard output", "writing failed");
    }
    if (std::fflush(stdout) != 0) return failure("standard output", "writing failed");
    return failed ? EXIT_FAILED : EXIT_OK;
}

} // namespace

int runExtract(const ExtractOptions& options) {
    const PasswordResult password = obtainPassword(options.password, "extract");
    if (password.exitCode) return password.exitCode;
    const std::unique_ptr<OpenedPackage> package = openPackage(options.package);
    if (!package) return EXIT_FAILED;
    const PackageReader* reader = &*package->reader;
    FileServices& files = nativeFileServices();
    catchInterrupts();

    size_t failed = 0;
    const std::vector<size_t> chosen = selectEntries(*package, options.entries, failed);
    if (int status = checkExpansion(package->shown, *reader, chosen, options.maxSize))
        return status;
    if (options.toStdout) return extractToStdout(*package, chosen, password.password, failed);

    const std::string& folder = options.folder;
    std::optional<ExtractFolder> root;
    if (!chosen.empty()) {
        if (!makeFolders(files, folder)) return failure(folder, "cannot create this folder");
        root = ExtractFolder::open(folder);
        if (!root) return failure(folder, "cannot open this folder");
    }
    size_t written = 0;
    for (size_t index : chosen) {
        if (interrupted()) return failure(package->shown, "cancelled");
        const PackageEntry& e = reader->entries()[index];
        const std::string subject = package->shown + ": " + e.folder + e.name;
        std::string reason;
        auto parts = entryComponents(e.folder, e.name, reason);
        if (!parts) {
            ++failed;
            failure(subject, "refused: " + reason);
            continue;
        }
        if (e.kind == KIND_STORED && e.storedSize > PackageReader::EXTRACT_PIECE) {
            // A large stored entry goes to its file piece by piece, deciphered and checked as
            // it goes; the file takes its name only when its CRC-32 matched.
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
            EntryData data;
            if (EntryError error = reader->extract(index, password.password, data);
                error != EntryError::NONE) {
                ++failed;
                failure(subject, describe(error));
                continue;
            }
            reason = writeEntry(*root, folder, *parts, data.data(), data.size(), options.force);
        }
        if (!reason.empty()) {
            ++failed;
            failure(subject, reason);
            continue;
        }
        ++written;
        if (options.verbose) std::printf("%s\n", printable(e.folder + e.name).c_str());
    }
    if (!options.quiet)
        std::printf("%s: %zu files extracted into %s\n", printable(package->shown).c_str(), written,
                printable(folder).c_str());
    return failed ? EXIT_FAILED : EXIT_OK;
}

} // namespace kelp::cli
