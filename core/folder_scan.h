#pragma once
// The folder scan: turns the chosen folder into the file catalogue and the rows of the file
// list, one per file, every row checked.

#include "core/file_list.h"
#include "core/file_services.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelp {

struct CatalogueEntry {
    int32_t index = 0;     // position in the catalogue
    uint8_t included = 0;  // set by the builder for checked rows
    std::string directory; // folder holding the file, ending with the platform's separator
    std::string folder;    // relative folder, each name followed by '\' on every platform
    std::string name;
};

using FileCatalogue = std::vector<CatalogueEntry>;

// What the scan could not see: folders whose listing did not start, so that their files (and
// sub-folders) are missing from the catalogue. The GUI goes on without them; kelp refuses.
struct ScanReport {
    std::vector<std::string> unlistedFolders;
};

// Scans chosenFolder (the folder field's text), with its sub-folders when includeSubFolders.
// Folders are visited depth-first in pre-order; within a folder, items come in the listing's
// order. Links to folders are not followed. An empty chosenFolder leaves both outputs as
// they are.
ScanReport scanFolder(FileServices& files, std::string_view chosenFolder, bool includeSubFolders,
                      FileCatalogue& catalogue, FileList& list);

} // namespace kelp
