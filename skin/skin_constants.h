#pragma once
// The skin engine's fixed numbers: the Win32 messages, styles and flags it relies on, the
// colour scheme's special background values and the names of the embedded resources.

#include <windows.h>

#include <cstdint>

namespace kelp {

// Static controls take the mouse only with this style (SS_NOTIFY); the engine flips it off on
// the background and hot-spot controls so presses reach the window beneath.
inline constexpr LONG_PTR NOTIFY_STYLE = 0x100;

// presentWindow: repaint the window and all its controls before it is shown
// (RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW).
inline constexpr UINT PRESENT_REDRAW_FLAGS = 0x185;
// makeTopmost: join the topmost band in place (SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE).
inline constexpr UINT TOPMOST_FLAGS = 0x13;
// loadSkin's centring move leaves the window hidden (SWP_HIDEWINDOW).
inline constexpr UINT CENTRE_SKIN_FLAGS = 0x80;

// The control-colour messages the colour scheme answers.
inline constexpr UINT MESSAGE_COLOUR_EDIT = 0x133;     // WM_CTLCOLOREDIT
inline constexpr UINT MESSAGE_COLOUR_LIST_BOX = 0x134; // WM_CTLCOLORLISTBOX
inline constexpr UINT MESSAGE_COLOUR_STATIC = 0x138;   // WM_CTLCOLORSTATIC

// setControlColours background values; any positive value is an opaque colour 0x00BBGGRR.
inline constexpr int32_t BACK_TRANSPARENT = -1;
inline constexpr int32_t BACK_BUTTON_FACE = 0;
inline constexpr int FACE_COLOUR_INDEX = 15; // COLOR_BTNFACE
inline constexpr int NULL_BRUSH_OBJECT = 5;  // NULL_BRUSH
inline constexpr int MODE_TRANSPARENT = 1;   // TRANSPARENT
inline constexpr int MODE_OPAQUE = 2;        // OPAQUE

// dragWindow: a press on the caption, as far as the system can tell.
inline constexpr UINT MESSAGE_NC_LEFT_BUTTON_DOWN = 161; // WM_NCLBUTTONDOWN
inline constexpr WPARAM HIT_CAPTION = 2;                 // HTCAPTION

// currentFolder / tempFolder ask the system with a buffer of this many characters.
inline constexpr DWORD FOLDER_BUFFER_LENGTH = 512;

// The embedded skin resource (RCDATA in resources/kelp.rc). Images 2 to 9 are RCDATA under
// their own image numbers.
inline constexpr const char* SKIN_RESOURCE_NAME = "KELP_SKIN";
inline constexpr int FIRST_EMBEDDED_IMAGE = 2;
inline constexpr int LAST_EMBEDDED_IMAGE = 9;

} // namespace kelp
