#pragma once
// The progress window shown while a package is built: the upper bar follows the current
// file, the lower one the whole build. Its close box asks the builder to cancel.

#include <windows.h>

namespace kelp {

inline constexpr int PROGRESS_WINDOW = 3;
inline constexpr int PROGRESS_FRAME = 20;
inline constexpr int PROGRESS_FILE_BAR = 21;
inline constexpr int PROGRESS_TOTAL_BAR = 22;
inline constexpr const char* PROGRESS_TITLE = "Adding Files...";
inline constexpr int PROGRESS_X = 134, PROGRESS_Y = 103;
inline constexpr int PROGRESS_WIDTH = 311, PROGRESS_HEIGHT = 70;
inline constexpr int PROGRESS_MINIMUM = 0, PROGRESS_MAXIMUM = 100;

// Opens window 3 with its untitled frame and its two bars at 0, and shows it. Returns its
// native handle, or 0 when the window or its control parent could not be made. An earlier
// window 3 is replaced.
HWND openProgressWindow();

} // namespace kelp
