#pragma once
// The package format writer: header and entry table. The data area follows as it stands.

#include "core/file_services.h"
#include "core/package_format.h"

#include <vector>

namespace kelp {

// Writes the entry count, the tag line and one record per entry, with data offsets running
// from 0 in list order. False when a write failed.
bool writePackageTable(FileServices& files, FileHandle file,
                       const std::vector<PackageEntry>& entries);

} // namespace kelp
