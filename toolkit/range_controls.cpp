// Track bars and progress bars over the common controls.
#include "toolkit/range_controls.h"

#include "toolkit/control_table.h"
#include "toolkit/toolkit_constants.h"

#include <commctrl.h>

#include <algorithm>

namespace kelp {
namespace {

// Creates the two bars through createControl and hands each a ControlKind, whose getState and
// setState functions turn the program's position into the control's own messages and back. Neither
// bar keeps a copy of its position or range: both live in the control and are asked for when
// needed. A vertical track bar passes through mirrored in both directions, while a progress bar's
// position goes through unchanged.
bool isVertical(const ControlRecord& record) {
    return (GetWindowLongPtrA(record.handle, GWL_STYLE) & TBS_VERT) != 0;
}

// A vertical bar shows its minimum at the top; the program's state counts from the bottom.
int mirrored(const ControlRecord& record, int value) {
    // The range is read afresh on each call, so a later range change is followed. With 10..50,
    // position 20 becomes 10 + 50 - 20 = 40, and 40 becomes 20 again, which is why reading and
    // writing share this function.
    int minimum = static_cast<int>(SendMessageA(record.handle, TBM_GETRANGEMIN, 0, 0));
    int maximum = static_cast<int>(SendMessageA(record.handle, TBM_GETRANGEMAX, 0, 0));
    return minimum + maximum - value;
}

int trackBarGetState(ControlRecord& record) {
    int position = static_cast<int>(SendMessageA(record.handle, TBM_GETPOS, 0, 0));
    return isVertical(record) ? mirrored(record, position) : position;
}

void trackBarSetState(ControlRecord& record, intptr_t state) {
    int position = static_cast<int>(state);
    if (isVertical(record)) position = mirrored(record, position);
    SendMessageA(record.handle, TBM_SETPOS, TRUE, position);
}

const ControlKind TRACK_BAR_KIND{.getState = trackBarGetState, .setState = trackBarSetState};

int progressBarGetState(ControlRecord& record) {
    return static_cast<int>(SendMessageA(record.handle, PBM_GETPOS, 0, 0));
}

void progressBarSetState(ControlRecord& record, intptr_t state) {
    SendMessageA(record.handle, PBM_SETPOS, static_cast<WPARAM>(state), 0);
}

const ControlKind PROGRESS_BAR_KIND{.getState = progressBarGetState,
                                    .setState = progressBarSetState};

} // namespace

HWND createTrackBar(int control, int x, int y, int width, int height, int minimum, int maximum,
                    DWORD flags) {
    // TBS_VERT given in flags ends up in the window style, where isVertical reads it back.
    HWND handle = createControl({.control = control,
                                 .kind = &TRACK_BAR_KIND,
                                 .className = TRACKBAR_CLASSA,
                                 .text = "",
                                 .style = TRACK_BAR_STYLE | flags,
                                 .x = x,
                                 .y = y,
                                 .width = width,
                                 .height = height});
    if (!handle) return nullptr;
    // TBM_SETRANGE packs both ends into 16-bit halves of one LPARAM, so they are limited first: -5
    // and 20000 become 0 and 10000.
    minimum = std::clamp(minimum, 0, TRACK_BAR_LIMIT);
    maximum = std::clamp(maximum, 0, TRACK_BAR_LIMIT);
    SendMessageA(handle, TBM_SETRANGE, TRUE, MAKELPARAM(minimum, maximum));
    return handle;
}

HWND createProgressBar(int control, int x, int y, int width, int height, int minimum, int maximum) {
    HWND handle = createControl({.control = control,
                                 .kind = &PROGRESS_BAR_KIND,
                                 .className = PROGRESS_CLASSA,
                                 .text = "",
                                 .style = PROGRESS_BAR_STYLE,
                                 .x = x,
                                 .y = y,
                                 .width = width,
                                 .height = height});
    // Both ends travel as 16-bit halves and are not clamped here, so callers must pass values that
    // fit.
    if (handle) SendMessageA(handle, PBM_SETRANGE, 0, MAKELPARAM(minimum, maximum));
    return handle;
}

} // namespace kelp
