// Start and end of the toolkit's life.
#include "ui/toolkit/toolkit.h"

#include <commctrl.h>

namespace kelp {

void initToolkit() {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    setControlFont(CURRENT_CONTROL_FONT, DEFAULT_GUI_FONT_HANDLE);
}

void shutdownToolkit() {
    closeAllWindows();
}

} // namespace kelp
