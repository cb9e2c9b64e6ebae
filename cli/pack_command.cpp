#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/pack_progress.h"
#include "cli/terminal.h"
#include "core/pack_folder.h"
#include "transforms/password_cipher.h"

#include <cstdio>

namespace kelp::cli {
namespace {

std::string_view leftOutCause(EntryOutcome outcome) {
    switch (outcome) {
    case EntryOutcome::CANNOT_OPEN:
        return "left out: cannot be opened";
    case EntryOutcome::SHORT_READ:
        return "left out: reading it gave fewer bytes than its length";
    case EntryOutcome::NO_MEMORY:
        return "left out: not enough memory for it";
    case EntryOutcome::TOO_LARGE:
        return "left out: 2 GiB or larger";
    case EntryOutcome::DATA_AREA_FULL:
        return "left out: the package would pass 4 GiB";
    case EntryOutcome::BAD_NAME:
        return "left out: a package cannot hold this name as it is ('\\', CR or LF in it)";
    default:
        return {};
    }
}

std::string_view buildFailureCause(BuildFailure failure) {
    switch (failure) {
    case BuildFailure::DATA_FILE_CREATE:
        return "cannot create the temporary data file";
    case BuildFailure::DATA_FILE_WRITE:
        return "writing the temporary data file failed";
    case BuildFailure::PACKAGE_CREATE:
        return "cannot create the temporary package";
    case BuildFailure::PACKAGE_WRITE:
        return "writing the package failed";
    case BuildFailure::DATA_FILE_READ:
        return "reading the temporary data file back failed";
    default:
        return "the build failed";
    }
}

std::string_view pathCause(PackStatus status) {
    switch (status) {
    case PackStatus::CANNOT_LIST_FOLDER:
        return "cannot list this folder";
    case PackStatus::OUTPUT_IS_FOLDER:
        return "is a folder";
    case PackStatus::OUTPUT_FOLDER_MISSING:
        return "its folder does not exist";
    default:
        return "cannot be packed";
    }
}

// One space stored as the space byte is the empty-file placeholder to any reader.
bool readsBackEmpty(const PackageEntry& entry, const std::optional<std::string>& password) {
    uint8_t stored = PLACEHOLDER_BYTE;
    if (password) encipher(&stored, 1, *password);
    return entry.kind == KIND_STORED && entry.sourceSize == 1 && entry.crc == PLACEHOLDER_CRC &&
           stored == PLACEHOLDER_BYTE;
}

// Reports each entry of a built package that needs a word, in catalogue order: files left
// out (an error for those that could not be read, a warning for the rest) and single spaces
// that read back empty. Answers the bytes of the files recorded.
uint64_t reportEntries(const PackFolderResult& result, const std::optional<std::string>& password) {
    uint64_t original = 0;
    size_t entry = 0, unread = 0;
    for (size_t k = 0; k < result.catalogue.size(); ++k) {
        const std::string path = result.catalogue[k].sourcePath();
        const EntryOutcome outcome = result.report.outcomes[k];
        if (outcome == EntryOutcome::RECORDED) {
            const PackageEntry& e = result.report.entries[entry];
            original += e.sourceSize;
            if (readsBackEmpty(e, password))
                warning(path, "holds one space and will read back as an empty file");
        }
        if (outcome == EntryOutcome::RECORDED || outcome == EntryOutcome::PLACEHOLDER) ++entry;
        const std::string_view cause = leftOutCause(outcome);
        if (cause.empty()) continue;
        if (unread < result.unreadable.size() && result.unreadable[unread] == k) {
            ++unread;
            failure(path, cause.substr(cause.find(':') + 2));
        } else {
            warning(path, cause);
        }
    }
    return original;
}

} // namespace

int runPack(const PackOptions& options, FileServices& files, const BuildLimits& limits) {
    PackFolderOptions pack;
    pack.folder = options.folder;
    pack.output = options.output;
    pack.includeSubFolders = !options.noSubFolders;
    pack.excludes = options.excludes;
    pack.level = options.level;
    pack.jobs = options.jobs;
    pack.limits = limits;
    const std::string output = withPackageExtension(options.output);

    catchInterrupts();
    if (const PackStatus status = checkPackPaths(pack, files); status != PackStatus::DONE)
        return failure(status == PackStatus::CANNOT_LIST_FOLDER ? options.folder : output,
                       pathCause(status));
    PasswordOptions passwordOptions = options.password;
    passwordOptions.confirm = true;
    const PasswordResult password = obtainPassword(passwordOptions, "pack");
    if (password.exitCode) return password.exitCode;
    pack.password = password.password;

    PackProgress progress(!options.quiet && stderrIsSmartTerminal());
    const PackFolderResult result = packFolder(pack, progress, files);
    for (const std::string& path : result.leftBehind)
        warning(path, "cannot remove this temporary file");

    switch (result.status) {
    case PackStatus::DONE:
        break;
    case PackStatus::FOLDER_MISSED:
        for (const std::string& missed : result.missedFolders)
            failure(missed, "cannot list this folder");
        return failure(output, "a folder could not be listed; left untouched");
    case PackStatus::STOPPED:
        return failure(output, "cancelled; left untouched");
    case PackStatus::BUILD_FAILED:
        if (interrupted()) return failure(output, "cancelled; left untouched");
        return failure(output, buildFailureCause(result.report.failure));
    case PackStatus::UNREADABLE_FILES: {
        reportEntries(result, password.password);
        const size_t unread = result.unreadable.size();
        return failure(output, std::to_string(unread) + (unread == 1 ? " file" : " files") +
                                   " could not be read; left untouched");
    }
    case PackStatus::CANNOT_REPLACE_OUTPUT:
        return failure(output, "cannot replace this file");
    default:
        return failure(result.status == PackStatus::CANNOT_LIST_FOLDER ? options.folder : output,
                       pathCause(result.status));
    }

    // Success is reported only for a package that is where it was said to be.
    if (files.pathKind(output) != PathKind::FILE)
        return failure(output, "the package is not there after it was written");
    const uint64_t original = reportEntries(result, password.password);
    if (!options.quiet) {
        std::printf("%s: %zu entries, %llu bytes of files stored in %llu bytes\n",
                    printable(output).c_str(), result.report.entries.size(),
                    static_cast<unsigned long long>(original),
                    static_cast<unsigned long long>(result.report.dataAreaSize));
    }
    return EXIT_OK;
}

} // namespace kelp::cli
