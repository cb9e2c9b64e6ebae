#include "ui/gui_file_list.h"

#include "toolkit/controls.h"

#include <windows.h>

namespace kelp {
namespace {

constexpr UINT LIST_ENSURE_VISIBLE = 0x1013; // LVM_ENSUREVISIBLE
constexpr int APPEND = -1;

bool exists(int control, int32_t row) {
    return row >= 0 && row < kelp::countRows(control);
}

} // namespace

void GuiFileList::clearRows() {
    kelp::clearRows(control_);
}

void GuiFileList::addRow(std::string_view cells) {
    kelp::addRow(control_, APPEND, std::string(cells));
}

int32_t GuiFileList::countRows() const {
    return kelp::countRows(control_);
}

// The toolkit's row bits are the file list's: 1 selected, 2 checked.
uint32_t GuiFileList::rowState(int32_t row) const {
    return exists(control_, row) ? static_cast<uint32_t>(getRowState(control_, row)) : 0;
}

void GuiFileList::setRowState(int32_t row, uint32_t state) {
    if (exists(control_, row)) kelp::setRowState(control_, row, static_cast<int>(state));
}

std::string GuiFileList::cellText(int32_t row, int32_t column) const {
    return exists(control_, row) ? getCellText(control_, row, column) : std::string();
}

void GuiFileList::setCellText(int32_t row, std::string_view text, int32_t column) {
    if (exists(control_, row)) kelp::setCellText(control_, row, std::string(text), column);
}

void GuiFileList::showRow(int32_t row) {
    if (!exists(control_, row)) return;
    // One row is selected at a time (single selection), and it must be wholly visible.
    setControlState(control_, row);
    SendMessageA(controlHandle(control_), LIST_ENSURE_VISIBLE, static_cast<WPARAM>(row), FALSE);
}

} // namespace kelp
