#include "cli/commands.h"
#include "cli/extract_entry.h"
#include "cli/extract_path.h"
#include "cli/messages.h"
#include "cli/size_limit.h"
#include "cli/terminal.h"
#include "core/package_reader.h"

#include <cstdio>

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

    if (int status = checkExpansion(options.package, *reader, chosen, options.maxSize))
        return status;

    const std::string& folder = options.folder;
    std::optional<ExtractFolder> root;
    if (!chosen.empty()) {
        if (!makeFolders(files, folder)) return failure(folder, "cannot create this folder");
        root = ExtractFolder::open(folder);
        if (!root) return failure(folder, "cannot open this folder");
    }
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
        reason = writeEntry(*root, folder, *parts, data.data(), data.size(), options.force);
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
