#include "core/folder_scan.h"

namespace kelp {
namespace {

struct QueuedFolder {
    std::string path;     // without a trailing separator
    std::string relative; // the relative folder of its files
};

bool isSeparator(char c) {
    return c == NATIVE_SEPARATOR || c == '/';
}

} // namespace

FolderScan scanFolder(FileServices& files, std::string_view chosenFolder, bool includeSubFolders) {
    FolderScan scan;
    if (chosenFolder.empty()) return scan;

    // The folder as written, without a trailing separator (a root keeps its own).
    std::string chosen(chosenFolder);
    while (chosen.size() > 1 && isSeparator(chosen.back()))
        chosen.pop_back();

    // Each folder's sub-folders go in right behind it, so the walk is depth-first pre-order.
    std::vector<QueuedFolder> queue{{chosen, ""}};
    for (size_t p = 0; p < queue.size(); ++p) {
        const std::string path = queue[p].path;
        const std::string relative = queue[p].relative;
        auto items = files.listFolder(path);
        if (!items) {
            scan.unlistedFolders.push_back(path);
            continue;
        }
        const std::string directory = isSeparator(path.back()) ? path : path + NATIVE_SEPARATOR;
        size_t insertAt = p + 1;
        for (const ListItem& item : *items) {
            if (!item.isFolder) {
                const auto index = static_cast<int32_t>(scan.catalogue.size());
                scan.catalogue.push_back({index, 1, directory, relative, item.name, item.size});
            } else if (item.name != "." && item.name != ".." && includeSubFolders && !item.isLink) {
                queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(insertAt++),
                             {directory + item.name, relative + item.name + '\\'});
            }
        }
    }
    return scan;
}

} // namespace kelp
