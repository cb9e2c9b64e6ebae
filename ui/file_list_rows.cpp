#include "ui/file_list_rows.h"

#include "toolkit/controls.h"
#include "toolkit/toolkit_constants.h"

#include <commctrl.h>
#include <windows.h>

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace kelp {
namespace {

constexpr int APPEND = -1;

// A cell written while the list draws asks for a repaint of its own (some 70 us under Wine, a
// third of packing a small file); unseen, a cell costs a few microseconds, but drawing the
// list again whole costs some 25 ms. Up to this many cells are written in place.
constexpr size_t CELLS_WRITTEN_IN_PLACE = 96;

// Writes to the list unseen, when there is much to write, for as long as it lives; the list
// is drawn again whole afterwards.
class UnseenWriting {
  public:
    UnseenWriting(HWND list, size_t cells)
        : list_(cells > CELLS_WRITTEN_IN_PLACE ? list : nullptr) {
        if (list_) SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
    }
    ~UnseenWriting() {
        if (!list_) return;
        SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list_, nullptr, TRUE);
    }
    UnseenWriting(const UnseenWriting&) = delete;
    UnseenWriting& operator=(const UnseenWriting&) = delete;

  private:
    HWND list_;
};

// Cells are joined by LF, so an LF inside a POSIX name would shift the row's cells (its
// hidden index among them); the cell shows '?' instead, and the build still sees the name.
std::string cell(const std::string& text) {
    std::string shown = text;
    for (char& c : shown)
        if (c == '\n') c = '?';
    return shown;
}

// The catalogue position in a hidden index cell: plain decimal digits naming an entry.
std::optional<size_t> catalogueIndex(const std::string& text, size_t count) {
    if (text.empty()) return std::nullopt;
    size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value >= count)
        return std::nullopt;
    return value;
}

// Whether a result cell is empty. Read through a small buffer: the toolkit's reading makes
// room for the longest cell, which for every ticked row of a large list adds up.
bool resultCellIsEmpty(HWND list, int row, int column) {
    char text[16] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text[0] == '\0';
}

} // namespace

void fillRows(int list, const FileCatalogue& catalogue) {
    HWND handle = controlHandle(list);
    // Thousands of rows drawn one by one would keep the window busy for seconds: the list
    // is filled unseen, with room for every row reserved, and drawn once at the end.
    if (handle) SendMessageA(handle, WM_SETREDRAW, FALSE, 0);
    clearRows(list);
    if (handle)
        SendMessageA(handle, LVM_SETITEMCOUNT, static_cast<WPARAM>(catalogue.size()),
                     LVSICF_NOINVALIDATEALL);
    for (const CatalogueEntry& entry : catalogue)
        addRow(list, APPEND,
               cell(entry.name) + '\n' + cell(entry.folder) + "\n\n\n\n" +
                   std::to_string(entry.index));
    const int rows = countRows(list);
    for (int row = 0; row < rows; ++row)
        setRowState(list, row, ROW_CHECKED);
    if (handle) {
        SendMessageA(handle, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(handle, nullptr, TRUE);
    }
}

void includeTickedRows(int list, FileCatalogue& catalogue) {
    for (CatalogueEntry& entry : catalogue)
        entry.included = 0;
    const int rows = countRows(list);
    for (int row = 0; row < rows; ++row) {
        if (!(getRowState(list, row) & ROW_CHECKED)) continue;
        if (auto k = catalogueIndex(getCellText(list, row, COLUMN_INDEX), catalogue.size()))
            catalogue[*k].included = 1;
    }
}

void clearTickedResults(int list) {
    const int rows = countRows(list);
    HWND handle = controlHandle(list);
    if (!handle) return;
    std::vector<std::pair<int, int>> filled; // row, column
    for (int row = 0; row < rows; ++row) {
        if (!(getRowState(list, row) & ROW_CHECKED)) continue;
        for (int column : {COLUMN_ORIGINAL, COLUMN_COMPRESSED, COLUMN_CRC})
            if (!resultCellIsEmpty(handle, row, column)) filled.emplace_back(row, column);
    }
    const UnseenWriting writing(handle, filled.size());
    for (const auto& [row, column] : filled)
        setCellText(list, row, "", column);
}

void showRecord(int list, int row, const PackageEntry& record, int32_t packedSize) {
    const RowRecord shown{row, record.sourceSize, packedSize, record.crc};
    showRecords(list, std::span(&shown, 1));
}

void showRecords(int list, std::span<const RowRecord> records) {
    const int rows = countRows(list);
    HWND handle = controlHandle(list);
    int last = -1;
    for (const RowRecord& record : records)
        if (record.row >= 0 && record.row < rows) last = record.row;
    if (last < 0 || !handle) return;
    const UnseenWriting writing(handle, 3 * records.size());
    for (const RowRecord& record : records) {
        if (record.row < 0 || record.row >= rows) continue;
        setCellText(list, record.row, std::to_string(record.sourceSize), COLUMN_ORIGINAL);
        setCellText(list, record.row, std::to_string(record.packedSize), COLUMN_COMPRESSED);
        setCellText(list, record.row, crcText(record.crc), COLUMN_CRC);
    }
    // One row is selected at a time (single selection), and it must be wholly visible. When
    // written unseen, the list is scrolled unseen too and drawn once, at its new place.
    setControlState(list, last);
    SendMessageA(handle, LVM_ENSUREVISIBLE, static_cast<WPARAM>(last), FALSE);
}

} // namespace kelp
