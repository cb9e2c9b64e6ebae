#include "cli/commands.h"
#include "cli/extract_path.h"
#include "cli/messages.h"
#include "core/temporary_files.h"
#include "cli/terminal.h"
#include "core/package_reader.h"

#include <cstdio>

namespace kelp::cli {
namespace {

// Writes all of data into a new file at path; on failure nothing is left there.
bool writeNew(FileServices& files, const std::string& path, const EntryData& data) {
    File file(files, files.createNew(path, CreateAccess::SHARED));
    if (!file) return false;
    if ((data.size() && !files.write(file.handle(), data.data(), data.size())) || !file.close()) {
        files.deleteFile(path);
        return false;
    }
    return true;
}

// Writes one entry under folder; answers the reason when it cannot. A link anywhere on the
// way is refused, so that nothing lands outside the folder; the check comes first, so that a
// refused entry creates nothing.
std::string writeEntry(FileServices& files, const std::string& folder,
                       const std::vector<std::string>& parts, const EntryData& data, bool force) {
    std::vector<std::string> paths;
    std::string path = folder;
    for (const std::string& part : parts)
        paths.push_back(path += NATIVE_SEPARATOR + part);

    size_t missingFrom = paths.size();
    for (size_t i = 0; i < paths.size() && missingFrom == paths.size(); ++i) {
        const bool last = i + 1 == paths.size();
        switch (files.pathKind(paths[i])) {
        case PathKind::MISSING:
            missingFrom = i;
            break;
        case PathKind::LINK:
            return "refused: the path goes through a link (" + paths[i] + ")";
        case PathKind::FOLDER:
            if (last) return "a folder is in the way";
            break;
        case PathKind::FILE:
            if (!last) return "a file is in the way (" + paths[i] + ")";
            if (!force) return "exists (use --force to replace it)";
            break;
        case PathKind::OTHER:
            return "something that is not a file is in the way";
        }
    }
    for (size_t i = missingFrom; i + 1 < paths.size(); ++i)
        if (!files.makeFolder(paths[i])) return "cannot create the folder " + paths[i];

    const std::string& target = paths.back();
    if (missingFrom != paths.size()) {
        return writeNew(files, target, data) ? "" : "cannot write the file";
    }
    // --force over an existing file: a new file beside it, then one rename.
    const std::string temporary =
        folderOf(target) + NATIVE_SEPARATOR + uniqueName(".kelp-", ".tmp");
    if (!writeNew(files, temporary, data)) return "cannot write the file";
    if (!files.renameFile(temporary, target)) {
        files.deleteFile(temporary);
        return "cannot replace the file";
    }
    return "";
}

// mkdir -p for the target folder.
bool makeFolders(FileServices& files, const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/' && folder[i] != NATIVE_SEPARATOR) continue;
        const std::string prefix = folder.substr(0, i);
        if (files.pathKind(prefix) == PathKind::MISSING && !files.makeFolder(prefix)) return false;
    }
    return files.pathKind(folder) != PathKind::MISSING;
}

} // namespace

int runExtract(const ExtractOptions& options) {
    const PasswordResult password = obtainPassword(options.password, "extract");
    if (password.exitCode) return password.exitCode;
    PackageProblem problem;
    auto reader = PackageReader::openFile(options.package, problem);
    if (!reader) return failure(options.package, problem.message);
    FileServices& files = nativeFileServices();
    catchInterrupts();

    size_t failed = 0;
    std::vector<size_t> chosen;
    if (options.entries.empty()) {
        for (size_t i = 0; i < reader->entries().size(); ++i)
            chosen.push_back(i);
    }
    for (const std::string& wanted : options.entries) {
        std::string path = wanted;
        for (char& c : path)
            if (c == '/') c = '\\';
        const size_t cut = path.rfind('\\');
        const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
        const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
        if (auto index = reader->find(folder, name)) {
            chosen.push_back(*index);
        } else {
            ++failed;
            failure(options.package + ": " + wanted, "no such entry");
        }
    }

    const std::string& folder = options.folder;
    if (!chosen.empty() && !makeFolders(files, folder))
        return failure(folder, "cannot create this folder");
    size_t written = 0;
    for (size_t index : chosen) {
        if (interrupted()) return failure(options.package, "cancelled");
        const PackageEntry& e = reader->entries()[index];
        const std::string subject = options.package + ": " + e.folder + e.name;
        std::string reason;
        auto parts = entryComponents(e.folder, e.name, reason);
        if (!parts) {
            ++failed;
            failure(subject, "refused: " + reason);
            continue;
        }
        EntryData data;
        if (EntryError error = reader->extract(index, password.password, data);
            error != EntryError::NONE) {
            ++failed;
            failure(subject, describe(error));
            continue;
        }
        reason = writeEntry(files, folder, *parts, data, options.force);
        if (!reason.empty()) {
            ++failed;
            failure(subject, reason);
            continue;
        }
        ++written;
    }
    std::printf("%s: %zu files extracted into %s\n", printable(options.package).c_str(), written,
                printable(folder).c_str());
    return failed ? EXIT_FAILED : EXIT_OK;
}

} // namespace kelp::cli
