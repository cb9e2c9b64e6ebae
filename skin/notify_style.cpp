#include "skin/notify_style.h"

#include "toolkit/controls.h"
#include "toolkit/tooltips.h"

#include <windows.h>

namespace kelp {

void flipNotifyStyle(int control) {
    HWND handle = controlHandle(control);
    if (!handle) return;
    const LONG_PTR style = GetWindowLongPtrA(handle, GWL_STYLE);
    SetWindowLongPtrA(handle, GWL_STYLE, style ^ SS_NOTIFY);
    // Its tooltip must now listen where the pointer's moves over it go.
    refreshControlToolTip(control);
}

} // namespace kelp
