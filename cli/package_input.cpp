#include "cli/package_input.h"

#include "cli/messages.h"
#include "core/exclude_glob.h"

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kelp::cli {
namespace {

bool readStandardInput(std::vector<uint8_t>& bytes) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    uint8_t piece[64 * 1024];
    for (;;) {
        const size_t n = std::fread(piece, 1, sizeof piece, stdin);
        bytes.insert(bytes.end(), piece, piece + n);
        if (n < sizeof piece) return !std::ferror(stdin);
    }
}

bool isPattern(const std::string& argument) {
    return argument.find_first_of("*?") != std::string::npos;
}

} // namespace

std::unique_ptr<OpenedPackage> openPackage(const std::string& path,
                                           std::optional<NamesEncoding> names) {
    auto package = std::make_unique<OpenedPackage>();
    PackageProblem problem;
    if (path == "-") {
        package->shown = "standard input";
        if (!readStandardInput(package->bytes)) {
            failure(package->shown, "reading failed");
            return nullptr;
        }
        package->reader =
            PackageReader::openMemory(package->bytes.data(), package->bytes.size(), problem);
    } else {
        package->shown = path;
        package->reader = PackageReader::openFile(path, problem);
    }
    if (!package->reader) {
        failure(package->shown, problem.message);
        return nullptr;
    }
    if (names) package->reader->readNamesAs(*names);
    return package;
}

std::vector<size_t> selectEntries(const OpenedPackage& package,
                                  const std::vector<std::string>& arguments, size_t& failed) {
    const auto& entries = package.reader->entries();
    std::vector<bool> chosen(entries.size(), arguments.empty());
    for (const std::string& argument : arguments) {
        bool any = false;
        if (isPattern(argument)) {
            for (size_t i = 0; i < entries.size(); ++i)
                if (isExcluded({argument}, entries[i].folder, entries[i].name))
                    any = chosen[i] = true;
        } else if (auto index = package.reader->findPath(argument)) {
            any = chosen[*index] = true;
        } else {
            // A folder: its stored form, each name followed by '\'.
            std::string folder = argument;
            for (char& c : folder)
                if (c == '/') c = '\\';
            while (!folder.empty() && folder.back() == '\\')
                folder.pop_back();
            folder += '\\';
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].folder.compare(0, folder.size(), folder) == 0)
                    any = chosen[i] = true;
        }
        if (!any) {
            ++failed;
            failure(package.shown + ": " + argument, "no such entry");
        }
    }
    std::vector<size_t> selected;
    for (size_t i = 0; i < entries.size(); ++i)
        if (chosen[i]) selected.push_back(i);
    return selected;
}

} // namespace kelp::cli
