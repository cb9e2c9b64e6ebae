#pragma once
// The GUI toolkit over Win32: windows, events, requesters, controls, fonts and images, all
// named by small numbers. initToolkit once before the first window; shutdownToolkit at the end.

#include "toolkit/backdrops.h"
#include "toolkit/basic_controls.h"
#include "toolkit/controls.h"
#include "toolkit/dropped_files.h"
#include "toolkit/events.h"
#include "toolkit/fonts.h"
#include "toolkit/hyperlink.h"
#include "toolkit/image_controls.h"
#include "toolkit/images.h"
#include "toolkit/list_view.h"
#include "toolkit/range_controls.h"
#include "toolkit/requesters.h"
#include "toolkit/toolkit_constants.h"
#include "toolkit/toolkit_windows.h"
#include "toolkit/tooltips.h"

namespace kelp {

void initToolkit();
// Frees every image, closes every window (highest number first), then deletes every font.
void shutdownToolkit();

} // namespace kelp
