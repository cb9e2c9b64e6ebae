#pragma once
// The toolkit's fixed numbers: event codes and row states, window flags, control styles, list
// and font flags, text limits. Other subsystems and the program's windows rely on these
// values. Where one is a Win32 value it is written with the system's own name.

#include <windows.h>

#include <commctrl.h>

#include <cstdint>

namespace kelp {

// Event codes returned by waitEvent / pollEvent. Any other code is a raw message number.
inline constexpr int EVENT_NONE = 0;         // pollEvent: the queue is empty
inline constexpr int EVENT_CLOSE = WM_CLOSE; // a close request of a toolkit window
inline constexpr int EVENT_MOVED = WM_MOVE;
inline constexpr int EVENT_SIZED = WM_SIZE;
inline constexpr int EVENT_LEFT_BUTTON_DOWN = WM_LBUTTONDOWN; // raw, but the program acts on it
inline constexpr int EVENT_CONTROL = 13100;
inline constexpr int EVENT_COMMAND = 13101;
// Files dropped on a window that takes them (dropped_files.h): the raw message's own number.
inline constexpr int EVENT_FILES_DROPPED = WM_DROPFILES;
inline constexpr int EVENT_TYPE_NONE = -1;
inline constexpr int WINDOW_NONE = -1;
// Fixed numbers that code beyond the toolkit relies on.
static_assert(EVENT_CLOSE == 16 && EVENT_MOVED == 3 && EVENT_SIZED == 5 &&
              EVENT_LEFT_BUTTON_DOWN == 513);

// Row state bits of getRowState / setRowState: the list's own, not the list view's LVIS_ bits.
inline constexpr int ROW_SELECTED = 1;
inline constexpr int ROW_CHECKED = 2;

// The toolkit's own message by which controls report sub-events to their top-level window:
// wParam is the control number, lParam the event type.
inline constexpr UINT CONTROL_EVENT_MESSAGE = 13103;

// What the program's window callback returns to let the toolkit handle a message itself:
// 0xE0E0E0E1 read as a signed 32-bit value.
inline constexpr LRESULT CALLBACK_DEFAULT = -522133279;
static_assert(CALLBACK_DEFAULT == static_cast<int32_t>(0xE0E0E0E1u));

// openWindow flags; other bits are Win32 window styles and pass through.
inline constexpr uint32_t WINDOW_CENTRE_SCREEN = 0x00000001;
inline constexpr uint32_t WINDOW_CENTRE_ACTIVE = 0x00000002;
// The WS_VISIBLE bit read the other way round: openWindow adds WS_VISIBLE unless it is given.
inline constexpr uint32_t WINDOW_HIDDEN = WS_VISIBLE;
static_assert(WINDOW_HIDDEN == 0x10000000);
inline constexpr const char* WINDOW_CLASS_FORMAT = "WindowClass_%ld";
inline constexpr int PROGRAM_ICON_RESOURCE = 1;

// Focus navigation shortcuts of every toolkit window.
inline constexpr WORD COMMAND_FOCUS_NEXT = 1212;     // Tab
inline constexpr WORD COMMAND_FOCUS_PREVIOUS = 1213; // Shift+Tab

// addKeyboardShortcut: a virtual-key code in the low word plus these modifiers.
inline constexpr int SHORTCUT_KEY_MASK = 0xFFFF;
inline constexpr int SHORTCUT_SHIFT = 0x10000;
inline constexpr int SHORTCUT_CONTROL = 0x20000;
inline constexpr int SHORTCUT_ALT = 0x40000;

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

// Control styles: every control is a visible child.
inline constexpr DWORD CONTROL_STYLE = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD TEXT_STYLE = CONTROL_STYLE | WS_GROUP;
inline constexpr DWORD STRING_FIELD_STYLE = CONTROL_STYLE | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL;
inline constexpr DWORD CHECK_BOX_STYLE = CONTROL_STYLE | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX;
inline constexpr DWORD FRAME_STYLE = CONTROL_STYLE | WS_GROUP | BS_GROUPBOX;
inline constexpr DWORD IMAGE_BUTTON_STYLE = CONTROL_STYLE | WS_TABSTOP | BS_PUSHBUTTON;
inline constexpr DWORD IMAGE_STYLE = CONTROL_STYLE | SS_NOTIFY;
inline constexpr DWORD HYPERLINK_STYLE = CONTROL_STYLE;
inline constexpr DWORD TRACK_BAR_STYLE = CONTROL_STYLE | WS_TABSTOP;
inline constexpr DWORD PROGRESS_BAR_STYLE = CONTROL_STYLE;
inline constexpr DWORD LIST_VIEW_STYLE =
    CONTROL_STYLE | WS_TABSTOP | LVS_REPORT | LVS_SHAREIMAGELISTS;
static_assert(TEXT_STYLE == 0x50020000 && STRING_FIELD_STYLE == 0x50030080 &&
              CHECK_BOX_STYLE == 0x50030003 && FRAME_STYLE == 0x50020007 &&
              IMAGE_BUTTON_STYLE == 0x50010000 && IMAGE_STYLE == 0x50000100 &&
              HYPERLINK_STYLE == 0x50000000 && TRACK_BAR_STYLE == 0x50010000 &&
              PROGRESS_BAR_STYLE == 0x50000000 && LIST_VIEW_STYLE == 0x50010041);
// The sunken edge of fields, lists and edged texts.
inline constexpr DWORD CONTROL_EDGE_EX_STYLE = WS_EX_CLIENTEDGE;

// Flags of createText and createStringField; any other bits are the class's own styles.
inline constexpr DWORD TEXT_CENTRED = SS_CENTER;
inline constexpr DWORD FIELD_READ_ONLY = ES_READONLY;
inline constexpr DWORD FIELD_PASSWORD = ES_PASSWORD;
inline constexpr DWORD FLAG_CLIENT_EDGE = 0x00020000; // text: add the edge; field: drop it
// The flags are OR-ed into the style as well; this one is a bit both styles have anyway.
static_assert((TEXT_STYLE & FLAG_CLIENT_EDGE) && (STRING_FIELD_STYLE & FLAG_CLIENT_EDGE));

// createTrackBar: a flag, and the bounds of the range.
inline constexpr DWORD TRACK_BAR_AUTO_TICKS = TBS_AUTOTICKS;
inline constexpr int TRACK_BAR_LIMIT = 10000;

// createListView flags. They are OR-ed into the window style as well: LIST_SHOW_SELECTION is
// LVS_SHOWSELALWAYS itself, LIST_MULTI_SELECT the LVS_SINGLESEL bit read the other way round,
// and the flags that ask for extended styles are bits the list's style has anyway.
inline constexpr DWORD LIST_CHECK_BOXES = 0x00000001;
inline constexpr DWORD LIST_MULTI_SELECT = LVS_SINGLESEL;
inline constexpr DWORD LIST_SHOW_SELECTION = LVS_SHOWSELALWAYS;
inline constexpr DWORD LIST_GRID_LINES = 0x00010000;
inline constexpr DWORD LIST_HEADER_DRAG_DROP = 0x10000000;
inline constexpr DWORD LIST_FULL_ROW_SELECT = 0x40000000;
static_assert(LIST_MULTI_SELECT == 0x4 && LIST_SHOW_SELECTION == 0x8);
static_assert((LIST_VIEW_STYLE & LIST_CHECK_BOXES) && (LIST_VIEW_STYLE & LIST_GRID_LINES) &&
              (LIST_VIEW_STYLE & LIST_HEADER_DRAG_DROP) &&
              (LIST_VIEW_STYLE & LIST_FULL_ROW_SELECT));

// The list view's check box of a row is its state image.
inline constexpr int STATE_IMAGE_UNCHECKED = 1;
inline constexpr int STATE_IMAGE_CHECKED = 2;

// Text limits, in characters.
inline constexpr int WINDOW_TEXT_LIMIT = 32000;
inline constexpr int CELL_TEXT_LIMIT = 10000;
inline constexpr int LIST_TEXT_LIMIT = 60000;
inline constexpr int LINK_TEXT_LIMIT = 99;
inline constexpr int FILE_NAME_LIMIT = 10000;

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
