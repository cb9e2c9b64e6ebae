#include "cli/commands.h"
#include "cli/messages.h"
#include "cli/pack_progress.h"
#include "cli/terminal.h"
#include "core/pack_folder.h"
#include "transforms/password_cipher.h"

#include "core/temporary_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelp::cli {
namespace {

bool stdoutIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

constexpr std::string_view VANISHED_CAUSE =
    "left out: it vanished after the scan, or is a link that leads nowhere";
constexpr std::string_view CHANGED_CAUSE = "changed while it was read";

std::string_view leftOutCause(EntryOutcome outcome) {
    switch (outcome) {
    case EntryOutcome::VANISHED:
        return VANISHED_CAUSE;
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

// "cause: the system's reason", or the cause alone when the system gave none.
std::string withReason(std::string_view cause, const std::string& reason) {
    std::string text(cause);
    if (!reason.empty()) text += ": " + reason;
    return text;
}

// Copies a finished package to standard output; answers EXIT_OK or the failure, said in one
// line: a write that failed (a reader gone included), a read that came short, or a cancel.
int copyToStdout(FileServices& files, const std::string& path) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    failWritesToClosedPipes();
    File file(files, files.openRead(path));
    const int64_t length = file ? files.length(file.handle()) : -1;
    if (length < 0)
        return failure("standard output",
                       withReason("cannot read the built package back", files.lastError()));
    constexpr size_t PIECE = 1u << 20;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[PIECE]);
    uint64_t copied = 0;
    for (;;) {
        if (interrupted())
            return failure("standard output", "cancelled; the package is incomplete");
        const size_t n = files.read(file.handle(), piece.get(), PIECE);
        if (n == 0) break;
        if (std::fwrite(piece.get(), 1, n, stdout) != n) return standardOutputFailure(errno);
        copied += n;
    }
    // A read answers 0 at the end and on a failure alike: only the whole package is success.
    if (copied != static_cast<uint64_t>(length))
        return failure("standard output",
                       withReason("reading the built package back failed", files.lastError()));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return standardOutputFailure(errno);
    return EXIT_OK;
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
    // The space is enciphered as it would be in the package, for the stored byte is what decides:
    // under a password the entry reads back empty only when enciphering leaves that byte
    // unchanged.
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
    size_t entry = 0, unread = 0, reason = 0, changed = 0;
    const auto& reasons = result.report.reasons; // in catalogue order, as the lists below
    for (size_t k = 0; k < result.catalogue.size(); ++k) {
        const std::string path = result.catalogue[k].sourcePath();
        const EntryOutcome outcome = result.report.outcomes[k];
        const bool isUnread = unread < result.unreadable.size() && result.unreadable[unread] == k;
        if (isUnread) ++unread;
        if (outcome == EntryOutcome::RECORDED) {
            const PackageEntry& e = result.report.entries[entry];
            original += e.sourceSize;
            if (readsBackEmpty(e, password))
                warning(path, "holds one space and will read back as an empty file");
        }
        if (outcome == EntryOutcome::RECORDED || outcome == EntryOutcome::PLACEHOLDER) {
            ++entry;
            // In the package as it was read (refused instead under --strict).
            if (isUnread) {
                failure(path, CHANGED_CAUSE);
            } else if (changed < result.changed.size() && result.changed[changed] == k) {
                ++changed;
                warning(path, std::string(CHANGED_CAUSE) + "; packed as it was read");
            }
            continue;
        }
        std::string cause(leftOutCause(outcome));
        while (reason < reasons.size() && reasons[reason].index < k)
            ++reason;
        if (reason < reasons.size() && reasons[reason].index == k &&
            !reasons[reason].reason.empty())
            cause += ": " + reasons[reason].reason;
        if (cause.empty()) continue;
        // Said once, below, in the words for a file that vanished.
        if (std::find(result.vanished.begin(), result.vanished.end(), k) != result.vanished.end())
            continue;
        if (isUnread)
            failure(path, std::string_view(cause).substr(cause.find(':') + 2));
        else
            warning(path, cause);
    }
    return original;
}

// Every file whose name the chosen encoding cannot hold, one line each, then the verdict.
int reportUnstorableNames(const PackFolderResult& result, const std::string& output,
                          NamesEncoding names) {
    const std::string encoding = namesEncodingName(names);
    for (const NameRefusal& refusal : result.report.unstorableNames) {
        const CatalogueEntry& entry = result.catalogue[refusal.index];
        failure(entry.sourcePath(),
                refusal.problem == NameProblem::HOLDS_SEPARATOR
                    ? "its name in " + encoding + " holds a byte that reads as a folder separator"
                    : "its name cannot be stored in " + encoding);
    }
    const size_t count = result.report.unstorableNames.size();
    return failure(output, counted(count, "file", "files") + (count == 1 ? " has" : " have") +
                               " a name that cannot be stored in " + encoding +
                               " (--names chooses the encoding); nothing written");
}

// Why an update packs every file, in one line on stderr ("kelp: OUT was packed with other
// settings; packing every file"); nothing when it kept what it could.
void noteUpdateBasis(const UpdateReport& update, const std::string& output) {
    std::string why;
    switch (update.basis) {
    case UpdateBasis::NO_PACKAGE:
        why = "does not exist yet";
        break;
    case UpdateBasis::NOT_A_PACKAGE:
        why = withReason("is not a package that can be read", update.reason);
        break;
    case UpdateBasis::OTHER_SETTINGS:
        why = "was packed with other settings";
        break;
    default:
        return;
    }
    std::fprintf(stderr, "kelp: %s %s; packing every file\n", printable(output).c_str(),
                 printable(why).c_str());
}

} // namespace

