#pragma once
// The main window: the skinned, frameless working window with the file list, the folder
// field and its browse button, the level slider, the password field and the three hot-spot
// pictures.

#include <windows.h>

namespace kelp {

// Builds window 1 with all its controls and shows it once complete. Expects the toolkit and
// the skin engine started and images 2 to 9 loaded. Returns its native handle, or 0 when the
// window or its control parent could not be made (then no control is created). A skin that
// cannot be applied leaves the window plain and unshaped but does not stop the build.
HWND openMainWindow();

} // namespace kelp
