#pragma once
// Controls that show an image: a push button with an image on its face, and an image that
// sizes itself to its picture. setControlState gives either one a new image handle.

#include <windows.h>

namespace kelp {

HWND createImageButton(int control, int x, int y, int width, int height, HANDLE image);
HWND createImage(int control, int x, int y, int width, int height, HANDLE image);

// The margin the image button keeps free of its image: wider when visual styles are in use.
int imageButtonInset();

} // namespace kelp
