/*
 * Writes the table field by field, stopping at the first failed write and leaving the earlier
 * bytes in place.
 */
#include "core/package_writer.h"

namespace kelp {

bool writePackageTable(FileServices& files, FileHandle file,
                       const std::vector<PackageEntry>& entries) {
    if (!writeU32(files, file, static_cast<uint32_t>(entries.size())) ||
        !writeTextLine(files, file, PACKAGE_TAG))
        return false;
    uint32_t offset = 0;
    for (const PackageEntry& e : entries) {
        if (!writeByte(files, file, e.kind) || !writeTextLine(files, file, e.name) ||
            !writeTextLine(files, file, e.folder) || !writeU32(files, file, e.sourceSize) ||
            !writeU32(files, file, e.storedSize) || !writeU32(files, file, offset) ||
            !writeU32(files, file, e.crc))
            return false;
        // Advances by the stored size, not the source size: stored sizes 10 and 5 give offsets 0
        // and 10.
        offset += e.storedSize;
    }
    return true;
}

} // namespace kelp
