// Shows the gallery window until it is closed, or for the number of seconds given as the
// first argument. The toolkit's screenshot is taken of it, in Wine's own desktop so that
// the caption is drawn:
//   wine explorer /desktop=shot,1024x768 toolkit_gallery.exe 8 & ... import -window root shot.png
#include "gallery_window.h"

#include <cstdlib>

int main(int argc, char** argv) {
    using namespace kelp;
    initToolkit();
    if (!test::openGalleryWindow()) return 1;
    UINT seconds = argc > 1 ? static_cast<UINT>(std::atoi(argv[1])) : 0;
    if (seconds) SetTimer(nullptr, 0, seconds * 1000, nullptr);
    for (;;) {
        int event = waitEvent();
        if (event == EVENT_CLOSE || event == WM_TIMER) break;
    }
    shutdownToolkit();
    return 0;
}
