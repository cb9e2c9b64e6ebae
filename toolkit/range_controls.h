#pragma once
// Track bars and progress bars; their state is the position.

#include <windows.h>

namespace kelp {

// minimum and maximum are clamped to 0..TRACK_BAR_LIMIT; flags: TRACK_BAR_AUTO_TICKS or any
// track bar style. A vertical bar (TBS_VERT) counts from the bottom.
HWND createTrackBar(int control, int x, int y, int width, int height, int minimum, int maximum,
                    DWORD flags);
HWND createProgressBar(int control, int x, int y, int width, int height, int minimum, int maximum);

} // namespace kelp
