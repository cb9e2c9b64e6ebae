#pragma once
// The file list's rows (the main window's list view): one per catalogue entry, in catalogue
// order, with a hidden column holding the entry's position. A build's plan is read from the
// ticked rows, and each recorded entry's sizes and CRC are written back into its row.

#include "core/folder_scan.h"
#include "core/package_format.h"

#include <cstdint>

namespace kelp {

inline constexpr int COLUMN_NAME = 0;
inline constexpr int COLUMN_PATH = 1;
inline constexpr int COLUMN_ORIGINAL = 2;
inline constexpr int COLUMN_COMPRESSED = 3;
inline constexpr int COLUMN_CRC = 4;
inline constexpr int COLUMN_INDEX = 5; // hidden: the catalogue position

// Replaces the list's rows with one ticked row per entry.
void fillRows(int list, const FileCatalogue& catalogue);

// Sets `included` on the entries whose rows are ticked and whose hidden cell names them, and
// clears it on every other entry.
void includeTickedRows(int list, FileCatalogue& catalogue);

// Empties the size and CRC cells of every ticked row.
void clearTickedResults(int list);

// Writes a recorded entry's sizes and CRC into row `row`, selects it alone and scrolls it
// wholly into view.
void showRecord(int list, int row, const PackageEntry& record, int32_t packedSize);

} // namespace kelp
