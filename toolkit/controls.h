#pragma once
// Controls named by control number (which is also their Win32 identifier): the operations
// common to every kind, and the row and column operations of lists.

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelp {

// Makes `parent` the window new controls are placed in; returns it (0: the caller gives up).
HWND beginControls(HWND parent);
HWND controlHandle(int control);
bool controlExists(int control);

// Control CURRENT_CONTROL_FONT sets the font of controls made from now on; the font
// DEFAULT_GUI_FONT_HANDLE stands for the system's default GUI font.
void setControlFont(int control, HFONT font);

int getControlState(int control);
void setControlState(int control, intptr_t state);
// A text field's text is UTF-8 (it is a Unicode window, so that it holds any file name);
// a password field's and every other control's, our fixed texts, are in the ANSI code page.
std::string getControlText(int control);
void setControlText(int control, const std::string& text);
// The text as GetWindowTextA gives it, in the ANSI code page whatever the control: for a
// text whose bytes matter, such as a password.
std::string getControlAnsiText(int control);
void disableControl(int control, int disabled);
void focusControl(int control);

// Rows and columns count from 0; on controls without rows these do nothing (count 0, "").
void clearRows(int control);
void addRow(int control, int position, const std::string& text); // cells split at LF
void removeRow(int control, int row);
int countRows(int control);
int getRowState(int control, int row); // ROW_SELECTED | ROW_CHECKED
void setRowState(int control, int row, int state);
std::string getCellText(int control, int row, int column);
void setCellText(int control, int row, const std::string& text, int column);
void addListViewColumn(int control, int position, const std::string& title, int width);
void removeListViewColumn(int control, int column);

} // namespace kelp
