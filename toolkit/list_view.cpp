// The list view in report view. Rows are added from LF-separated text, one piece per column;
// the check box of a row is its state image (1 unchecked, 2 checked). A cell may hold a file
// name: cells go through the wide messages, UTF-8 here and UTF-16 at the call, so that no name
// turns into the ANSI code page's best fit of it. The column titles are our own fixed texts.
#include "toolkit/list_view.h"

#include "toolkit/control_table.h"
#include "toolkit/guarded_procedure.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/unicode_text.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace kelp {
namespace {

// Carries out the toolkit's control operations on a list view by turning them into list view
// messages. LIST_VIEW_KIND is the table through which the operations are reached; they share
// writeCell, readCell and writeRowState, which all go through send. Rows, columns and selection
// live in the window itself, so nothing here has to be kept in step with it. createListView turns
// the flags into styles and adds the first column, and listViewProcedure stands in front of the
// list to keep columns of width 0 hidden.
constexpr char CELL_SEPARATOR = '\n';

std::vector<std::string> splitCells(const std::string& text) {
    // Starting with one cell means that an empty text still gives an empty first cell, which
    // listAddRow relies on. Two separators in a row give an empty cell between them, and one at
    // the end adds an empty last cell.
    std::vector<std::string> cells(1);
    for (char c : text) {
        if (c == CELL_SEPARATOR)
            cells.emplace_back();
        else
            cells.back() += c;
    }
    return cells;
}

// The list view's own messages pass either call unconverted: a wide one carries its UTF-16 to
// the control as it is.
LRESULT send(const ControlRecord& record, UINT message, WPARAM wParam, LPARAM lParam) {
    // The call returns after the list has handled the message, so callers can pass pointers to
    // their own local structures.
    return SendMessageA(record.handle, message, wParam, lParam);
}

template <typename T> LPARAM asParam(T* value) {
    return reinterpret_cast<LPARAM>(value);
}

void writeCell(ControlRecord& record, int row, int column, const std::string& text) {
    std::wstring wide = wideText(text);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = wide.data();
    send(record, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), asParam(&item));
}

