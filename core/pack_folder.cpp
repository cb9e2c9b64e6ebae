#include "core/pack_folder.h"

#include "core/exclude_glob.h"
#include "core/own_files.h"
#include "core/package_writer.h"
#include "core/temporary_files.h"

#include <algorithm>
#include <filesystem>

namespace kelp {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == NATIVE_SEPARATOR;
}

std::string withoutTrailingSeparators(std::string folder) {
    // Stops at one character so that a root survives: "/data//" becomes "/data", while "/" stays.
    // The scan trims the same way, so the paths it reports begin with this text.
    while (folder.size() > 1 && isSeparator(folder.back()))
        folder.pop_back();
    return folder;
}

// A folder that could not be listed matters unless the excludes leave out everything in it.
bool isMissed(const std::vector<std::string>& excludes, const std::string& folder,
              const std::string& path) {
    const std::string top = isSeparator(folder.back()) ? folder : folder + NATIVE_SEPARATOR;
    // The chosen folder itself, or a path not below it, has no relative name an exclude could
    // match, so it counts as missed.
    if (path.size() <= top.size() || path.compare(0, top.size(), top) != 0) return true;
    std::string relative = path.substr(top.size());
    // Catalogue folders use '\' on every platform, and the excludes are matched against that form.
    for (char& c : relative)
        if (c == NATIVE_SEPARATOR) c = '\\';
    // With no '\' rfind gives npos, and adding 1 wraps it to 0. For "a\b" the cut is 2, which
    // gives folder "a\" and name "b", split as a catalogue entry is.
    const size_t cut = relative.rfind('\\') + 1; // 0 when there is none
    return !isExcluded(excludes, std::string_view(relative).substr(0, cut),
                       std::string_view(relative).substr(cut));
}

// Why a file of the scan did not go in, as the pack weighs it.
enum class Miss { NONE, UNREADABLE, VANISHED };

Miss missOf(FileServices& files, const CatalogueEntry& entry, EntryOutcome outcome) {
    switch (outcome) {
    case EntryOutcome::VANISHED: // nothing there at the open (a link that leads nowhere too)
        return Miss::VANISHED;
    case EntryOutcome::CANNOT_OPEN:
        // A FIFO, socket or device is no file to pack: left out without a word.
        return files.pathKind(entry.sourcePath()) == PathKind::OTHER ? Miss::NONE
                                                                     : Miss::UNREADABLE;
    case EntryOutcome::SHORT_READ:
    case EntryOutcome::NO_MEMORY:
        return Miss::UNREADABLE;
    default:
        return Miss::NONE;
    }
}