int runPack(const PackOptions& options, FileServices& files, const BuildLimits& limits) {
    // "-o -": built in the temporary folder, then copied to standard output.
    const bool toStdout = options.output == "-";
    if (toStdout && options.update)
        return usageError("pack", "--update needs a package to update, not -o -");
    if (toStdout && stdoutIsTerminal())
        return usageError("pack", "-o - would write the package to a terminal");
    PackFolderOptions pack;
    pack.folder = options.folder;
    pack.output = toStdout ? temporaryFolder() + NATIVE_SEPARATOR + uniqueName("kelp-", ".bin")
                           : withPackageExtension(options.output);
    pack.order = options.sortByName ? PackOrder::NAME : PackOrder::SCAN;
    pack.strict = options.strict;
    pack.includeSubFolders = !options.noSubFolders;
    pack.excludes = options.excludes;
    pack.method() = options.optimal ? PackMethod::optimalReaching(options.window)
                                    : PackMethod::atLevel(options.level);
    pack.jobs = options.jobs;
    pack.limits = limits;
    pack.names = options.names;
    pack.update = options.update;
    const std::string output =
        toStdout ? std::string("standard output") : withPackageExtension(options.output);

    catchInterrupts();
    if (const PackStatus status = checkPackPaths(pack, files); status != PackStatus::DONE)
        return failure(status == PackStatus::CANNOT_LIST_FOLDER ? options.folder : output,
                       withReason(pathCause(status), status == PackStatus::CANNOT_LIST_FOLDER
                                                         ? files.lastError()
                                                         : std::string()));
    if (!options.password.encrypt && options.password.passwordFile.empty() &&
        std::getenv("KELP_PASSWORD"))
        warning("KELP_PASSWORD", "is set, but without --encrypt the package is not enciphered");
    PasswordOptions passwordOptions = options.password;
    passwordOptions.confirm = true;
    const PasswordResult password = obtainPassword(passwordOptions, "pack");
    if (password.exitCode) return password.exitCode;
    pack.password = password.password;

    PackProgress progress(!options.quiet && stderrIsSmartTerminal(),
                          options.verbose ? (toStdout ? stderr : stdout) : nullptr);
    const PackFolderResult result = packFolder(pack, progress, files);
    progress.finish();
    if (!options.quiet) noteUpdateBasis(result.update, output);
    for (const std::string& path : result.leftBehind)
        warning(path, "cannot remove this temporary file");
    struct StdoutCopyRemoval {
        FileServices& files;
        const std::string& path;
        bool active;
        ~StdoutCopyRemoval() {
            if (active) files.deleteFile(path);
        }
    } stdoutCopyRemoval{files, result.output, toStdout && result.done()};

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
        if (result.report.failure == BuildFailure::UNSTORABLE_NAMES)
            return reportUnstorableNames(result, output, options.names);
        return failure(output, withReason(buildFailureCause(result.report.failure), result.reason));
    case PackStatus::UNREADABLE_FILES: {
        reportEntries(result, password.password);
        const size_t unread = result.unreadable.size();
        return failure(output,
                       counted(unread, "file", "files") + " could not be read; left untouched");
    }
    case PackStatus::CANNOT_REPLACE_OUTPUT:
        return failure(output, withReason("cannot replace this file", result.reason));
    default:
        return failure(result.status == PackStatus::CANNOT_LIST_FOLDER ? options.folder : output,
                       withReason(pathCause(result.status), result.reason));
    }

    const uint64_t original = reportEntries(result, password.password);
    if (result.ownOutput) warning(result.output, "is the package being written; not packed");
    for (size_t k : result.vanished)
        warning(result.catalogue[k].sourcePath(), VANISHED_CAUSE);
    if (result.empty()) warning("no files to pack", options.folder);
    if (toStdout) {
        if (const int status = copyToStdout(files, result.output)) return status;
    }
    if (!options.quiet) {
        // With the package on standard output, the summary goes to stderr.
        std::fprintf(toStdout ? stderr : stdout, "%s: %s, %s of files stored in %s\n",
                     printable(output).c_str(),
                     counted(result.report.entries.size(), "entry", "entries").c_str(),
                     counted(original, "byte", "bytes").c_str(),
                     counted(result.report.dataAreaSize, "byte", "bytes").c_str());
        if (options.update)
            std::printf("%s: %s (%s of files) reused, %s packed\n", printable(output).c_str(),
                        counted(result.update.reusedEntries, "entry", "entries").c_str(),
                        counted(result.update.reusedBytes, "byte", "bytes").c_str(),
                        counted(result.report.entries.size() - result.update.reusedEntries,
                                "entry", "entries")
                            .c_str());
    }
    return EXIT_OK;
}

} // namespace kelp::cli
