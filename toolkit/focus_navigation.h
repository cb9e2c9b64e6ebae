#pragma once
// Tab / Shift+Tab: moving the keyboard focus over the active window's tab stops, in the order
// the controls were created, wrapping around at both ends.

namespace kelp {

void focusNextTabStop();
void focusPreviousTabStop();

} // namespace kelp
