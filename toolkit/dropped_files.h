#pragma once
// Files and folders dropped on a window from the shell: each drop becomes one event,
// EVENT_FILES_DROPPED of the window it landed on, whose paths are read here.

#include <windows.h>

#include <string>
#include <vector>

namespace kelp {

// Lets the window take drops (WS_EX_ACCEPTFILES), or stops it.
void acceptDroppedFiles(int window, bool accept);

// The paths of the last drop in the shell's order, in UTF-8 as the program keeps paths. A
// name that is no valid UTF-16 (a lone surrogate) has no UTF-8 spelling and is left out.
const std::vector<std::string>& droppedFiles();

// The window procedure's part of WM_DROPFILES: reads the paths, releases the drop and sets
// the event.
LRESULT onDroppedFiles(HWND window, WPARAM drop);

} // namespace kelp
