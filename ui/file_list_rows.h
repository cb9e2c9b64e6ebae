#pragma once
// The file list's rows (the main window's list view): one per catalogue entry, in catalogue
// order, with a hidden column holding the entry's position. A build's plan is read from the
// ticked rows, and each recorded entry's sizes and CRC are written back into its row.

#include "core/folder_scan.h"
#include "core/package_format.h"

#include <cstdint>
#include <span>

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

// Empties the size and CRC cells of every ticked row (many of them unseen, as in showRecords).
void clearTickedResults(int list);

// What a recorded entry shows in its row.
struct RowRecord {
    int row = 0;
    uint32_t sourceSize = 0;
    int32_t packedSize = 0; // 0 when stored unchanged
    uint32_t crc = 0;
};

// Writes a recorded entry's sizes and CRC into row `row`, selects it alone and scrolls it
// wholly into view.
void showRecord(int list, int row, const PackageEntry& record, int32_t packedSize);

// The same for several records at once: each row gets its cells, then the last record's row
// is selected alone and scrolled wholly into view. Many records are written unseen and the
// list drawn again once, whole. Rows that do not exist are passed over.
void showRecords(int list, std::span<const RowRecord> records);

} // namespace kelp
