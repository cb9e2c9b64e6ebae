#include "skin/notify_style.h"

#include "skin/skin_constants.h"
#include "toolkit/controls.h"

namespace kelp {

void flipNotifyStyle(int control) {
    HWND handle = controlHandle(control);
    if (!handle) return;
    const LONG_PTR style = GetWindowLongPtrA(handle, GWL_STYLE);
    SetWindowLongPtrA(handle, GWL_STYLE, style ^ NOTIFY_STYLE);
}

} // namespace kelp
