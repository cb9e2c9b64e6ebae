#include "ui/progress_window.h"

#include "skin/window_utilities.h"
#include "toolkit/basic_controls.h"
#include "toolkit/controls.h"
#include "toolkit/range_controls.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/toolkit_windows.h"

#include <cstdint>

namespace kelp {
namespace {

// A captioned window with a close box, centred on the window that is active when it opens,
// shown once complete.
constexpr uint32_t PROGRESS_WINDOW_FLAGS =
    WS_CAPTION | WS_SYSMENU | WINDOW_HIDDEN | WINDOW_CENTRE_ACTIVE;
static_assert(PROGRESS_WINDOW_FLAGS == 0x10C80002);

} // namespace

HWND openProgressWindow() {
    HWND window = openWindow(PROGRESS_WINDOW, PROGRESS_X, PROGRESS_Y, PROGRESS_WIDTH,
                             PROGRESS_HEIGHT, PROGRESS_WINDOW_FLAGS, PROGRESS_TITLE);
    if (!window) return nullptr;
    if (!beginControls(window)) return nullptr;
    createFrame(PROGRESS_FRAME, 5, 0, 300, 65, "");
    createProgressBar(PROGRESS_FILE_BAR, 15, 20, 280, 15, PROGRESS_MINIMUM, PROGRESS_MAXIMUM);
    createProgressBar(PROGRESS_TOTAL_BAR, 15, 40, 280, 15, PROGRESS_MINIMUM, PROGRESS_MAXIMUM);
    presentWindow(PROGRESS_WINDOW, 0);
    return currentWindowHandle();
}

} // namespace kelp
