// Start and end of the toolkit's life.
#include "toolkit/toolkit.h"

#include <commctrl.h>

namespace kelp {

void initToolkit() {
    InitCommonControls();
    setControlFont(CURRENT_CONTROL_FONT, DEFAULT_GUI_FONT_HANDLE);
}

void shutdownToolkit() {
    freeAllImages();
    closeAllWindows();
    freeAllFonts();
    destroyToolTips();
}

} // namespace kelp
