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

// Cells are joined by LF, so an LF inside a POSIX name would shift the row's cells (its hidden
// index among them); the cell shows '?' instead, and the builder still sees the real name.
std::string cell(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\n') c = '?';
    return shown;
}

} // namespace

ScanReport scanFolder(FileServices& files, std::string_view chosenFolder, bool includeSubFolders,
                      FileCatalogue& catalogue, FileList& list) {
    ScanReport report;
    if (chosenFolder.empty()) return report;
    list.clearRows();
    catalogue.clear();

    // The folder as written, without a trailing separator (a root keeps its own).
    std::string chosen(chosenFolder);
    while (chosen.size() > 1 && isSeparator(chosen.back()))
        chosen.pop_back();

    // Each folder's sub-folders go in right behind it, so the walk is depth-first pre-order.
    std::vector<QueuedFolder> queue{{chosen, ""}};
    int32_t counter = -1;
    for (size_t p = 0; p < queue.size(); ++p) {
        const std::string path = queue[p].path;
        const std::string relative = queue[p].relative;
        auto items = files.listFolder(path);
        if (!items) {
            report.unlistedFolders.push_back(path);
            continue;
        }
        const std::string directory = isSeparator(path.back()) ? path : path + NATIVE_SEPARATOR;
        size_t insertAt = p + 1;
        for (const ListItem& item : *items) {
            if (!item.isFolder) {
                ++counter;
                catalogue.push_back({counter, 0, directory, relative, item.name});
                list.addRow(cell(item.name) + '\n' + cell(relative) + "\n\n\n\n" +
                            std::to_string(counter));
            } else if (item.name != "." && item.name != ".." && includeSubFolders && !item.isLink) {
                queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(insertAt++),
                             {directory + item.name, relative + item.name + '\\'});
            }
        }
    }

    for (int32_t row = 0; row < list.countRows(); ++row)
        list.setRowState(row, ROW_CHECKED);
    return report;
}

} // namespace kelp
