#pragma once
// Images named by image number: bitmaps and icons decoded from complete image files held
// in memory.

#include <windows.h>

#include <cstddef>

namespace kelp {

// Decodes a Windows bitmap file ("BM") into a device-compatible bitmap, or an icon file into
// an icon, and makes it the current image. `size` bounds every read. Replaces an image of the
// same number. Returns 0 when the data is not an image the toolkit can decode.
HANDLE catchImage(int image, const void* data, size_t size);

// The native handle of an image (0 when none), which also becomes the current image.
HANDLE imageHandle(int image);
int imageWidth();  // of the current image
int imageHeight(); // of the current image
int imageDepth();  // bits per pixel of the current image

// What the controls need to draw a handle: bitmap or icon, and its size.
struct ImageShape {
    bool valid = false;
    bool icon = false;
    int width = 0;
    int height = 0;
};
ImageShape shapeOfImage(HANDLE image);

// Frees every loaded image (end of the run).
void freeAllImages();

} // namespace kelp
