#pragma once
// The GUI toolkit over Win32: windows, events, requesters, controls, fonts and images, all
// named by small numbers. initToolkit once before the first window; shutdownToolkit at the end.

#include "ui/toolkit/basic_controls.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/events.h"
#include "ui/toolkit/fonts.h"
#include "ui/toolkit/hyperlink.h"
#include "ui/toolkit/image_controls.h"
#include "ui/toolkit/images.h"
#include "ui/toolkit/list_view.h"
#include "ui/toolkit/range_controls.h"
#include "ui/toolkit/requesters.h"
#include "ui/toolkit/toolkit_constants.h"
#include "ui/toolkit/toolkit_windows.h"
#include "ui/toolkit/tooltips.h"

namespace kelp {

void initToolkit();
// Frees every image, closes every window (highest number first), then deletes every font.
void shutdownToolkit();

} // namespace kelp
