#include "cli/cli_build_host.h"
#include "cli/commands.h"
#include "cli/exclude_glob.h"
#include "cli/messages.h"
#include "cli/private_files.h"
#include "cli/terminal.h"
#include "core/package_builder.h"
#include "transforms/password_cipher.h"

#include <cstdio>

namespace kelp::cli {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == NATIVE_SEPARATOR;
}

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

// A file that was there when the folder was scanned but could not be read whole: the
// package would silently lack it, so the pack fails instead. Files beyond the format's
// limits, and items that are no regular files (FIFOs, sockets, devices), are left out with a
// warning and the package is still made.
bool isReadFailure(FileServices& files, const std::string& path, EntryOutcome outcome) {
    switch (outcome) {
    case EntryOutcome::CANNOT_OPEN:
        return files.pathKind(path) != PathKind::OTHER;
    case EntryOutcome::SHORT_READ:
    case EntryOutcome::NO_MEMORY:
        return true;
    default:
        return false;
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

// A folder that could not be listed, unless --exclude leaves out everything in it anyway.
bool isMissed(const PackOptions& options, const std::string& folder, const std::string& path) {
    const std::string top = isSeparator(folder.back()) ? folder : folder + NATIVE_SEPARATOR;
    if (path.size() <= top.size() || path.compare(0, top.size(), top) != 0) return true;
    std::string relative = path.substr(top.size());
    for (char& c : relative)
        if (c == NATIVE_SEPARATOR) c = '\\';
    const size_t cut = relative.rfind('\\') + 1; // 0 when there is none
    return !isExcluded(options.excludes, std::string_view(relative).substr(0, cut),
                       std::string_view(relative).substr(cut));
}

// Deletes a file at the end of the run unless it was handed on.
class Removal {
  public:
    Removal(FileServices& files, std::string path) : files_(files), path_(std::move(path)) {}
    ~Removal() {
        if (!path_.empty() && !files_.deleteFile(path_) &&
            files_.pathKind(path_) != PathKind::MISSING)
            warning(path_, "cannot remove this temporary file");
    }
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;
    void keep() { path_.clear(); }

  private:
    FileServices& files_;
    std::string path_;
};

} // namespace

int runPack(const PackOptions& options, FileServices& files, const BuildLimits& limits) {
    std::string folder = options.folder;
    while (folder.size() > 1 && isSeparator(folder.back()))
        folder.pop_back();
    const std::string output = withPackageExtension(options.output);

    catchInterrupts();
    if (!files.listFolder(folder)) return failure(options.folder, "cannot list this folder");
    if (files.pathKind(output) == PathKind::FOLDER) return failure(output, "is a folder");
    if (auto kind = files.pathKind(folderOf(output));
        kind != PathKind::FOLDER && kind != PathKind::LINK)
        return failure(output, "its folder does not exist");
    PasswordOptions passwordOptions = options.password;
    passwordOptions.confirm = true;
    const PasswordResult password = obtainPassword(passwordOptions, "pack");
    if (password.exitCode) return password.exitCode;

    FileCatalogue catalogue;
    MemoryFileList list;
    const ScanReport scan = scanFolder(files, folder, !options.noSubFolders, catalogue, list);
    size_t missed = 0;
    for (const std::string& unlisted : scan.unlistedFolders) {
        if (!isMissed(options, folder, unlisted)) continue;
        ++missed;
        failure(unlisted, "cannot list this folder");
    }
    if (missed) return failure(output, "a folder could not be listed; left untouched");
    for (int32_t row = 0; row < list.countRows(); ++row)
        if (isExcluded(options.excludes, list.cellText(row, COLUMN_PATH),
                       list.cellText(row, COLUMN_NAME)))
            list.setRowState(row, 0);
    if (interrupted()) return failure(output, "cancelled; left untouched");

    // Beside the output, so that the last step is one rename on the same disk.
    const std::string packagePath =
        folderOf(output) + NATIVE_SEPARATOR + uniqueName(".kelp-", ".tmp");
    const std::string dataPath = temporaryFolder() + NATIVE_SEPARATOR + uniqueName("kelp-", ".dat");
    PrivateFiles privateFiles(files, dataPath, packagePath);
    CliBuildHost host(!options.quiet && stderrIsSmartTerminal(), password.password, dataPath,
                      packagePath);
    Removal dataRemoval(files, dataPath), packageRemoval(files, packagePath);
    BuildReport report =
        buildPackage(options.level, privateFiles, catalogue, list, host, limits, options.jobs);

    if (interrupted()) return failure(output, "cancelled; left untouched");
    if (!report.packageWritten()) return failure(output, buildFailureCause(report.failure));

    size_t entry = 0, unread = 0;
    uint64_t original = 0;
    for (size_t k = 0; k < catalogue.size(); ++k) {
        const CatalogueEntry& c = catalogue[k];
        const std::string path = c.directory + c.name;
        const EntryOutcome outcome = report.outcomes[k];
        if (outcome == EntryOutcome::RECORDED) {
            const PackageEntry& e = report.entries[entry];
            original += e.sourceSize;
            // One space stored as the space byte is the empty-file placeholder to any reader.
            uint8_t stored = PLACEHOLDER_BYTE;
            if (password.password) encipher(&stored, 1, *password.password);
            if (e.kind == KIND_STORED && e.sourceSize == 1 && e.crc == PLACEHOLDER_CRC &&
                stored == PLACEHOLDER_BYTE)
                warning(path, "holds one space and will read back as an empty file");
        }
        if (outcome == EntryOutcome::RECORDED || outcome == EntryOutcome::PLACEHOLDER) ++entry;
        if (auto cause = leftOutCause(outcome); !cause.empty()) {
            if (isReadFailure(files, path, outcome)) {
                ++unread;
                failure(path, cause.substr(cause.find(':') + 2));
            } else {
                warning(path, cause);
            }
        }
    }
    if (unread)
        return failure(output, std::to_string(unread) + (unread == 1 ? " file" : " files") +
                                   " could not be read; left untouched");

    if (!files.renameFile(packagePath, output)) return failure(output, "cannot replace this file");
    packageRemoval.keep();
    if (!options.quiet) {
        std::printf("%s: %zu entries, %llu bytes of files stored in %llu bytes\n",
                    printable(output).c_str(), report.entries.size(),
                    static_cast<unsigned long long>(original),
                    static_cast<unsigned long long>(report.dataAreaSize));
    }
    return EXIT_OK;
}

} // namespace kelp::cli
