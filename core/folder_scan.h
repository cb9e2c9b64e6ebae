#pragma once
// The folder scan: turns the chosen folder into the file catalogue, one entry per file, in
// the order a package takes them.

#include "core/file_services.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

struct CatalogueEntry {
    int32_t index = 0;     // position in the catalogue
    uint8_t included = 1;  // 0: the build skips it (the GUI's unticked rows, kelp's excludes)
    std::string directory; // folder holding the file, ending with the platform's separator
    std::string folder;    // relative folder, each name followed by '\' on every platform
    std::string name;
    uint64_t size = 0; // the file's length when it was scanned (the build reads it anew)

    std::string sourcePath() const { return directory + name; }
};

using FileCatalogue = std::vector<CatalogueEntry>;

struct FolderScan {
    FileCatalogue catalogue; // every entry included
    // What the scan could not see: folders whose listing did not start, so that their files
    // (and sub-folders) are missing from the catalogue. The GUI goes on without them; kelp
    // refuses.
    std::vector<std::string> unlistedFolders;
};

// Scans chosenFolder, with its sub-folders when includeSubFolders. Folders are visited
// depth-first in pre-order; within a folder, items come in the listing's order. Links to
// folders are not followed. An empty chosenFolder gives an empty scan.
FolderScan scanFolder(FileServices& files, std::string_view chosenFolder, bool includeSubFolders);

} // namespace kelp