void listAddRow(ControlRecord& record, int position, const std::string& text) {
    std::vector<std::string> cells = splitCells(text);
    std::wstring first = wideText(cells[0]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = position < 0 ? static_cast<int>(send(record, LVM_GETITEMCOUNT, 0, 0)) : position;
    item.pszText = first.data();
    int row = static_cast<int>(send(record, LVM_INSERTITEMW, 0, asParam(&item)));
    if (row < 0) return;
    for (size_t column = 1; column < cells.size(); ++column)
        writeCell(record, row, static_cast<int>(column), cells[column]);
}

void listRemoveRow(ControlRecord& record, int row) {
    send(record, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
}

void listClearRows(ControlRecord& record) {
    send(record, LVM_DELETEALLITEMS, 0, 0);
}

int listCountRows(ControlRecord& record) {
    return static_cast<int>(send(record, LVM_GETITEMCOUNT, 0, 0));
}

bool hasCheckBoxes(const ControlRecord& record) {
    return (send(record, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) != 0;
}

int listGetRowState(ControlRecord& record, int row) {
    UINT state = static_cast<UINT>(send(record, LVM_GETITEMSTATE, static_cast<WPARAM>(row),
                                        LVIS_SELECTED | LVIS_STATEIMAGEMASK));
    int result = (state & LVIS_SELECTED) ? ROW_SELECTED : 0;
    // The state image number sits in bits 12 to 15: 0x2000 >> 12 = 2, a checked row. The style is
    // tested first because a list without check boxes has image 0, which would otherwise pass for
    // checked.
    if (hasCheckBoxes(record) && ((state & LVIS_STATEIMAGEMASK) >> 12) != STATE_IMAGE_UNCHECKED)
        result |= ROW_CHECKED;
    return result;
}

void writeRowState(ControlRecord& record, int row, UINT mask, UINT state) {
    LVITEMA item{};
    // Bits outside the mask keep their value, so selection and check mark can be written apart
    // from each other.
    item.stateMask = mask;
    item.state = state;
    send(record, LVM_SETITEMSTATE, static_cast<WPARAM>(row), asParam(&item));
}

void listSetRowState(ControlRecord& record, int row, int state) {
    // Both parts of the state are replaced: passing ROW_CHECKED alone also takes the selection and
    // focus from the row.
    UINT selection = (state & ROW_SELECTED) ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    writeRowState(record, row, LVIS_SELECTED | LVIS_FOCUSED, selection);
    int image = (state & ROW_CHECKED) ? STATE_IMAGE_CHECKED : STATE_IMAGE_UNCHECKED;
    // The macro shifts the number into the bits that listGetRowState reads: 2 becomes 0x2000.
    writeRowState(record, row, LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(image));
}

// At most `limit` UTF-16 units of the cell, never through the middle of a surrogate pair.
std::string readCell(ControlRecord& record, int row, int column, int limit) {
    std::wstring text(static_cast<size_t>(limit) + 1, L'\0');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = limit + 1;
    send(record, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), asParam(&item));
    // The answer's length is not the same on every system (Wine counts the terminator when
    // the text was cut), so the text ends at its terminator.
    text.resize(std::min(std::wcslen(text.c_str()), static_cast<size_t>(limit)));
    if (!text.empty() && IS_HIGH_SURROGATE(text.back())) text.pop_back();
    return utf8Text(text);
}

std::string listGetCellText(ControlRecord& record, int row, int column) {
    return readCell(record, row, column, CELL_TEXT_LIMIT);
}

void listSetCellText(ControlRecord& record, int row, const std::string& text, int column) {
    writeCell(record, row, column, text);
}

void listAddColumn(ControlRecord& record, int position, const std::string& title, int width) {
    LVCOLUMNA column{};
    // The list reads just the fields named in the mask; a field set below without its flag would
    // be ignored.
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = width;
    column.pszText = const_cast<char*>(title.c_str());
    column.iSubItem = position;
    send(record, LVM_INSERTCOLUMNA, static_cast<WPARAM>(position), asParam(&column));
}

void listRemoveColumn(ControlRecord& record, int column) {
    send(record, LVM_DELETECOLUMN, static_cast<WPARAM>(column), 0);
}

int selectedRow(const ControlRecord& record) {
    // Starting from -1 includes row 0 in the search. The answer is the first selected row, or -1
    // when there is none, and with several selected rows the others are not seen by the callers.
    return static_cast<int>(send(record, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int listGetState(ControlRecord& record) {
    return selectedRow(record);
}

void listSetState(ControlRecord& record, intptr_t row) {
    if (row < 0) {
        writeRowState(record, -1, LVIS_SELECTED, 0); // row -1: every row
        return;
    }
    // In a single-selection list this moves the selection; in a multi-selection list the rows
    // already selected stay so.
    writeRowState(record, static_cast<int>(row), LVIS_SELECTED | LVIS_FOCUSED,
                  LVIS_SELECTED | LVIS_FOCUSED);
}

std::string listGetText(ControlRecord& record) {
    int row = selectedRow(record);
    // The text of the control is the first cell of the selected row, empty when no row is
    // selected.
    return row < 0 ? std::string() : readCell(record, row, 0, LIST_TEXT_LIMIT);
}

void listSetText(ControlRecord& record, const std::string& text) {
    int row = selectedRow(record);
    if (row < 0) return;
    std::vector<std::string> cells = splitCells(text);
    // Columns beyond the pieces given keep their text: a text of two pieces changes columns 0 and
    // 1.
    for (size_t column = 0; column < cells.size(); ++column)
        writeCell(record, row, static_cast<int>(column), cells[column]);
}

const ControlKind LIST_VIEW_KIND{.getState = listGetState,
                                 .setState = listSetState,
                                 .getText = listGetText,
                                 .setText = listSetText,
                                 .addRow = listAddRow,
                                 .removeRow = listRemoveRow,
                                 .clearRows = listClearRows,
                                 .countRows = listCountRows,
                                 .getRowState = listGetRowState,
                                 .setRowState = listSetRowState,
                                 .getCellText = listGetCellText,
                                 .setCellText = listSetCellText,
                                 .addColumn = listAddColumn,
                                 .removeColumn = listRemoveColumn};

// These features are extended list view styles, which the window takes by message once it exists
// and not as part of its creation style.
DWORD extendedStyleFromFlags(DWORD flags) {
    DWORD extended = 0;
    if (flags & LIST_CHECK_BOXES) extended |= LVS_EX_CHECKBOXES;
    if (flags & LIST_GRID_LINES) extended |= LVS_EX_GRIDLINES;
    if (flags & LIST_HEADER_DRAG_DROP) extended |= LVS_EX_HEADERDRAGDROP;
    if (flags & LIST_FULL_ROW_SELECT) extended |= LVS_EX_FULLROWSELECT;
    return extended;
}

DWORD styleFromFlags(DWORD flags) {
    DWORD style = LIST_VIEW_STYLE | flags;
    // LIST_MULTI_SELECT asks for several selected rows; without it the list keeps one.
    return (flags & LIST_MULTI_SELECT) ? style & ~DWORD{LVS_SINGLESEL} : style | LVS_SINGLESEL;
}

} // namespace

namespace {

bool isHiddenColumn(HWND list, int column) {
    // A negative number is no column and is turned away before the list is asked.
    return column >= 0 &&
           SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0) == 0;
}

// A column of width 0 is one the user does not see (the file list's catalogue index): the
// header would let a drag of the divider it sits at, a double click there or the keys that
// fit every column give it a width, so the list refuses each of these for it.
bool refusesWidthChange(HWND list, const NMHEADERA& change) {
    switch (change.hdr.code) {
    // The header sends the A or the W form depending on what its parent asked for, so both are
    // listed. Reading either through NMHEADERA works because the two differ just in the type of
    // the text pointer, which is not used here.
    case HDN_BEGINTRACKA:
    case HDN_BEGINTRACKW:
    case HDN_DIVIDERDBLCLICKA:
    case HDN_DIVIDERDBLCLICKW:
        return isHiddenColumn(list, change.iItem);
    case HDN_ITEMCHANGINGA:
    case HDN_ITEMCHANGINGW:
        // Changes that leave the width alone, such as a new title, go through, and so does setting
        // it to 0. A change from 0 to 80 is refused, whether it comes from the user or from a
        // message sent by the program.
        return change.pitem && (change.pitem->mask & HDI_WIDTH) && change.pitem->cxy != 0 &&
               isHiddenColumn(list, change.iItem);
    default:
        return false;
    }
}

LRESULT CALLBACK listViewProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedProcedure(0, [&]() -> LRESULT {
        // A header notifies its parent, which is the list itself, so its requests can be stopped
        // here before the list's own procedure sees them.
        if (message == WM_NOTIFY && lParam) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // The sender is checked before the cast: other controls' notifications need not be
            // NMHEADERA structures. Answering TRUE makes the header drop the change.
            if (header->hwndFrom ==
                    reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0)) &&
                refusesWidthChange(list, *reinterpret_cast<const NMHEADERA*>(lParam)))
                return TRUE;
        }
        return callPreviousProcedure(list, message, wParam, lParam);
    });
}

} // namespace

HWND createListView(int control, int x, int y, int width, int height, const std::string& firstTitle,
                    int firstWidth, DWORD flags) {
    HWND handle = createControl({.control = control,
                                 .kind = &LIST_VIEW_KIND,
                                 .className = WC_LISTVIEWA,
                                 .text = "",
                                 .style = styleFromFlags(flags),
                                 .exStyle = CONTROL_EDGE_EX_STYLE,
                                 .x = x,
                                 .y = y,
                                 .width = width,
                                 .height = height,
                                 .procedure = listViewProcedure});
    if (!handle) return nullptr;
    DWORD extended = extendedStyleFromFlags(flags);
    // The first value is a mask: the styles asked for are switched on and the others stay as they
    // are.
    SendMessageA(handle, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    // In report view rows show only under a column, so the list is given its first one at once.
    if (ControlRecord* record = controlRecordOf(handle))
        listAddColumn(*record, 0, firstTitle, firstWidth);
    return handle;
}

} // namespace kelp
