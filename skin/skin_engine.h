#pragma once
// The skin engine: the skin loader, hot-spot buttons and window dragging, the control colour
// scheme, and the window and folder utilities.

#include "skin/colour_scheme.h"
#include "skin/embedded_resources.h"
#include "skin/hot_spots.h"
#include "skin/skin_constants.h"
#include "skin/skin_loader.h"
#include "skin/window_utilities.h"

namespace kelp {

// Starts the engine with an empty hot-spot registry and an empty colour registry. Called once,
// after the toolkit has started and before the first window opens.
void initSkinEngine();

} // namespace kelp
