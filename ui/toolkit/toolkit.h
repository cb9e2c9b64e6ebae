#pragma once
// The GUI toolkit over Win32: windows, events, requesters, controls, fonts and images, all
// named by small numbers. initToolkit once before the first window; shutdownToolkit at the end.

#include "ui/toolkit/basic_controls.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/events.h"
#include "ui/toolkit/toolkit_constants.h"
#include "ui/toolkit/toolkit_windows.h"

namespace kelp {

void initToolkit();
// Frees every image, closes every window (highest number first), then deletes every font.
void shutdownToolkit();

} // namespace kelp
