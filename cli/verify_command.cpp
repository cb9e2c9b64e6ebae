/*
 * Checks packages by expanding their entries and throwing the bytes away. One password is obtained
 * for the whole run; then each package is opened, measured against the size limit and checked
 * entry by entry before the next is opened. A bad package turns the exit status to failed but does
 * not keep later ones from being checked.
 */
#include "cli/commands.h"
#include "core/ordered_jobs.h"
#include "cli/messages.h"
#include "cli/package_input.h"
#include "cli/size_limit.h"

#include <cstdio>
#include <string>

namespace kelp::cli {
namespace {

int verifyOne(const OpenedPackage& package, const std::optional<std::string>& password,
              const VerifyOptions& options) {
    const uint64_t maxSize = options.maxSize;
    const PackageReader& reader = *package.reader;
    std::vector<size_t> all(reader.entries().size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // The limit holds for each package by itself, not for the sum of all those named on the
    // command line.
    if (int status = checkExpansion(package.shown, reader, all, maxSize, "nothing checked")) return status;

    size_t failed = 0;
    // Entries are checked on several threads at once; what is said about them comes in
    // package order.
    runInOrder<EntryError>(
        reader.entries().size(), options.jobs,
        [&](size_t i) { return reader.entries()[i].sourceSize + reader.entries()[i].storedSize; },
        [&](size_t i) {
            // Checked in pieces: nothing is kept.
            return reader.extractTo(i, password, [](const uint8_t*, size_t) { return true; });
        },
        [&](size_t i, EntryError error) {
            const PackageEntry& e = reader.entries()[i];
            if (error == EntryError::NONE) {
                if (options.verbose)
                    std::printf("%s: %s: ok\n", printable(package.shown).c_str(),
                                printable(e.folder + e.name).c_str());
                return true;
            }
            // A failed entry is counted and answered with true like a good one, as the closing "2
            // of 5 entries failed" needs the later entries reported too.
            ++failed;
            failure(package.shown + ": " + e.folder + e.name, describe(error));
            return true;
        });
    const size_t count = reader.entries().size();
    if (failed) {
        failure(package.shown, count == 1 ? std::string("its one entry failed")
                                          : std::to_string(failed) + " of " +
                                                std::to_string(count) + " entries failed");
        return EXIT_FAILED;
    }
    // An empty package has nothing that can fail, so it gets here and counts as verified.
    if (!options.quiet)
        std::printf("%s: %s verified\n", printable(package.shown).c_str(),
                    (count > 1 ? "all " + std::to_string(count) + " entries"
                               : counted(count, "entry", "entries"))
                        .c_str());
    return EXIT_OK;
}

} // namespace

int runVerify(const VerifyOptions& options) {
    const PasswordResult password = obtainPassword(options.password, "verify");
    // The error has already been reported, and no package has been opened yet.
    if (password.exitCode) return password.exitCode;
    int status = EXIT_OK;
    for (const std::string& path : options.packages) {
        // Each entry is checked as it streams, its block's checksum and its CRC-32 as the
        // bytes pass, on the thread that expands it.
        const std::unique_ptr<OpenedPackage> package = openPackage(path, options.names);
        // The null test must come first, as verifyOne dereferences the package.
        if (!package || verifyOne(*package, password.password, options) != EXIT_OK)
            status = EXIT_FAILED;
    }
    return status;
}

} // namespace kelp::cli
