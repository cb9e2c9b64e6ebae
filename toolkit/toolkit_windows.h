#pragma once
// Top-level windows named by window number: opening, showing, sizing and closing them.

#include <windows.h>

#include <cstdint>
#include <string>

namespace kelp {

// Opens a top-level window whose client area is width by height; flags are the WINDOW_...
// flags plus Win32 window styles. Replaces a window already open under the number.
HWND openWindow(int window, int x, int y, int width, int height, uint32_t flags,
                const std::string& title);
HWND windowHandle(int window);
HWND currentWindowHandle();
void useWindow(int window);
void resizeWindow(int width, int height);
void hideWindow(int window, int hidden);
void closeWindow(int window);
bool windowExists(int window);

// Window number of a native handle; WINDOW_NONE when it is not a toolkit window.
int windowNumberOf(HWND handle);

// Adds a keyboard shortcut to a window, or gives keys it already has the new event: `shortcut`
// is a virtual-key code plus SHORTCUT_ modifiers. Pressed while the window is active, the
// keys make an EVENT_COMMAND whose eventControl() is `event` (1 to 65535, not one of the
// toolkit's own COMMAND_ numbers). Enter and Escape are left to a focused control that takes
// them itself (a multi-line field); Enter on a focused push button presses the button.
bool addKeyboardShortcut(int window, int shortcut, int event);

// The keyboard shortcut table of a toolkit window (0 for other windows).
HACCEL windowShortcuts(HWND handle);

// Top-left corner of a window of the given outer size centred on the screen, or on the
// active window when `onActive` is set and one is active.
POINT centredPosition(int outerWidth, int outerHeight, bool onActive);

// Closes every open window, highest number first (end of the run).
void closeAllWindows();

} // namespace kelp
