/*
 * Keeps the file list in memory, with selected_ mirroring the ROW_SELECTED bit of the rows.
 * setRowState and showRow must change both together, or showRow would leave old selections
 * standing. Calls with a row that does not exist do nothing or answer empty.
 */
#include "core/file_list.h"

namespace kelp {

void MemoryFileList::addRow(std::string_view cells) {
    Row row;
    size_t start = 0;
    for (;;) {
        size_t end = cells.find('\n', start);
        // For the last cell end is npos, and substr cuts the huge length to what remains. "a\n"
        // gives two cells, the second empty.
        row.cells.emplace_back(cells.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    rows_.push_back(std::move(row));
}

std::string MemoryFileList::cellText(int32_t row, int32_t column) const {
    if (!valid(row) || column < 0) return {};
    const auto& cells = rows_[row].cells;
    return static_cast<size_t>(column) < cells.size() ? cells[column] : std::string();
}

void MemoryFileList::setCellText(int32_t row, std::string_view text, int32_t column) {
    if (!valid(row) || column < 0 || column >= COLUMN_COUNT) return;
    auto& cells = rows_[row].cells;
    // Rows may be short; the gap up to the column fills with empty cells.
    if (cells.size() <= static_cast<size_t>(column)) cells.resize(column + 1);
    cells[column] = std::string(text);
}

void MemoryFileList::setRowState(int32_t row, uint32_t state) {
    if (!valid(row)) return;
    rows_[row].state = state;
    if (state & ROW_SELECTED)
        selected_.insert(row);
    else
        selected_.erase(row);
}

void MemoryFileList::showRow(int32_t row) {
    if (!valid(row)) return;
    for (int32_t r : selected_)
        rows_[r].state &= ~ROW_SELECTED;
    selected_ = {row};
    rows_[row].state |= ROW_SELECTED;
    shownRow_ = row;
}

} // namespace kelp