// A path as the same absolute, lexically tidied text however it was written.
std::string comparable(const std::string& path) {
    // Relative paths are taken from the current directory. If that fails, the path is tidied as it
    // was written.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Only the text is tidied: "/data/x/../out.bin" becomes "/data/out.bin", and links are not
    // resolved.
    return (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

void sortByName(FileCatalogue& catalogue) {
    std::stable_sort(catalogue.begin(), catalogue.end(),
                     [](const CatalogueEntry& a, const CatalogueEntry& b) {
                         // The folder decides first and the name breaks ties. The top folder's
                         // relative name is empty, so its files come before those of any
                         // sub-folder.
                         const int folders = a.folder.compare(b.folder);
                         return folders != 0 ? folders < 0 : a.name < b.name;
                     });
    // Sorting moved the entries, so they are renumbered to keep index equal to position; the
    // position of the own output is taken from it.
    for (size_t k = 0; k < catalogue.size(); ++k)
        catalogue[k].index = static_cast<int32_t>(k);
}

} // namespace

PackStatus checkPackPaths(const PackFolderOptions& options, FileServices& files) {
    const std::string& output = options.output;
    if (!files.listFolder(withoutTrailingSeparators(options.folder)))
        return PackStatus::CANNOT_LIST_FOLDER;
    if (files.pathKind(output) == PathKind::FOLDER) return PackStatus::OUTPUT_IS_FOLDER;
    const PathKind kind = files.pathKind(folderOf(output));
    if (kind != PathKind::FOLDER && kind != PathKind::LINK)
        return PackStatus::OUTPUT_FOLDER_MISSING;
    return PackStatus::DONE;
}

PackFolderResult packFolder(const PackFolderOptions& options, BuildObserver& observer,
                            FileServices& files) {
    PackFolderResult result;
    result.output = options.output;
    if (methodProblem(options) != MethodProblem::NONE) {
        result.status = PackStatus::BAD_LEVEL;
        return result;
    }
    result.status = checkPackPaths(options, files);
    if (!result.done()) {
        result.reason = files.lastError();
        return result;
    }

    const std::string folder = withoutTrailingSeparators(options.folder);
    FolderScan scan = scanFolder(files, folder, options.includeSubFolders);
    for (const std::string& unlisted : scan.unlistedFolders)
        if (isMissed(options.excludes, folder, unlisted)) result.missedFolders.push_back(unlisted);
    result.catalogue = std::move(scan.catalogue);
    if (!result.missedFolders.empty()) {
        result.status = PackStatus::FOLDER_MISSED;
        return result;
    }
    if (options.order == PackOrder::NAME) sortByName(result.catalogue);
    const std::string ownPath = comparable(result.output);
    for (CatalogueEntry& entry : result.catalogue) {
        entry.included = !isExcluded(options.excludes, entry.folder, entry.name);
        if (entry.included && comparable(entry.sourcePath()) == ownPath) {
            entry.included = 0;
            result.ownOutput = static_cast<size_t>(entry.index);
        }
    }
    // Another pack's package or data file in progress, or what a killed one left, is never
    // taken in: its bytes are half written.
    leaveOutOwnFiles(result.catalogue, [](const std::string&) { return false; });

    PackageWriterOptions writing;
    writing.output = result.output;
    writing.method() = options.method();
    writing.password = options.password;
    writing.jobs = options.jobs;
    writing.temporaryFolder = options.temporaryFolder;
    writing.limits = options.limits;
    writing.names = options.names;
    writing.update = options.update;
    PackageWriter writer(std::move(writing), files);
    if (writer.status() != WriterStatus::DONE) { // the output changed since the check
        result.status = writer.status() == WriterStatus::OUTPUT_IS_FOLDER
                            ? PackStatus::OUTPUT_IS_FOLDER
                            : PackStatus::OUTPUT_FOLDER_MISSING;
        result.reason = files.lastError();
        return result;
    }
    for (const CatalogueEntry& entry : result.catalogue)
        writer.addScanned(entry);

    // Files of the scan left out weigh as the options say: unreadable ones (and, strictly,
    // vanished or changed ones) keep the output as it was.
    const WriterAcceptance accept = [&](const BuildReport& report) {
        for (size_t k = 0; k < result.catalogue.size(); ++k) {
            const Miss miss = missOf(files, result.catalogue[k], report.outcomes[k]);
            if (miss == Miss::UNREADABLE || (miss == Miss::VANISHED && options.strict))
                result.unreadable.push_back(k);
            else if (miss == Miss::VANISHED)
                result.vanished.push_back(k);
        }
        // A file that changed while it was read went in as read; strict refuses it instead.
        for (size_t k : report.changedWhileRead) {
            if (options.strict)
                result.unreadable.push_back(k);
            else
                result.changed.push_back(k);
        }
        std::sort(result.unreadable.begin(), result.unreadable.end());
        return result.unreadable.empty();
    };
    WriterResult written = writer.finish(observer, accept);
    result.report = std::move(written.report);
    result.leftBehind = std::move(written.leftBehind);
    result.reason = std::move(written.reason);
    result.update = std::move(written.update);
    switch (written.status) {
    case WriterStatus::DONE:
        result.status = PackStatus::DONE;
        break;
    case WriterStatus::STOPPED:
        result.status = PackStatus::STOPPED;
        break;
    case WriterStatus::ENTRIES_LEFT_OUT:
        result.status = PackStatus::UNREADABLE_FILES;
        break;
    case WriterStatus::CANNOT_REPLACE_OUTPUT:
        result.status = PackStatus::CANNOT_REPLACE_OUTPUT;
        break;
    default:
        result.status = PackStatus::BUILD_FAILED;
        break;
    }
    return result;
}

PackFolderResult packFolder(const PackFolderOptions& options, FileServices& files) {
    BuildObserver quiet;
    return packFolder(options, quiet, files);
}

} // namespace kelp
