#pragma once
// Applies a skin resource (skin/skin_resource_format.h) to a window: its bitmap becomes the
// window's background control and its cut-out runs the window's outline.

#include "toolkit/backdrops.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace kelp {

// `window` must be open and be the toolkit's control parent. Loads the skin bitmap as image
// `image`, sizes the window's client area to it, cuts the window's region from the run table,
// centres the window on the screen (hidden) when `centre` is not 0, and creates image control
// `imageControl` over the whole client area, blind to the mouse.
//
// Returns 1 when the skin was applied. Returns 0, having touched nothing, when the signature
// is not the engine's, when the resource's sizes run past `length`, when the bitmap does not
// expand or decode, or when `window` is not open.
int loadSkin(int window, int imageControl, int image, const uint8_t* resource, size_t length,
             int centre);

// The background control of the skin applied to the native window `window`, or
// NO_BACKDROP_CONTROL when it has none.
int skinBackgroundControl(HWND window);

// Forgets every skinned window (initSkinEngine).
void forgetSkins();

} // namespace kelp
