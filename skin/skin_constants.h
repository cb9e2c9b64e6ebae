#pragma once
// The skin engine's fixed numbers: the redraw and placement flags it relies on, the colour
// scheme's special background values and the names of the embedded resources.

#include <windows.h>

#include <cstdint>

namespace kelp {

// presentWindow: repaint the window and all its controls before it is shown.
inline constexpr UINT PRESENT_REDRAW_FLAGS =
    RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;
// makeTopmost: join the topmost band in place.
inline constexpr UINT TOPMOST_FLAGS = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
// loadSkin's centring move leaves the window hidden.
inline constexpr UINT CENTRE_SKIN_FLAGS = SWP_HIDEWINDOW;

// setControlColours background values; any positive value is an opaque colour 0x00BBGGRR.
inline constexpr int32_t BACK_TRANSPARENT = -1;
inline constexpr int32_t BACK_BUTTON_FACE = 0;

// currentFolder / tempFolder ask the system with a buffer of this many characters.
inline constexpr DWORD FOLDER_BUFFER_LENGTH = 512;

// The embedded skin resource (RCDATA in resources/kelp.rc). Images 2 to 9 are RCDATA under
// their own image numbers.
inline constexpr const char* SKIN_RESOURCE_NAME = "KELP_SKIN";
inline constexpr int FIRST_EMBEDDED_IMAGE = 2;
inline constexpr int LAST_EMBEDDED_IMAGE = 9;

} // namespace kelp
