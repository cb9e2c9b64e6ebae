#pragma once
// The report-view list with optional check boxes; its rows and columns are driven through
// the list operations of controls.h.

#include <windows.h>

#include <string>

namespace kelp {

// flags: LIST_CHECK_BOXES, LIST_MULTI_SELECT, LIST_SHOW_SELECTION, LIST_GRID_LINES,
// LIST_HEADER_DRAG_DROP, LIST_FULL_ROW_SELECT (also OR-ed into the window style). Column 0 is
// made with the given title and width. A column of width 0 stays hidden: the user can
// neither drag nor double-click it open.
HWND createListView(int control, int x, int y, int width, int height, const std::string& firstTitle,
                    int firstWidth, DWORD flags);

} // namespace kelp
