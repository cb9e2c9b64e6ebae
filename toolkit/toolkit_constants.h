#pragma once
// The toolkit's fixed numbers: event codes, window flags, control styles, list and font
// flags, text limits. Other subsystems and the program's windows rely on these values.

#include "core/gui_codes.h"

#include <windows.h>

#include <cstdint>

namespace kelp {

// Event codes returned by waitEvent / pollEvent. Any other code is a raw message number.
inline constexpr int EVENT_MOVED = 3;              // WM_MOVE
inline constexpr int EVENT_SIZED = 5;              // WM_SIZE
inline constexpr int EVENT_LEFT_BUTTON_DOWN = 513; // raw WM_LBUTTONDOWN
inline constexpr int EVENT_CONTROL = 13100;
inline constexpr int EVENT_COMMAND = 13101;
inline constexpr int EVENT_TYPE_NONE = -1;
inline constexpr int WINDOW_NONE = -1;

// The toolkit's own message by which controls report sub-events to their top-level window:
// wParam is the control number, lParam the event type.
inline constexpr UINT CONTROL_EVENT_MESSAGE = 13103;

// What the program's window callback returns to let the toolkit handle a message itself.
inline constexpr LRESULT CALLBACK_DEFAULT = -522133279; // 0xE0E0E0E1 as a signed 32-bit value

// openWindow flags; other bits are Win32 window styles and pass through.
inline constexpr uint32_t WINDOW_CENTRE_SCREEN = 0x00000001;
inline constexpr uint32_t WINDOW_CENTRE_ACTIVE = 0x00000002;
inline constexpr uint32_t WINDOW_HIDDEN = 0x10000000;
inline constexpr const char* WINDOW_CLASS_FORMAT = "WindowClass_%ld";
inline constexpr int PROGRAM_ICON_RESOURCE = 1;

// Focus navigation shortcuts of every toolkit window.
inline constexpr WORD COMMAND_FOCUS_NEXT = 1212;     // Tab
inline constexpr WORD COMMAND_FOCUS_PREVIOUS = 1213; // Shift+Tab
inline constexpr int SHORTCUT_COUNT = 2;

// List-view notification types.
inline constexpr int LIST_EVENT_CLICK = 0;
inline constexpr int LIST_EVENT_RIGHT_CLICK = 1;
inline constexpr int LIST_EVENT_DOUBLE_CLICK = 2;
inline constexpr int LIST_EVENT_RIGHT_DOUBLE_CLICK = 3;

// Image control sub-events (a single left click arrives as STN_CLICKED, type 0).
inline constexpr int IMAGE_EVENT_RIGHT_CLICK = 1;
inline constexpr int IMAGE_EVENT_DOUBLE_CLICK = 2;
inline constexpr int IMAGE_EVENT_RIGHT_DOUBLE_CLICK = 3;

// String field sub-events.
inline constexpr int FIELD_EVENT_FOCUS_GAINED = 14000;
inline constexpr int FIELD_EVENT_FOCUS_LOST = 14001;

// Control styles (each includes WS_CHILD | WS_VISIBLE) and their flags.
inline constexpr DWORD TEXT_STYLE = 0x50020000;
inline constexpr DWORD TEXT_CENTRED = 0x00000001;
inline constexpr DWORD FLAG_CLIENT_EDGE = 0x00020000; // text: add the edge; field: drop it
inline constexpr DWORD STRING_FIELD_STYLE = 0x50030080;
inline constexpr DWORD FIELD_READ_ONLY = 0x00000800;
inline constexpr DWORD FIELD_PASSWORD = 0x00000020;
inline constexpr DWORD CHECK_BOX_STYLE = 0x50030003;
inline constexpr DWORD FRAME_STYLE = 0x50020007;
inline constexpr DWORD IMAGE_BUTTON_STYLE = 0x50010000;
inline constexpr DWORD IMAGE_STYLE = 0x50000100;
inline constexpr DWORD HYPERLINK_STYLE = 0x50000000;
inline constexpr DWORD TRACK_BAR_STYLE = 0x50010000;
inline constexpr DWORD TRACK_BAR_AUTO_TICKS = 0x00000001;
inline constexpr int TRACK_BAR_LIMIT = 10000;
inline constexpr DWORD PROGRESS_BAR_STYLE = 0x50000000;
inline constexpr DWORD LIST_VIEW_STYLE = 0x50010041;
inline constexpr DWORD CONTROL_EDGE_EX_STYLE = WS_EX_CLIENTEDGE; // 0x200

// createListView flags.
inline constexpr DWORD LIST_CHECK_BOXES = 0x00000001;
inline constexpr DWORD LIST_MULTI_SELECT = 0x00000004;
inline constexpr DWORD LIST_SHOW_SELECTION = 0x00000008;
inline constexpr DWORD LIST_GRID_LINES = 0x00010000;
inline constexpr DWORD LIST_HEADER_DRAG_DROP = 0x10000000;
inline constexpr DWORD LIST_FULL_ROW_SELECT = 0x40000000;

// Row state bits of getRowState / setRowState, and the list view's check-box state images.
inline constexpr int STATE_IMAGE_UNCHECKED = 1;
inline constexpr int STATE_IMAGE_CHECKED = 2;

// Text limits, in characters.
inline constexpr int WINDOW_TEXT_LIMIT = 32000;
inline constexpr int CELL_TEXT_LIMIT = 10000;
inline constexpr int LIST_TEXT_LIMIT = 60000;
inline constexpr int LINK_TEXT_LIMIT = 99;
inline constexpr int FILE_NAME_LIMIT = 10000;

// Requesters.
inline constexpr DWORD SAVE_DIALOG_FLAGS =
    0x0008080C;                                   // HIDEREADONLY|NOCHANGEDIR|PATHMUSTEXIST|EXPLORER
inline constexpr UINT FOLDER_DIALOG_FLAGS = 0x40; // BIF_NEWDIALOGSTYLE

// loadFont flags.
inline constexpr int FONT_UNDERLINE = 4;
inline constexpr int FONT_STRIKE_OUT = 8;
inline constexpr int FONT_PROOF_QUALITY = 16;
inline constexpr int FONT_BOLD = 256;
inline constexpr int FONT_ITALIC = 512;

// setControlFont: control -1 sets the font of controls made from now on; font -1 is the
// system's default GUI font.
inline constexpr int CURRENT_CONTROL_FONT = -1;
inline const HFONT DEFAULT_GUI_FONT_HANDLE = reinterpret_cast<HFONT>(intptr_t{-1});

// Image buttons keep this margin free of the image so the system's edge stays visible.
inline constexpr int IMAGE_BUTTON_INSET = 2;
inline constexpr int IMAGE_BUTTON_INSET_THEMED = 4;

} // namespace kelp
