#include "ui/file_list_rows.h"

#include "toolkit/controls.h"
#include "toolkit/toolkit_constants.h"

#include <commctrl.h>
#include <windows.h>

#include <charconv>
#include <optional>

namespace kelp {
namespace {

constexpr int APPEND = -1;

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
    for (int row = 0; row < rows; ++row) {
        if (!(getRowState(list, row) & ROW_CHECKED)) continue;
        for (int column : {COLUMN_ORIGINAL, COLUMN_COMPRESSED, COLUMN_CRC})
            if (!getCellText(list, row, column).empty()) setCellText(list, row, "", column);
    }
}

void showRecord(int list, int row, const PackageEntry& record, int32_t packedSize) {
    if (row < 0 || row >= countRows(list)) return;
    setCellText(list, row, std::to_string(record.sourceSize), COLUMN_ORIGINAL);
    setCellText(list, row, std::to_string(packedSize), COLUMN_COMPRESSED);
    setCellText(list, row, crcText(record.crc), COLUMN_CRC);
    // One row is selected at a time (single selection), and it must be wholly visible.
    setControlState(list, row);
    SendMessageA(controlHandle(list), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

} // namespace kelp
